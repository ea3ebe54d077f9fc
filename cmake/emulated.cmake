# Programs of the build that a test runs by path, from a script or from
# another program: in a cross build with an emulator (cmake/aarch64-linux.cmake)
# the kernel cannot start the target's binaries itself, so each such program
# gets a shell script of the same name in build/emulated/ that runs it under
# the emulator. The script can be started like the program, by exec, popen
# or a shell, with the same arguments, and its process is the emulator's, so
# signals reach the program.
#
# trilvx_runnable(TARGET VARIABLE): VARIABLE is the path to start TARGET by:
# build/emulated/TARGET, or its own file where no emulator is needed.
function(trilvx_runnable target variable)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(line "")
  foreach(part ${CMAKE_CROSSCOMPILING_EMULATOR})
    string(APPEND line "'${part}' ")
  endforeach()
  set(script ${PROJECT_BINARY_DIR}/emulated/${target})
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\nexec ${line}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(${variable} ${script} PARENT_SCOPE)
endfunction()

# The emulator as one line for a shell ("" without one): for scripts that
# start an installed copy of a program.
set(TRILVX_EMULATOR_LINE "")
foreach(part ${CMAKE_CROSSCOMPILING_EMULATOR})
  string(APPEND TRILVX_EMULATOR_LINE "${part} ")
endforeach()
string(STRIP "${TRILVX_EMULATOR_LINE}" TRILVX_EMULATOR_LINE)
