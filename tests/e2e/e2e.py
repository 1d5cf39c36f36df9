"""Support for the end-to-end tests: the built program run as a process.

Each test copies the executable into a fresh directory (the program keeps all
its files beside its executable), starts it, drives it from outside (UDP
datagrams, signals, an X server with a window manager and a tray host driven
by xdotool) and reads back the files it leaves. Every process a test starts is
stopped on every path: in the final cleanup, and through the kernel's
parent-death signal should the test itself be killed (CTest's time-out).

A case ends with exit code 0 (passed), 1 (failed) or SKIP_CODE (a tool it needs
is missing).
"""

import argparse
import ctypes
import datetime
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

SKIP_CODE = 77
SYSLOG_PORT = 514
# The case's own deadline; CTest's TIMEOUT is set above it so the case can
# still clean up and report.
CASE_DEADLINE_SECONDS = 75
# How long the program may take to come up, to react, to shut down. Generous:
# the sanitizer build starts slowly on a busy machine.
STARTUP_SECONDS = 20
REACTION_SECONDS = 10
EXIT_SECONDS = 10

# The Debian package behind each tool, for the skip message.
TOOL_PACKAGES = {
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "xprop": "x11-utils",
    "trayer": "trayer",
    "openbox": "openbox",
}


class Failure(Exception):
    """The program did not behave as expected."""


class Skipped(Exception):
    """A tool the case needs is not installed."""


class Interrupted(Exception):
    """The test was asked to stop (a signal or its own deadline)."""


def require_tools(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        packages = sorted({TOOL_PACKAGES.get(tool, tool) for tool in missing})
        raise Skipped("missing tools: %s (Debian packages: %s)" % (", ".join(missing), " ".join(packages)))


_started = time.monotonic()


def step(text):
    """Prints a progress line, so a failure's output shows how far the case came."""
    print("[%6.2f s] %s" % (time.monotonic() - _started, text), flush=True)


def wait_until(what, probe, timeout=REACTION_SECONDS, interval=0.05):
    """Polls probe() until it returns something true and returns that; fails
    after `timeout` seconds naming `what` was awaited."""
    start = time.monotonic()
    deadline = start + timeout
    while True:
        result = probe()
        if result:
            step("%s (%.2f s)" % (what, time.monotonic() - start))
            return result
        if time.monotonic() >= deadline:
            raise Failure("timed out after %g s waiting for %s" % (timeout, what))
        time.sleep(interval)


def crlf_lines(*lines):
    return b"".join(line + b"\r\n" for line in lines)


# ---- Processes -------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_test():
    # Runs in the child between fork and exec: a test killed by CTest's
    # time-out takes its children with it.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Process:
    """One started process with its output in a log file."""

    def __init__(self, context, name, args, env=None, cwd=None, pass_fds=()):
        self.name = name
        self.log_path = os.path.join(context.root, "%s-%d.log" % (name, len(context.processes)))
        with open(self.log_path, "wb") as log:
            self.popen = subprocess.Popen(
                args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                pass_fds=pass_fds, start_new_session=True, preexec_fn=_die_with_test)
        context.processes.append(self)
        step("started %s (pid %d)" % (name, self.popen.pid))

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def ensure_running(self):
        if not self.running():
            raise Failure("%s ended early with exit code %s" % (self.name, self.popen.returncode))

    def send(self, signal_number):
        if self.running():
            self.popen.send_signal(signal_number)

    def wait_exit(self, timeout=EXIT_SECONDS):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s still running %g s after it was asked to end" % (self.name, timeout)) from None

    def kill(self):
        if self.running():
            self.popen.kill()
        try:
            self.popen.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def output(self):
        try:
            with open(self.log_path, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except OSError:
            return ""


# ---- Port 514 --------------------------------------------------------------

def _port_socket_inodes(port):
    """The inodes of all UDP sockets bound to `port`, IPv4 and IPv6."""
    inodes = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(fields[9])
        except FileNotFoundError:
            continue
    return inodes


def _socket_inodes_of(pid):
    inodes = set()
    fd_dir = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fd_dir)
    except OSError:
        return inodes
    for name in names:
        try:
            target = os.readlink(os.path.join(fd_dir, name))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


def _holders_of(inodes):
    holders = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and _socket_inodes_of(int(entry)) & inodes:
            try:
                with open("/proc/%s/comm" % entry) as comm:
                    holders.append("%s (pid %s)" % (comm.read().strip(), entry))
            except OSError:
                holders.append("pid %s" % entry)
    return holders


def ensure_syslog_port_free():
    inodes = _port_socket_inodes(SYSLOG_PORT)
    if inodes:
        holders = ", ".join(_holders_of(inodes)) or "an unknown process"
        raise Failure("UDP port %d is already in use by %s; the program listens on this fixed port, so stop "
                      "that receiver (for example a system syslog daemon such as rsyslog) before running the "
                      "end-to-end tests" % (SYSLOG_PORT, holders))


def listens_on_syslog_port(process):
    return bool(_port_socket_inodes(SYSLOG_PORT) & _socket_inodes_of(process.pid))


def send_syslog(payload):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.sendto(payload, ("127.0.0.1", SYSLOG_PORT))


# ---- The program -----------------------------------------------------------

def daily_log_name(day):
    """The daily log file of `day`: day and month without leading zero, two-digit year."""
    return "syslog_%d_%d_%02d.txt" % (day.day, day.month, day.year % 100)


class Installation:
    """A directory holding a copy of the program, and the files a case puts beside it."""

    def __init__(self, context, name="program", with_port_csv=True, files=None):
        self.directory = os.path.join(context.root, name)
        os.mkdir(self.directory)
        self.executable = os.path.join(self.directory, "corvane")
        shutil.copy2(context.program, self.executable)
        if with_port_csv:
            shutil.copy2(context.port_csv, os.path.join(self.directory, "port.csv"))
        for file_name, content in (files or {}).items():
            self.write(file_name, content)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as file:
            file.write(content)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def daily_log_content(self):
        """Today's daily log file; around midnight the program may still have written yesterday's."""
        today = datetime.date.today()
        for day in (today, today - datetime.timedelta(days=1)):
            try:
                return self.read(os.path.join("logfiles", daily_log_name(day)))
            except FileNotFoundError:
                continue
        return b""


class Program(Process):
    """The program started from an installation on a display (or offscreen)."""

    def __init__(self, context, installation, display=None, executable=None, cwd=None, arguments=()):
        env = context.base_environment()
        if display is None:
            env["QT_QPA_PLATFORM"] = "offscreen"
        else:
            env["QT_QPA_PLATFORM"] = "xcb"
            env["DISPLAY"] = display
        ensure_syslog_port_free()
        super().__init__(context, "corvane", [executable or installation.executable, *arguments], env=env,
                         cwd=cwd or context.root)

    def wait_listening(self):
        """Until the listener has bound port 514: start-up has reached the listener, and the
        termination signals are handled by then."""
        def probe():
            self.ensure_running()
            return listens_on_syslog_port(self)
        wait_until("the program to listen on UDP port %d" % SYSLOG_PORT, probe, timeout=STARTUP_SECONDS)

    def end_with(self, signal_number, expected_code=0):
        """Sends the signal and expects an orderly exit with `expected_code`."""
        step("sending %s" % signal.Signals(signal_number).name)
        self.send(signal_number)
        code = self.wait_exit()
        step("%s exited with %s" % (self.name, code))
        if code != expected_code:
            raise Failure("the program exited with %s after %s, expected %s"
                          % (code, signal.Signals(signal_number).name, expected_code))


def expect_file(installation, name, expected):
    try:
        actual = installation.read(name)
    except FileNotFoundError:
        raise Failure("%s was not written in %s" % (name, installation.directory)) from None
    if actual != expected:
        raise Failure("%s holds %r, expected %r" % (name, actual, expected))


# ---- X display -------------------------------------------------------------

class XSession:
    """An Xvfb server; as a desktop also with a tray host (trayer, whose panel embeds tray icons)
    and a window manager (openbox, which acts on minimise requests)."""

    def __init__(self, context, desktop=False):
        self.context = context
        self.display = self._start_server()
        context.add_diagnostic(self.describe)
        self.tray_panel = None
        if desktop:
            # In this order: trayer, started while openbox is still setting itself up, now and
            # then never gets its panel mapped. Openbox takes over the mapped panel instead.
            self._start_tray_host()
            self._start_window_manager()

    def _start_server(self):
        read_end, write_end = os.pipe()
        try:
            server = Process(self.context, "Xvfb",
                             ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"],
                             env=self.context.base_environment(), pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + STARTUP_SECONDS
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise Failure("Xvfb did not report its display within %d s" % STARTUP_SECONDS)
                chunk = os.read(read_end, 16)
                if not chunk:
                    server.ensure_running()
                    raise Failure("Xvfb closed its display pipe without a display number")
                number += chunk
            return ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    def environment(self):
        env = self.context.base_environment()
        env["DISPLAY"] = self.display
        return env

    def run(self, *args, check=True):
        """Runs an X client tool on the display and returns its standard output."""
        result = subprocess.run(args, env=self.environment(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=REACTION_SECONDS)
        if check and result.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                  result.stderr.decode(errors="replace").strip()))
        return result.stdout.decode(errors="replace")

    def query(self, *args):
        """Runs an X client tool that may fail now and then because a window it walks through is
        destroyed under it (an icon leaving the tray); retries until it succeeds."""
        deadline = time.monotonic() + REACTION_SECONDS
        while True:
            try:
                return self.run(*args)
            except Failure:
                if time.monotonic() >= deadline:
                    raise
            time.sleep(0.05)

    def search(self, *criteria):
        """Window ids found by `xdotool search`; none is no error."""
        return [int(line) for line in self.run("xdotool", "search", *criteria, check=False).split()]

    def _start_tray_host(self):
        host = Process(self.context, "trayer",
                       ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                        "--height", "24"], env=self.environment())

        def probe():
            host.ensure_running()
            # The panel maps once its tray has taken the system tray selection.
            panels = self.search("--all", "--onlyvisible", "--pid", str(host.pid), "--classname", "^panel$")
            return panels[0] if panels else None
        self.tray_panel = wait_until("the tray host's panel", probe, timeout=STARTUP_SECONDS)

    def _start_window_manager(self):
        manager = Process(self.context, "openbox", ["openbox", "--sm-disable"], env=self.environment())

        def probe():
            manager.ensure_running()
            # Openbox takes over the windows already mapped at the end of its start-up.
            return self.tray_panel in self.client_list() and self.is_viewable(self.tray_panel)
        wait_until("the window manager to manage the tray host's panel", probe, timeout=STARTUP_SECONDS)

    def map_state(self, window):
        """IsViewable, IsUnMapped or IsUnviewable; None while the window manager is changing the
        window's frame under the query (the query fails then, and a later poll succeeds)."""
        match = re.search(r"Map State:\s*(\w+)", self.run("xwininfo", "-id", str(window), check=False))
        return match.group(1) if match else None

    def geometry(self, window):
        """(id, absolute x, absolute y, width, height) of a window."""
        info = self.query("xwininfo", "-id", str(window))
        values = [int(re.search(pattern, info).group(1)) for pattern in
                  (r"Absolute upper-left X:\s*(-?\d+)", r"Absolute upper-left Y:\s*(-?\d+)",
                   r"Width:\s*(\d+)", r"Height:\s*(\d+)")]
        return (window, *values)

    def is_viewable(self, window):
        return self.map_state(window) == "IsViewable"

    def client_list(self):
        """The windows the window manager lists for taskbars (_NET_CLIENT_LIST)."""
        text = self.run("xprop", "-root", "_NET_CLIENT_LIST")
        return {int(value, 16) for value in re.findall(r"0x[0-9a-fA-F]+", text)}

    def window_types(self, window):
        return self.run("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE", check=False)

    def embedded_windows(self, instance):
        """Windows of the given WM_CLASS instance embedded in the tray panel, as
        (id, absolute x, absolute y, width, height)."""
        tree = self.query("xwininfo", "-id", str(self.tray_panel), "-tree")
        pattern = re.compile(r'^\s*(0x[0-9a-fA-F]+) .*\("%s" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+'
                             r'\s+\+(-?\d+)\+(-?\d+)\s*$' % re.escape(instance))
        icons = []
        for line in tree.splitlines():
            match = pattern.match(line)
            if match:
                width, height, x, y = (int(value) for value in match.group(2, 3, 4, 5))
                icons.append((int(match.group(1), 16), x, y, width, height))
        return icons

    def click(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def move_pointer(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y))

    def describe(self):
        """The named windows of the display, as a tree."""
        tree = self.run("xwininfo", "-root", "-tree", check=False)
        return "\n".join(line for line in tree.splitlines() if '"' in line)


# ---- Running a case --------------------------------------------------------

class Context:
    """What a case works with: the program and port.csv under test, a temporary
    root for its files, and the processes it started."""

    def __init__(self, program, port_csv):
        self.program = program
        self.port_csv = port_csv
        self.root = tempfile.mkdtemp(prefix="corvane-e2e-")
        self.processes = []
        self.runtime_dir = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.diagnostics = []

    def base_environment(self):
        """The test's environment without any desktop session of its own: no display,
        no session bus (the tray icon must go to the tray host), private runtime and config dirs."""
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
                     "QT_QPA_PLATFORM", "XAUTHORITY"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["XDG_CONFIG_HOME"] = os.path.join(self.root, "config-home")
        return env

    def add_diagnostic(self, describe):
        """A function whose text is printed should the case fail."""
        self.diagnostics.append(describe)

    def report_failure(self):
        for describe in self.diagnostics:
            try:
                print(describe())
            except Exception as error:  # a diagnostic must not hide the failure
                print("(diagnostic failed: %s)" % error)
        for process in self.processes:
            print("---- output of %s (pid %d, exit %s) ----" % (process.name, process.pid, process.popen.poll()))
            print(process.output().rstrip())

    def cleanup(self):
        # Stop in reverse order: the program before its display.
        for process in reversed(self.processes):
            process.kill()
        shutil.rmtree(self.root, ignore_errors=True)


def _raise_interrupted(signal_number, _frame):
    if signal_number == signal.SIGALRM:
        raise Interrupted("the case's deadline of %d s has passed" % CASE_DEADLINE_SECONDS)
    raise Interrupted("stopped by %s" % signal.Signals(signal_number).name)


_STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM)


def main(cases):
    """Runs the case named on the command line: `--program <corvane> --port-csv <port.csv> <case>`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--port-csv", required=True)
    parser.add_argument("case", choices=sorted(cases))
    arguments = parser.parse_args()

    for signal_number in _STOP_SIGNALS:
        signal.signal(signal_number, _raise_interrupted)
    signal.alarm(CASE_DEADLINE_SECONDS)

    context = None
    try:
        for path in (arguments.program, arguments.port_csv):
            if not os.path.isfile(path):
                raise Failure("%s does not exist: build the program first" % path)
        context = Context(os.path.abspath(arguments.program), os.path.abspath(arguments.port_csv))
        cases[arguments.case](context)
        print("PASS: %s" % arguments.case)
        return 0
    except Skipped as reason:
        print("SKIP: %s: %s" % (arguments.case, reason))
        return SKIP_CODE
    except Exception as error:
        print("FAIL: %s: %s" % (arguments.case, error))
        if not isinstance(error, (Failure, Interrupted)):
            traceback.print_exc()
        if context is not None:
            context.report_failure()
        return 1
    finally:
        # Nothing may interrupt the cleanup.
        signal.alarm(0)
        for signal_number in _STOP_SIGNALS:
            signal.signal(signal_number, signal.SIG_IGN)
        if context is not None:
            context.cleanup()
        sys.stdout.flush()
