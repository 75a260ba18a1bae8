# Compiles misuse.cpp with one MISUSE_ macro and checks the outcome: NONE
# must compile warning-free under the strict warnings; every other mistake
# must be refused with a diagnostic that matches EXPECT (so that a typo in
# the file cannot pass for the refusal).
#   -DCXX_COMPILER= -DSOURCE= -DINCLUDES=dir;dir -DMISUSE= [-DEXPECT=regex] [-DSTANDARD=c++17]
if(NOT STANDARD)
  set(STANDARD c++20)
endif()
set(command ${CXX_COMPILER} -std=${STANDARD} -fsyntax-only -Wall -Wextra -Wpedantic -Wold-style-cast -Wconversion
            -Wsign-conversion -Wshadow -Werror -DMISUSE_${MISUSE})
foreach(dir ${INCLUDES})
  list(APPEND command "-I${dir}")
endforeach()
execute_process(COMMAND ${command} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT EXPECT)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "MISUSE_${MISUSE} should compile without a warning:\n${out}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "MISUSE_${MISUSE} compiled: the mistake was accepted")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "MISUSE_${MISUSE} was refused, but not with '${EXPECT}':\n${out}")
endif()
