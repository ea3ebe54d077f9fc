#!/usr/bin/env bash
# TRILVX.COM on a real 386, by the clocks of Intel's 80386 Programmer's
# Reference Manual, chapter 17: runs the DOS program in the real-mode
# machine model of model386/ (Unicorn and Capstone) and reports the clocks
# by the manual's table, a frame's worth, the share of each function, the
# sensitivities the table leaves out, and the time and real-time factor on a
# 386DX-33, a 386DX-40, a 386SX-16 and a 386SX-25. It is a benchmark, never
# a test: nothing here asserts a speed.
#
#   bench/run-386.sh [STREAM...]   builds, runs the snippet checks, then each
#                                  stream (default: examples/DEMO.MP2 and
#                                  every tests/fixtures/*.mp2), a report for
#                                  each and a summary table at the end
#   bench/run-386.sh --check       the snippet checks alone
#   bench/run-386.sh --smoke       CI's smoke test: the model without counting
#                                  (no per-instruction hook) on one short
#                                  stream; exit code 0 and DEMO.WAV identical
#                                  to the Linux program's
#
# Every run checks that the DEMO.WAV written inside the model is byte for
# byte the Linux program's on the same stream.
#
#   DOS_BUILD     build folder of TRILVX.COM         (default build-dos-model)
#   NATIVE_BUILD  build folder of the Linux program  (default build-model-native)
#   MODEL_BUILD   build folder of the model          (default build-model)
#   REPORTS       folder for the reports, JSON and summary (default MODEL_BUILD/reports)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. model386/builds.sh
REPORTS="${REPORTS:-$MODEL_BUILD/reports}"

mode=full
streams=()
for arg in "$@"; do
    case "$arg" in
    --check) mode=check ;;
    --smoke) mode=smoke ;;
    -*) echo "run-386: unknown option $arg" >&2; exit 2 ;;
    *) streams+=("$arg") ;;
    esac
done

echo "Building the model in $MODEL_BUILD"
build_model

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- the snippet checks ------------------------------------------------------------

# Each model386/checks/*.asm is assembled with nasm and run in the model.
# Its "; expect: KEY=VALUE ..." lines give the figures worked out by hand in
# its comments; "; expect-stop: TEXT" says the model must stop with TEXT in
# its message; "; run: ARGUMENTS" gives options for the model.
run_checks() {
    local failures=0 snippet name args expect stop output status
    for snippet in model386/checks/*.asm; do
        name="$(basename "$snippet" .asm)"
        nasm -f bin -o "$work/$name.com" "$snippet"
        read -r -a args <<<"$(sed -n 's/^; run: --/--/p' "$snippet" | tr '\n' ' ')"
        expect=()
        for pair in $(sed -n 's/^; expect: //p' "$snippet"); do expect+=(--expect "$pair"); done
        stop="$(sed -n 's/^; expect-stop: //p' "$snippet")"
        mkdir -p "$work/$name"
        status=0
        output="$("$MODEL" --dir "$work/$name" --report "$work/$name.report" ${args[@]+"${args[@]}"} \
            ${expect[@]+"${expect[@]}"} "$work/$name.com" 2>&1 >/dev/null)" || status=$?
        if [[ -n "$stop" ]]; then
            if [[ $status -eq 125 && "$output" == *"$stop"* ]]; then
                echo "check $name: stops as it should ($stop)"
            else
                echo "CHECK FAILED $name: expected the model to stop with \"$stop\"; status $status: $output"
                failures=$((failures + 1))
            fi
        elif [[ $status -eq 0 ]]; then
            echo "check $name: $(sed -n 's/^; expect: //p' "$snippet" | tr '\n' ' ')as worked out"
        else
            echo "CHECK FAILED $name: $output"
            failures=$((failures + 1))
        fi
    done
    return $((failures != 0))
}

if [[ $mode == check ]]; then
    run_checks
    exit
fi

echo "Building TRILVX.COM in $DOS_BUILD and the Linux program in $NATIVE_BUILD"
build_programs

# run_stream STREAM MODEL-OPTIONS...: the stream as DEMO.MP2 in the model and
# in the Linux program, each in a folder of its own. Says what went wrong
# and returns 1 unless both end with exit code 0 and the same DEMO.WAV.
run_stream() {
    local stream="$1" name status=0
    shift
    name="$(basename "$stream")"
    rm -rf "$work/model" "$work/native"
    mkdir -p "$work/model" "$work/native"
    cp "$stream" "$work/model/DEMO.MP2"
    cp "$stream" "$work/native/DEMO.MP2"
    "$MODEL" --dir "$work/model" --elf "$ELF" --label "$name" "$@" "$COM" \
        >"$work/model/printed.txt" || status=$?
    (cd "$work/native" && "$NATIVE" >/dev/null </dev/null) || true
    if [[ $status -ne 0 ]]; then
        echo "FAILED $name: the model's run ended with status $status"
        return 1
    fi
    if [[ ! -s "$work/native/DEMO.WAV" ]] || ! cmp -s "$work/model/DEMO.WAV" "$work/native/DEMO.WAV"; then
        echo "FAILED $name: the DEMO.WAV written in the model is not the Linux program's"
        return 1
    fi
    echo "$name: DEMO.WAV identical to the Linux program's ($(wc -c <"$work/model/DEMO.WAV") bytes)"
}

if [[ $mode == smoke ]]; then
    # Unicorn at full speed, no instruction counted.
    failed=0
    for stream in tests/fixtures/one-frame-32k-32kbps.mp2 tests/fixtures/tones-48k-32kbps.mp2; do
        if run_stream "$stream" --fast --report "$work/report.txt"; then
            echo "PASS smoke $(basename "$stream") (exit code 0, DEMO.WAV identical)"
        else
            sed 's/^/  /' "$work/report.txt" 2>/dev/null || true
            echo "FAIL smoke $(basename "$stream")"
            failed=1
        fi
    done
    exit $failed
fi

echo "Running the snippet checks"
run_checks || { echo "run-386: a snippet check failed; no figures" >&2; exit 1; }

if [[ ${#streams[@]} -eq 0 ]]; then
    streams=(examples/DEMO.MP2 tests/fixtures/*.mp2)
fi
mkdir -p "$REPORTS"
: >"$REPORTS/summary.tsv"
failed=0
for stream in "${streams[@]}"; do
    name="$(basename "$stream")"
    forms=()
    [[ $name == DEMO.MP2 ]] && forms=(--forms --functions 0)
    echo
    if run_stream "$stream" ${forms[@]+"${forms[@]}"} --report "$REPORTS/$name.txt" \
        --json "$REPORTS/$name.json" --summary "$work/summary.line"; then
        cat "$REPORTS/$name.txt"
        cat "$work/summary.line" >>"$REPORTS/summary.tsv"
    else
        cat "$REPORTS/$name.txt" 2>/dev/null || true
        failed=1
    fi
done

echo
echo "Summary: x real time = 386 seconds per second of audio (below 1 keeps up);"
echo "SX = the table's clocks + 2 per 32-bit data transfer; +p = one clock more per prefix byte."
printf '%-26s %6s %6s %12s %8s %8s %8s %8s %8s %8s %8s %8s\n' stream rate frames clocks/frame \
    DX-33 DX-33+p DX-40 DX-40+p SX-16 SX-16+p SX-25 SX-25+p
while IFS=$'\t' read -r label rate frames perFrame a b c d e f g h; do
    printf '%-26s %6s %6s %12s %8s %8s %8s %8s %8s %8s %8s %8s\n' "$label" "$rate" "$frames" \
        "$perFrame" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h"
done <"$REPORTS/summary.tsv"
echo "(reports, JSON and summary.tsv in $REPORTS)"
exit $failed
