# Runs PROGRAM misuse and expects it to end abnormally, having printed the
# failure's message with the path it concerns.
execute_process(COMMAND ${PROGRAM} misuse RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(rc EQUAL 0)
  message(FATAL_ERROR "the program went on past a failed Result:\n${out}${err}")
endif()
if(NOT err MATCHES "dizarev: qarca_fileOpenFailed \\(0x80000D8A\\): /nonexistent/data.arc")
  message(FATAL_ERROR "no message of the failure (exit ${rc}):\n${out}${err}")
endif()
message(STATUS "ended with ${rc}: ${err}")
