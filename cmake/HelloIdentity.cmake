# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The build's time, worked out once at configure time and read by what
# states it: the manual page's date. No git is needed: a source archive
# configures as a checkout does.
#
#   HELLO_SOURCE_DATE_EPOCH  $ENV{SOURCE_DATE_EPOCH}, else the date of
#                            packaging/debian/changelog's top entry
#                            (HELLO_CHANGELOG_EPOCH, HelloChangelog.cmake)
#   HELLO_RELEASE_DATE       that time as a date, YYYY-MM-DD (UTC)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(HELLO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(HELLO_SOURCE_DATE_FROM "SOURCE_DATE_EPOCH")
else()
  set(HELLO_SOURCE_DATE_EPOCH "${HELLO_CHANGELOG_EPOCH}")
  set(HELLO_SOURCE_DATE_FROM "packaging/debian/changelog")
endif()
if(NOT HELLO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a whole number of seconds, not '${HELLO_SOURCE_DATE_EPOCH}'")
endif()
_hello_formatted(HELLO_RELEASE_DATE "${HELLO_SOURCE_DATE_EPOCH}" "%Y-%m-%d")
