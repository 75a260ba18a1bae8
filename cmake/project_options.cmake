# The project's own build settings, on targets only: nothing here changes a
# directory, a global flag or a project that adds dizarev as a subproject.
#
#   dizarev_options          an INTERFACE target of warnings, sanitizers and
#                            platform definitions, linked privately (and only
#                            inside this build) by every target of the project
#   dizarev_target_defaults(target)
#                            gives one target the language standards and links
#                            dizarev_options
#   dizarev_use_options()    the same for every target the calling directory made

add_library(dizarev_options INTERFACE)

# Warnings by compiler: MSVC's own flags, and GCC's (which clang shares) elsewhere.
if(MSVC)
  target_compile_options(dizarev_options INTERFACE /W4 /permissive- /utf-8)
else()
  target_compile_options(dizarev_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endif()

# <windows.h> comes without its min/max macros and rarely used parts.
if(WIN32)
  target_compile_definitions(dizarev_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

if(DIZAREV_SANITIZE)
  target_compile_options(dizarev_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                   -fno-omit-frame-pointer)
  target_link_options(dizarev_options INTERFACE -fsanitize=address,undefined)
endif()
if(DIZAREV_SANITIZE_THREAD)
  target_compile_options(dizarev_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(dizarev_options INTERFACE -fsanitize=thread)
endif()

# Coverage for libFuzzer in every object of a fuzzing build.
if(DIZAREV_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(dizarev_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

function(dizarev_target_defaults target)
  set_target_properties(${target} PROPERTIES
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:dizarev_options>)
endfunction()

function(dizarev_use_options)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      dizarev_target_defaults(${target})
    endif()
  endforeach()
endfunction()
