# Sourced, from the top of the tree, by the scripts that run TRILVX.COM in
# the 386 machine model (bench/run-386.sh, tests/dos/run-startup-cpus.sh,
# tests/dos/run-ctrl-c.sh): the packages they need, their three build
# folders, the builds, and the paths of what the builds make.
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
