#!/usr/bin/env bash
# Checks that the user's document is a DOS text file: every line ends in
# CR LF, every other byte is printable code page 437 (0x20-0x7E, 0x80-0xFE),
# and no line is longer than 78 characters.
#
# usage: tools/check-doc.sh [FILE]   (default: TRILVX.DOC at the top of the tree)
set -euo pipefail

doc="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/TRILVX.DOC}"

[[ -f "$doc" ]] || {
    echo "check-doc: $doc: no such file" >&2
    exit 1
}

python3 - "$doc" <<'EOF'
import sys

path = sys.argv[1]
data = open(path, "rb").read()
problems = []


def printable(byte):
    return 0x20 <= byte <= 0x7E or 0x80 <= byte <= 0xFE


if not data:
    problems.append("the file is empty")
elif not data.endswith(b"\r\n"):
    problems.append("the last line does not end in CR LF")

line_number = 1
line_start = 0
for offset, byte in enumerate(data):
    if byte == 0x0A:
        if offset == 0 or data[offset - 1] != 0x0D:
            problems.append("line %d: LF without CR before it" % line_number)
        length = offset - line_start - (1 if offset > 0 and data[offset - 1] == 0x0D else 0)
        if length > 78:
            problems.append("line %d: %d characters, more than 78" % (line_number, length))
        line_number += 1
        line_start = offset + 1
    elif byte == 0x0D:
        if offset + 1 >= len(data) or data[offset + 1] != 0x0A:
            problems.append("line %d: CR without LF after it" % line_number)
    elif not printable(byte):
        problems.append("line %d: byte 0x%02X at offset %d is not printable CP437"
                        % (line_number, byte, offset))

for problem in problems[:20]:
    print("%s: %s" % (path, problem))
if len(problems) > 20:
    print("%s: ... and %d more" % (path, len(problems) - 20))
if problems:
    sys.exit(1)
print("%s: %d lines, all CR LF, all printable CP437" % (path, line_number - 1))
EOF
