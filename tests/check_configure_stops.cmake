# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Configure stops, with one message that says what to do, where going on
# would build something wrong: a Debian changelog whose top entry names no
# version CMake can take (the version's one home); a machine that
# cmake/architectures.tsv has no row for, unless the build is against
# glibc. Each case configures a copy of the tree.
#   cmake -DSOURCE_DIR=<source> -DWORK=<folder> -P check_configure_stops.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
set(tree "${WORK}/tree")
file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/cmake" "${SOURCE_DIR}/src" "${SOURCE_DIR}/man"
     DESTINATION "${tree}")
file(COPY "${SOURCE_DIR}/packaging/debian/changelog" DESTINATION "${tree}/packaging/debian")
file(READ "${tree}/packaging/debian/changelog" changelog)

# Configures the copy; expect_stop is the message's text, or empty for success.
function(configure expect_stop)
  file(REMOVE_RECURSE "${WORK}/build")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=HELLO_ARCHES "PATH=${WORK}/bin:$ENV{PATH}" SOURCE_DATE_EPOCH=0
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
string(REGEX REPLACE "^hello-static \\([^)]+\\)" "hello-static (1.0~rc1)" unusable "${changelog}")
file(WRITE "${tree}/packaging/debian/changelog" "${unusable}")
configure("top entry names no version CMake can take .*'hello-static \\(1.0~rc1\\)")
file(WRITE "${tree}/packaging/debian/changelog" "${changelog}")

# A machine of an architecture that no row can ever have: Debian's names
# hold no underscore.
file(WRITE "${WORK}/bin/dpkg" "#!/bin/sh\necho no_such_machine\n")
file(CHMOD "${WORK}/bin/dpkg" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
configure("this machine \\(dpkg --print-architecture: no_such_machine\\) has no row in .*architectures.tsv.* -DHELLO_LIBC=glibc")
configure("" -DHELLO_LIBC=glibc)
file(REMOVE "${WORK}/bin/dpkg")

file(REMOVE_RECURSE "${WORK}")
