# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# A configure that failed because the compiler was missing must not leave a
# build folder whose next configure, once the compiler is there, quietly
# builds with the failed attempt's empty flags: it stops and asks for
# --fresh, and the fresh configure then has the usual flags.
#   cmake -DSOURCE_DIR=<source> -DWORK=<folder> -DCXX=<a working compiler> -P check_failed_configure.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
set(compiler hello-check-c++) # found on PATH only once it is linked in
set(configure "${CMAKE_COMMAND}" -E env --unset=HELLO_ARCHES "PATH=${WORK}/bin:$ENV{PATH}"
  "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK}/build" -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_COMPILER=${compiler}" -DBUILD_TESTING=OFF -DHELLO_BUILD_BENCH=OFF)

function(configure expect_success)
  execute_process(COMMAND ${configure} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect_success AND NOT result EQUAL 0 OR NOT expect_success AND result EQUAL 0)
    message(FATAL_ERROR "configure ${ARGN}: status ${result}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

configure(FALSE) # no such compiler yet
file(CREATE_LINK "${CXX}" "${WORK}/bin/${compiler}" SYMBOLIC)
configure(FALSE)
string(REGEX REPLACE "[ \n]+" " " output "${output}") # CMake wraps its messages
if(NOT output MATCHES "configure again with --fresh")
  message(FATAL_ERROR "the configure after a failed one did not ask for --fresh:\n${output}")
endif()
configure(TRUE --fresh)
file(STRINGS "${WORK}/build/CMakeCache.txt" flags REGEX "^CMAKE_CXX_FLAGS_RELEASE:")
if(NOT flags MATCHES "-O")
  message(FATAL_ERROR "the fresh configure has no optimisation: ${flags}")
endif()
file(REMOVE_RECURSE "${WORK}")
