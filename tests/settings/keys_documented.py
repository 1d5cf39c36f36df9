#!/usr/bin/env python3
"""Every key of corvane.ini that the program knows is listed in the README's
table of keys and in the manual page's SETTINGS section, group included.

usage: keys_documented.py <settingskeys.h> <README.md> <corvane.1>
"""
import re
import sys


def section(text, start, end_pattern):
    begin = text.index(start)
    rest = text[begin + len(start):]
    match = re.search(end_pattern, rest, re.MULTILINE)
    return rest[: match.start()] if match else rest


def main():
    keys_header, readme, manual = (open(path, encoding="utf-8").read() for path in sys.argv[1:4])
    names = re.findall(r'inline const Key \w+\{QStringLiteral\("([^"]+)"\)', keys_header)
    if not names:
        sys.exit("no keys found in " + sys.argv[1])
    places = {
        "README.md": section(readme, "### corvane.ini", r"^#"),
        "corvane.1": section(manual, ".SH SETTINGS", r"^\.SH"),
    }
    missing = []
    for name in names:
        group, _, leaf = name.rpartition("/")
        for place, text in places.items():
            if not re.search(r"\b%s\b" % re.escape(leaf), text) or (group and "[%s]" % group not in text):
                missing.append("%s lacks %s" % (place, name))
    if missing:
        sys.exit("\n".join(missing))
    print("%d keys documented" % len(names))


main()
