# The installed package as a caller meets it. One step per run (STEP):
#   install     installs the build into a fresh prefix, moves the prefix away
#               (nothing may depend on where it was installed), checks the layout
#   cmake       builds the consumer here and examples/ against the moved prefix
#               with find_package, and runs them
#   pkg-config  builds every example with a plain compiler line from
#               pkg-config --cflags --libs, and runs it
#   tool        every installed program runs from the prefix without LD_LIBRARY_PATH
# Given: STEP, BUILD (the build tree), SOURCE (the source tree), WORK, LIBDIR,
# BINDIR, INCLUDEDIR (install dirs relative to the prefix), VERSION, GENERATOR,
# C_COMPILER, CXX_COMPILER, PKG_CONFIG (empty when there is none); for a cross
# build TOOLCHAIN, EMULATOR (which runs its programs), EXECUTABLE_SUFFIX and
# SYSTEM. A Windows program finds the installed DLLs on PATH (for Wine,
# WINEPATH), as a caller's program would; one built with a plain compiler line
# finds the compiler's runtime DLLs there too.
set(prefix ${WORK}/prefix)
set(cross_configure "")
if(TOOLCHAIN)
  # Packages are looked for only under the toolchain's roots: the prefix is one.
  set(cross_configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()
set(run_program ${EMULATOR})
if(SYSTEM STREQUAL "Windows")
  set(ENV{WINEPATH} ${prefix}/${BINDIR})
  set(ENV{PATH} "${prefix}/${BINDIR};$ENV{PATH}")
endif()

function(run what)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${WORK})
  endif()
  execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARG_COMMAND}")
    message(FATAL_ERROR "${what} failed (${rc}):\n  ${line}\n${out}${err}")
  endif()
endfunction()

function(require_file path)
  if(NOT EXISTS ${path} OR IS_DIRECTORY ${path})
    message(FATAL_ERROR "missing from the installed tree: ${path}")
  endif()
endfunction()

# A shared library as the loader and the linker look for it: lib<name>.so ->
# lib<name>.so.<major> (the SONAME) -> lib<name>.so.<version>, a file.
function(require_library name)
  if(SYSTEM STREQUAL "Windows")
    # The DLL where programs find it, its import library where linkers do.
    require_file(${prefix}/${BINDIR}/${name}.dll)
    require_file(${prefix}/${LIBDIR}/lib${name}.dll.a)
    return()
  endif()
  string(REGEX MATCH "^[0-9]+" major ${VERSION})
  set(dir ${prefix}/${LIBDIR})
  foreach(pair "lib${name}.so:lib${name}.so.${major}" "lib${name}.so.${major}:lib${name}.so.${VERSION}")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_SYMLINK ${dir}/${link})
      message(FATAL_ERROR "${dir}/${link} is not a symbolic link")
    endif()
    file(READ_SYMLINK ${dir}/${link} points_to)
    if(NOT points_to STREQUAL target)
      message(FATAL_ERROR "${dir}/${link} points to ${points_to}, not ${target}")
    endif()
  endforeach()
  require_file(${dir}/lib${name}.so.${VERSION})
endfunction()

function(configure_build_and_test what source build)
  run("configuring ${what}" COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      ${cross_configure})
  run("building ${what}" COMMAND ${CMAKE_COMMAND} --build ${build})
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  run("install" COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/staged)
  file(RENAME ${WORK}/staged ${prefix})
  foreach(header dizarev.h dizarev_version.h rodave.h deduder.h)
    require_file(${prefix}/${INCLUDEDIR}/dizarev/${header})
  endforeach()
  foreach(library dizarev rodave deduder)
    require_library(${library})
  endforeach()
  require_file(${prefix}/${LIBDIR}/cmake/dizarev/dizarevConfig.cmake)
  require_file(${prefix}/${LIBDIR}/pkgconfig/dizarev.pc)
  file(GLOB programs ${prefix}/${BINDIR}/*)
  if(NOT programs)
    message(FATAL_ERROR "no program installed in ${prefix}/${BINDIR}")
  endif()

elseif(STEP STREQUAL "cmake")
  configure_build_and_test("the consumer" ${SOURCE}/tests/linkage ${WORK}/cmake-consumer)
  run("the consumer" COMMAND ${run_program} ${WORK}/cmake-consumer/consumer${EXECUTABLE_SUFFIX})
  configure_build_and_test("the examples" ${SOURCE}/examples ${WORK}/cmake-examples)
  run("running the examples" COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure
      WORKING_DIRECTORY ${WORK}/cmake-examples)

elseif(STEP STREQUAL "pkg-config")
  if(NOT PKG_CONFIG)
    message("SKIPPED: no pkg-config program found")
    return()
  endif()
  # Only the installed tree's own .pc files.
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
  foreach(query modversion cflags libs libdir)
    set(option --${query})
    if(query STREQUAL "libdir")
      set(option --variable=libdir)
    endif()
    execute_process(COMMAND ${PKG_CONFIG} ${option} dizarev RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config ${option} dizarev failed:\n${err}")
    endif()
    set(pc_${query} "${out}")
  endforeach()
  if(NOT pc_modversion STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config gives version ${pc_modversion}, not ${VERSION}")
  endif()
  separate_arguments(cflags UNIX_COMMAND "${pc_cflags}")
  separate_arguments(libs UNIX_COMMAND "${pc_libs}")
  set(holds_header FALSE)
  foreach(flag ${cflags})
    if(flag MATCHES "^-I(.+)$")
      if(EXISTS ${CMAKE_MATCH_1}/dizarev.h)
        set(holds_header TRUE)
      endif()
    endif()
  endforeach()
  if(NOT holds_header)
    message(FATAL_ERROR "no include dir of pkg-config --cflags (${pc_cflags}) holds dizarev.h")
  endif()

  file(MAKE_DIRECTORY ${WORK}/pkg-config)
  file(GLOB examples ${SOURCE}/examples/*.c ${SOURCE}/examples/*.cpp)
  foreach(example ${examples})
    get_filename_component(name ${example} NAME_WE)
    if(example MATCHES "\\.c$")
      set(compile ${C_COMPILER} -std=c11)
    else()
      set(compile ${CXX_COMPILER} -std=c++20)
    endif()
    set(program ${WORK}/pkg-config/${name}${EXECUTABLE_SUFFIX})
    set(find_libraries -Wl,-rpath,${pc_libdir})
    if(SYSTEM STREQUAL "Windows")
      set(find_libraries "")  # DLLs are found on PATH instead
      foreach(runtime libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE found
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(found ${found} DIRECTORY)
        set(ENV{WINEPATH} "$ENV{WINEPATH};${found}")
      endforeach()
    endif()
    run("compiling ${name} with the pkg-config flags"
        COMMAND ${compile} ${example} ${cflags} ${libs} ${find_libraries} -o ${program})
    run("${name}, built with the pkg-config flags" COMMAND ${run_program} ${program}
        WORKING_DIRECTORY ${WORK}/pkg-config)
  endforeach()

elseif(STEP STREQUAL "tool")
  # Started from the prefix alone, with no library path from the environment,
  # every installed program answers --version with the project's version (a
  # missing RPATH shows as the loader's refusal). On Windows the DLLs beside
  # it serve it, with no PATH to them.
  file(GLOB programs ${prefix}/${BINDIR}/*${EXECUTABLE_SUFFIX})
  unset(ENV{WINEPATH})
  foreach(program ${programs})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${run_program} ${program} --version
                    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "${VERSION}")
      message(FATAL_ERROR "${program} --version, from the prefix, gave ${rc}:\n${out}${err}")
    endif()
    message(STATUS "${program}: ${out}")
  endforeach()

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
