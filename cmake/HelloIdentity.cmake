# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The build's time, worked out once at configure time and read by what
# states it: the manual page's date.
#
#   HELLO_SOURCE_DATE_EPOCH  $ENV{SOURCE_DATE_EPOCH}, else the last commit's time
#   HELLO_RELEASE_DATE       that time as a date, YYYY-MM-DD (UTC)

find_program(HELLO_GIT git)
mark_as_advanced(HELLO_GIT)

function(_hello_git out)
  set(${out} "" PARENT_SCOPE)
  if(HELLO_GIT)
    execute_process(COMMAND "${HELLO_GIT}" -C "${PROJECT_SOURCE_DIR}" ${ARGN}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0)
      set(${out} "${output}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(HELLO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  _hello_git(HELLO_SOURCE_DATE_EPOCH log -1 --format=%ct)
  if(HELLO_SOURCE_DATE_EPOCH STREQUAL "")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set and ${PROJECT_SOURCE_DIR} is not a git checkout "
                        "(or git is missing, Debian package git): set SOURCE_DATE_EPOCH to the release's time, "
                        "in seconds since 1970. It dates the manual page and the release.")
  endif()
endif()
if(NOT HELLO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a whole number of seconds, not '${HELLO_SOURCE_DATE_EPOCH}'")
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(_hello_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${HELLO_SOURCE_DATE_EPOCH}")
string(TIMESTAMP HELLO_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_hello_saved_epoch}")
