#!/usr/bin/env python3
"""Reads Corvane's exports back with Python's own csv and json modules.

Usage: check_export.py <history-export-sample>. Writes log lines to a
temporary file, has the program export them as CSV and as JSON Lines, and
checks every field of every record. Standard library only.
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile

HEADER = ["received", "sender", "facility", "severity", "router_time", "host", "message",
          "IN", "OUT", "SRC", "DST", "PROTO", "SPT", "DPT"]

FILTER_LINE = (b"Tue 05.03.2024 14:05:09 : 192.168.1.1 >>Kernel.Warning<<<4>Mar  5 14:05:08 router kernel: "
               b"DROP IN=ppp0 OUT= MAC=00:11 SRC=203.0.113.5 DST=198.51.100.7 LEN=40 PROTO=TCP SPT=4444 DPT=3389")

# Each stored line and the record it must become; None is a field the line
# lacks (empty in CSV, null in JSON). Texts are the lines' bytes read as
# Latin-1, or as UTF-8 where the line is valid UTF-8.
CASES = [
    (FILTER_LINE,
     {"received": "2024-03-05T14:05:09", "sender": "192.168.1.1", "facility": "Kernel", "severity": "Warning",
      "router_time": "Mar  5 14:05:08", "host": "router",
      "message": "kernel: DROP IN=ppp0 OUT= MAC=00:11 SRC=203.0.113.5 DST=198.51.100.7 LEN=40 PROTO=TCP "
                 "SPT=4444 DPT=3389",
      "IN": "ppp0", "OUT": "", "SRC": "203.0.113.5", "DST": "198.51.100.7", "PROTO": "TCP", "SPT": "4444",
      "DPT": "3389"}),
    (b'Tue 05.03.2024 14:05:10 : gw >> MAIL.Info<<<22>say "hi", then\rgo, \\ SRC=a,b',
     {"received": "2024-03-05T14:05:10", "sender": "gw", "facility": "MAIL", "severity": "Info",
      "router_time": None, "host": None, "message": 'say "hi", then\rgo, \\ SRC=a,b', "SRC": "a,b"}),
    (b"Tue 05.03.2024 14:05:11 : gw >>User.Notice<<<13>Mar  5 14:05:11 caf\xe9 lease for caf\xe9-pc\t\x01",
     {"received": "2024-03-05T14:05:11", "sender": "gw", "facility": "User", "severity": "Notice",
      "router_time": "Mar  5 14:05:11", "host": "caf\xe9", "message": "lease for caf\xe9-pc\t\x01"}),
    ("Tue 05.03.2024 14:05:12 : gw >>User.Notice<<<13>Mar  5 14:05:12 gw caf\u00e9 \u2603".encode("utf-8"),
     {"received": "2024-03-05T14:05:12", "sender": "gw", "facility": "User", "severity": "Notice",
      "router_time": "Mar  5 14:05:12", "host": "gw", "message": "caf\u00e9 \u2603"}),
    (b"Tue 05.03.2024 14:05:13 : 10.0.0.1 >>SECURITY1<<<34>Mar  5 14:05:13 sshd[1]: failed",
     {"received": "2024-03-05T14:05:13", "sender": "10.0.0.1", "facility": "SECURITY1", "severity": "Critical",
      "router_time": "Mar  5 14:05:13", "host": None, "message": "sshd[1]: failed"}),
    (b"Wed 06.03.2024          : gw >>Local.Debug<<<191>midnight",
     {"received": "2024-03-06T00:00:00", "sender": "gw", "facility": "Local", "severity": "Debug",
      "router_time": None, "host": None, "message": "midnight"}),
    (b"not a log line, \"quoted\"",
     {"received": None, "sender": None, "facility": None, "severity": None, "router_time": None, "host": None,
      "message": 'not a log line, "quoted"'}),
    (b"",
     {"received": None, "sender": None, "facility": None, "severity": None, "router_time": None, "host": None,
      "message": ""}),
]


def expected_record(fields):
    return [fields.get(name) for name in HEADER]


def is_utf8(line):
    try:
        line.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def export(program, directory, lines, form):
    source = os.path.join(directory, "lines.txt")
    with open(source, "wb") as file:
        file.write(b"".join(line + b"\r\n" for line in lines))
    target = os.path.join(directory, "export." + form)
    subprocess.run([program, source, target, form], check=True)
    return target


def check_csv(path, lines):
    # CSV holds the stored bytes; Latin-1 reads any of them back one to one.
    with open(path, newline="", encoding="latin-1") as file:
        content = file.read()
    assert content.endswith("\r\n"), "the last record ends with CR LF"
    rows = list(csv.reader(io.StringIO(content, newline="")))
    assert rows[0] == HEADER, rows[0]
    assert len(rows) == len(lines) + 1, len(rows)
    for (line, fields), row in zip(CASES, rows[1:]):
        encoding = "utf-8" if is_utf8(line) else "latin-1"
        want = ["" if value is None else value.encode(encoding).decode("latin-1")
                for value in expected_record(fields)]
        assert row == want, (line, row, want)


def check_jsonl(path, lines):
    with open(path, "rb") as file:
        content = file.read()
    records = content.decode("utf-8").split("\r\n")  # strict: invalid UTF-8 fails here
    assert records.pop() == "", "the last record ends with CR LF"
    assert len(records) == len(lines), len(records)
    for (line, fields), text in zip(CASES, records):
        record = json.loads(text)
        assert list(record.keys()) == HEADER, list(record.keys())
        assert list(record.values()) == expected_record(fields), (line, record)


def main():
    program = sys.argv[1]
    lines = [line for line, _ in CASES]
    with tempfile.TemporaryDirectory() as directory:
        check_csv(export(program, directory, lines, "csv"), lines)
        check_jsonl(export(program, directory, lines, "jsonl"), lines)
        stored = export(program, directory, lines, "stored")
        with open(stored, "rb") as file:
            assert file.read() == b"".join(line + b"\r\n" for line in lines)
    print("CSV, JSON Lines and stored exports read back as expected")


if __name__ == "__main__":
    main()
