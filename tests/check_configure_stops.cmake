# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Configure stops, with one message that says what to do, where going on
# would build something wrong: a version in CMakeLists.txt that the Debian
# changelog's top entry does not share (either one bumped alone), and a
# machine that cmake/architectures.tsv has no row for, unless the build is
# against glibc. Each case configures a copy of the tree.
#   cmake -DSOURCE_DIR=<source> -DWORK=<folder> -P check_configure_stops.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
set(tree "${WORK}/tree")
file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/cmake" "${SOURCE_DIR}/src" "${SOURCE_DIR}/man"
     DESTINATION "${tree}")
file(COPY "${SOURCE_DIR}/packaging/debian/changelog" DESTINATION "${tree}/packaging/debian")
file(READ "${tree}/CMakeLists.txt" lists)
file(READ "${tree}/packaging/debian/changelog" changelog)
if(NOT lists MATCHES "\n  VERSION ([0-9.]+)\n")
  message(FATAL_ERROR "no version in CMakeLists.txt")
endif()
set(version "${CMAKE_MATCH_1}")
if(NOT changelog MATCHES "^hello-static \\(${version}\\)")
  message(FATAL_ERROR "the tree's version and changelog do not agree to begin with")
endif()

# Configures the copy; expect_stop is the message's text, or empty for success.
function(configure expect_stop)
  file(REMOVE_RECURSE "${WORK}/build")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PATH=${WORK}/bin:$ENV{PATH}" SOURCE_DATE_EPOCH=0 HELLO_REVISION=0
            "${CMAKE_COMMAND}" -S "${tree}" -B "${WORK}/build" -DBUILD_TESTING=OFF -DHELLO_BUILD_BENCH=OFF ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}") # CMake wraps its messages
  if(expect_stop STREQUAL "" AND NOT result EQUAL 0)
    message(FATAL_ERROR "configure ${ARGN} failed:\n${output}")
  elseif(NOT expect_stop STREQUAL "" AND (result EQUAL 0 OR NOT flat MATCHES "${expect_stop}"))
    message(FATAL_ERROR "configure ${ARGN} should have stopped with \"${expect_stop}\", but gave status "
                        "${result}:\n${output}")
  endif()
endfunction()

configure("")
string(REPLACE "\n  VERSION ${version}\n" "\n  VERSION 99.0.0\n" bumped "${lists}")
file(WRITE "${tree}/CMakeLists.txt" "${bumped}")
configure("the version is 99.0.0 in CMakeLists.txt but ${version} in the top entry of")
file(WRITE "${tree}/CMakeLists.txt" "${lists}")
string(REGEX REPLACE "^hello-static \\([^)]+\\)" "hello-static (99.0.0)" bumped "${changelog}")
file(WRITE "${tree}/packaging/debian/changelog" "${bumped}")
configure("the version is ${version} in CMakeLists.txt but 99.0.0 in the top entry of")
file(WRITE "${tree}/packaging/debian/changelog" "${changelog}")

# A machine of an architecture that the table lacks, as dpkg would name it.
file(WRITE "${WORK}/bin/dpkg" "#!/bin/sh\necho riscv64\n")
file(CHMOD "${WORK}/bin/dpkg" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
configure("this machine \\(dpkg --print-architecture: riscv64\\) has no row in .*architectures.tsv.* -DHELLO_LIBC=glibc")
configure("" -DHELLO_LIBC=glibc)
file(REMOVE_RECURSE "${WORK}")
