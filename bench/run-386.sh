#!/usr/bin/env bash
# TRILVX.COM on a real 386, by the clocks of Intel's 80386 Programmer's
# Reference Manual, chapter 17: runs the DOS program in the real-mode
# machine model of model386/ (Unicorn and Capstone) and reports the clocks
# by the manual's table, a frame's worth, the share of each function, the
# sensitivities the table leaves out, and the time and real-time factor on a
# 386DX-33, a 386DX-40, a 386SX-16 and a 386SX-25, by the table and with the
# bus (the code fetched through the prefetch queue and the data, without and
# with a wait state). It is a benchmark, never a test: nothing here asserts a
# speed.
#
#   bench/run-386.sh [STREAM...]   builds, runs the model's own checks
#                                  (model386/run-checks.sh), then each stream
#                                  (default: examples/DEMO.MP2 and every
#                                  tests/fixtures/*.mp2), a report for each
#                                  and a summary table at the end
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

streams=()
for arg in "$@"; do
    case "$arg" in
    -*) echo "run-386: unknown option $arg" >&2; exit 2 ;;
    *) streams+=("$arg") ;;
    esac
done

echo "The model's own checks"
model386/run-checks.sh || { echo "run-386: a check of the model failed; no figures" >&2; exit 1; }

echo "Building TRILVX.COM in $DOS_BUILD and the Linux program in $NATIVE_BUILD"
build_programs

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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
echo "Summary: x real time = 386 seconds per second of audio (below 1 keeps up)."
echo "By the table: SX = the table's clocks + 2 per 32-bit data transfer; +p = one clock more"
echo "per prefix byte."
printf '%-26s %6s %6s %12s %8s %8s %8s %8s %8s %8s %8s %8s\n' stream rate frames clocks/frame \
    DX-33 DX-33+p DX-40 DX-40+p SX-16 SX-16+p SX-25 SX-25+p
while IFS=$'\t' read -r label rate frames perFrame a b c d e f g h rest; do
    printf '%-26s %6s %6s %12s %8s %8s %8s %8s %8s %8s %8s %8s\n' "$label" "$rate" "$frames" \
        "$perFrame" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h"
done <"$REPORTS/summary.tsv"
echo
echo "With the bus: the code fetched into the prefetch queue and the data over the same bus,"
echo "0 = no wait states, 1 = one wait state (model386/README.md)."
printf '%-26s %8s %8s %8s %8s %8s %8s %8s %8s\n' stream DX-33/0 DX-33/1 DX-40/0 DX-40/1 \
    SX-16/0 SX-16/1 SX-25/0 SX-25/1
while IFS=$'\t' read -r label _ _ _ _ _ _ _ _ _ _ _ a b c d e f g h; do
    printf '%-26s %8s %8s %8s %8s %8s %8s %8s %8s\n' "$label" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h"
done <"$REPORTS/summary.tsv"
echo "(reports, JSON and summary.tsv in $REPORTS)"
exit $failed
