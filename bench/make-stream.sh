#!/usr/bin/env bash
# Makes a benchmark stream: 60 minutes of mono audio encoded by twolame, a
# single-channel Layer II stream without CRC like DEMO.MP2, by default at
# 32 kHz and 32 kbit/s (DEMO.MP2's own format); bench/run-bench.sh also makes
# one at 48 kHz and 48 kbit/s. The audio is a five-minute programme repeated
# twelve times, made with sox and espeak-ng so that the encoder's allocations
# vary the way they do on real material: chords and plucked melodies, sweeps,
# coloured noise, speech, silence and near-clipping passages.
#
# usage: bench/make-stream.sh OUTPUT.mp2 [RATE KBIT/S]     (default 32000 32)
# Deterministic for given tool versions (sox with a fixed seed and no dither).
set -euo pipefail

out="${1:?usage: make-stream.sh OUTPUT.mp2 [RATE KBIT/S]}"
rate="${2:-32000}"
kbps="${3:-32}"
case "$rate" in 32000 | 48000) ;; *) echo "make-stream.sh: the rate is 32000 or 48000" >&2; exit 2 ;; esac
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

SOX=(sox -V1 -R -D)
# Pieces are made at 48 kHz (sox plucks only there) and resampled once, for a
# 32 kHz stream.
RATE=48000
VOICE=(espeak-ng -v en-us -s 165 -p 45)

# gen NAME SECONDS EFFECT...: a generated mono signal.
gen() {
    local name="$1" seconds="$2"
    shift 2
    "${SOX[@]}" -r "$RATE" -c 1 -n -b 16 "$work/$name.wav" synth "$seconds" "$@"
}

# chord NAME SECONDS NOTE...: sines of the notes, mixed, with a slow tremolo.
chord() {
    local name="$1" seconds="$2"
    shift 2
    local voices=()
    for note in "$@"; do voices+=(sine "$note"); done
    "${SOX[@]}" -r "$RATE" -c "$#" -n -b 16 -c 1 "$work/$name.wav" synth "$seconds" \
        "${voices[@]}" remix - tremolo 5 30 fade q 0.05 "$seconds" 0.4 gain -n -4
}

# melody NAME NOTE...: plucked notes of a quarter second each.
melody() {
    local name="$1"
    shift
    local parts=()
    local i=0
    for note in "$@"; do
        gen "$name-$i" 0.25 pluck "$note" fade q 0.005 0.25 0.1 gain -n -6
        parts+=("$work/$name-$i.wav")
        i=$((i + 1))
    done
    "${SOX[@]}" "${parts[@]}" "$work/$name.wav"
}

# speech NAME TEXT
speech() {
    "${VOICE[@]}" -w "$work/$1.raw.wav" "$2"
    "${SOX[@]}" "$work/$1.raw.wav" -r "$RATE" -c 1 -b 16 "$work/$1.wav" norm -3
}

chord c1 6 C3 E4 G4 C5
chord c2 6 A2 C4 E4 A4
chord c3 6 F2 A3 C4 F4 A4
chord c4 6 G2 B3 D4 G4 B4
melody m1 C4 E4 G4 C5 B4 G4 E4 D4 C4 D4 E4 F4 G4 A4 B4 C5 \
    A4 F4 D4 B3 G3 B3 D4 G4 C5 G4 E4 C4 E4 G4 C5 E5
gen sweep-up 8 sine 40:7000 gain -8
gen sweep-down 8 square 3000:80 gain -14
gen pink 10 pinknoise gain -12 tremolo 0.5 60
gen brown 8 brownnoise gain -6
gen white 4 whitenoise gain -18
gen quiet 6 sine 440 gain -50
gen loud 4 square 110 sine 220 gain -1
gen silence 3 sine 0 gain -120
speech s1 "The quick brown fox jumps over the lazy dog, while the orchestra tunes up in the hall."
speech s2 "Decoding one frame after another, the program fills its output buffer and writes it to the disk."
speech s3 "Numbers: one, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve."

# One pass of every piece, then enough passes for five minutes.
"${SOX[@]}" "$work"/{c1,m1,s1,sweep-up,c2,pink,s2,quiet,c3,m1,brown,loud,s3,sweep-down,c4,white,silence}.wav \
    "$work/pass.wav"
pass_seconds="$(soxi -D "$work/pass.wav")"
passes="$(python3 -c "import math; print(math.ceil(300 / $pass_seconds))")"
"${SOX[@]}" "$work/pass.wav" "$work/programme.wav" repeat "$((passes - 1))" trim 0 300
if [[ "$rate" == "$RATE" ]]; then
    "${SOX[@]}" "$work/programme.wav" "$work/hour.wav" repeat 11
else
    "${SOX[@]}" "$work/programme.wav" -r "$rate" "$work/hour.wav" repeat 11 rate -v
fi

# No CRC, no energy or reserved bits, the "original" flag clear: the header
# starts FF FD 18 C0 like the bundled streams.
twolame --quiet --mode mono --bitrate "$kbps" --non-original "$work/hour.wav" "$work/out.mp2"
mv "$work/out.mp2" "$out"
