# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The release's identity, worked out once at configure time and read by
# everything that states it: the manual page's date and the release
# (HelloRelease.cmake passes it to packaging/release.py).
#
#   HELLO_SOURCE_DATE_EPOCH  the release time: $ENV{SOURCE_DATE_EPOCH}, else
#                            the last commit's time
#   HELLO_RELEASE_DATE       that time as a date, YYYY-MM-DD (UTC)
#   HELLO_REVISION           the commit: $ENV{HELLO_REVISION}, else git's
#                            HEAD; empty outside a git checkout, with
#                            HELLO_REVISION_MISSING saying why. In a
#                            checkout, a HELLO_REVISION that is not HEAD
#                            stops configure: a release names the commit it
#                            was made from, and nothing else.
#
# The tree is a checkout when it is the top of a git work tree; a source
# tarball unpacked inside another repository is not one.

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

set(HELLO_REVISION_MISSING "")
_hello_git(_hello_top rev-parse --show-toplevel)
set(_hello_head "")
if(_hello_top)
  file(REAL_PATH "${_hello_top}" _hello_top)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" _hello_source)
  if(_hello_top STREQUAL _hello_source)
    _hello_git(_hello_head rev-parse HEAD)
  endif()
endif()
if(DEFINED ENV{HELLO_REVISION})
  set(HELLO_REVISION "$ENV{HELLO_REVISION}")
  if(_hello_head AND NOT HELLO_REVISION STREQUAL _hello_head)
    message(FATAL_ERROR "HELLO_REVISION is ${HELLO_REVISION}, but this checkout is at ${_hello_head}: a release "
                        "names the commit it is made from. Unset HELLO_REVISION, which is for a tree that is not "
                        "a git checkout, or check out that commit.")
  endif()
else()
  set(HELLO_REVISION "${_hello_head}")
endif()
if(NOT HELLO_REVISION MATCHES "^[0-9a-f]+$")
  set(HELLO_REVISION_MISSING "the revision is unknown: ${PROJECT_SOURCE_DIR} is not a git checkout "
                             "and HELLO_REVISION is not set to the commit id")
  set(HELLO_REVISION "")
endif()
