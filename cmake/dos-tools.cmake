# The tools that build the DOS program, each from a Debian package. Read by
# the toolchain file, and by the top-level CMakeLists.txt before project()
# reads the toolchain file, so that a missing tool is one error naming the
# packages to install (an error inside the toolchain file is followed by
# CMake's own, about the build program and the compilers).
find_program(TRILVX_DOS_CLANG NAMES clang-14 clang)
find_program(TRILVX_DOS_CLANGXX NAMES clang++-14 clang++)
find_program(TRILVX_DOS_LLD NAMES ld.lld-14 ld.lld)
find_program(TRILVX_DOS_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy objcopy)

set(TRILVX_DOS_MISSING_TOOLS "")
set(TRILVX_DOS_MISSING_PACKAGES "")
if(NOT TRILVX_DOS_CLANG OR NOT TRILVX_DOS_CLANGXX)
  list(APPEND TRILVX_DOS_MISSING_TOOLS clang clang++)
  list(APPEND TRILVX_DOS_MISSING_PACKAGES clang-14)
endif()
if(NOT TRILVX_DOS_LLD)
  list(APPEND TRILVX_DOS_MISSING_TOOLS ld.lld)
  list(APPEND TRILVX_DOS_MISSING_PACKAGES lld-14)
endif()
if(NOT TRILVX_DOS_OBJCOPY)
  list(APPEND TRILVX_DOS_MISSING_TOOLS objcopy)
  list(APPEND TRILVX_DOS_MISSING_PACKAGES binutils)
endif()
if(TRILVX_DOS_MISSING_TOOLS)
  list(JOIN TRILVX_DOS_MISSING_TOOLS ", " tools)
  list(JOIN TRILVX_DOS_MISSING_PACKAGES " " packages)
  message(FATAL_ERROR "TRILVX.COM is built with Debian's clang and lld; not found: "
                      "${tools}. Install them as root with: apt-get install ${packages}")
endif()
