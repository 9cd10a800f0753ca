# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The source's date, as configure reads it from the changelog's top entry
# with CMake alone, is the time GNU date reads from the same words, in
# every case of the table: time zones on both sides of UTC, leap days,
# centuries, a day of one digit (all before 2038, which a 32-bit time_t
# cannot hold); and dates that are no dates, a weekday that is not the
# date's, and a top entry without its own date are refused. Without GNU
# date, which the table is checked against, it is skipped.
#   cmake -DSOURCE_DIR=<source> -DWORK=<folder> -P check_changelog_date.cmake

include("${SOURCE_DIR}/cmake/HelloChangelog.cmake")
file(MAKE_DIRECTORY "${WORK}")
set(changelog "${WORK}/changelog")

function(entry date)
  file(WRITE "${changelog}" "hello-static (2.3.4) unstable; urgency=medium\n\n  * An entry.\n\n"
                            " -- The hello authors <hello@example.org>  ${date}\n\n"
                            "hello-static (1.0.0) unstable; urgency=medium\n\n  * An older one.\n\n"
                            " -- The hello authors <hello@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n")
endfunction()

execute_process(COMMAND date -u -d "Thu, 01 Jan 1970 00:00:00 +0000" +%s OUTPUT_VARIABLE zero
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT zero STREQUAL "0")
  message("skipped: GNU date (Debian package coreutils), which the table is checked against, is not here")
  return()
endif()

foreach(date IN ITEMS
    "Sat, 12 Dec 2026 12:00:00 +0000"
    "Thu, 01 Jan 1970 00:00:00 +0000"
    "Thu, 29 Feb 2024 23:59:59 -0930"
    "Wed, 1 Mar 2000 00:00:00 +0100"
    "Thu, 01 Mar 2001 08:09:09 +1400"
    "Tue, 31 Dec 2030 23:30:00 -1200"
    "Fri, 29 Feb 2036 07:08:09 +0545")
  entry("${date}")
  execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE expected OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "GNU date cannot read '${date}'")
  endif()
  hello_changelog_top("${changelog}" version epoch)
  if(NOT version STREQUAL "2.3.4" OR NOT epoch STREQUAL expected)
    message(FATAL_ERROR "'${date}': read as version ${version}, ${epoch} s; GNU date says ${expected} s")
  endif()
endforeach()

# Each in a CMake of its own, since the refusal stops it.
foreach(date IN ITEMS
    "Thu, 29 Feb 2023 00:00:00 +0000"
    "Fri, 31 Dec 1999 23:59:60 +0000"
    "Mon, 12 Dec 2026 12:00:00 +0000"
    "12 Dec 2026 12:00:00 +0000"
    "Sat, 12 Dez 2026 12:00:00 +0000"
    "12 Dec 2026"
    ""
    "no trailer")
  if(date STREQUAL "no trailer")
    file(WRITE "${changelog}" "hello-static (2.3.4) unstable; urgency=medium\n\n  * An entry.\n\n"
                              "hello-static (1.0.0) unstable; urgency=medium\n\n  * An older one.\n\n"
                              " -- The hello authors <hello@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n")
  else()
    entry("${date}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -D "CHANGELOG=${changelog}" -P "${SOURCE_DIR}/cmake/HelloChangelog.cmake"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(status EQUAL 0 OR NOT output MATCHES "top entry (is not dated as Debian policy writes a date|is dated with a date that does not exist|is dated in a month English does not name|has no trailer line)")
    message(FATAL_ERROR "'${date}' was not refused: status ${status}, ${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
