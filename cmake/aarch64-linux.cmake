# Toolchain for 64-bit ARM Linux, built on this machine from Debian's cross
# packages and run here under qemu-user:
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux.cmake
#   cmake --build build-aarch64
#   ctest --test-dir build-aarch64      # every test through qemu-aarch64
#
# tools/run-aarch64-tests does all of this and holds the program's output
# against the native build's.
#
# TRILVX_AARCH64_COMPILER picks the compiler:
#   gcc    Debian's g++-aarch64-linux-gnu
#   clang  clang-14 --target=aarch64-linux-gnu with lld-14, over the same
#          C library, libstdc++ and libgcc of the cross packages
#          (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross). Debian's
#          gcc-multilib, which the 32-bit build needs, conflicts with every
#          cross gcc, so this is the one that lives beside it.
# By default gcc where it is installed, else clang.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TRILVX_AARCH64_TRIPLE aarch64-linux-gnu)
set(TRILVX_AARCH64_ROOT /usr/${TRILVX_AARCH64_TRIPLE})

if(NOT TRILVX_AARCH64_COMPILER)
  find_program(TRILVX_AARCH64_GXX_FOUND NAMES ${TRILVX_AARCH64_TRIPLE}-g++)
  if(TRILVX_AARCH64_GXX_FOUND)
    set(TRILVX_AARCH64_COMPILER gcc)
  else()
    set(TRILVX_AARCH64_COMPILER clang)
  endif()
endif()
set(TRILVX_AARCH64_COMPILER ${TRILVX_AARCH64_COMPILER} CACHE STRING "gcc or clang")

if(TRILVX_AARCH64_COMPILER STREQUAL "gcc")
  find_program(TRILVX_AARCH64_CC NAMES ${TRILVX_AARCH64_TRIPLE}-gcc REQUIRED)
  find_program(TRILVX_AARCH64_CXX NAMES ${TRILVX_AARCH64_TRIPLE}-g++ REQUIRED)
  set(CMAKE_C_COMPILER ${TRILVX_AARCH64_CC})
  set(CMAKE_CXX_COMPILER ${TRILVX_AARCH64_CXX})
elseif(TRILVX_AARCH64_COMPILER STREQUAL "clang")
  find_program(TRILVX_AARCH64_CC NAMES clang-14 clang REQUIRED)
  find_program(TRILVX_AARCH64_CXX NAMES clang++-14 clang++ REQUIRED)
  find_program(TRILVX_AARCH64_LLD NAMES ld.lld-14 ld.lld REQUIRED)
  set(CMAKE_C_COMPILER ${TRILVX_AARCH64_CC})
  set(CMAKE_CXX_COMPILER ${TRILVX_AARCH64_CXX})
  set(CMAKE_C_COMPILER_TARGET ${TRILVX_AARCH64_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${TRILVX_AARCH64_TRIPLE})
  set(CMAKE_ASM_COMPILER_TARGET ${TRILVX_AARCH64_TRIPLE})
  set(CMAKE_EXE_LINKER_FLAGS_INIT --ld-path=${TRILVX_AARCH64_LLD})
  set(CMAKE_SHARED_LINKER_FLAGS_INIT --ld-path=${TRILVX_AARCH64_LLD})
else()
  message(FATAL_ERROR "TRILVX_AARCH64_COMPILER is gcc or clang, not ${TRILVX_AARCH64_COMPILER}")
endif()

# Libraries and headers of the target from the cross packages only; programs
# (python3, sox, mpg123) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${TRILVX_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run under qemu-aarch64 with the cross C library as
# their root; CTest and the test discovery take this emulator.
find_program(TRILVX_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRILVX_QEMU_AARCH64};-L;${TRILVX_AARCH64_ROOT})
