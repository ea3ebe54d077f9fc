#!/bin/sh
# Instructions of the 64-bit ARM build as qemu-aarch64 executes them: one
# instruction per translated block (-singlestep) and every block's execution
# logged (-d exec,nochain), so the log has a line for each instruction.
#
# First per granule of each kernel set: the synthesis with 12 and with 8
# subbands in use (32 and 48 kHz streams) and the requantizer, the count of
# a run over N granules less that of a run over none, over N. Then per frame
# of whole runs on the first 101 frames of DEMO.MP2 (32 kHz, 32 kbit/s) and
# of the densest bundled streams, noise-32k-48kbps.mp2 (32 kHz, 48 kbit/s)
# and noise-48k-48kbps.mp2 (63 frames, 48 kHz, 48 kbit/s): the count of
# those frames less that of the first frame alone, over the frames between,
# and its ratio to mpg123's NEON64 decoder. Whole runs are counted for
# build-aarch64/trilvx (NEON), for build-aarch64-portable/trilvx if it is
# there (-DTRILVX_FAST_PATHS=OFF), and for Debian's mpg123 for arm64 with
# its NEON64 and its generic decoder.
#
#   bench/count-aarch64.sh [GRANULES]     # 200 by default
#
# It builds the program into build-aarch64/ (or TRILVX_AARCH64_BUILD) if
# it is not there (tools/run-aarch64-tests builds it with its tests). mpg123
# comes unpacked from Debian's arm64 packages, mpg123, libmpg123-0,
# libout123-0 and libsyn123-0, which the script fetches once into
# build-aarch64-mpg123/ with apt-get download under an apt state of its
# own there (the host's sources, arm64 alone) and unpacks with dpkg-deb -x:
# nothing is installed and the host's architectures stay as they are.
# TRILVX_MPG123_AARCH64 names another folder where they are unpacked.
set -eu
cd "$(dirname "$0")/.."
granules=${1:-200}
build=${TRILVX_AARCH64_BUILD:-build-aarch64}
. tools/needs.sh
need_packages clang-14 lld-14 libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross \
    cmake make qemu-user apt dpkg
if [ ! -x $build/trilvx ] || [ ! -f $build/libtrilvx_core.a ]; then
    cmake -S . -B $build --toolchain cmake/aarch64-linux.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build $build --parallel 4 --target trilvx trilvx_core >/dev/null
fi
compiler=$(sed -n "s/^TRILVX_AARCH64_CXX:[A-Z]*=//p" $build/CMakeCache.txt)
target=""
case $compiler in *clang*) target=--target=aarch64-linux-gnu ;; esac
linker=""
ld=$(sed -n 's/^TRILVX_AARCH64_LLD:[A-Z]*=//p' $build/CMakeCache.txt)
[ -n "$ld" ] && linker=--ld-path=$ld
# shellcheck disable=SC2086
"$compiler" $target -std=c++20 -O2 -I. bench/kernel_counts.cpp $build/libtrilvx_core.a $linker \
    -o $build/trilvx_kernel_counts

# Debian's mpg123 for arm64, unpacked once.
mpg123=${TRILVX_MPG123_AARCH64:-}
if [ -z "$mpg123" ]; then
    mpg123=$(pwd)/build-aarch64-mpg123/root
    if [ ! -x "$mpg123/usr/bin/mpg123.bin" ]; then
        apt_dir=$(pwd)/build-aarch64-mpg123/apt
        rm -rf "$apt_dir" "$mpg123"
        mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources" \
            "$apt_dir/debs" "$mpg123"
        [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$apt_dir/sources/host.list"
        cp /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources "$apt_dir/sources/" 2>/dev/null || true
        set -- -o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache" \
            -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources" \
            -o Dir::State::status=/dev/null -o APT::Architecture=arm64 -o APT::Architectures::=arm64 \
            -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" -q
        apt-get "$@" update >/dev/null
        (cd "$apt_dir/debs" && apt-get "$@" download mpg123 libmpg123-0 libout123-0 libsyn123-0 >/dev/null)
        for package in "$apt_dir"/debs/*.deb; do dpkg-deb -x "$package" "$mpg123"; done
    fi
fi

# Instructions executed by one run of a program; its own output is dropped.
mpg123_libraries=$mpg123/usr/lib/aarch64-linux-gnu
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

# Whole runs.
scratch=$(mktemp -d /tmp/trilvx-count-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$(pwd)
decoders="mpg123-neon64 trilvx-neon"
[ -x build-aarch64-portable/trilvx ] && decoders="$decoders trilvx-portable"
decoders="$decoders mpg123-generic"
# Instructions of one decoder's run on a stream.
run_of() {
    case $1 in
    trilvx-neon | trilvx-portable)
        program=$root/$build/trilvx
        [ "$1" = trilvx-portable ] && program=$root/build-aarch64-portable/trilvx
        cp "$2" "$scratch/DEMO.MP2"
        (cd "$scratch" && executed "$program")
        ;;
    mpg123-neon64) executed "$mpg123/usr/bin/mpg123.bin" --cpu NEON64 -q -s "$2" ;;
    mpg123-generic) executed "$mpg123/usr/bin/mpg123.bin" --cpu generic -q -s "$2" ;;
    esac
}
# Bytes of the stream's frames, 144 x bit rate / sampling frequency, from its
# first header's third byte: bit rate index 1 or 2 (32 or 48 kbit/s),
# sampling index 1 or 2 (48 or 32 kHz).
frame_bytes() {
    third=$(od -An -tu1 -j2 -N1 "$1" | tr -d ' ')
    rate=$(((third >> 4) == 1 ? 32 : 48))
    frequency=$((((third >> 2) & 3) == 1 ? 48 : 32))
    echo $((144 * rate / frequency))
}
echo
printf '%-16s %-22s %10s %10s\n' decoder stream "per frame" "/ NEON64"
for stream in examples/DEMO.MP2 tests/fixtures/noise-32k-48kbps.mp2 tests/fixtures/noise-48k-48kbps.mp2; do
    bytes=$(frame_bytes "$stream")
    frames=$(($(wc -c <"$stream") / bytes))
    [ $frames -gt 101 ] && frames=101
    head -c "$bytes" "$stream" >"$scratch/first.mp2"
    head -c $((frames * bytes)) "$stream" >"$scratch/frames.mp2"
    neon64=""
    for decoder in $decoders; do
        first=$(run_of "$decoder" "$scratch/first.mp2")
        whole=$(run_of "$decoder" "$scratch/frames.mp2")
        per=$(((whole - first) / (frames - 1)))
        [ -z "$neon64" ] && neon64=$per
        printf '%-16s %-22s %10s %10s\n' "$decoder" "$(basename "$stream")" $per \
            "$(awk "BEGIN { printf \"%.3f\", $per / $neon64 }")"
    done
done
