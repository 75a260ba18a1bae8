# cmake -DABIDIFF=<abidiff or empty> -DRELEASE=<version> -DBASELINE=<folder>
#       -DLIBRARIES=<the build's libraries> -DFIXTURES=<case|status|library;...>
#       -DFIXTURE_SUPPRESSIONS=<file> -DOBJDUMP=<objdump> -P abi_check.cmake
#
# First the fixture libraries, each compared with the baseline's libdizarev
# over the functions it defines: each must give the status its case names,
# so that a comparison blind to a kind of change cannot pass. Then each of the
# build's libraries, compared whole with its baseline: any change abidiff
# reports fails, with its report. Added functions are not reported.
if(NOT ABIDIFF)
  message("SKIPPED: abidiff not found (Debian's abigail-tools, which tools/dev.sh installs)")
  return()
endif()

# Every type an exported function reaches counts, the C library's typedefs
# (int32_t) too: abidiff's --headers-dir would count only the types defined
# in our headers, and miss an int32_t parameter made int64_t.
set(options --no-added-syms --exported-interfaces-only)

# compare(baseline library result_variable output_variable [abidiff options...])
function(compare baseline library result_variable output_variable)
  execute_process(COMMAND ${ABIDIFF} ${options} ${ARGN} ${baseline} ${library}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_variable} "${result}" PARENT_SCOPE)
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

foreach(fixture ${FIXTURES})
  string(REPLACE "|" ";" parts "${fixture}")
  list(GET parts 0 case)
  list(GET parts 1 expected)
  list(GET parts 2 library)
  # The functions the fixture does not define, those without debug
  # information of their own among them, are left out.
  compare(${BASELINE}/libdizarev.abi ${library} result output --suppressions ${FIXTURE_SUPPRESSIONS}
          --no-unreferenced-symbols)
  if(NOT result STREQUAL expected)
    message(FATAL_ERROR "The fixture '${case}' gave abidiff's status ${result}, not ${expected}: the "
                        "comparison does not tell that case as it should.\n${output}")
  endif()
  message(STATUS "fixture '${case}': abidiff's status ${result}, as it should be")
endforeach()

set(failed "")
foreach(library ${LIBRARIES})
  get_filename_component(file ${library} NAME)
  string(REGEX REPLACE "\\.so(\\..*)?$" "" name "${file}")
  if(NOT EXISTS ${BASELINE}/${name}.abi)
    message(FATAL_ERROR "No baseline for ${file} in ${BASELINE}")
  endif()
  # Without debug information abidiff compares only the names of the
  # symbols, and passes whatever became of their types.
  execute_process(COMMAND ${OBJDUMP} -h ${library} OUTPUT_VARIABLE sections RESULT_VARIABLE result)
  if(NOT result STREQUAL "0" OR NOT sections MATCHES "[ \t]\\.debug_info[ \t]")
    message(FATAL_ERROR "${file} has no debug information (-g): its types cannot be compared")
  endif()
  compare(${BASELINE}/${name}.abi ${library} result output)
  if(result STREQUAL "0")
    message(STATUS "${file}: the interface of ${RELEASE}, or more")
  else()
    message("${file}: abidiff's status ${result} against ${RELEASE}:\n${output}")
    list(APPEND failed ${file})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "The binary interface of ${failed} is not release ${RELEASE}'s: within a major version "
                      "functions may only be added. Give back what changed (a new major version takes a new "
                      "SONAME and a new baseline: tests/abi/README.md).")
endif()
