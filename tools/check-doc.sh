#!/usr/bin/env bash
# Checks that the user's document is a DOS text file: every line ends in
# CR LF, every other byte is printable code page 437 (0x20-0x7E, 0x80-0xFE),
# and no line is longer than 78 characters.
#
# With --dos, also that what it says of TRILVX.COM holds for the one in
# BUILD (a build folder of the DOS program): the size of the file, the memory
# the program keeps for itself (the linker's __memory_paragraphs, from the
# program segment prefix to the top of its stack), and the largest
# executable program size it needs, that memory, one paragraph for DOS's
# record of the block given back, and the driver's MIN_FREE_PARAGRAPHS; and
# how those paragraphs divide into the two buffers (INPUT_CHUNK_SIZE bytes
# each, as the host counts them: whole paragraphs after one of their own)
# and the allowance beyond them. With --dosbox-mem-below K, also the figures for DOSBox's
# MEM, where K is what it showed ("K Kb free conventional memory") with one
# paragraph less than the program needs (tests/dos/run-dos-tests.sh measures
# it). Says which figure is wrong and what it should be, and prints every
# figure that is right for the TRILVX.COM given.
#
# usage: tools/check-doc.sh [--dos BUILD [--dosbox-mem-below K]] [FILE]
#        (FILE: default TRILVX.DOC at the top of the tree)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dos_build=""
mem_below=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --dos) dos_build="${2:?--dos takes a build folder}"; shift 2 ;;
    --dosbox-mem-below) mem_below="${2:?--dosbox-mem-below takes a figure}"; shift 2 ;;
    -*) echo "check-doc: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
doc="${1:-$root/TRILVX.DOC}"

[[ -f "$doc" ]] || {
    echo "check-doc: $doc: no such file" >&2
    exit 1
}

com_size=""
keep_paragraphs=""
min_free=""
buffer_bytes=""
if [[ -n "$dos_build" ]]; then
    for file in TRILVX.COM trilvx.elf; do
        [[ -f "$dos_build/$file" ]] || {
            echo "check-doc: $dos_build/$file: no such file" >&2
            exit 1
        }
    done
    com_size="$(wc -c <"$dos_build/TRILVX.COM")"
    keep_paragraphs="$(nm "$dos_build/trilvx.elf" | awk '$3 == "__memory_paragraphs" { print $1 }')"
    min_free="$(sed -n 's/^constexpr uint16_t MIN_FREE_PARAGRAPHS = \([0-9]*\);.*/\1/p' \
        "$root/driver/driver.h")"
    buffer_bytes="$(sed -n 's/^constexpr uint16_t INPUT_CHUNK_SIZE = \([0-9]*\);.*/\1/p' \
        "$root/runtime/constants.h")"
    [[ -n "$keep_paragraphs" && -n "$min_free" && -n "$buffer_bytes" ]] || {
        echo "check-doc: no __memory_paragraphs in $dos_build/trilvx.elf," \
            "no MIN_FREE_PARAGRAPHS in driver/driver.h or" \
            "no INPUT_CHUNK_SIZE in runtime/constants.h" >&2
        exit 1
    }
    keep_paragraphs=$((16#$keep_paragraphs))
elif [[ -n "$mem_below" ]]; then
    echo "check-doc: --dosbox-mem-below needs --dos" >&2
    exit 2
fi

python3 - "$doc" "$com_size" "$keep_paragraphs" "$min_free" "$buffer_bytes" "$mem_below" <<'EOF'
import re
import sys

path, com_size, keep_paragraphs, min_free, buffer_bytes, mem_below = sys.argv[1:]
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

figures = []
if com_size:
    # The text with its line breaks and indents made single blanks, so that a
    # sentence is found however it is wrapped.
    text = " ".join(data.decode("cp437").split())
    paragraphs = int(keep_paragraphs)
    needed = (paragraphs + 1 + int(min_free)) * 16

    def number(value):
        return "{:,}".format(value)

    free = int(min_free)
    buffers = 2 * ((int(buffer_bytes) + 17) // 16)

    # Each sentence: a pattern whose groups hold the figures, the figures
    # they must be, and what they are.
    sentences = [
        (r"build-dos/TRILVX\.COM, ([0-9,]+) bytes", [number(int(com_size))],
         "the size of TRILVX.COM"),
        (r"TRILVX\.COM keeps ([0-9,]+) bytes", [number(paragraphs * 16)],
         "the memory TRILVX.COM keeps for itself"),
        (r"largest executable program size of at least ([0-9,]+) bytes \(([0-9]+)K\)",
         [number(needed), str(-(-needed // 1024))],
         "the largest executable program size needed (bytes, K rounded up)"),
        (r"Less than ([0-9,]+) bytes \(([0-9,]+) paragraphs of 16 bytes\) of memory are free "
         r"beyond what the program keeps for itself: ([0-9,]+) bytes for its two 64K buffers "
         r"and a fixed allowance of ([0-9,]+) bytes",
         [number(free * 16), number(free), number(buffers * 16), number((free - buffers) * 16)],
         "the memory message's threshold (bytes, paragraphs, buffers, allowance)"),
        (r"it needs ([0-9,]+) bytes \(([0-9,]+) paragraphs\): ([0-9,]+) bytes \(([0-9,]+) "
         r"paragraphs\) for its two 64K buffers, .{0,60}allowance of ([0-9,]+) bytes "
         r"\(([0-9,]+) paragraphs\)",
         [number(free * 16), number(free), number(buffers * 16), number(buffers),
          number((free - buffers) * 16), number(free - buffers)],
         "the buffers' memory (needed, buffers, allowance; bytes and paragraphs)"),
    ]
    if mem_below:
        shown = int(mem_below) + 1
        sentences.append(
            (r"There ([0-9]+) Kb or more is always enough, ([0-9]+) Kb or less never, "
             r"and at ([0-9]+) Kb", [str(shown), str(shown - 2), str(shown - 1)],
             "DOSBox's MEM figures (enough, never enough, depends)"))
    for pattern, wanted, what in sentences:
        found = [list(m.groups()) for m in re.finditer(pattern, text)]
        if not found:
            problems.append("%s: no sentence /%s/" % (what, pattern))
        for groups in found:
            if groups != wanted:
                problems.append("%s: says %s, should say %s"
                                % (what, ", ".join(groups), ", ".join(wanted)))
        figures.append("%s: %s" % (what, ", ".join(wanted)))

for problem in problems[:20]:
    print("%s: %s" % (path, problem))
if len(problems) > 20:
    print("%s: ... and %d more" % (path, len(problems) - 20))
if not problems:
    print("%s: %d lines, all CR LF, all printable CP437" % (path, line_number - 1))
for figure in figures:
    print("%s: for this TRILVX.COM, %s" % (path, figure))
if problems:
    sys.exit(1)
EOF
