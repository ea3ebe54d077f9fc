#!/usr/bin/env bash
# The model's own checks: each model386/checks/*.asm is a small program
# (nasm) whose figures are worked out by hand from the clock table in its
# comments, or that the model must refuse. Builds the model, runs each
# snippet in it and fails on any difference. bench/run-386.sh runs these
# before it gives any figure; CI runs them before the tests that use the
# model.
#
#   model386/run-checks.sh
#
# A snippet's "; expect: KEY=VALUE ..." lines give its figures;
# "; expect-stop: TEXT" says the model must stop with TEXT in its message;
# "; run: ARGUMENTS" gives options for the model. Prints a line for each and
# exits non-zero if one fails.
#
#   MODEL_BUILD   build folder of the model          (default build-model)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. model386/builds.sh

echo "Building the model in $MODEL_BUILD"
build_model

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
for snippet in model386/checks/*.asm; do
    name="$(basename "$snippet" .asm)"
    nasm -f bin -o "$work/$name.com" "$snippet"
    read -r -a args <<<"$(sed -n 's/^; run: --/--/p' "$snippet" | tr '\n' ' ')"
    expect=()
    for pair in $(sed -n 's/^; expect: //p' "$snippet"); do expect+=(--expect "$pair"); done
    stop="$(sed -n 's/^; expect-stop: //p' "$snippet")"
    mkdir -p "$work/$name"
    status=0
    output="$("$MODEL" --dir "$work/$name" --report "$work/$name.report" ${args[@]+"${args[@]}"} \
        ${expect[@]+"${expect[@]}"} "$work/$name.com" 2>&1 >/dev/null)" || status=$?
    if [[ -n "$stop" ]]; then
        if [[ $status -eq 125 && "$output" == *"$stop"* ]]; then
            echo "check $name: stops as it should ($stop)"
        else
            echo "CHECK FAILED $name: expected the model to stop with \"$stop\"; status $status: $output"
            failures=$((failures + 1))
        fi
    elif [[ $status -eq 0 ]]; then
        echo "check $name: $(sed -n 's/^; expect: //p' "$snippet" | tr '\n' ' ')as worked out"
    else
        echo "CHECK FAILED $name: $output"
        failures=$((failures + 1))
    fi
done
exit $((failures != 0))
