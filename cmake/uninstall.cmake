# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Included by <build>/uninstall.cmake, which sets `records` and `PREFIX`.
# Removes the files that the install into $ENV{DESTDIR}${PREFIX} recorded,
# each only if it is still as installed, then the folders that install
# created, each only if it is empty, and last the record, once nothing
# recorded is left.

cmake_policy(VERSION 3.25)
set(destination "$ENV{DESTDIR}${PREFIX}")
string(SHA1 key "${destination}")
set(record "${records}/${key}.cmake")
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "nothing to remove: this build has no record of an install into ${destination}")
endif()
include("${record}")

set(kept 0)
while(files)
  list(POP_FRONT files file sha256)
  set(path "${destination}/${file}")
  if(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
    message(STATUS "already gone: ${path}")
    continue()
  endif()
  file(SHA256 "${path}" now)
  if(IS_SYMLINK "${path}" OR NOT now STREQUAL sha256)
    message(NOTICE "left in place: ${path} has changed since it was installed")
    math(EXPR kept "${kept} + 1")
    continue()
  endif()
  file(REMOVE "${path}")
  message(STATUS "removed: ${path}")
endwhile()

# Deepest first, so that a parent is empty once its children are gone.
list(SORT created_folders ORDER DESCENDING)
foreach(folder IN LISTS created_folders)
  # rmdir removes a folder only if it is empty: anything added since stays.
  execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0)
    message(STATUS "removed: ${folder}/")
  endif()
endforeach()

if(kept EQUAL 0)
  file(REMOVE "${record}")
endif()
