#!/usr/bin/env bash
# TRILVX.COM and Ctrl-C, in the real-mode machine model of model386/
# (model386 --ctrl-c-at N: DOS sees a Ctrl-C at the program's N-th int 21h
# call and calls int 23h before it serves the call, as DOS does).
#
#   during the decoding   a Ctrl-C at the 30th int 21h call, a write of the
#                         samples of tests/fixtures/long-32k-32kbps.mp2 (291
#                         frames): the program's own int 23h handler runs,
#                         the program ends with exit code 130, and DEMO.WAV
#                         is a complete wave file of the part decoded: its
#                         size fields match its length, its samples are a
#                         whole number of frames (2,304 bytes each), more
#                         than none and fewer than all, and they and the
#                         header are the Linux program's DEMO.WAV's as far
#                         as they go. Run with the clocks counted, so that
#                         the handler's instructions are counted too.
#   before the decoding   a Ctrl-C at the 1st call (the banner's print) and
#                         at the 2nd: DOS's own handler ends the program at
#                         once, and a DEMO.WAV put in the folder beforehand
#                         is left byte for byte as it was.
#
# Prints one PASS or FAIL line for each and exits non-zero on any failure.
#
#   DOS_BUILD     build folder of TRILVX.COM         (default build-dos-model)
#   NATIVE_BUILD  build folder of the Linux program  (default build-model-native)
#   MODEL_BUILD   build folder of the model          (default build-model)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
. model386/builds.sh

echo "Building the model in $MODEL_BUILD, TRILVX.COM in $DOS_BUILD, the Linux program in $NATIVE_BUILD"
build_model
build_programs
STREAM="$root/tests/fixtures/long-32k-32kbps.mp2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

# The Linux program's DEMO.WAV of the whole stream.
mkdir -p "$work/native"
cp "$STREAM" "$work/native/DEMO.MP2"
(cd "$work/native" && "$NATIVE" >/dev/null </dev/null)

# run_with_ctrl_c NAME N [MODEL OPTIONS]: TRILVX.COM in NAME/dir, which
# holds DEMO.MP2, with a Ctrl-C at int 21h call N; the report in
# NAME/report, the model's exit status in NAME/status.
run_with_ctrl_c() {
    local folder="$work/$1" at="$2" status=0
    shift 2
    "$MODEL" --ctrl-c-at "$at" --dir "$folder/dir" --label "TRILVX.COM, Ctrl-C at call $at" \
        --report "$folder/report" "$@" "$COM" >"$folder/printed" 2>"$folder/errors" ||
        status=$?
    echo "$status" >"$folder/status"
}

# The interrupted wave file against the Linux program's: a message if it is
# not what it should be, else nothing; the frames in NAME/frames.
check_wave() {
    python3 - "$1" "$work/native/DEMO.WAV" <<'EOF'
import struct, sys

wav = open(sys.argv[1], "rb").read()
full = open(sys.argv[2], "rb").read()
frame = 2304
if len(wav) < 44 or wav[0:4] != b"RIFF" or wav[8:16] != b"WAVEfmt " or wav[36:40] != b"data":
    sys.exit("not a wave file with a 44-byte header")
riff, = struct.unpack_from("<I", wav, 4)
data, = struct.unpack_from("<I", wav, 40)
if riff != len(wav) - 8:
    sys.exit(f"RIFF size {riff}, the file holds {len(wav)} bytes")
if data != len(wav) - 44:
    sys.exit(f"data size {data}, the file holds {len(wav) - 44} bytes after the header")
if data % frame != 0:
    sys.exit(f"{data} bytes of samples, not a whole number of frames")
frames, total = data // frame, (len(full) - 44) // frame
if not 0 < frames < total:
    sys.exit(f"{frames} frames of {total}: the decoding was not cut short")
if wav[8:40] != full[8:40]:
    sys.exit("the header is not the Linux program's")
if wav[44:] != full[44:44 + data]:
    sys.exit("the samples are not the start of the Linux program's")
print(f"{frames} of {total} frames")
EOF
}

# A Ctrl-C during the decoding.
name=decoding
mkdir -p "$work/$name/dir"
cp "$STREAM" "$work/$name/dir/DEMO.MP2"
run_with_ctrl_c "$name" 30 --elf "$ELF"
folder="$work/$name"
status="$(cat "$folder/status")"
if [[ $status -eq 125 ]]; then
    fail "$name" "the model stopped: $(cat "$folder/errors")"
elif ! grep -q "^Ctrl-C: at int 21h call 30 .*to the program's handler" "$folder/report"; then
    fail "$name" "the Ctrl-C did not reach the program's handler: $(grep '^Ctrl-C' "$folder/report" || cat "$folder/errors")"
elif [[ $status -ne 130 ]]; then
    fail "$name" "exit code $status, expected 130"
elif [[ ! -f "$folder/dir/DEMO.WAV" ]]; then
    fail "$name" "no DEMO.WAV"
elif ! result="$(check_wave "$folder/dir/DEMO.WAV" 2>&1)"; then
    fail "$name" "DEMO.WAV: $result"
elif ! grep -q '^  instructions executed' "$folder/report"; then
    fail "$name" "the run was not counted"
else
    pass "$name (exit code 130; DEMO.WAV complete, $result, the Linux program's as far as it goes)"
fi

# A Ctrl-C before the decoding, an older DEMO.WAV in the folder.
for at in 1 2; do
    name="before-$at"
    mkdir -p "$work/$name/dir"
    cp "$STREAM" "$work/$name/dir/DEMO.MP2"
    head -c 5000 "$STREAM" >"$work/$name/older.wav"
    cp "$work/$name/older.wav" "$work/$name/dir/DEMO.WAV"
    run_with_ctrl_c "$name" "$at" --fast
    folder="$work/$name"
    status="$(cat "$folder/status")"
    if [[ $status -eq 125 ]]; then
        fail "$name" "the model stopped: $(cat "$folder/errors")"
    elif [[ $status -ne 124 ]] || ! grep -q 'ended by Ctrl-C' "$folder/report"; then
        fail "$name" "status $status, not ended by DOS's Ctrl-C handler: $(cat "$folder/errors")"
    elif ! cmp -s "$folder/older.wav" "$folder/dir/DEMO.WAV"; then
        fail "$name" "the DEMO.WAV that was there has changed"
    else
        pass "$name (a Ctrl-C at int 21h call $at ends the program at once; DEMO.WAV as it was)"
    fi
done

exit $failed
