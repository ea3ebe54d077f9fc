#!/usr/bin/env python3
"""Checks what TRILVX.COM left in the colour text buffer, as SCRDUMP.COM
saved it in SCREEN.BIN (columns, page, cursor row and column, then 25 rows of
character and attribute bytes), against another screen saved the same way.

usage: check-screen.py SCREEN.BIN linux REFERENCE.BIN
       check-screen.py SCREEN.BIN untouched BASELINE.BIN COMMAND

linux: the screen is the one the Linux program left in REFERENCE.BIN
  (tests/dos/screen_reference, the program over the test host after the same
  run): every character and attribute and the cursor, but for the digits of
  the decoding time, the one figure that differs.
untouched: after a run with the output redirected, the screen is the one
  BASELINE.BIN holds, saved after the same commands with a program in its
  place that prints nothing: every character and attribute, the cursor where
  the next prompt belongs. The typed command line, a row that ends with
  COMMAND, must be on it.

Prints the screen, and one line saying what is wrong; exits 1 then.
"""
import re
import sys

ROWS = 25
TIME_LABEL = " DECOMP TIME: "


def load(path):
    data = open(path, "rb").read()
    columns = data[0]
    cells = data[4:]
    if columns == 0 or len(cells) != ROWS * columns * 2:
        raise SystemExit(f"{path}: {len(cells)} bytes of screen for {columns} columns")
    rows = []
    for r in range(ROWS):
        line = cells[r * columns * 2:(r + 1) * columns * 2]
        rows.append((bytes(line[0::2]), bytes(line[1::2])))
    return rows, tuple(data[2:4])


def text(row):
    return row[0].decode("cp437").rstrip()


def without_time(rows):
    """The rows with the decoding time's digits made '#'."""
    label = TIME_LABEL.encode("cp437")
    return [(label + re.sub(rb"[0-9]", b"#", chars[len(label):]) if chars.startswith(label)
             else chars, attributes) for chars, attributes in rows]


def compare(rows, cursor, expected_rows, expected_cursor, whose):
    for r, (row, expected) in enumerate(zip(rows, expected_rows)):
        if row[0] != expected[0]:
            raise AssertionError(f"row {r} is {text(row)!r}, {whose} {text(expected)!r}")
        if row[1] != expected[1]:
            raise AssertionError(f"row {r} has the attributes {row[1].hex()}, "
                                 f"{whose} {expected[1].hex()}")
    if cursor != expected_cursor:
        raise AssertionError(f"the cursor is at row {cursor[0]} column {cursor[1]}, "
                             f"{whose} at row {expected_cursor[0]} column {expected_cursor[1]}")


def check_linux(rows, cursor, reference_path):
    expected_rows, expected_cursor = load(reference_path)
    compare(without_time(rows), cursor, without_time(expected_rows), expected_cursor,
            "the Linux program's")
    last = max(r for r, row in enumerate(rows) if text(row))
    return f"the Linux program's, down to {text(rows[last]).strip()!r}"


def check_untouched(rows, cursor, baseline_path, command):
    baseline, baseline_cursor = load(baseline_path)
    if not any(text(row).endswith(command) for row in baseline):
        raise AssertionError(f"no command line {command!r} on the screen before the run")
    compare(rows, cursor, baseline, baseline_cursor, "without the program")
    return f"untouched, the cursor at row {cursor[0]} column {cursor[1]}"


def main():
    modes = {"linux": 4, "untouched": 5}
    if len(sys.argv) < 3 or modes.get(sys.argv[2]) != len(sys.argv):
        raise SystemExit(__doc__)
    rows, cursor = load(sys.argv[1])
    for chars, _ in rows:
        print("|" + chars.decode("cp437") + "|")
    try:
        if sys.argv[2] == "linux":
            print("screen: " + check_linux(rows, cursor, sys.argv[3]))
        else:
            print("screen: " + check_untouched(rows, cursor, sys.argv[3], sys.argv[4]))
    except AssertionError as problem:
        print(f"screen: {problem}")
        sys.exit(1)


if __name__ == "__main__":
    main()
