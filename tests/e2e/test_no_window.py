"""Corvane without a window (--no-window): no display, files in the --dir
directory, the daily log written from config.cfg's "Save syslog", corvane.ini
applied as in the window (allowed senders, forwarding with its framing, format
and queue on disk, retention, TCP input) and read again on SIGHUP, a would-be box
as one line on standard error, and an orderly end on
a termination signal. Also the command line's own answers (--version, --help, a
wrong option)."""

import datetime
import os
import re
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

    def __init__(self, context, files, name="state"):
        self.directory = os.path.join(context.root, name, "corvane")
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


ROUTER_HEADER = b"<13>Oct 11 22:14:15 router1 dnsmasq[123]: "
RFC5424_LINE = re.compile(rb'<13>1 [0-9]{4}-10-11T22:14:15[+-][0-9]{2}:[0-9]{2} router1 dnsmasq 123 - '
                          rb'\[origin ip="127\.0\.0\.1"\] (.*)')


def read_until(connection, enough):
    """What arrives on `connection` until `enough(data)` holds; fails when it closes first."""
    data = b""
    while not enough(data):
        chunk = connection.recv(65536)
        if not chunk:
            raise e2e.Failure("the connection closed after %r" % data)
        data += chunk
    return data


def read_to_end(connection):
    data = b""
    while chunk := connection.recv(65536):
        data += chunk
    return data


def forwarding_keys_applied(context):
    """ForwardFraming, ForwardFormat and ForwardQueueMiB hold without a window. Lines the central
    system is not there for wait on disk across a clean restart and then arrive once each, in
    order, as RFC 5424 lines; SIGHUP applies changed keys on a new connection and names a bad one."""
    installation = e2e.Installation(context)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    target = b"[General]\r\nForwardTo=tcp://127.0.0.1:%d\r\n" % port
    state = Directory(context, {"corvane.ini": target + b"ForwardFraming=lf\r\nForwardFormat=rfc5424\r\n"
                                                       b"ForwardQueueMiB=16\r\n"})

    program = WindowlessProgram(context, installation.executable, state.directory)
    program.wait_listening()
    waiting = [("waiting %d %s" % (number, uuid.uuid4().hex)).encode() for number in range(3)]
    for line in waiting:
        send_from("127.0.0.1", ROUTER_HEADER + line)
    e2e.wait_until("the lines in the daily log file", lambda: all(logged(state, line) for line in waiting))
    program.end_with(signal.SIGTERM)
    if not os.listdir(os.path.join(state.directory, "forward-queue")):
        raise e2e.Failure("nothing waits in forward-queue after a clean stop")
    away = "corvane: Forwarding to tcp://127.0.0.1:%d: not connected (Connection refused), trying again." % port
    if away not in program.output():
        raise e2e.Failure("the interrupted forwarding is not on standard error: %r" % program.output())

    with socket.socket() as central:
        central.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        central.bind(("127.0.0.1", port))
        central.listen()
        central.settimeout(e2e.REACTION_SECONDS)
        program = WindowlessProgram(context, installation.executable, state.directory)
        program.wait_listening()
        connection, _ = central.accept()
        connection.settimeout(e2e.REACTION_SECONDS)
        lines = read_until(connection, lambda data: data.count(b"\n") >= len(waiting)).split(b"\n")
        matches = [RFC5424_LINE.fullmatch(line) for line in lines[:-1]]
        if lines[-1] or not all(matches) or [match.group(1) for match in matches] != waiting:
            raise e2e.Failure("the waiting lines arrived as %r" % lines)

        state_path = os.path.join(state.directory, "corvane.ini")
        with open(state_path, "wb") as file:
            file.write(target + b"ForwardFraming=octet\r\nForwardFormat=raw\r\n")
        program.send(signal.SIGHUP)
        if read_to_end(connection):
            raise e2e.Failure("more than the waiting lines arrived before the reload")
        connection.close()
        connection, _ = central.accept()
        connection.settimeout(e2e.REACTION_SECONDS)
        raw = b"<13>raw " + uuid.uuid4().hex.encode()
        send_from("127.0.0.1", raw)
        frame = b"%d %s" % (len(raw), raw)
        received = read_until(connection, lambda data: len(data) >= len(frame))
        if received != frame:
            raise e2e.Failure("after the reload the central system got %r, not %r" % (received, frame))

        with open(state_path, "wb") as file:
            file.write(target + b"ForwardFormat=json\r\n")
        program.send(signal.SIGHUP)
        e2e.wait_until("the bad format named on standard error",
                       lambda: '"json" is not a format' in program.output())
        problem = next(line for line in program.output().splitlines() if '"json"' in line)
        if not problem.startswith("corvane: ForwardFormat in ") or not problem.endswith("Nothing is forwarded."):
            raise e2e.Failure("the bad format was reported as %r" % problem)
        if read_to_end(connection):
            raise e2e.Failure("more than the line sent arrived")
        connection.close()
        program.end_with(signal.SIGTERM)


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


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def logger_tcp(port, message, *framing):
    """util-linux logger sending `message` over TCP to 127.0.0.1:`port`."""
    subprocess.run(["logger", "--tcp", *framing, "--server", "127.0.0.1", "--port", str(port), "--tag", "e2e",
                    message], check=True, timeout=e2e.REACTION_SECONDS, stdin=subprocess.DEVNULL)


def tcp_input(context):
    """ListenTcp in corvane.ini: logger --tcp in both framings reaches the daily file; after SIGHUP with
    another port it is listened on there; a port that is no number is named on standard error and UDP
    goes on."""
    e2e.require_tools("logger")
    installation = e2e.Installation(context)
    port = free_tcp_port()
    state = Directory(context, {"corvane.ini": b"[General]\r\nListenTcp=%d\r\n" % port})
    program = WindowlessProgram(context, installation.executable, state.directory)
    program.wait_listening()

    for framing in ([], ["--octet-count"]):
        marker = "over TCP %s %s" % (" ".join(framing), uuid.uuid4().hex)
        logger_tcp(port, marker, *framing)
        e2e.wait_until("the line sent with logger --tcp %s in the daily log file" % " ".join(framing),
                       lambda: logged(state, marker.encode()))
        line = next(line for line in state.daily_log_content().split(b"\r\n") if marker.encode() in line)
        if not line.endswith(b" " + marker.encode()):
            raise e2e.Failure("the logged line %r does not end with the message" % line)

    new_port = free_tcp_port()
    with open(os.path.join(state.directory, "corvane.ini"), "wb") as file:
        file.write(b"[General]\r\nListenTcp=%d\r\n" % new_port)
    program.send(signal.SIGHUP)
    e2e.wait_until("the reload on standard error", lambda: "corvane: Settings read again from" in program.output())
    marker = "after the reload " + uuid.uuid4().hex
    logger_tcp(new_port, marker, "--octet-count")
    e2e.wait_until("the line sent to the new port in the daily log file", lambda: logged(state, marker.encode()))

    with open(os.path.join(state.directory, "corvane.ini"), "wb") as file:
        file.write(b"[General]\r\nListenTcp=51x\r\n")
    program.send(signal.SIGHUP)
    named = 'ListenTcp in %s: "51x" is not a port number (1 to 65535). Syslog over TCP is not received.' % (
        os.path.join(state.directory, "corvane.ini"))
    e2e.wait_until("the bad port named on standard error", lambda: named in program.output())
    marker = ("still over UDP " + uuid.uuid4().hex).encode()
    e2e.send_syslog(b"<13>" + marker)
    e2e.wait_until("the datagram's line in the daily log file", lambda: logged(state, marker))
    program.end_with(signal.SIGTERM)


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
        "forwarding-keys-applied": forwarding_keys_applied,
        "sighup-reloads": sighup_reloads,
        "port-in-use": port_in_use,
        "saving-fails-and-recovers": saving_fails_and_recovers,
        "tcp-input": tcp_input,
        "command-line": command_line,
    }))
