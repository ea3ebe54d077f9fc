#!/bin/sh
# Makes the fuzzers' seed corpora from the test streams and the bundled sample:
#   DIR/run    whole inputs for trilvx_run_fuzzer: each stream's first frames
#              (1, 2, 3 and 30, the last past the first flush of the PCM
#              buffer), its first 3 and 4 bytes, a slice cut inside the second
#              frame, and the small streams whole; and the first frames of
#              the sample behind an ID3v2.3 tag and an ID3v2.4 tag with a
#              footer;
#   DIR/frame  the same slices without their first 4 bytes (the header), for
#              trilvx_frame_fuzzer, whose input starts with a frame's audio data.
# Usage: fuzz/make-seed-corpus.sh DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
mkdir -p "$out/run" "$out/frame"

# Frame length in bytes from the first header's bit-rate and sampling nibbles
# (byte 2): 144 bytes per kbit/s at 32 kHz, 96 at 48 kHz, without padding.
frame_length() {
    byte2=$(od -An -tu1 -j2 -N1 "$1" | tr -d ' ')
    kbps=$(( (byte2 >> 4) == 2 ? 48 : 32 ))
    if [ $(( (byte2 >> 2) & 3 )) -eq 1 ]; then
        echo $(( 144 * kbps / 48 ))
    else
        echo $(( 144 * kbps / 32 ))
    fi
}

slice() {  # FILE NAME LENGTH
    head -c "$3" "$1" >"$out/run/$2"
    tail -c +5 "$out/run/$2" >"$out/frame/$2"
}

for stream in "$root"/tests/fixtures/*.mp2 "$root"/examples/DEMO.MP2; do
    name=$(basename "$stream" | tr 'A-Z' 'a-z')
    name=${name%.mp2}
    length=$(frame_length "$stream")
    size=$(wc -c <"$stream")
    for frames in 1 2 3 30; do
        [ $((frames * length)) -le "$size" ] && slice "$stream" "$name-$frames-frames" $((frames * length))
    done
    slice "$stream" "$name-3-bytes" 3
    slice "$stream" "$name-header" 4
    slice "$stream" "$name-cut" $((length + length / 2))
    [ "$size" -le 12000 ] && slice "$stream" "$name-whole" "$size"
done
# A leading ID3v2 tag: "ID3", the version, the flags, the size of the rest in
# 7-bit bytes (here 64, all padding), and where flag 0x10 is set a footer.
for tag in 'ID3\003\000\000\000\000\000\100' 'ID3\004\000\020\000\000\000\100'; do
    name=tagged-v$(printf "$tag" | od -An -tu1 -j3 -N1 | tr -d ' ')
    {
        printf "$tag"
        head -c 64 /dev/zero
        case $tag in *020*) printf '3DI\004\000\020\000\000\000\100' ;; esac
        head -c 432 "$root/examples/DEMO.MP2"
    } >"$out/run/$name"
done
# The header alone gives an empty frame input; libFuzzer adds it anyway.
find "$out/frame" -size 0 -delete
echo "seed corpus: $(ls "$out/run" | wc -l) run inputs, $(ls "$out/frame" | wc -l) frame inputs in $out"
