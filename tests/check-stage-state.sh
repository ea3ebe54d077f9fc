#!/bin/sh
# The frame decoder and the synthesis keep no state of their own: every
# object of layer2/ and synth/ in the core library has no symbol in a
# writable data section (.data, .bss, thread-local or common). What a stage
# keeps from one call to the next lives in the records its callers hand it
# (FrameData, SynthesisState). Names beginning with two underscores are the
# implementation's own (the sanitizers' records, for one), which no source
# may declare; those beginning with $ mark ARM's code and data.
#
#   tests/check-stage-state.sh LIBRARY
cd "$(dirname "$0")/.." || exit 2
library="$1"
members=$(ar t "$library") || exit 2
status=0
checked=0
for source in layer2/*.cpp layer2/*.S synth/*.cpp synth/*.S; do
    member="$(basename "$source").o"
    echo "$members" | grep -qx "$member" || continue
    checked=$((checked + 1))
    work=$(mktemp -d)
    (cd "$work" && ar x "$library" "$member")
    objdump -t "$work/$member" |
        awk -v source="$source" '$0 ~ /[ \t](\.data|\.bss|\.tdata|\.tbss|\*COM\*)/ &&
                                 $0 !~ /\.data\.rel\.ro/ && $NF !~ /^(\.|__|\$)/ {
            print source ": state of its own: " $NF; found = 1 }
            END { exit found }' || status=1
    rm -rf "$work"
done
if [ "$checked" -eq 0 ]; then
    echo "check-stage-state: no object of layer2/ or synth/ in $library" >&2
    exit 2
fi
exit $status
