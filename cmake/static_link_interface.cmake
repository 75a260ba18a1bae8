# What a static libdizarev, librodave or libdeduder asks of the link that
# takes it in, so that a caller's project links them by name alone, in C as
# in C++.
#
# The libraries are C++ inside: their objects need the C++ runtime, which the
# C++ compiler's driver links and the C driver does not (libstdc++ and libm
# with GCC): DIZAREV_CXX_RUNTIME, those of the C++ driver's implicit
# libraries that the C driver lacks. CMake marks a static C++ library's
# languages on its own (IMPORTED_LINK_INTERFACE_LANGUAGES CXX in the
# package), and a project that has C++ enabled then links with the C++
# driver; a project of C alone links with the C driver, and gets the runtime
# from the libraries' link interface. The threads library comes with the
# stand-ins' own Threads::Threads (the package finds Threads for it).
set(DIZAREV_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM DIZAREV_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()

# dizarev_static_link_interface(target): the C++ runtime for every link of
# the static library target that is not the C++ driver's (which has it).
# Private: exported as link-only, so that it reaches a caller's link line and
# none of its compiles.
function(dizarev_static_link_interface target)
  if(DIZAREV_CXX_RUNTIME)
    target_link_libraries(${target} PRIVATE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:${DIZAREV_CXX_RUNTIME}>")
  endif()
endfunction()
