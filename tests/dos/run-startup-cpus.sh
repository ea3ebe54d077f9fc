#!/usr/bin/env bash
# TRILVX.COM's start-up as each processor would run it, in the real-mode
# machine model of model386/ (model386 --cpu), whose PUSHF and POPF show
# the flags as the chosen processor does: an 8086 keeps bits 12 to 15 set, a
# 286 in real mode keeps them clear, a 386 cannot set the alignment-check
# flag (bit 18), a 486 can.
#
#   8086, 286   the banner, then "*** Requires a 386 or better processor! ***",
#               exit code 1, and every instruction executed an 8086's (the
#               model stops on any other: a 66h or 67h prefix, a 32-bit
#               register, FS or GS, an 80186 or later opcode)
#   386, 486    past the check: with no DEMO.MP2 in the folder, the banner and
#               the file message, exit code 1, as the Linux program prints
#               them; the class the program found (dosProcessorClass, read
#               from the model's memory at the end) is 2 on the 386, 3 on the
#               486
#   8086 check  the model as an 8086 does stop on an 80186 instruction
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

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

# What the Linux program prints without DEMO.MP2, in code page 437: the
# banner and the file message. The banner is what comes before the message.
mkdir -p "$work/native"
(cd "$work/native" && "$NATIVE" >printed.utf8 </dev/null) || true
iconv -f UTF-8 -t CP437 "$work/native/printed.utf8" >"$work/no-input.expected"
file_message=$'\r\n\r\n*** File error!  Program aborted ***\r\n'
banner_size=$(($(wc -c <"$work/no-input.expected") - ${#file_message}))
{
    head -c "$banner_size" "$work/no-input.expected"
    printf '\r\n\r\n*** Requires a 386 or better processor! ***\r\n'
} >"$work/too-old.expected"

# run_as CPU: TRILVX.COM in an empty folder as that processor; its printed
# text in CPU/printed, the report in CPU/report, the figures in CPU/json,
# the model's exit status in CPU/status.
run_as() {
    local folder="$work/$1" status=0
    mkdir -p "$folder/dir"
    "$MODEL" --cpu "$1" --dir "$folder/dir" --elf "$ELF" --label "TRILVX.COM as $1" \
        --report "$folder/report" --json "$folder/json" "$COM" >"$folder/printed" 2>"$folder/errors" ||
        status=$?
    echo "$status" >"$folder/status"
}

for cpu in 8086 286; do
    run_as "$cpu"
    folder="$work/$cpu"
    status="$(cat "$folder/status")"
    if [[ $status -eq 125 ]]; then
        fail "$cpu" "the model stopped: $(cat "$folder/errors")"
    elif [[ $status -ne 1 ]]; then
        fail "$cpu" "exit code $status, expected 1"
    elif ! cmp -s "$folder/printed" "$work/too-old.expected"; then
        fail "$cpu" "the printed text is not the banner and the processor message"
    elif ! grep -q 'every one an 8086 instruction' "$folder/report"; then
        fail "$cpu" "the model did not check every instruction as an 8086's"
    else
        pass "$cpu (banner and processor message, exit code 1, $(sed -n \
            's/^8086 check: \([0-9,]*\) instructions.*/\1/p' "$folder/report") instructions, all 8086)"
    fi
done

for cpu in 386 486; do
    run_as "$cpu"
    folder="$work/$cpu"
    status="$(cat "$folder/status")"
    wanted=$([[ $cpu == 386 ]] && echo 2 || echo 3)
    class="$(sed -n 's/.*"processorClass":\(-\?[0-9]*\).*/\1/p' "$folder/json" 2>/dev/null)"
    if [[ $status -eq 125 ]]; then
        fail "$cpu" "the model stopped: $(cat "$folder/errors")"
    elif [[ $status -ne 1 ]]; then
        fail "$cpu" "exit code $status, expected 1"
    elif ! cmp -s "$folder/printed" "$work/no-input.expected"; then
        fail "$cpu" "the printed text is not the banner and the file message"
    elif [[ "$class" != "$wanted" ]]; then
        fail "$cpu" "processor class ${class:-unknown}, expected $wanted"
    else
        pass "$cpu (past the check: the file message, exit code 1, processor class $class)"
    fi
done

# The 8086 check itself: an 80186 instruction stops the model.
nasm -f bin -o "$work/PUSHA.COM" model386/checks/stop-not-8086.asm
mkdir -p "$work/check"
status=0
"$MODEL" --cpu 8086 --dir "$work/check" --report "$work/check/report" "$work/PUSHA.COM" \
    >/dev/null 2>"$work/check/errors" || status=$?
if [[ $status -eq 125 ]] && grep -q '8086 would not run' "$work/check/errors"; then
    pass "8086 check (PUSHA stops the model: $(sed -n 's/^model386: stopped: //p' "$work/check/errors"))"
else
    fail "8086 check" "PUSHA as an 8086 gave status $status: $(cat "$work/check/errors")"
fi

exit $failed
