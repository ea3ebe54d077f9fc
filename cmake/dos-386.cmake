# Toolchain for the DOS program: 16-bit real-mode code for a 386 or later,
# made with Debian's clang and lld and turned into a flat TRILVX.COM.
#
#   cmake -S . -B build-dos --toolchain cmake/dos-386.cmake
#   cmake --build build-dos        # gives build-dos/TRILVX.COM
#
# No DOS compiler and no C or C++ runtime take part: runtime/dos/ holds the
# start-up code, the host services and the few helpers the compiler calls.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

# Tells the top-level CMakeLists.txt to build the DOS program instead of the
# POSIX host and the tests.
set(TRILVX_DOS ON)

include(${CMAKE_CURRENT_LIST_DIR}/dos-tools.cmake)
set(CMAKE_C_COMPILER ${TRILVX_DOS_CLANG})
set(CMAKE_CXX_COMPILER ${TRILVX_DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${TRILVX_DOS_CLANG})
set(CMAKE_OBJCOPY ${TRILVX_DOS_OBJCOPY} CACHE FILEPATH "objcopy for the flat binary")

# The compiler checks cannot link a program without the start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -m16: code for real mode that may use the 386's 32-bit registers and
# addressing, one 64 KiB segment for code, data and stack. Everything that
# would want a runtime is switched off; the headers are the compiler's own
# freestanding ones plus the two in runtime/dos/include.
set(TRILVX_DOS_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -fno-pie \
-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -Wno-unused-command-line-argument \
-fno-threadsafe-statics -fno-use-cxa-atexit -ffunction-sections -fdata-sections \
-nostdinc++ -nostdlibinc -isystem ${CMAKE_CURRENT_LIST_DIR}/../runtime/dos/include \
-include ${CMAKE_CURRENT_LIST_DIR}/../runtime/dos/buffers.h")
set(CMAKE_C_FLAGS_INIT "${TRILVX_DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TRILVX_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# Small code matters more than speed in a 64 KiB segment; the decoder's
# arithmetic is integer-only, so the output does not depend on this.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -static -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
