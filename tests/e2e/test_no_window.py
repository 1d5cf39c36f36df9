"""Corvane without a window (--no-window): no display, files in the --dir
directory, the daily log written from config.cfg's "Save syslog", corvane.ini
applied as in the window (allowed senders, forwarding, retention) and read again
on SIGHUP, a would-be box as one line on standard error, and an orderly end on
a termination signal. Also the command line's own answers (--version, --help, a
wrong option)."""

import datetime
import os
import signal
import socket
import subprocess
import threading
import uuid

import e2e

# Save syslog on; the IP check at start-up against a closed local port, so
# the start-up check finds no connection.
SETTINGS = [b"514", b"true", b"false", b"http://127.0.0.1:9/", b"600", b"true"]


class Directory:
    """A program directory given with --dir, away from the executable."""

    def __init__(self, context, files):
        self.directory = os.path.join(context.root, "state", "corvane")
        os.makedirs(self.directory)
        for name, content in files.items():
            with open(os.path.join(self.directory, name), "wb") as file:
                file.write(content)

    def read(self, name):
        with open(os.path.join(self.directory, name), "rb") as file:
            return file.read()

    daily_log_content = e2e.Installation.daily_log_content


class WindowlessProgram(e2e.Process):
    def __init__(self, context, executable, directory):
        # Not even the offscreen platform: the run must need no display at all.
        env = context.base_environment()
        e2e.ensure_syslog_port_free()
        super().__init__(context, "corvane", [executable, "--no-window", "--dir", directory], env=env,
                         cwd=context.root)

    wait_listening = e2e.Program.wait_listening
    end_with = e2e.Program.end_with


def reception_then_signal(context, signal_number, with_settings):
    """Without config.cfg the run saves all the same and checks no IP address."""
    installation = e2e.Installation(context)
    state = Directory(context, {"config.cfg": e2e.crlf_lines(*SETTINGS)} if with_settings else {})
    program = WindowlessProgram(context, installation.executable, state.directory)
    program.wait_listening()

    marker = ("no window " + uuid.uuid4().hex).encode()
    e2e.send_syslog(b"<13>" + marker)

    def logged_line():
        program.ensure_running()
        return next((line for line in state.daily_log_content().split(b"\r\n") if marker in line), None)
    line = e2e.wait_until("the datagram's line in the daily log file of --dir", logged_line)
    if not line.endswith(marker):
        raise e2e.Failure("the logged line %r does not end with the datagram's text" % line)

    # The start-up check's warning box became one line, and the run went on.
    warning = "corvane: NO INTERNET CONNECTION FOUND: NO internet connection found."
    if with_settings:
        def warning_line():
            program.ensure_running()
            return warning in program.output()
        e2e.wait_until("the start-up check's warning on standard error", warning_line)

    program.end_with(signal_number)
    if sorted(os.listdir(installation.directory)) != ["corvane", "port.csv"]:
        raise e2e.Failure("files were written beside the executable: %s" % os.listdir(installation.directory))
    # Without a window nothing changes the settings, so config.cfg stays as it was.
    if with_settings and state.read("config.cfg") != e2e.crlf_lines(*SETTINGS):
        raise e2e.Failure("config.cfg was changed")
    if not with_settings:
        if os.path.exists(os.path.join(state.directory, "config.cfg")):
            raise e2e.Failure("config.cfg was written")
        if warning in program.output():
            raise e2e.Failure("the IP was checked without settings")


def sigterm(context):
    reception_then_signal(context, signal.SIGTERM, with_settings=True)


def sigint_without_settings(context):
    reception_then_signal(context, signal.SIGINT, with_settings=False)


def send_from(source, payload):
    """One datagram to port 514 from `source`, another loopback address."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.bind((source, 0))
        sender.sendto(payload, ("127.0.0.1", e2e.SYSLOG_PORT))


def logged(state, marker):
    return marker in state.daily_log_content()


def corvane_ini_applied(context):
    """AllowedSenders, ForwardTo and KeepDays from corvane.ini hold without a window."""
    installation = e2e.Installation(context)
    central = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    central.bind(("127.0.0.1", 0))
    central.settimeout(e2e.REACTION_SECONDS)
    today = datetime.date.today()
    old_day = e2e.daily_log_name(today - datetime.timedelta(days=40))
    recent_day = e2e.daily_log_name(today - datetime.timedelta(days=10))
    ini = ("[General]\r\nAllowedSenders=127.0.0.1\r\nForwardTo=udp://127.0.0.1:%d\r\nKeepDays=30\r\n"
           % central.getsockname()[1]).encode()
    state = Directory(context, {"corvane.ini": ini})
    os.makedirs(os.path.join(state.directory, "logfiles"))
    for name in (old_day, recent_day):
        with open(os.path.join(state.directory, "logfiles", name), "wb") as file:
            file.write(b"a line of that day\r\n")
    program = WindowlessProgram(context, installation.executable, state.directory)
    program.wait_listening()

    forged = ("forged " + uuid.uuid4().hex).encode()
    send_from("127.0.0.2", b"<13>" + forged)
    allowed = ("allowed " + uuid.uuid4().hex).encode()
    send_from("127.0.0.1", b"<13>" + allowed)
    e2e.wait_until("the allowed sender's line in the daily log file", lambda: logged(state, allowed))
    forwarded = central.recv(9000)
    if forwarded != b"<13>" + allowed:
        raise e2e.Failure("the central system got %r, not the allowed datagram" % forwarded)
    if logged(state, forged):
        raise e2e.Failure("the line of a sender that is not allowed was saved")
    e2e.wait_until("the 40-day-old daily file deleted",
                   lambda: not os.path.exists(os.path.join(state.directory, "logfiles", old_day)))
    if not os.path.exists(os.path.join(state.directory, "logfiles", recent_day)):
        raise e2e.Failure("the 10-day-old daily file was deleted with KeepDays=30")
    e2e.wait_until("the ignored sender on standard error",
                   lambda: "corvane: 1 datagram from other senders ignored." in program.output())
    program.end_with(signal.SIGTERM)
    central.close()


def sighup_reloads(context):
    """SIGHUP after AllowedSenders changed: the new list holds at once, the run goes on, and every
    line of an allowed sender sent meanwhile is in the daily file."""
    installation = e2e.Installation(context)
    state = Directory(context, {"corvane.ini": b"[General]\r\nAllowedSenders=127.0.0.2\r\n"})
    program = WindowlessProgram(context, installation.executable, state.directory)
    program.wait_listening()

    sent = []
    stop = threading.Event()

    def keep_sending():
        while not stop.is_set():
            line = ("steady %05d" % len(sent)).encode()
            send_from("127.0.0.3", b"<13>" + line)
            sent.append(line)
            stop.wait(0.002)

    sender = threading.Thread(target=keep_sending)
    sender.start()
    try:
        e2e.wait_until("a few lines sent", lambda: len(sent) > 50)
        if state.daily_log_content():
            raise e2e.Failure("a sender that is not allowed was saved before the reload")
        with open(os.path.join(state.directory, "corvane.ini"), "wb") as file:
            file.write(b"[General]\r\nAllowedSenders=127.0.0.3\r\n")
        program.send(signal.SIGHUP)
        e2e.wait_until("the reload on standard error",
                       lambda: "corvane: Settings read again from" in program.output())
        e2e.wait_until("lines of the newly allowed sender saved", lambda: b"steady" in state.daily_log_content())
        reloaded_at = len(sent)
        e2e.wait_until("more lines sent", lambda: len(sent) > reloaded_at + 200)
    finally:
        stop.set()
        sender.join()
    program.ensure_running()
    marker = ("last " + uuid.uuid4().hex).encode()
    send_from("127.0.0.3", b"<13>" + marker)
    e2e.wait_until("the last line saved", lambda: logged(state, marker))

    saved = [line.split(b"<<<13>")[1] for line in state.daily_log_content().split(b"\r\n") if b"steady" in line]
    first = sent.index(saved[0])
    if saved != sent[first:]:
        raise e2e.Failure("after the reload, lines of the allowed sender are missing or out of order")
    send_from("127.0.0.2", b"<13>no longer allowed")
    program.end_with(signal.SIGTERM)
    if b"no longer allowed" in state.daily_log_content():
        raise e2e.Failure("the sender dropped from the list was still saved")


def saving_fails_and_recovers(context):
    """With logfiles/ replaced by a plain file the lines cannot be saved: one line on standard
    error says so, and another once logfiles/ is back and a line is saved again."""
    installation = e2e.Installation(context)
    state = Directory(context, {})
    program = WindowlessProgram(context, installation.executable, state.directory)
    program.wait_listening()
    logfiles = os.path.join(state.directory, "logfiles")
    os.rmdir(logfiles)
    with open(logfiles, "wb"):
        pass

    def reported(text):
        def probe():
            program.ensure_running()
            e2e.send_syslog(b"<13>saving " + uuid.uuid4().hex.encode())
            return text in program.output()
        return probe
    e2e.wait_until("the failure on standard error",
                   reported("corvane: Not saved to logfiles: "), interval=0.2)
    os.remove(logfiles)
    os.mkdir(logfiles)
    e2e.wait_until("the recovery on standard error",
                   reported("corvane: Saving to logfiles again."), interval=0.2)
    program.end_with(signal.SIGTERM)


def port_in_use(context):
    """With port 514 taken nothing can be received: the bind error is reported and the run ends."""
    installation = e2e.Installation(context)
    state = Directory(context, {})
    e2e.ensure_syslog_port_free()
    with e2e.socket.socket(e2e.socket.AF_INET, e2e.socket.SOCK_DGRAM) as holder:
        holder.bind(("0.0.0.0", e2e.SYSLOG_PORT))
        program = e2e.Process(context, "corvane",
                              [installation.executable, "--no-window", "--dir", state.directory],
                              env=context.base_environment(), cwd=context.root)
        code = program.wait_exit(e2e.STARTUP_SECONDS)
    output = program.output()
    if code != 1:
        raise e2e.Failure("exit code %s with port 514 taken, expected 1" % code)
    if "corvane: Could not bind socket. Address and port are already in use." not in output:
        raise e2e.Failure("the bind error is not on standard error: %r" % output)


def command_line(context):
    installation = e2e.Installation(context)

    def run(*arguments):
        result = subprocess.run([installation.executable, *arguments], env=context.base_environment(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=e2e.STARTUP_SECONDS,
                                cwd=context.root)
        e2e.step("corvane %s: exit %d" % (" ".join(arguments), result.returncode))
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    if run("--version") != (0, "Corvane 1.5\n", ""):
        raise e2e.Failure("--version answered %r" % (run("--version"),))
    code, out, err = run("--help")
    if code != 0 or "--no-window" not in out or "--dir <directory>" not in out or err:
        raise e2e.Failure("--help answered %r" % ((code, out, err),))
    code, out, err = run("--no-such-option")
    if code != 1 or out or "Unknown option 'no-such-option'." not in err:
        raise e2e.Failure("a wrong option answered %r" % ((code, out, err),))
    if sorted(os.listdir(installation.directory)) != ["corvane", "port.csv"]:
        raise e2e.Failure("answering the command line wrote files: %s" % os.listdir(installation.directory))


if __name__ == "__main__":
    raise SystemExit(e2e.main({
        "sigterm": sigterm,
        "sigint-without-settings": sigint_without_settings,
        "corvane-ini-applied": corvane_ini_applied,
        "sighup-reloads": sighup_reloads,
        "port-in-use": port_in_use,
        "saving-fails-and-recovers": saving_fails_and_recovers,
        "command-line": command_line,
    }))
