#!/usr/bin/env bash
# The performance benchmark: trilvx against Debian's mpg123 on a 60-minute
# 32 kHz, 32 kbit/s mono stream, then the stages of the decoder in
# nanoseconds per frame. Never part of the tests: speed goals are met here.
#
#   1. builds build-bench/ (Release, with the stage benchmarks) and
#      build-bench/portable/ (the same program with the portable kernels alone);
#   2. makes the stream once with bench/make-stream.sh, cached in
#      build-bench/data/;
#   3. decodes it with build-bench/trilvx and with `mpg123 -q -w`, alternating
#      the two RUNS times, and prints the medians of user CPU, system CPU and
#      wall time and their ratios, then the peak resident size of one run;
#   4. checks that DEMO.WAV is byte for byte the portable program's;
#   5. counts the heap allocations of a run on a short and a five times longer
#      stream (valgrind), which must be equal: nothing is allocated per frame;
#   6. runs the stage benchmarks (Google Benchmark).
#
# usage: bench/run-bench.sh [RUNS]      (default 7)
# Needs cmake, ninja, a C++ compiler, libbenchmark-dev, twolame, sox,
# espeak-ng, mpg123, valgrind and python3. Measure on a quiet machine.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
runs="${1:-7}"
jobs=4

echo "== build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRILVX_BUILD_TESTS=OFF -DTRILVX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake -S "$root" -B "$build/portable" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRILVX_BUILD_TESTS=OFF -DTRILVX_FAST_PATHS=OFF >/dev/null
cmake --build "$build/portable" -j "$jobs" --target trilvx >/dev/null

stream="$build/data/bench-60min.mp2"
if [[ ! -s "$stream" ]]; then
    echo "== making the 60-minute stream (once)"
    mkdir -p "$build/data"
    "$root/bench/make-stream.sh" "$stream"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/trilvx-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$stream" "$work/DEMO.MP2"

echo "== uptime: $(uptime)"
echo "== trilvx against mpg123, 60 minutes of 32 kHz, 32 kbit/s mono"
python3 "$root/bench/time_runs.py" "$runs" "$work" \
    "trilvx=$build/trilvx" "mpg123=mpg123 -q -w mpg123.wav DEMO.MP2"

echo "== peak memory of one run"
(cd "$work" && /usr/bin/time -v "$build/trilvx" 2>&1 >/dev/null | grep "Maximum resident" | sed 's/^\s*/  /')

echo "== DEMO.WAV against the portable build's"
mv "$work/DEMO.WAV" "$work/fast.wav"
(cd "$work" && "$build/portable/trilvx" >/dev/null)
if cmp -s "$work/fast.wav" "$work/DEMO.WAV"; then
    echo "  identical, $(stat -c %s "$work/DEMO.WAV") bytes"
else
    echo "  DIFFERENT: the fast kernels do not give the portable build's samples" >&2
    exit 1
fi
rm -f "$work"/*.wav

echo "== heap allocations of a whole run (valgrind), 1 and 5 minutes of the stream"
# trilvx_decode is the program without its processor check, which
# valgrind's processor would not pass.
for minutes in 1 5; do
    mkdir -p "$work/$minutes"
    head -c $((minutes * 60 * 4000)) "$stream" >"$work/$minutes/DEMO.MP2"
    allocations="$(cd "$work/$minutes" &&
        valgrind "$build/trilvx_decode" 2>&1 >/dev/null | grep -o 'total heap usage: [0-9,]* allocs')"
    echo "  $minutes min: $allocations"
done

echo "== stages, nanoseconds per frame"
export TRILVX_BENCH_STREAM="$stream"
"$build/trilvx_frame_bench" --benchmark_min_time=0.5
"$build/trilvx_stage_bench" --benchmark_min_time=0.5
