#!/usr/bin/env bash
# TRILVX.COM decoding in the real-mode machine model of model386/ at full
# speed (model386 --fast: no instruction counted, only PUSHF and POPF
# hooked), on a one-frame stream and a 48 kHz one: each run must end with
# exit code 0 and write the DEMO.WAV the Linux program writes, byte for byte.
# The model's clock figures are bench/run-386.sh's.
#
# Prints one PASS or FAIL line for each stream and exits non-zero on any
# failure.
#
#   DOS_BUILD     build folder of TRILVX.COM         (default build-dos-model)
#   NATIVE_BUILD  build folder of the Linux program  (default build-model-native)
#   MODEL_BUILD   build folder of the model          (default build-model)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
. model386/builds.sh

echo "Building the model in $MODEL_BUILD, TRILVX.COM in $DOS_BUILD, the Linux program in $NATIVE_BUILD"
build_model
build_programs

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
for stream in tests/fixtures/one-frame-32k-32kbps.mp2 tests/fixtures/tones-48k-32kbps.mp2; do
    if run_stream "$stream" --fast --report "$work/report.txt"; then
        echo "PASS $(basename "$stream") (exit code 0, DEMO.WAV identical)"
    else
        sed 's/^/  /' "$work/report.txt" 2>/dev/null || true
        echo "FAIL $(basename "$stream")"
        failed=1
    fi
done
exit $failed
