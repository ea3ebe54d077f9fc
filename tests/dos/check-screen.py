#!/usr/bin/env python3
"""Checks what TRILVX.COM left in the colour text buffer, as SCRDUMP.COM
saved it in SCREEN.BIN (columns, page, cursor row and column, then 25 rows of
character and attribute bytes).

usage: check-screen.py SCREEN.BIN summary EXPECTED.OUT
       check-screen.py SCREEN.BIN stopped
       check-screen.py SCREEN.BIN untouched BASELINE.BIN COMMAND

summary: after a successful run the summary stands where the
  " Decompressing.." line and the bar were: its first line right under the
  information block's empty line, the bar cleared (blanks, attribute 07h) and
  overwritten by the FRAMES line. Its ACTUAL SIZE, FRAMES and RATIO lines are
  those of EXPECTED.OUT (the Linux program's printed text, code page 437).
stopped: after a run that failed part-way, the bar under " Decompressing.."
  shows a part of the run: n filled cells, the percentage from cell 9 with
  exactly its cells in the filled part highlighted (70h), both from one
  progress fraction; the data message starts two rows below the
  " Decompressing.." line, where the cursor was parked.
untouched: after a run with the output redirected, the screen is the one
  BASELINE.BIN holds, saved after the same commands with a program in its
  place that prints nothing: every character and attribute, the cursor where
  the next prompt belongs. The typed command line, a row that ends with
  COMMAND, must be on it.

Prints the screen, and one line saying what is wrong; exits 1 then.
"""
import sys

ROWS = 25
FILL, EMPTY = 0xDB, 0xB1
HIGHLIGHT, NORMAL = 0x70, 0x07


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
    return columns, rows


def text(row):
    return row[0].decode("cp437").rstrip()


def find(rows, start):
    found = [r for r, row in enumerate(rows) if text(row).startswith(start)]
    if len(found) != 1:
        raise AssertionError(f"{len(found)} rows begin with {start!r}")
    return found[0]


def check_summary(rows, expected_path):
    expected = open(expected_path, "rb").read().decode("cp437").split("\r\n")

    def expected_line(label):
        lines = [line.rstrip() for line in expected if line.startswith(label)]
        if len(lines) != 1:
            raise AssertionError(f"the Linux program printed {len(lines)} lines {label!r}")
        return lines[0]

    r = find(rows, " ACTUAL SIZE: ")
    if not text(rows[r - 2]).startswith(" ESTM FRAMES: ") or text(rows[r - 1]) != "":
        raise AssertionError("the summary does not follow the information block's empty line")
    for offset, label in ((0, " ACTUAL SIZE: "), (1, "      FRAMES: "), (2, "       RATIO: ")):
        if text(rows[r + offset]) != expected_line(label):
            raise AssertionError(f"row {r + offset} is {text(rows[r + offset])!r}, "
                                 f"the Linux program printed {expected_line(label)!r}")
    if text(rows[r + 3]) != "" or not text(rows[r + 4]).startswith(" DECOMP TIME: "):
        raise AssertionError("no empty line and DECOMP TIME line after the ratio")
    if any(text(row).startswith(" Decompressing..") for row in rows):
        raise AssertionError("the Decompressing.. line is still there")
    for chars, attributes in rows[r - 2:]:
        if FILL in chars or EMPTY in chars:
            raise AssertionError("a bar glyph is left on the screen")
    bar_attributes = rows[r + 1][1][1:21]
    if any(a != NORMAL for a in bar_attributes):
        raise AssertionError(f"the cleared bar's attributes are {bar_attributes.hex()}")


def highlighted_cells(n):
    if n < 10:
        return 0
    if n <= 12:
        return n - 9
    return 3 if n < 20 else 4


def check_stopped(rows):
    r = find(rows, " Decompressing..")
    if text(rows[r]) != " Decompressing..":
        raise AssertionError(f"the Decompressing.. line is {text(rows[r])!r}")
    chars, attributes = rows[r + 1]
    if chars[0] != 0x20 or chars[21] != 0x20:
        raise AssertionError("the bar line does not have its blanks in columns 0 and 21")
    cells, cell_attributes = chars[1:21], attributes[1:21]
    end = cells.find(b"%", 9)
    if end < 10 or not cells[9:end].isdigit():
        raise AssertionError(f"no percentage from cell 9: {cells!r}")
    pct = int(cells[9:end])
    percent_cells = range(9, end + 1)

    def draws(n):
        """Whether n filled cells give exactly these characters and attributes."""
        k = highlighted_cells(n)
        for i in range(20):
            if i not in percent_cells and cells[i] != (FILL if i < n else EMPTY):
                return False
            if cell_attributes[i] != (HIGHLIGHT if 9 <= i < 9 + k else NORMAL):
                return False
        return True

    counts = [n for n in range(21) if draws(n)]
    if len(counts) != 1:
        raise AssertionError(f"the bar cells {cells.hex()} with attributes "
                             f"{cell_attributes.hex()} fit {len(counts)} fill counts")
    n = counts[0]
    fractions = [p for p in range(1025) if p * 20 // 1024 == n and min(p * 100 // 1024, 100) == pct]
    if not fractions:
        raise AssertionError(f"{n} filled cells and {pct}% come from no one progress fraction")
    if not 0 < n < 20:
        raise AssertionError(f"the bar shows {n} filled cells, not a part of the run")
    if text(rows[r + 2]) != "*** DATA ERROR!  Program aborted ***":
        raise AssertionError(f"two rows below Decompressing.. stands {text(rows[r + 2])!r}")
    return f"{n} cells filled, {pct}%"


def cursor(path):
    return tuple(open(path, "rb").read()[2:4])


def check_untouched(path, rows, baseline_path, command):
    _, baseline = load(baseline_path)
    if not any(text(row).endswith(command) for row in baseline):
        raise AssertionError(f"no command line {command!r} on the screen before the run")
    for r, (row, expected) in enumerate(zip(rows, baseline)):
        if row[0] != expected[0]:
            raise AssertionError(f"row {r} is {text(row)!r}, without the program {text(expected)!r}")
        if row[1] != expected[1]:
            raise AssertionError(f"row {r} has the attributes {row[1].hex()}, "
                                 f"without the program {expected[1].hex()}")
    if cursor(path) != cursor(baseline_path):
        raise AssertionError(f"the cursor is at row {cursor(path)[0]} column {cursor(path)[1]}, "
                             f"without the program at row {cursor(baseline_path)[0]} "
                             f"column {cursor(baseline_path)[1]}")
    return f"untouched, the cursor at row {cursor(path)[0]} column {cursor(path)[1]}"


def main():
    modes = {"summary": 4, "stopped": 3, "untouched": 5}
    if len(sys.argv) < 3 or modes.get(sys.argv[2]) != len(sys.argv):
        raise SystemExit(__doc__)
    columns, rows = load(sys.argv[1])
    for chars, _ in rows:
        print("|" + chars.decode("cp437") + "|")
    try:
        if sys.argv[2] == "summary":
            check_summary(rows, sys.argv[3])
            print("screen: summary in place")
        elif sys.argv[2] == "untouched":
            print("screen: " + check_untouched(sys.argv[1], rows, sys.argv[3], sys.argv[4]))
        else:
            print("screen: " + check_stopped(rows))
    except AssertionError as problem:
        print(f"screen: {problem}")
        sys.exit(1)


if __name__ == "__main__":
    main()
