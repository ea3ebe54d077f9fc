# Runs the generator into OUTPUT_DIR and compares every file it writes, byte
# for byte, with the committed one under SOURCE_DIR.
set(TABLES layer2/quant_c.dat layer2/quant_d.dat layer2/scale_factors.dat synth/synth_matrix.dat)

file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR}/layer2 ${OUTPUT_DIR}/synth)
execute_process(COMMAND ${GENTABLES} ${OUTPUT_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gentables failed: ${status}")
endif()

set(differing "")
foreach(table ${TABLES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/${table}
                          ${OUTPUT_DIR}/${table} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing ${table})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "Committed tables differ from a fresh generation: ${differing}\n"
                      "Rewrite them with the regenerate-tables target.")
endif()
message(STATUS "The committed tables equal a fresh generation")
