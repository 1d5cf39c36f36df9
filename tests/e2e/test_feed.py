"""The live feed of a run without a window: a reader gets the hello, the
back-fill of the lines received before it connected and the live lines after,
in order with seq rising by one, each line's text the daily file's bytes; a
reader that sends garbage is dropped while reception goes on; and another user
is refused, by the socket's mode and by the peer credential check (a forked
child that drops to another uid; only as root)."""

import json
import os
import socket
import stat

import e2e

from test_no_window import Directory

NOBODY = 65534


class FeedReader:
    """A reader of the feed, as `socat - UNIX-CONNECT:<path>` would read it."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(e2e.REACTION_SECONDS)
        self.socket.connect(path)
        self.buffer = b""

    def message(self):
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise e2e.Failure("the feed ended while a message was awaited")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line.decode("utf-8"))

    def lines(self, count):
        """The next `count` line messages, passing over status and alerts."""
        lines = []
        while len(lines) < count:
            message = self.message()
            if message["type"] == "line":
                lines.append(message)
            elif message["type"] not in ("status", "alert"):
                raise e2e.Failure("unexpected message among the lines: %r" % message)
        return lines

    def close(self):
        self.socket.close()


def latin1_payloads(tag, count):
    """Datagrams whose text holds every kind of byte JSON must escape or carry as Latin-1."""
    return [b"<13>%s %d \"quoted\" back\\slash \x01\x1f tab\tend \x80\xa0\xe9\xff" % (tag, n)
            for n in range(count)]


def feed_path_of(context):
    return os.path.join(context.runtime_dir, "corvane", "feed")


class Run(e2e.Process):
    """A run without a window in a program directory of its own, with `arguments` and `env`."""

    def __init__(self, context, env, *arguments):
        number = len(context.processes)
        installation = e2e.Installation(context, name="program-%d" % number)
        self.state = Directory(context, {}, name="state-%d" % number)
        e2e.ensure_syslog_port_free()
        super().__init__(context, "corvane",
                         [installation.executable, "--no-window", "--dir", self.state.directory, *arguments],
                         env=env, cwd=context.root)
        e2e.Program.wait_listening(self)

    end_with = e2e.Program.end_with


def environment(context, service_directory=None):
    env = context.base_environment()
    env.pop("RUNTIME_DIRECTORY", None)
    if service_directory:
        env["RUNTIME_DIRECTORY"] = service_directory
    return env


def daily_lines(state):
    return [line for line in state.daily_log_content().split(b"\r\n") if line]


def wait_logged(program, state, count):
    def probe():
        program.ensure_running()
        return len(daily_lines(state)) >= count
    e2e.wait_until("%d lines in the daily file" % count, probe)


def lines_in_order(context):
    program = Run(context, environment(context))
    state = program.state
    path = feed_path_of(context)
    e2e.wait_until("the feed's socket at the default place", lambda: os.path.exists(path))
    mode = stat.S_IMODE(os.stat(path).st_mode)
    if mode != 0o600:
        raise e2e.Failure("the feed's socket has mode %o, expected 600" % mode)

    before = latin1_payloads(b"before", 5)
    for payload in before:
        e2e.send_syslog(payload)
    wait_logged(program, state, len(before))

    reader = FeedReader(path)
    hello = reader.message()
    if hello["type"] != "hello" or hello["version"] != 1 or hello["program"] != "Corvane 1.5":
        raise e2e.Failure("the first message is %r, not the hello" % hello)
    if hello["first"] != 1 or hello["backfill"] != len(before):
        raise e2e.Failure("the hello announces %r, expected a back-fill of %d from 1" % (hello, len(before)))
    received = reader.lines(len(before))

    garbage = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    garbage.settimeout(e2e.REACTION_SECONDS)
    garbage.connect(path)
    garbage.sendall(b"{\"type\":\"hello\"}\n" + b"garbage " * 4096 + b"\n")

    after = latin1_payloads(b"after", 20)
    for payload in after:
        e2e.send_syslog(payload)
    received += reader.lines(len(after))

    def dropped():
        try:
            while garbage.recv(65536):
                pass
            return True
        except ConnectionResetError:
            return True
    e2e.wait_until("the reader that sent garbage to be dropped", dropped)
    garbage.close()

    # Reception went on: one more line reaches the file and the reader.
    e2e.send_syslog(b"<13>still receiving")
    received += reader.lines(1)
    wait_logged(program, state, len(before) + len(after) + 1)

    seqs = [message["seq"] for message in received]
    if seqs != list(range(1, len(received) + 1)):
        raise e2e.Failure("the seqs are %r, expected 1 to %d in order" % (seqs, len(received)))
    texts = [message["text"].encode("latin-1") for message in received]
    logged = daily_lines(state)
    if texts != logged:
        raise e2e.Failure("the feed's lines differ from the daily file's:\n%r\n%r" % (texts, logged))
    reader.close()
    program.end_with(e2e.signal.SIGTERM)
    if os.path.exists(path):
        raise e2e.Failure("the feed's socket was left behind at the end of the run")


def connect_as(path, uid, gid):
    """Connects to `path` from a child that dropped to `uid` and `gid` with no other groups:
    "hello" when the feed greets it, else how it was refused."""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(read_end)
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
            try:
                reader = FeedReader(path)
                answer = reader.message()["type"]
            except (OSError, e2e.Failure) as error:
                answer = "refused: %s" % error
            os.write(write_end, answer.encode())
        finally:
            os._exit(0)
    os.close(write_end)
    answer = b""
    while True:
        chunk = os.read(read_end, 4096)
        if not chunk:
            break
        answer += chunk
    os.close(read_end)
    os.waitpid(child, 0)
    e2e.step("uid %d gid %d: %s" % (uid, gid, answer.decode()))
    return answer.decode()


def other_user_refused(context):
    if os.geteuid() != 0:
        raise e2e.Skipped("only root can drop to another user")
    # The feed's directory can be passed through by anyone, so only the socket itself refuses.
    for directory in (context.root, context.runtime_dir):
        os.chmod(directory, 0o711)
    service_directory = os.path.join(context.root, "run-corvane")
    os.mkdir(service_directory, 0o711)

    # A run of its own: mode 0600, no other user.
    own = os.path.join(context.runtime_dir, "own-feed")
    program = Run(context, environment(context), "--feed", own)
    e2e.wait_until("the feed's socket", lambda: os.path.exists(own))
    if connect_as(own, os.geteuid(), os.getegid()) != "hello":
        raise e2e.Failure("the feed's own user was not served")
    if connect_as(own, NOBODY, os.getegid()) == "hello":
        raise e2e.Failure("another user was served by a feed of mode 0600")
    program.end_with(e2e.signal.SIGTERM)

    # The service: mode 0660, its group admitted, nobody else.
    program = Run(context, environment(context, service_directory))
    path = os.path.join(service_directory, "feed")
    e2e.wait_until("the service's feed socket", lambda: os.path.exists(path))
    mode = stat.S_IMODE(os.stat(path).st_mode)
    if mode != 0o660:
        raise e2e.Failure("the service's feed socket has mode %o, expected 660" % mode)
    group = os.stat(path).st_gid
    if connect_as(path, NOBODY, group) != "hello":
        raise e2e.Failure("a member of the socket's group was not served")
    if connect_as(path, NOBODY, NOBODY) == "hello":
        raise e2e.Failure("another user outside the group was served")
    # The file's mode would let this one connect; the credential check refuses it.
    os.chmod(path, 0o666)
    if connect_as(path, NOBODY, NOBODY) == "hello":
        raise e2e.Failure("the credential check let another user in")
    program.end_with(e2e.signal.SIGTERM)


if __name__ == "__main__":
    raise SystemExit(e2e.main({
        "lines-in-order": lines_in_order,
        "other-user-refused": other_user_refused,
    }))
