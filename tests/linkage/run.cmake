# Installs the build into a fresh prefix, builds the consumer against it with
# find_package, and runs it. A cross build gives its toolchain (the consumer is
# built with it too) and the program that runs its executables; the consumer
# then finds the installed DLLs on PATH, as a Windows user's program would.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(toolchain "")
if(TOOLCHAIN)
  # A cross build looks for packages only under its roots: the prefix is one.
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${WORK}/prefix)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_PREFIX_PATH=${WORK}/prefix
                        ${toolchain}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer failed")
endif()
if(EMULATOR)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPATH=${WORK}/prefix/bin ${EMULATOR}
                          ${WORK}/build/consumer${EXECUTABLE_SUFFIX}
                  RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${WORK}/build/consumer${EXECUTABLE_SUFFIX} RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer failed")
endif()
