# Runs the dizarev tool over archive files as a user would, pipes included:
# each must check as ok, dump as text, and come back byte for byte from
# `dump --json FILE | pack - -o -`.
#   cmake -DTOOL=dizarev -DINPUTS="folder;file..." [-DPATTERN=*.arc] -DWORK=dir -P round_trip.cmake
# (TOOL may start with the program that runs a cross build's executables.)
if(NOT DEFINED PATTERN)
  set(PATTERN "*")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(files "")
foreach(input ${INPUTS})
  if(IS_DIRECTORY ${input})
    file(GLOB found LIST_DIRECTORIES false ${input}/${PATTERN})
    list(APPEND files ${found})
  else()
    list(APPEND files ${input})
  endif()
endforeach()
if(NOT files)
  message(FATAL_ERROR "no archives in ${INPUTS}")
endif()

foreach(file ${files})
  execute_process(COMMAND ${TOOL} check ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE said)
  if(NOT rc EQUAL 0 OR NOT said MATCHES ": ok \\(")
    message(FATAL_ERROR "check ${file}: exit ${rc}: ${said}")
  endif()
  execute_process(COMMAND ${TOOL} dump ${file} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE said)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dump ${file}: exit ${rc}: ${said}")
  endif()
  execute_process(COMMAND ${TOOL} dump --json ${file}
                  COMMAND ${TOOL} pack - -o -
                  OUTPUT_FILE ${WORK}/packed RESULTS_VARIABLE codes ERROR_VARIABLE said)
  if(NOT codes STREQUAL "0;0")
    # The two processes share one standard error; dump again on its own
    # tells whether the archive or the pipe failed (a dump that fails
    # without a word, or only in the pipe, is the pipe's or the system's).
    execute_process(COMMAND ${TOOL} dump --json ${file} OUTPUT_FILE ${WORK}/alone
                    RESULT_VARIABLE alone_rc ERROR_VARIABLE alone_said)
    file(SIZE ${WORK}/alone alone_size)
    message(FATAL_ERROR "dump --json | pack ${file}: exits ${codes}, said: [${said}]\n"
                        "dump --json ${file} alone: exit ${alone_rc}, ${alone_size} bytes out, said: [${alone_said}]")
  endif()
  file(READ ${file} expected HEX)
  file(READ ${WORK}/packed packed HEX)
  if(NOT packed STREQUAL expected)
    message(FATAL_ERROR "dump --json | pack ${file} gave other bytes:\n${packed}\ninstead of\n${expected}")
  endif()
endforeach()
list(LENGTH files count)
message(STATUS "${count} archives checked, dumped and packed back byte for byte")
