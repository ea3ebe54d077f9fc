#!/bin/sh
# Instructions of the 64-bit ARM build as qemu-aarch64 executes them: one
# instruction per translated block (-singlestep) and every block's execution
# logged (-d exec,nochain), so the log has a line for each instruction.
#
# First per granule of each kernel set: the synthesis with 12 and with 8
# subbands in use (32 and 48 kHz streams) and the requantizer, the count of
# a run over N granules less that of a run over none, over N. Then per frame
# of whole runs on the first 101 frames of DEMO.MP2 (32 kHz, 32 kbit/s) and
# on noise-48k-48kbps.mp2 (63 frames, 48 kHz, 48 kbit/s): the count of those
# frames less that of the first frame alone, over the frames between. Whole
# runs are counted for build-aarch64/trilvx (NEON), for
# build-aarch64-portable/trilvx if it is there (-DTRILVX_FAST_PATHS=OFF), and
# for Debian's mpg123 for arm64 with its NEON64 and its generic decoder if
# TRILVX_MPG123_AARCH64 names a folder where mpg123:arm64, libmpg123-0:arm64,
# libout123-0:arm64 and libsyn123-0:arm64 are unpacked (dpkg -x); see
# bench/README.md.
#
#   bench/count-aarch64.sh [GRANULES]     # 200 by default
#
# It needs build-aarch64/ (or TRILVX_AARCH64_BUILD) as tools/run-aarch64-tests
# leaves it.
set -eu
cd "$(dirname "$0")/.."
granules=${1:-200}
build=${TRILVX_AARCH64_BUILD:-build-aarch64}
[ -f $build/libtrilvx_core.a ] || { echo "count-aarch64: run tools/run-aarch64-tests first" >&2; exit 1; }
compiler=$(sed -n "s/^TRILVX_AARCH64_CXX:[A-Z]*=//p" $build/CMakeCache.txt)
target=""
case $compiler in *clang*) target=--target=aarch64-linux-gnu ;; esac
linker=""
ld=$(sed -n 's/^TRILVX_AARCH64_LLD:[A-Z]*=//p' $build/CMakeCache.txt)
[ -n "$ld" ] && linker=--ld-path=$ld
# shellcheck disable=SC2086
"$compiler" $target -std=c++20 -O2 -I. bench/kernel_counts.cpp $build/libtrilvx_core.a $linker \
    -o $build/trilvx_kernel_counts

# Instructions executed by one run of a program; its own output is dropped.
mpg123_libraries=${TRILVX_MPG123_AARCH64:-/nonexistent}/usr/lib/aarch64-linux-gnu
executed() {
    qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH="$mpg123_libraries" -singlestep \
        -d exec,nochain -D /dev/fd/3 "$@" 3>&1 >/dev/null 2>&1 | grep -c '^Trace'
}

printf '%-10s %-11s %9s %12s\n' set kernel subbands "per granule"
for set in neon portable; do
    for kernel in synthesis requantize; do
        for subbands in 12 8; do
            [ $kernel = requantize ] && [ $subbands = 8 ] && continue
            none=$(executed $build/trilvx_kernel_counts "$set" $kernel $subbands 0)
            some=$(executed $build/trilvx_kernel_counts "$set" $kernel $subbands "$granules")
            printf '%-10s %-11s %9s %12s\n' "$set" $kernel $subbands $(((some - none) / granules))
        done
    done
done

# Whole runs. Both streams have frames of 144 bytes.
scratch=$(mktemp -d /tmp/trilvx-count-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$(pwd)
decoders="trilvx-neon"
[ -x build-aarch64-portable/trilvx ] && decoders="$decoders trilvx-portable"
[ -n "${TRILVX_MPG123_AARCH64:-}" ] && decoders="$decoders mpg123-neon64 mpg123-generic"
# Instructions of one decoder's run on a stream.
run_of() {
    case $1 in
    trilvx-neon | trilvx-portable)
        program=$root/$build/trilvx
        [ "$1" = trilvx-portable ] && program=$root/build-aarch64-portable/trilvx
        cp "$2" "$scratch/DEMO.MP2"
        (cd "$scratch" && executed "$program")
        ;;
    mpg123-neon64) executed "$TRILVX_MPG123_AARCH64/usr/bin/mpg123.bin" --cpu NEON64 -q -s "$2" ;;
    mpg123-generic) executed "$TRILVX_MPG123_AARCH64/usr/bin/mpg123.bin" --cpu generic -q -s "$2" ;;
    esac
}
echo
printf '%-16s %-22s %10s\n' decoder stream "per frame"
for stream in examples/DEMO.MP2 tests/fixtures/noise-48k-48kbps.mp2; do
    frames=$(($(wc -c <"$stream") / 144))
    [ $frames -gt 101 ] && frames=101
    head -c 144 "$stream" >"$scratch/first.mp2"
    head -c $((frames * 144)) "$stream" >"$scratch/frames.mp2"
    for decoder in $decoders; do
        first=$(run_of "$decoder" "$scratch/first.mp2")
        whole=$(run_of "$decoder" "$scratch/frames.mp2")
        printf '%-16s %-22s %10s\n' "$decoder" "$(basename "$stream")" $(((whole - first) / (frames - 1)))
    done
done
