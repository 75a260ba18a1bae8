# The installed package as a caller meets it. One step per run (STEP):
#   install     installs the build into a fresh prefix, moves the prefix away
#               (nothing may depend on where it was installed), checks the layout
#   cmake       builds the consumer here and examples/ against the moved prefix
#               with find_package, and runs them
#   pkg-config  builds every example with a plain compiler line from
#               pkg-config --cflags --libs, and runs it
#   tool        every installed program runs from the prefix without LD_LIBRARY_PATH
#   static      builds the libraries alone (BUILD_SHARED_LIBS=OFF, BUILD_TESTING=OFF,
#               GoogleTest out of reach) into a prefix of their own; the consumer
#               (a project of C alone, so linked by the C driver), the examples
#               and a shared library that links them build through find_package
#               and pkg-config --static and run; nothing of the
#               library is exported by what links it; uninstall empties the prefix
#   subproject  a parent project adds the source tree with add_subdirectory:
#               only the three libraries are built, no test is added, and the
#               parent's own target gets none of the project's flags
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

# The consumer, and the C program that stores to its argv[1] (with each
# include form), built against the prefix through find_package and run.
function(build_and_run_consumer build)
  configure_build_and_test("the consumer" ${SOURCE}/tests/linkage ${build})
  run("the consumer" COMMAND ${run_program} ${build}/consumer${EXECUTABLE_SUFFIX})
  foreach(program store_to_argument store_to_argument_prefixed)
    run("${program}" COMMAND ${run_program} ${build}/${program}${EXECUTABLE_SUFFIX} "${program} given.arc"
        WORKING_DIRECTORY ${build})
    if(NOT EXISTS "${build}/${program} given.arc")
      message(FATAL_ERROR "${program} wrote no file at the path its command line named")
    endif()
  endforeach()
endfunction()

# The names a program or shared library exports (a PE export table, or the
# defined dynamic symbols of an ELF file) that come from dizarev or its
# stand-ins: none may, when it links them statically; nor may it need them
# at run time.
function(require_no_library_exports file)
  if(SYSTEM STREQUAL "Windows")
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  else()
    execute_process(COMMAND ${OBJDUMP} -p -T ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the exports of ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]*(qarca|qstd|qsys)_[A-Za-z0-9_]+[^\n]*" rows "${listing}")
  foreach(row ${rows})
    # An ELF file lists the names it uses from elsewhere too (*UND*).
    if(NOT row MATCHES "[*]UND[*]")
      message(FATAL_ERROR "${file} exports the library's names:\n${row}")
    endif()
  endforeach()
  if(listing MATCHES "(dizarev|rodave|deduder)[.](dll|so)")
    message(FATAL_ERROR "${file} still needs a shared ${CMAKE_MATCH_1}")
  endif()
endfunction()

# The compiler's runtime DLLs, for a Windows program built with a plain
# compiler line (the package's own builds link them in).
function(find_runtime_dlls)
  if(NOT SYSTEM STREQUAL "Windows")
    return()
  endif()
  foreach(runtime libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(found ${found} DIRECTORY)
    set(ENV{WINEPATH} "$ENV{WINEPATH};${found}")
  endforeach()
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
  foreach(document LICENSE CHANGELOG.md format.md json.md)
    require_file(${prefix}/${DOCDIR}/${document})
  endforeach()
  if(TOOL_INSTALLED)
    require_file(${prefix}/${MANDIR}/man1/dizarev.1)
  endif()
  file(GLOB programs ${prefix}/${BINDIR}/*)
  if(NOT programs)
    message(FATAL_ERROR "no program installed in ${prefix}/${BINDIR}")
  endif()

elseif(STEP STREQUAL "cmake")
  build_and_run_consumer(${WORK}/cmake-consumer)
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
    endif()
    find_runtime_dlls()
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

elseif(STEP STREQUAL "static")
  set(build ${WORK}/static-build)
  set(prefix ${WORK}/static-prefix)
  if(TOOLCHAIN)
    set(cross_configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
  endif()
  unset(ENV{WINEPATH})
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  # The libraries need CMake and a compiler: GoogleTest is kept out of reach.
  run("configuring the static libraries" COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
      -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DDIZAREV_BUILD_TOOLS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${cross_configure})
  run("building the static libraries" COMMAND ${CMAKE_COMMAND} --build ${build})
  run("installing the static libraries" COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  foreach(library dizarev rodave deduder)
    require_file(${prefix}/${LIBDIR}/lib${library}.a)
  endforeach()
  file(GLOB_RECURSE shared ${prefix}/*.so* ${prefix}/*.dll)
  if(shared)
    message(FATAL_ERROR "a static build installed shared libraries: ${shared}")
  endif()

  build_and_run_consumer(${WORK}/static-consumer)
  foreach(program consumer store_to_argument)
    require_no_library_exports(${WORK}/static-consumer/${program}${EXECUTABLE_SUFFIX})
  endforeach()
  if(SYSTEM STREQUAL "Windows")
    require_no_library_exports(${WORK}/static-consumer/libplugin.dll)
  else()
    require_no_library_exports(${WORK}/static-consumer/libplugin.so)
  endif()
  # The demo, statically linked.
  configure_build_and_test("the examples" ${SOURCE}/examples ${WORK}/static-examples)
  run("running the examples" COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure
      WORKING_DIRECTORY ${WORK}/static-examples)
  require_no_library_exports(${WORK}/static-examples/demo${EXECUTABLE_SUFFIX})

  # A plain C compiler line from pkg-config --static: the C++ runtime and
  # threads come from Libs.private.
  if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
    unset(ENV{PKG_CONFIG_PATH})
    execute_process(COMMAND ${PKG_CONFIG} --static --cflags --libs dizarev RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                    ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config --static --cflags --libs dizarev failed:\n${err}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    find_runtime_dlls()
    set(program ${WORK}/demo-pkg-config${EXECUTABLE_SUFFIX})
    run("compiling the demo with the pkg-config --static flags"
        COMMAND ${C_COMPILER} -std=c11 ${SOURCE}/examples/demo.c ${flags} -o ${program})
    run("the demo, built with the pkg-config --static flags" COMMAND ${run_program} ${program})
    require_no_library_exports(${program})
  else()
    message("no pkg-config program found: the pkg-config --static build is left out")
  endif()

  # Uninstalling leaves no file of the install behind.
  run("uninstalling" COMMAND ${CMAKE_COMMAND} --build ${build} --target uninstall)
  file(GLOB_RECURSE left ${prefix}/*)
  if(left)
    message(FATAL_ERROR "uninstall left files behind: ${left}")
  endif()

elseif(STEP STREQUAL "subproject")
  set(build ${WORK}/subproject-build)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  run("configuring the parent project" COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/linkage/parent -B ${build}
      -G ${GENERATOR} -DDIZAREV_SOURCE=${SOURCE} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${cross_configure})
  run("building the parent project" COMMAND ${CMAKE_COMMAND} --build ${build})
  # The three libraries and the parent's program, nothing else.
  file(GLOB_RECURSE built RELATIVE ${build} ${build}/*.so ${build}/*.a ${build}/*.dll ${build}/*.exe)
  execute_process(COMMAND find ${build} -type f -perm -u+x -not -path "*/CMakeFiles/*" OUTPUT_VARIABLE programs)
  string(REGEX MATCHALL "[^\n]+" programs "${programs}")
  list(APPEND built ${programs})
  list(FILTER built EXCLUDE REGEX "(^|/)CMakeFiles/")  # CMake's own probes of the compilers
  list(TRANSFORM built REPLACE "^.*/" "")
  list(REMOVE_DUPLICATES built)
  foreach(name ${built})
    if(NOT name MATCHES "^(lib)?(dizarev|rodave|deduder)[.](so|a|dll|dll[.]a)([.][0-9.]+)?$|^parent_app([.]exe)?$")
      message(FATAL_ERROR "a subproject built more than its libraries: ${built}")
    endif()
  endforeach()
  # No test of the subproject's, though the parent's own tests are on.
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${build} OUTPUT_VARIABLE listing)
  if(NOT listing MATCHES "Total Tests: 0")
    message(FATAL_ERROR "the subproject added tests:\n${listing}")
  endif()
  # Nor a setting in the parent's cache that would change the parent's own targets.
  file(STRINGS ${build}/CMakeCache.txt leaked REGEX
       "^(BUILD_SHARED_LIBS|CMAKE_(C|CXX)_(STANDARD|STANDARD_REQUIRED|EXTENSIONS|VISIBILITY_PRESET)|CMAKE_VISIBILITY_INLINES_HIDDEN):")
  if(leaked)
    message(FATAL_ERROR "the subproject set the parent's ${leaked}")
  endif()
  # The parent's own target: its own standard, none of the project's
  # warnings, sanitizers or definitions.
  file(READ ${build}/compile_commands.json commands)
  string(REGEX MATCH "\"command\": \"[^\"]*parent/app[.]cpp\"" app_command "${commands}")
  if(NOT app_command)
    message(FATAL_ERROR "no compile command for the parent's app.cpp in ${build}/compile_commands.json")
  endif()
  foreach(flag -Wconversion -Wshadow -Wpedantic -fsanitize "-std=(c|gnu)[+][+]20" DIZAREV_BUILD NOMINMAX)
    if(app_command MATCHES "${flag}")
      message(FATAL_ERROR "the parent's target is compiled with the subproject's ${flag}:\n${app_command}")
    endif()
  endforeach()
  if(NOT app_command MATCHES "-std=(c|gnu)[+][+]17")
    message(FATAL_ERROR "the parent's target lost its own standard:\n${app_command}")
  endif()
  if(SYSTEM STREQUAL "Windows")
    set(ENV{WINEPATH} "${build}/dizarev/src;${build}/dizarev/services")
  endif()
  run("the parent's program" COMMAND ${run_program} ${build}/parent_app${EXECUTABLE_SUFFIX})

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
