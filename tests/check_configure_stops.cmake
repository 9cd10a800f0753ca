# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Configure stops, with one message that says what to do, where going on
# would build something wrong: a Debian changelog whose top entry names no
# version CMake can take, or no date (the version's and the date's one
# home); a machine that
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
    COMMAND "${CMAKE_COMMAND}" -E env --unset=HELLO_ARCHES --unset=SOURCE_DATE_EPOCH "PATH=${WORK}/bin:$ENV{PATH}"
            "${CMAKE_COMMAND}" -S "${tree}" -B "${WORK}/build" -DBUILD_TESTING=OFF -DHELLO_BUILD_BENCH=OFF ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}") # CMake wraps its messages
  if(expect_stop STREQUAL "" AND NOT result EQUAL 0)
    message(FATAL_ERROR "configure ${ARGN} failed:\n${output}")
  elseif(NOT expect_stop STREQUAL "" AND (result EQUAL 0 OR NOT flat MATCHES "${expect_stop}"))
    message(FATAL_ERROR "configure ${ARGN} should have stopped with \"${expect_stop}\", but gave status "
                        "${result}:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# A copy of the tree with no git and no SOURCE_DATE_EPOCH, as a source
# archive is built: dated by its changelog.
configure("")
if(NOT output MATCHES "identity +[0-9.]+, dated [0-9-]+ \\([0-9]+, from packaging/debian/changelog\\)")
  message(FATAL_ERROR "configure did not date the build by the changelog:\n${output}")
endif()
string(REGEX REPLACE "^hello-static \\([^)]+\\)" "hello-static (1.0~rc1)" unusable "${changelog}")
file(WRITE "${tree}/packaging/debian/changelog" "${unusable}")
configure("top entry names no version CMake can take .*'hello-static \\(1.0~rc1\\)")
string(REGEX REPLACE "  [A-Z][a-z][a-z], [^\n]*" "  yesterday" undated "${changelog}")
file(WRITE "${tree}/packaging/debian/changelog" "${undated}")
configure("top entry is not dated as Debian policy writes a date.*yesterday")
file(WRITE "${tree}/packaging/debian/changelog" "${changelog}")

# A machine of an architecture that no row can ever have: Debian's names
# hold no underscore.
file(WRITE "${WORK}/bin/dpkg" "#!/bin/sh\necho no_such_machine\n")
file(CHMOD "${WORK}/bin/dpkg" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
configure("this machine \\(dpkg --print-architecture: no_such_machine\\) has no row in .*architectures.tsv.* -DHELLO_LIBC=glibc")
configure("" -DHELLO_LIBC=glibc)
file(REMOVE "${WORK}/bin/dpkg")

file(REMOVE_RECURSE "${WORK}")
