#!/usr/bin/env bash
# Makes examples/DEMO.MP2, the sample that ships with TRILVX: about 20 seconds
# of speech and music, MPEG-1 Audio Layer II, single channel, 32 kHz,
# 32 kbit/s, no CRC.
#
# Needs Debian's sox, espeak-ng and twolame; mpg123 and ffprobe check the
# result. The sound is put together at 48 kHz (sox's pluck needs it), then
# resampled to 32 kHz mono 16-bit before it is encoded.
#
# usage: examples/make-demo.sh [OUTPUT]   (default: DEMO.MP2 beside this script)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/DEMO.MP2}"
checker="$here/../tests/fixtures/check-stream.py"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# -R seeds sox's random generators (noise), -D turns dither off: the same
# tools give the same bytes on every run.
SOX=(sox -R -D)
RATE=48000
VOICE=(espeak-ng -v en-us -s 160 -p 45)

# speak NAME TEXT: a spoken line, mono at the working rate.
speak() {
    "${VOICE[@]}" -w "$work/$1.raw.wav" "$2"
    "${SOX[@]}" "$work/$1.raw.wav" -r "$RATE" -c 1 -b 16 "$work/$1.wav" norm -3
}

# silence NAME SECONDS
silence() {
    "${SOX[@]}" -r "$RATE" -c 1 -n -b 16 "$work/$1.wav" trim 0 "$2"
}

# chord NAME SECONDS NOTE...: plucked strings struck together, mixed to mono.
chord() {
    local name="$1" length="$2"
    shift 2
    local tones=()
    for note in "$@"; do tones+=(pluck "$note"); done
    "${SOX[@]}" -r "$RATE" -c "$#" -n -b 16 -c 1 "$work/$name.wav" \
        synth "$length" "${tones[@]}" remix - fade q 0.005 "$length" 0.3 gain -n -9
}

# melody NAME SECONDS-PER-NOTE NOTE...: one sine note after another, each with
# a short attack and a decay.
melody() {
    local name="$1" step="$2"
    shift 2
    local parts=() i=0
    for note in "$@"; do
        "${SOX[@]}" -r "$RATE" -c 1 -n -b 16 "$work/$name-$i.wav" \
            synth "$step" sine "$note" fade t 0.01 "$step" 0.25 gain -12
        parts+=("$work/$name-$i.wav")
        i=$((i + 1))
    done
    "${SOX[@]}" "${parts[@]}" "$work/$name.wav"
}

# hihat NAME BEATS SECONDS-PER-BEAT: a short burst of high noise on each beat.
hihat() {
    local rest
    rest="$(awk -v s="$3" 'BEGIN { printf "%.3f", s - 0.05 }')"
    "${SOX[@]}" -r "$RATE" -c 1 -n -b 16 "$work/$1.wav" \
        synth 0.05 whitenoise gain -18 highpass 5000 fade q 0.002 0.05 0.045 \
        pad 0 "$rest" repeat "$(($2 - 1))"
}

# --- the parts -----------------------------------------------------------------

chord intro-1 0.4 C4
chord intro-2 0.4 E4
chord intro-3 1.0 G4 C5
"${SOX[@]}" "$work/intro-1.wav" "$work/intro-2.wav" "$work/intro-3.wav" "$work/intro.wav"

speak hello "Hello. This is TRILVX, an audio MPEG decoder demo."
speak about "It turns MPEG one audio, layer two, into a wave file, using integers only."
speak bye "Thank you for listening."

# Four bars of C, A minor, F and G with a melody on top and a hi-hat on the
# eighth notes.
chord bar-1 1.6 C3 E3 G3 C4
chord bar-2 1.6 A2 E3 A3 C4
chord bar-3 1.6 F2 C3 F3 A3
chord bar-4 1.6 G2 D3 G3 B3
"${SOX[@]}" "$work"/bar-{1,2,3,4}.wav "$work/chords.wav"
melody tune 0.4 E5 G5 C6 G5 E5 C5 E5 A5 F5 A5 C6 A5 G5 B4 D5 G5
hihat hats 32 0.2
"${SOX[@]}" -m "$work/chords.wav" "$work/tune.wav" "$work/hats.wav" "$work/music.wav" norm -3

silence gap 0.3
"${SOX[@]}" "$work"/{intro,gap,hello,gap,about,gap,music,gap,bye,gap}.wav "$work/demo48.wav"

# --- resample and encode ---------------------------------------------------------

"${SOX[@]}" "$work/demo48.wav" -r 32000 -c 1 -b 16 -e signed-integer "$work/demo.wav" rate -v
# Mono, 32 kbit/s, no CRC (-p not given), no energy or reserved bits; the
# "original" flag is left clear so that the first header is FF FD 18 C0.
twolame --quiet --mode mono --bitrate 32 --non-original "$work/demo.wav" "$out"

# --- check what came out -----------------------------------------------------------

fail() {
    echo "make-demo: $*" >&2
    exit 1
}

first="$(od -An -tx1 -N4 "$out" | tr -d ' \n')"
[[ "$first" == fffd18c0 ]] || fail "first header is $first, expected fffd18c0"

info="$(mpg123 -t -v "$out" 2>&1)"
grep -q "MPEG 1.0 L II cbr32 32000 mono" <<<"$info" || fail "mpg123 says: $info"

probe="$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate \
    -show_entries format=duration -of default=noprint_wrappers=1 "$out")"
for want in codec_name=mp2 sample_rate=32000 channels=1 bit_rate=32000; do
    grep -qx "$want" <<<"$probe" || fail "ffprobe: expected $want in: $probe"
done
duration="$(sed -n 's/^duration=//p' <<<"$probe")"
awk -v d="$duration" 'BEGIN { exit !(d >= 15 && d <= 25) }' ||
    fail "duration $duration s is not within 15 to 25 s"

python3 "$checker" "$out" >/dev/null || fail "$(python3 "$checker" "$out")"

echo "$(basename "$out"): $(wc -c <"$out") bytes, ${duration} s, $(python3 "$checker" "$out" | sed 's/^[^:]*: //')"
