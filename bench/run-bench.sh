#!/usr/bin/env bash
# The performance benchmark, in one run: every trilvx build against Debian's
# mpg123 and ffmpeg's two Layer II decoders (`mp2`, fixed point, and
# `mp2float`) on a 60-minute 32 kHz, 32 kbit/s mono stream and a 60-minute
# 48 kHz, 48 kbit/s one, then the cycles per granule of each kernel set.
# Never part of the tests: speed goals are met here.
#
#   1. builds each build of BUILDS below: build-bench/ (Release, with the
#      stage benchmarks) and build-bench/portable/ (the portable kernels
#      alone);
#   2. makes the two streams once with bench/make-stream.sh, cached in
#      build-bench/data/;
#   3. decodes each stream with every build and every peer, each writing a
#      16-bit WAV file in the same directory, the order rotated each round,
#      and prints medians with their quartiles and the user-CPU ratios of
#      each build to each peer, taken round by round (bench/time_runs.py);
#      beside them the floor, dd writing as many bytes as DEMO.WAV has in
#      64 KiB blocks over an existing file, and each build's wall time as a
#      multiple of the floor's; then the same on the stream's first second,
#      which is mostly start-up;
#   4. prints the peak resident size of one run;
#   5. checks that every build's DEMO.WAV is byte for byte the portable
#      build's, on both streams;
#   6. counts the heap allocations of a run on 1 and on 5 minutes of each
#      stream (valgrind), which must be equal: nothing is allocated per frame;
#   7. runs the stage benchmarks (Google Benchmark) on each stream, nine
#      repetitions of each in a random order, and prints the cycles per
#      granule of each kernel set: CPU time times the clock rate that the
#      stage benchmark measures, of the fastest repetition (load only ever
#      adds time) and of the median;
#   8. counts the 64-bit ARM build's instructions a frame against mpg123's
#      NEON64 decoder under qemu-aarch64 (bench/count-aarch64.sh, which
#      builds and fetches what it needs); TRILVX_BENCH_ARM=0 leaves it out.
# Every measurement is kept in build-bench/results/.
#
# usage: bench/run-bench.sh [--build 'LABEL|DIR|CMAKE OPTIONS|ENVIRONMENT']... [ROUNDS]
#        (default 7 rounds; a --build is added to BUILDS)
# Needs cmake, ninja, a C++ compiler, libbenchmark-dev, twolame, sox,
# espeak-ng, mpg123, ffmpeg, valgrind and python3, and for the ARM counts
# qemu-user, clang-14, lld-14 and the arm64 cross libraries. Measure on a
# quiet machine.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
jobs=4

# The builds measured, one a line: LABEL|DIR|CMAKE OPTIONS|ENVIRONMENT. DIR is
# under build-bench/ ("." is build-bench itself, the build with the stage
# benchmarks); builds that share a DIR share its program. ENVIRONMENT is
# VAR=VALUE words set for that build's runs alone: the place for a forced
# kernel set once the program reads one from its environment, such as
#   "avx2|.||TRILVX_KERNELS=avx2"
# A build whose program never names the variable is left out with a note,
# so that no row repeats another under a wrong name. The build labelled
# "portable" is the one whose DEMO.WAV every other must equal.
BUILDS=(
    "default|.||"
    "portable|portable|-DTRILVX_FAST_PATHS=OFF|"
)
# The other decoders, each writing a 16-bit WAV file as trilvx does;
# ffmpeg converts mp2float's float samples to 16 bits on the way.
FFMPEG="ffmpeg -nostdin -hide_banner -v error -y"
PEERS=(
    "mpg123=mpg123 -q -w mpg123.wav DEMO.MP2"
    "ffmpeg-mp2=$FFMPEG -c:a mp2 -i DEMO.MP2 -c:a pcm_s16le -f wav mp2.wav"
    "mp2float=$FFMPEG -c:a mp2float -i DEMO.MP2 -c:a pcm_s16le -f wav mp2float.wav"
)
# The floor: what writing DEMO.WAV costs at the least, the same number of
# bytes (floor-bytes, put beside each stream) written by dd in 64 KiB blocks
# over the file the round before left, which is emptied first as the
# decoders' output files are.
# shellcheck disable=SC2016  # $n is the shell's own, in the command
FLOOR='floor=sh -c "read -r n <floor-bytes && exec dd if=/dev/zero of=floor.wav bs=64K count=$n iflag=count_bytes status=none"'
# The streams: LABEL|FILE in build-bench/data|RATE|KBIT/S.
STREAMS=(
    "32kHz-32kbps|bench-60min.mp2|32000|32"
    "48kHz-48kbps|bench-60min-48k-48kbps.mp2|48000|48"
)

rounds=7
while (($#)); do
    case "$1" in
    --build)
        BUILDS+=("${2:?--build needs LABEL|DIR|CMAKE OPTIONS|ENVIRONMENT}")
        shift 2
        ;;
    *)
        rounds="$1"
        shift
        ;;
    esac
done

echo "== build"
declare -A configured=()
for entry in "${BUILDS[@]}"; do
    IFS='|' read -r label dir options _ <<<"$entry"
    [[ -n "${configured[$dir]:-}" ]] && continue
    configured[$dir]=1
    if [[ "$dir" == "." ]]; then
        # shellcheck disable=SC2086  # the options are words
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DTRILVX_BUILD_TESTS=OFF -DTRILVX_BUILD_BENCH=ON $options >/dev/null
        cmake --build "$build" -j "$jobs" >/dev/null
    else
        # shellcheck disable=SC2086
        cmake -S "$root" -B "$build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DTRILVX_BUILD_TESTS=OFF $options >/dev/null
        cmake --build "$build/$dir" -j "$jobs" --target trilvx >/dev/null
    fi
done

# The builds that run: LABEL and the program's command, with its environment.
labels=() commands=() reference=""
for entry in "${BUILDS[@]}"; do
    IFS='|' read -r label dir _ environment <<<"$entry"
    program="$build/$dir/trilvx"
    [[ "$dir" == "." ]] && program="$build/trilvx"
    missing=""
    for word in $environment; do
        grep -qaF -- "${word%%=*}" "$program" || missing="${word%%=*}"
    done
    if [[ -n "$missing" ]]; then
        echo "  $label left out: $program never names $missing"
        continue
    fi
    labels+=("$label")
    commands+=("${environment:+$environment }$program")
    [[ "$label" == "portable" ]] && reference="${environment:+$environment }$program"
done

echo "== streams"
mkdir -p "$build/data"
for entry in "${STREAMS[@]}"; do
    IFS='|' read -r label file rate kbps <<<"$entry"
    if [[ ! -s "$build/data/$file" ]]; then
        echo "  making $file (once)"
        "$root/bench/make-stream.sh" "$build/data/$file" "$rate" "$kbps"
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/trilvx-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
results="$build/results/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$results"
stream_args=() start_args=()
for entry in "${STREAMS[@]}"; do
    IFS='|' read -r label file rate kbps <<<"$entry"
    mkdir -p "$work/$label" "$work/$label-1s"
    cp "$build/data/$file" "$work/$label/DEMO.MP2"
    (cd "$work/$label" && "$build/trilvx" >/dev/null && stat -c %s DEMO.WAV >floor-bytes)
    head -c $((kbps * 125)) "$build/data/$file" >"$work/$label-1s/DEMO.MP2"
    stream_args+=(--stream "$label=$work/$label")
    start_args+=(--stream "$label, first second=$work/$label-1s")
done
build_args=()
for n in "${!labels[@]}"; do build_args+=(--build "${labels[$n]}=${commands[$n]}"); done
peer_args=()
for entry in "${PEERS[@]}"; do peer_args+=(--peer "$entry"); done

echo "== machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) processors;" \
    "$(mpg123 --version | head -1), $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
echo "== uptime: $(uptime)"
echo "== user CPU against the peers, 60 minutes of each stream"
python3 "$root/bench/time_runs.py" runs --rounds "$rounds" --json "$results/runs.json" \
    "${stream_args[@]}" "${build_args[@]}" "${peer_args[@]}" --floor "$FLOOR"
echo "== start-up: the first second of each stream"
python3 "$root/bench/time_runs.py" runs --rounds "$rounds" --medians-only \
    --json "$results/start-up.json" "${start_args[@]}" "${build_args[@]}" "${peer_args[@]}"

echo "== peak memory of one run (default build)"
for entry in "${STREAMS[@]}"; do
    IFS='|' read -r label _ <<<"$entry"
    peak="$(cd "$work/$label" && /usr/bin/time -f %M "$build/trilvx" 2>&1 >/dev/null | tail -1)"
    echo "  $label: $peak KiB"
done

echo "== DEMO.WAV of every build against the portable build's"
failed=0
for entry in "${STREAMS[@]}"; do
    IFS='|' read -r label _ <<<"$entry"
    dir="$work/$label"
    rm -f "$dir"/*.wav "$dir"/*.WAV
    # shellcheck disable=SC2086  # the environment words, then the program
    (cd "$dir" && env $reference >/dev/null && mv DEMO.WAV reference.wav)
    for n in "${!labels[@]}"; do
        [[ "${labels[$n]}" == "portable" ]] && continue
        # shellcheck disable=SC2086
        (cd "$dir" && env ${commands[$n]} >/dev/null)
        if cmp -s "$dir/DEMO.WAV" "$dir/reference.wav"; then
            echo "  $label, ${labels[$n]}: identical, $(stat -c %s "$dir/DEMO.WAV") bytes"
        else
            echo "  $label, ${labels[$n]}: DIFFERENT from the portable build's samples" >&2
            failed=1
        fi
    done
    rm -f "$dir"/*.wav "$dir"/*.WAV
done

echo "== heap allocations of a whole run (valgrind), 1 and 5 minutes of each stream"
# trilvx_decode is the default build's program without its processor check,
# which valgrind's processor would not pass.
for entry in "${STREAMS[@]}"; do
    IFS='|' read -r label file _ kbps <<<"$entry"
    counts=()
    for minutes in 1 5; do
        dir="$work/$label-$minutes-min"
        mkdir -p "$dir"
        head -c $((minutes * 60 * kbps * 125)) "$build/data/$file" >"$dir/DEMO.MP2"
        counts+=("$(cd "$dir" && valgrind "$build/trilvx_decode" 2>&1 >/dev/null |
            sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p')")
        rm -rf "$dir"
    done
    if [[ "${counts[0]}" == "${counts[1]}" ]]; then
        echo "  $label: ${counts[0]} and ${counts[1]} allocations: none per frame"
    else
        echo "  $label: ${counts[0]} and ${counts[1]} allocations: MORE on the longer run" >&2
        failed=1
    fi
done

echo "== stages (Google Benchmark), each kernel set this processor runs"
stage_args=()
for entry in "${STREAMS[@]}"; do
    IFS='|' read -r label file _ <<<"$entry"
    for bench in frame stage; do
        out="$results/$bench-$label"
        TRILVX_BENCH_STREAM="$build/data/$file" "$build/trilvx_${bench}_bench" \
            --benchmark_min_time=0.1 --benchmark_repetitions=9 \
            --benchmark_enable_random_interleaving=true \
            --benchmark_out="$out.json" --benchmark_out_format=json >/dev/null 2>"$out.log" ||
            { cat "$out.log" >&2; exit 1; }
    done
    stage_args+=("$label=$results/frame-$label.json,$results/stage-$label.json")
done
python3 "$root/bench/time_runs.py" stages "${stage_args[@]}"
if [[ "${TRILVX_BENCH_ARM:-1}" != 0 ]]; then
    echo "== 64-bit ARM: instructions as qemu-aarch64 executes them (bench/count-aarch64.sh)"
    "$root/bench/count-aarch64.sh" | tee "$results/aarch64-counts.txt"
fi
echo "== measurements kept in $results"
exit "$failed"
