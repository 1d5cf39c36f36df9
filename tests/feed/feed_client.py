"""The live feed read by a client in another language, with nothing but the
Python standard library: what the README documents is all it knows.

It starts the test server (feedserve), drives it through its standard input,
and reads the feed as any tool would: the hello, the back-fill, live lines
(every byte value back from the JSON text), status and alerts; a reader that
sends garbage or too long a hello is dropped while the others go on.

Exit status 0 when every check passed, 1 otherwise.
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile

DEADLINE_SECONDS = 20


class Failure(Exception):
    """The feed did not behave as documented."""


def check(condition, what):
    if not condition:
        raise Failure(what)


def hex_words(lines):
    """Lines as feedserve takes them: "x" and the bytes in hexadecimal."""
    return ["x" + line.hex() for line in lines]


class Server:
    """feedserve as a child process, one command at a time."""

    def __init__(self, program, path):
        self.process = subprocess.Popen(
            [program, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def command(self, *words):
        self.process.stdin.write((" ".join(words) + "\n").encode())
        self.process.stdin.flush()
        reply = self.process.stdout.readline().decode().strip()
        check(not reply.startswith("error") and reply != "",
              f"{words[0]}: {reply or 'no answer'}")
        return reply

    def publish(self, lines):
        self.command("publish", *hex_words(lines))

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=DEADLINE_SECONDS)


class Reader:
    """One connection to the feed, read a message at a time."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(DEADLINE_SECONDS)
        self.socket.connect(path)
        self.buffer = b""

    def message(self):
        """The next message, or None when the server closed the connection."""
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        # Strict UTF-8: the text of a line is never raw bytes.
        return json.loads(line.decode("utf-8"))

    def messages(self, count):
        return [self.message() for _ in range(count)]

    def closed_by_server(self):
        """True once the server has closed the connection, after any messages it sent first."""
        while True:
            try:
                if self.message() is None:
                    return True
            except ConnectionResetError:
                return True

    def close(self):
        self.socket.close()


def line_bytes(message):
    """A line's text back to the bytes of the daily file."""
    check(message["type"] == "line", f"expected a line, got {message}")
    return message["text"].encode("latin-1")


def check_lines(messages, first_seq, expected):
    check(len(messages) == len(expected), f"{len(messages)} lines, not {len(expected)}")
    for offset, (message, text) in enumerate(zip(messages, expected)):
        check(message["seq"] == first_seq + offset,
              f"seq {message['seq']} where {first_seq + offset} was due")
        check(line_bytes(message) == text,
              f"line {message['seq']}: {line_bytes(message)!r} is not {text!r}")


def run(program):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "feed")
        server = Server(program, path)
        try:
            every_byte = bytes(range(256))
            router = (b"Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Oct 12 "
                      b"14:05:09 kernel: DROP IN=ppp0 SRC=203.0.113.9 DPT=23 \xe9")
            seeded = [every_byte, router, b""]
            server.command("seed", *hex_words(seeded))
            server.command("listen")

            reader = Reader(path)
            hello = reader.message()
            check(hello["type"] == "hello", f"the first message is {hello}")
            check(hello["version"] == 1, "version 1")
            check(hello["program"] == "Corvane 1.5", "the program")
            check(hello["pid"] == server.process.pid, "the server's pid")
            check(hello["day"] == "2024-03-05", "the day")
            check((hello["first"], hello["backfill"], hello["seeded"]) == (1, 3, 3),
                  f"the back-fill announced: {hello}")
            check_lines(reader.messages(3), 1, seeded)

            # A well-behaved client may say hello; it is served on.
            reader.socket.sendall(b'{"type":"hello","client":"feed_client.py"}\n')
            live = [b"quote \" backslash \\ slash /", b"CR \r LF \n NUL \0 end", every_byte[::-1]]
            server.publish(live[:1])
            server.publish(live[1:])
            check_lines(reader.messages(3), 4, live)

            server.command("status")
            server.command("alert")
            status, alert = reader.messages(2)
            check(status["type"] == "status" and status["receiving"] is False, f"status: {status}")
            check(status["reason"] == "Could not bind socket \u2014 port 514 is taken.",
                  f"the reason: {status['reason']!r}")
            check((status["lostToOverload"], status["ignoredSenders"]) == (3, 12), "the counters")
            check(alert == {"type": "alert", "kind": "portscan",
                            "text": "Port scan from 203.0.113.9 (12 ports)",
                            "source": "203.0.113.9", "ports": 12}, f"alert: {alert}")

            # Garbage and too long a hello get a reader dropped; reception goes on.
            for sent in (b"garbage\n", b'{"type":"hello","pad":"' + b"x" * 300 + b'"}\n'):
                intruder = Reader(path)
                intruder.socket.sendall(sent)
                check(intruder.closed_by_server(), f"a reader that sent {sent[:20]!r} was not dropped")
                intruder.close()
            check(server.command("clients") == "1", "only the well-behaved reader is left")
            server.publish([router])
            check_lines(reader.messages(1), 7, [router])

            # A late reader gets the whole day so far, then the current status.
            late = Reader(path)
            late_hello = late.message()
            check((late_hello["first"], late_hello["backfill"]) == (1, 7), f"late hello: {late_hello}")
            check_lines(late.messages(7), 1, seeded + live + [router])
            check(late.message()["type"] == "status", "the status follows the back-fill")
            late.close()
            reader.close()
        finally:
            server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True, help="the feedserve program")
    arguments = parser.parse_args()
    try:
        run(arguments.server)
    except (Failure, OSError, ValueError, KeyError, subprocess.TimeoutExpired) as problem:
        print(f"FAIL: {problem!r}", file=sys.stderr)
        return 1
    print("PASS: the feed read from Python")
    return 0


if __name__ == "__main__":
    sys.exit(main())
