# Sourced, from the top of the tree, by the scripts that run TRILVX.COM in
# the 386 machine model (model386/run-checks.sh, bench/run-386.sh,
# tests/dos/run-model-smoke.sh, tests/dos/run-startup-cpus.sh,
# tests/dos/run-ctrl-c.sh): the packages they need, their three build
# folders, the builds, the paths of what the builds make, and one stream run
# in the model and in the Linux program.
#
#   DOS_BUILD     build folder of TRILVX.COM         (default build-dos-model)
#   NATIVE_BUILD  build folder of the Linux program  (default build-model-native)
#   MODEL_BUILD   build folder of the model          (default build-model)
. tools/needs.sh
need_packages cmake make g++ clang-14 lld-14 binutils pkgconf libunicorn-dev libcapstone-dev nasm

DOS_BUILD="${DOS_BUILD:-build-dos-model}"
NATIVE_BUILD="${NATIVE_BUILD:-build-model-native}"
MODEL_BUILD="${MODEL_BUILD:-build-model}"

MODEL="$PWD/$MODEL_BUILD/model386"
COM="$PWD/$DOS_BUILD/TRILVX.COM"
ELF="$PWD/$DOS_BUILD/trilvx.elf"
NATIVE="$PWD/$NATIVE_BUILD/trilvx"

build_model() {
    cmake -S model386 -B "$MODEL_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$MODEL_BUILD" --parallel "$(nproc)" >/dev/null
}

# TRILVX.COM and the Linux program it is held against.
build_programs() {
    if [[ -e "$DOS_BUILD/CMakeCache.txt" ]]; then
        cmake -S . -B "$DOS_BUILD" >/dev/null
    else
        cmake -S . -B "$DOS_BUILD" --toolchain cmake/dos-386.cmake >/dev/null
    fi
    cmake --build "$DOS_BUILD" --parallel "$(nproc)" >/dev/null
    cmake -S . -B "$NATIVE_BUILD" -DCMAKE_BUILD_TYPE=Release -DTRILVX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$NATIVE_BUILD" --target trilvx --parallel "$(nproc)" >/dev/null
}

# run_stream STREAM MODEL-OPTIONS...: the stream as DEMO.MP2 in the model and
# in the Linux program, each in a folder of its own under $work (the
# caller's scratch folder). Says what went wrong and returns 1 unless both
# end with exit code 0 and the same DEMO.WAV.
run_stream() {
    local stream="$1" name status=0
    shift
    name="$(basename "$stream")"
    rm -rf "$work/model" "$work/native"
    mkdir -p "$work/model" "$work/native"
    cp "$stream" "$work/model/DEMO.MP2"
    cp "$stream" "$work/native/DEMO.MP2"
    "$MODEL" --dir "$work/model" --elf "$ELF" --label "$name" "$@" "$COM" \
        >"$work/model/printed.txt" || status=$?
    (cd "$work/native" && "$NATIVE" >/dev/null </dev/null) || true
    if [[ $status -ne 0 ]]; then
        echo "FAILED $name: the model's run ended with status $status"
        return 1
    fi
    if [[ ! -s "$work/native/DEMO.WAV" ]] || ! cmp -s "$work/model/DEMO.WAV" "$work/native/DEMO.WAV"; then
        echo "FAILED $name: the DEMO.WAV written in the model is not the Linux program's"
        return 1
    fi
    echo "$name: DEMO.WAV identical to the Linux program's ($(wc -c <"$work/model/DEMO.WAV") bytes)"
}
