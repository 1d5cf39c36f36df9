"""SIGTERM, SIGINT and SIGHUP close the window the orderly way: the program
exits with code 0 and config.cfg is written on the way out, also while a modal
box is open or while the start-up check waits for a silent check site. When
config.cfg cannot be written, the program still ends: the reason goes to
standard error and the exit code is 1."""

import os
import select
import signal
import socket
import time
import uuid

import e2e


def lf_lines(*lines):
    return b"".join(line + b"\n" for line in lines)


# Non-default settings, read with LF line ends: the CR LF ends found after the
# close show that the file was written anew.
SETTINGS = [b"600", b"true", b"false", b"http://127.0.0.1:9/", b"", b"false"]
CONFIG_IN = lf_lines(*SETTINGS)
CONFIG_OUT = e2e.crlf_lines(*SETTINGS)


def logged_line_then_signal(context, signal_number):
    installation = e2e.Installation(context, files={"config.cfg": CONFIG_IN})
    program = e2e.Program(context, installation)
    program.wait_listening()

    # "Save syslog" is on: the line reaches today's daily log file.
    marker = ("end-to-end " + uuid.uuid4().hex).encode()
    e2e.send_syslog(b"<13>" + marker)

    def logged_line():
        program.ensure_running()
        return next((line for line in installation.daily_log_content().split(b"\r\n") if marker in line), None)
    line = e2e.wait_until("the datagram's line in the daily log file", logged_line)
    if not line.endswith(marker):
        raise e2e.Failure("the logged line %r does not end with the datagram's text" % line)

    program.end_with(signal_number)
    e2e.expect_file(installation, "config.cfg", CONFIG_OUT)


def sigterm(context):
    logged_line_then_signal(context, signal.SIGTERM)


def sigint(context):
    logged_line_then_signal(context, signal.SIGINT)


def sighup(context):
    logged_line_then_signal(context, signal.SIGHUP)


def save_fails_on_signal(context):
    """A directory in config.cfg's place: no box waits for an answer that
    nobody gives (a logout); the program ends with code 1 and says why."""
    installation = e2e.Installation(context, files={"config.cfg": CONFIG_IN})
    program = e2e.Program(context, installation)
    program.wait_listening()
    config = installation.path("config.cfg")
    os.remove(config)
    os.mkdir(config)

    program.end_with(signal.SIGTERM, expected_code=1)
    if not os.path.isdir(config):
        raise e2e.Failure("config.cfg is no longer the directory it was")
    if config not in program.output():
        raise e2e.Failure("the reason naming config.cfg is not on standard error: %r" % program.output())


def fifo_config(context):
    """A FIFO in config.cfg's place never blocks the start-up: its error box
    opens, SIGTERM closes it and the window, and the settings that cannot be
    written end the program with code 1."""
    installation = e2e.Installation(context)
    config = installation.path("config.cfg")
    os.mkfifo(config)
    program = e2e.Program(context, installation)

    # The logfiles directory is made just before config.cfg is read, after the
    # signal handlers are in place.
    def started():
        program.ensure_running()
        return os.path.isdir(installation.path("logfiles"))
    e2e.wait_until("the start-up to make the logfiles directory", started, timeout=e2e.STARTUP_SECONDS)

    program.end_with(signal.SIGTERM, expected_code=1)
    if config not in program.output():
        raise e2e.Failure("the reason naming config.cfg is not on standard error: %r" % program.output())


def sigterm_after_burst(context):
    """Lines received just before SIGTERM, still queued or still in the socket,
    are all written to the daily log file before the program ends."""
    installation = e2e.Installation(context, files={"config.cfg": CONFIG_IN})
    program = e2e.Program(context, installation)
    program.wait_listening()
    marker = ("burst " + uuid.uuid4().hex).encode()
    # Few and short enough for the system's smallest default receive buffer.
    sent = [b"<13>%s %03d" % (marker, number) for number in range(200)]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        for datagram in sent:
            sender.sendto(datagram, ("127.0.0.1", e2e.SYSLOG_PORT))
    program.end_with(signal.SIGTERM)
    logged = [line for line in installation.daily_log_content().split(b"\r\n") if marker in line]
    if [line[line.index(b"<13>"):] for line in logged] != sent:
        raise e2e.Failure("%d of %d lines sent before SIGTERM are in the daily log file, expected all in order"
                          % (len(logged), len(sent)))


def sigterm_with_modal_box(context):
    """A bad proxy port stops start-up with an error box, before the window shows;
    SIGTERM closes the box, then the window."""
    e2e.require_tools("Xvfb", "xdotool", "xwininfo", "xprop")
    settings = [b"600", b"true", b"false", b"http://127.0.0.1:9/", b"5", b"false"]
    installation = e2e.Installation(context, files={
        "config.cfg": lf_lines(*settings),
        "proxy.txt": lf_lines(b"127.0.0.1", b"abc"),
    })
    session = e2e.XSession(context)
    program = e2e.Program(context, installation, display=session.display)

    def error_box():
        program.ensure_running()
        return session.search("--all", "--onlyvisible", "--pid", str(program.pid), "--name", "^Corvane$")
    e2e.wait_until("the start-up error box", error_box, timeout=e2e.STARTUP_SECONDS)
    if session.search("--all", "--onlyvisible", "--pid", str(program.pid), "--name", "^Corvane version"):
        raise e2e.Failure("the main window is shown while the start-up error box is open")

    program.end_with(signal.SIGTERM)
    e2e.expect_file(installation, "config.cfg", e2e.crlf_lines(*settings))


def sigterm_during_startup_check(context):
    """The check site accepts the connection and never answers: the start-up check
    waits, and SIGTERM ends the program within a second all the same."""
    site = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    site.bind(("127.0.0.1", 0))
    site.listen(4)
    url = b"http://127.0.0.1:%d/ip" % site.getsockname()[1]
    settings = [b"514", b"false", b"false", url, b"600", b"true"]
    installation = e2e.Installation(context, files={"config.cfg": lf_lines(*settings)})
    program = e2e.Program(context, installation)
    program.wait_listening()

    def connected():
        program.ensure_running()
        return select.select([site], [], [], 0)[0]
    e2e.wait_until("the start-up check's connection to the check site", connected,
                   timeout=e2e.STARTUP_SECONDS)
    sent = time.monotonic()
    program.end_with(signal.SIGTERM)
    took = time.monotonic() - sent
    e2e.step("the program ended %.2f s after SIGTERM" % took)
    if took > 1.0:
        raise e2e.Failure("the program took %.2f s to end after SIGTERM, expected at most 1 s" % took)
    e2e.expect_file(installation, "config.cfg", e2e.crlf_lines(*settings))
    site.close()


if __name__ == "__main__":
    raise SystemExit(e2e.main({
        "sigterm": sigterm,
        "sigint": sigint,
        "sighup": sighup,
        "save-fails-on-signal": save_fails_on_signal,
        "fifo-config": fifo_config,
        "sigterm-modal-box": sigterm_with_modal_box,
        "sigterm-during-startup-check": sigterm_during_startup_check,
        "sigterm-after-burst": sigterm_after_burst,
    }))
