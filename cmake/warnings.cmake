# The warnings of the project's own code, and whether they are errors:
# included by the top-level CMakeLists.txt and by fuzz/CMakeLists.txt, so the
# program's builds and the fuzzers' take the same ones.
#
# CI makes warnings errors for the core, the hosts, the programs, the tests
# and the fuzzers: it sets TRILVX_WARNINGS_AS_ERRORS=ON in the environment of
# every build. Set there, the variable wins over a build folder's cache, so a
# folder first configured without it still gets -Werror.
option(TRILVX_WARNINGS_AS_ERRORS "Treat warnings as errors" OFF)
if(DEFINED ENV{TRILVX_WARNINGS_AS_ERRORS})
  set(TRILVX_WARNINGS_AS_ERRORS "$ENV{TRILVX_WARNINGS_AS_ERRORS}" CACHE BOOL
      "Treat warnings as errors" FORCE)
endif()
# The warnings of the hosts, programs, tests and fuzzers, C++ and assembly;
# the core adds its own.
set(TRILVX_WARNINGS -Wall -Wextra)
if(TRILVX_WARNINGS_AS_ERRORS)
  # -Werror covers the compiler, and the preprocessor of assembly sources;
  # the assembler's own warnings take a switch of their own.
  list(APPEND TRILVX_WARNINGS -Werror $<$<COMPILE_LANGUAGE:ASM>:-Wa,--fatal-warnings>)
endif()
