# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The version and the date of the source have one home, the top entry of
# packaging/debian/changelog, as for every Debian package: its version, and
# the date of its trailer line, which Debian's own tools take
# SOURCE_DATE_EPOCH from. Read with CMake alone, so that a source archive
# without git, or a machine without Debian's tools, configures the same.
#
#   hello_changelog_top(<changelog> <version-var> <epoch-var>)
#       stops, saying why, where the entry names no version CMake can take
#       (numbers and dots, as 1.2.0) or no date as Debian policy writes it
#       ("Sat, 12 Dec 2026 12:00:00 +0000")
#   cmake -D CHANGELOG=<changelog> -P HelloChangelog.cmake
#       prints "<version> <epoch>"

# Seconds since 1970 of a civil date and time in UTC (days from the civil
# calendar, as proleptic Gregorian dates count them).
function(_hello_epoch out year month day hours minutes seconds)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${hours} * 3600 + ${minutes} * 60 + ${seconds}")
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

# A time in seconds since 1970, formatted in UTC: string(TIMESTAMP) formats
# SOURCE_DATE_EPOCH when it is set, which is then as it was.
function(_hello_formatted out epoch format)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP formatted "${format}" UTC)
  if(DEFINED saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${formatted}" PARENT_SCOPE)
endfunction()

function(hello_changelog_top changelog version_var epoch_var)
  file(STRINGS "${changelog}" top LIMIT_COUNT 1)
  if(NOT top MATCHES "^[a-z0-9.+-]+ \\(([0-9]+(\\.[0-9]+)*)\\) ")
    message(FATAL_ERROR "packaging/debian/changelog's top entry names no version CMake can take (numbers and "
                        "dots, as 1.2.0): '${top}'")
  endif()
  set(${version_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)

  # The top entry's trailer: the first trailer line, which must come before
  # the second entry's first line.
  file(STRINGS "${changelog}" marks REGEX "^( -- |[a-z0-9])" LIMIT_COUNT 2)
  list(GET marks -1 trailer)
  if(NOT trailer MATCHES "^ -- ")
    message(FATAL_ERROR "packaging/debian/changelog's top entry has no trailer line (' -- Name <address>  date') "
                        "before the next entry: '${trailer}'")
  endif()
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(date "([A-Z][a-z][a-z]), ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])")
  if(NOT trailer MATCHES "  ${date} ([0-9][0-9]:[0-9][0-9]:[0-9][0-9]) ([-+][0-9][0-9][0-9][0-9])$")
    message(FATAL_ERROR "packaging/debian/changelog's top entry is not dated as Debian policy writes a date, "
                        "' -- Name <address>  Sat, 12 Dec 2026 12:00:00 +0000': '${trailer}'")
  endif()
  set(weekday "${CMAKE_MATCH_1}")
  set(day "${CMAKE_MATCH_2}")
  list(FIND months "${CMAKE_MATCH_3}" month)
  set(year "${CMAKE_MATCH_4}")
  string(REPLACE ":" ";" time "${CMAKE_MATCH_5}")
  string(REGEX MATCH "^([-+])([0-9][0-9])([0-9][0-9])$" zone "${CMAKE_MATCH_6}")
  set(sign "${CMAKE_MATCH_1}")
  math(EXPR offset "${CMAKE_MATCH_2} * 3600 + ${CMAKE_MATCH_3} * 60")
  if(month EQUAL -1)
    message(FATAL_ERROR "packaging/debian/changelog's top entry is dated in a month English does not name: "
                        "'${trailer}'")
  endif()
  math(EXPR month "${month} + 1")
  _hello_epoch(epoch "${year}" "${month}" "${day}" ${time})
  # A date that is no date (31 Apr, 24:00, a leap second) counts on into
  # another: formatted again, it differs.
  # And its weekday, as policy writes it, must be the date's.
  _hello_formatted(again "${epoch}" "%a, %Y %m %d %H:%M:%S")
  string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
  string(REGEX REPLACE "^([0-9])$" "0\\1" month "${month}")
  list(JOIN time ":" time)
  if(NOT again STREQUAL "${weekday}, ${year} ${month} ${day} ${time}")
    message(FATAL_ERROR "packaging/debian/changelog's top entry is dated with a date that does not exist, or "
                        "another weekday than the date's: '${trailer}'")
  endif()
  # The time is local to its zone: UTC is that time less the offset.
  math(EXPR epoch "${epoch} ${sign} -${offset}")
  set(${epoch_var} "${epoch}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  hello_changelog_top("${CHANGELOG}" _version _epoch)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${_version} ${_epoch}")
endif()
