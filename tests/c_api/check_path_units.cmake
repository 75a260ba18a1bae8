# Compiles platform_header_first.c as C11 and as C++20, with and without
# UNICODE: 16-bit paths must compile without a warning, and 8-bit ones must be
# refused with a diagnostic about the qarca_TCHAR parameter, whichever order
# the platform's header and ours come in.
#   -DC_COMPILER= -DCXX_COMPILER= -DSOURCE= -DINCLUDES=dir;dir
# C compilers may only warn about the pointer types (GCC before 14 does), so
# C is held to the diagnostics the language requires (-pedantic-errors).
set(include_flags "")
foreach(dir ${INCLUDES})
  list(APPEND include_flags "-I${dir}")
endforeach()

function(compile language defines expect_success)
  if(language STREQUAL "C")
    set(command ${C_COMPILER} -std=c11 -pedantic-errors -x c)
  else()
    set(command ${CXX_COMPILER} -std=c++20 -x c++)
  endif()
  list(APPEND command -fsyntax-only -Wall -Wextra -Werror ${include_flags})
  foreach(define ${defines})
    list(APPEND command -D${define})
  endforeach()
  execute_process(COMMAND ${command} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(what "${language} with '${defines}'")
  if(expect_success AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} should compile:\n${out}")
  endif()
  if(NOT expect_success)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${what} compiled: 8-bit paths were accepted")
    endif()
    # Four errors, one for each call, and each about the qarca_TCHAR parameter.
    string(REGEX MATCHALL ":[0-9]+:[0-9]+: error" errors "${out}")
    string(REGEX MATCHALL "qarca_TCHAR" mentions "${out}")
    list(LENGTH errors error_count)
    list(LENGTH mentions mention_count)
    if(NOT error_count EQUAL 4 OR mention_count LESS 4)
      message(FATAL_ERROR "${what} failed, but not only on its 8-bit paths and units:\n${out}")
    endif()
  endif()
  message(STATUS "${what}: ${rc}")
endfunction()

foreach(language C CXX)
  compile(${language} "" TRUE)
  compile(${language} "UNICODE;_UNICODE" TRUE)
  compile(${language} "DIZAREV_NARROW" FALSE)
  compile(${language} "DIZAREV_NARROW;UNICODE;_UNICODE" FALSE)
endforeach()
