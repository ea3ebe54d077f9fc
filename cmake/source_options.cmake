# The compile options of single source files of the core, all of them in
# one place: included by the top-level CMakeLists.txt once each stage has
# added its sources. The fuzz build (fuzz/CMakeLists.txt) sets
# TRILVX_FUZZING, which adds its own.
set(trilvx_root ${CMAKE_CURRENT_LIST_DIR}/..)

# The FMA set's sums are exact only rounded toward minus infinity, which it
# sets while it runs: nothing may be folded at compile time as if to nearest.
set(trilvx_fma_options -frounding-math)

if(TRILVX_FUZZING)
  # The synthesis runs the same loops whatever the data, and most of each
  # run is spent in them. Its indexing never depends on the input, and its
  # arithmetic has no undefined case for any value (64-bit products, sums
  # wrapped as unsigned), so it is built without coverage and without
  # checks: there is nothing in it for the fuzzer to find. The sanitizer
  # build of the tests (tools/run-sanitized-tests) checks it on real
  # streams.
  set_source_files_properties(${trilvx_root}/synth/synthesis.cpp
    TARGET_DIRECTORY trilvx_core PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
  # The AVX2, AVX-512 and FMA kernels, which the program takes on processors
  # that have them, keep their address and UB checks (their vector loads and
  # stores are their own), but no coverage.
  set_source_files_properties(${trilvx_root}/synth/synthesis_avx2.cpp
                              ${trilvx_root}/synth/synthesis_avx512.cpp
                              ${trilvx_root}/layer2/requantize_avx2.cpp
    TARGET_DIRECTORY trilvx_core PROPERTIES COMPILE_OPTIONS "-fno-sanitize=fuzzer-no-link")
  list(APPEND trilvx_fma_options -fno-sanitize=fuzzer-no-link)
  # The frame body and the PCM buffer compare only small counts and table
  # values, which edge coverage finds on its own; tracing those comparisons
  # (1,152 sample stores a frame) costs more than it gives. The header check
  # and the sync search keep it, for their 12-bit sync word and header
  # fields.
  set_source_files_properties(${trilvx_root}/layer2/frame.cpp
                              ${trilvx_root}/layer2/requantize.cpp
                              ${trilvx_root}/pcm/buffer.cpp
    TARGET_DIRECTORY trilvx_core PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endif()

if(TRILVX_KERNELS STREQUAL "x86_64")
  set_source_files_properties(${trilvx_root}/synth/synthesis_fma.cpp
    TARGET_DIRECTORY trilvx_core PROPERTIES COMPILE_OPTIONS "${trilvx_fma_options}")
endif()
