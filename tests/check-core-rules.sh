#!/bin/sh
# The portable core is also built for 16-bit real-mode DOS: it may include
# only <cstdint>, <cstddef> and its own headers, and uses no heap and no
# standard library.
cd "$(dirname "$0")/.." || exit 2
core="driver report kernels pcm synth layer2 input simd runtime"
sources=$(find $core -path runtime/posix -prune -o -path runtime/dos -prune -o \
               \( -name '*.cpp' -o -name '*.h' \) -print)
status=0
for file in $sources; do
    grep -n '^[[:space:]]*#[[:space:]]*include' "$file" |
        grep -v -E '#[[:space:]]*include[[:space:]]*(<cstdint>|<cstddef>|"(driver|report|kernels|pcm|synth|layer2|input|simd|runtime)/[a-z0-9_]+\.(h|dat|inc)")' |
        sed "s|^|$file: not allowed in the core: |" | grep . && status=1
    # Comments are left out of this check.
    sed 's|//.*||' "$file" | grep -n -E '\bstd::|\b(malloc|calloc|realloc|free)[[:space:]]*\(|\bnew[[:space:]]+[A-Za-z_]|\bdelete\b|\bthrow\b' |
        sed "s|^|$file: not allowed in the core: |" | grep . && status=1
done
exit $status
