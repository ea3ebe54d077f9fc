#!/usr/bin/env python3
"""The instructions a 64-bit ARM decoder executes per frame, by the classes
that the processor's pipes take, as qemu-aarch64 runs it: one instruction per
translated block (-singlestep), each block's disassembly (-d in_asm) and
every execution (-d exec,nochain) logged. The counts of a run over the first
N frames of a stream less those of a run over its first frame, over N - 1.

    bench/aarch64_mix.py STREAM FRAMES NAME PROGRAM [ARGUMENTS...]

PROGRAM runs in a scratch folder where the frames are DEMO.MP2 (TRILVX) and,
for another decoder, where the word STREAM among the ARGUMENTS stands for
that file. Its frames are as long as its first header says (144 bytes at
32 kHz and 32 kbit/s or 48 kHz and 48 kbit/s, 216 at 32 kHz and 48 kbit/s).
LD_LIBRARY_PATH is handed to the program (for an unpacked mpg123:arm64).
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

CLASSES = [
    ("multiply long (SMULL, SMULL2)", re.compile(r"^[su]mull2?$")),
    ("doubling multiply high (SQDMULH)", re.compile(r"^sq(r)?dmulh$")),
    ("shift right narrow (SHRN, SQSHRN)", re.compile(r"^(sq|uq|r|sqr|uqr)?shrn2?$")),
    ("FP multiply(-add) (FMUL, FMLA)", re.compile(r"^fml[as]|^fmul")),
    ("FP add and others (FADD, FADDP...)", re.compile(r"^f|^scvtf|^ucvtf")),
    ("vector load", re.compile(r"^ld")),
    ("vector store", re.compile(r"^st")),
    ("vector, other (ADD, EXT, ZIP...)", re.compile(r".")),
]
VECTOR = re.compile(r"(^|[\s{\[,])[vq]\d+")
LINE = re.compile(r"0x([0-9a-f]+):\s+[0-9a-f]+\s+(\S+)\s*(.*)")


def counts_of(log):
    names = {}
    counts = collections.Counter()
    with open(log, errors="replace") as f:
        for line in f:
            if line.startswith("Trace"):
                counts[names.get(int(line.split("/")[1], 16), ("?", False))] += 1
            elif line.startswith("0x"):
                m = LINE.match(line)
                if m:
                    names[int(m.group(1), 16)] = (m.group(2), bool(VECTOR.search(m.group(3))))
    return counts


def frame_bytes(stream):
    """144 x bit rate / sampling frequency, from the first header's third
    byte: bit rate index 1 or 2 (32 or 48 kbit/s), sampling index 1 or 2 (48
    or 32 kHz)."""
    with open(stream, "rb") as f:
        third = f.read(3)[2]
    rate = 32 if third >> 4 == 1 else 48
    frequency = 48 if (third >> 2) & 3 == 1 else 32
    return 144 * rate // frequency


def run(stream, frames, program, arguments, folder):
    with open(stream, "rb") as f:
        data = f.read(frames * frame_bytes(stream))
    path = os.path.join(folder, "DEMO.MP2")
    with open(path, "wb") as f:
        f.write(data)
    for name in ("DEMO.WAV",):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    log = os.path.join(folder, "qemu.log")
    command = ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]
    if "LD_LIBRARY_PATH" in os.environ:
        command += ["-E", "LD_LIBRARY_PATH=" + os.environ["LD_LIBRARY_PATH"]]
    command += ["-singlestep", "-d", "in_asm,exec,nochain", "-D", log, program]
    command += [path if a == "STREAM" else a for a in arguments]
    subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = counts_of(log)
    os.remove(log)
    return counts


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    stream, frames, name, program, arguments = argv[1], int(argv[2]), argv[3], argv[4], argv[5:]
    with tempfile.TemporaryDirectory() as folder:
        first = run(stream, 1, program, arguments, folder)
        many = run(stream, frames, program, arguments, folder)
    per_frame = collections.Counter()
    for key in set(first) | set(many):
        (op, vector) = key
        per = (many[key] - first[key]) / (frames - 1)
        if vector:
            label = next(label for label, pattern in CLASSES if pattern.search(op))
        else:
            label = "scalar"
        per_frame[label] += per
    total = sum(per_frame.values())
    print(f"{name}: {total:,.0f} instructions per frame of {os.path.basename(stream)}")
    for label, _ in CLASSES + [("scalar", None)]:
        print(f"  {label:38s} {per_frame[label]:9,.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
