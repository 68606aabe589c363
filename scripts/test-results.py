#!/usr/bin/env python3
"""Counts the results in a JUnit file written by CTest (--output-junit).

Usage: test-results.py [--strict] JUNIT-FILE

Prints "PASSED FAILED SKIPPED" on the first line, then one line per test that
failed or skipped. With --strict a skipped test counts as failed: where every
prerequisite is installed (CI), a skip means a check that did not happen.
Exits 2 when the file is missing or unreadable.
"""

import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(case):
    """GoogleTest's text after "file:line: Skipped", else CTest's message."""
    output = (case.findtext("system-out") or "").splitlines()
    for line, following in zip(output, output[1:]):
        if line.endswith(": Skipped") and following.strip():
            return f"({following.strip()})"
    marker = case.find("skipped")
    return f"({marker.get('message')})" if marker is not None and marker.get("message") else ""


def main(argv):
    strict = "--strict" in argv
    files = [a for a in argv if a != "--strict"]
    if len(files) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        cases = ElementTree.parse(files[0]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"test-results: {error}", file=sys.stderr)
        return 2

    passed, failed, skipped, lines = 0, 0, 0, []
    for case in cases:
        name = case.get("name", "?")
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
            lines.append(f"failed   {name}")
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            reason = skip_reason(case)
            if strict:
                failed += 1
                lines.append(f"skipped  {name} {reason}, counted as failed (--strict)".replace(" ,", ","))
            else:
                skipped += 1
                lines.append(f"skipped  {name} {reason}".rstrip())
        else:
            passed += 1
    print(passed, failed, skipped)
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
