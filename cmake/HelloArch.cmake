# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The facts about each architecture hello is built for live in one table,
# architectures.tsv beside this file, read here by CMake and by the scripts.
# Including this file defines:
#
#   hello_architecture(<debian-arch> <prefix>)
#     sets <prefix>_<COLUMN> for every column of the table, named by its
#     header line (_DEBIAN, _MUSL_TRIPLE, _GNU_TRIPLE, _QEMU, ...; a - is
#     empty) in the caller's scope, or fails for an unknown architecture.
#
#   hello_host_architecture(<out> <why-out>)
#     the Debian name of this machine, or empty with the reason in <why-out>
#
#   hello_architectures(<out>)       every Debian name in the table
#
#   hello_host_release(<out>)        this machine's Debian release, by codename
#                                    (empty where /etc/os-release names none)

set(HELLO_ARCHITECTURES_TABLE "${CMAKE_CURRENT_LIST_DIR}/architectures.tsv")

# The table's column names, from its header line (the first commented
# line with a tab), upper-cased.
function(_hello_architecture_columns out)
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" header REGEX "^# [^\t]+\t" LIMIT_COUNT 1)
  string(REGEX REPLACE "^# " "" header "${header}")
  string(TOUPPER "${header}" header)
  string(REPLACE "\t" ";" header "${header}")
  set(${out} "${header}" PARENT_SCOPE)
endfunction()

function(hello_architecture arch prefix)
  _hello_architecture_columns(names)
  list(FIND names DEBIAN key)
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields ${key} debian)
    if(debian STREQUAL arch)
      foreach(name value IN ZIP_LISTS names fields)
        if(value STREQUAL "-")
          set(value "")
        endif()
        set(${prefix}_${name} "${value}" PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "unknown architecture '${arch}': ${HELLO_ARCHITECTURES_TABLE} lists the known ones")
endfunction()

# Every architecture of the table, in its order.
function(hello_architectures out)
  _hello_architecture_columns(names)
  list(FIND names DEBIAN key)
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" rows REGEX "^[^#]")
  set(arches "")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields ${key} debian)
    list(APPEND arches "${debian}")
  endforeach()
  set(${out} "${arches}" PARENT_SCOPE)
endfunction()

# dpkg's name where dpkg is installed (it knows an armhf system on a 64-bit
# arm kernel, which uname calls aarch64), else the row whose kernel names
# hold `uname -m`.
function(hello_host_architecture out why)
  find_program(HELLO_DPKG dpkg)
  mark_as_advanced(HELLO_DPKG)
  if(HELLO_DPKG)
    execute_process(COMMAND "${HELLO_DPKG}" --print-architecture OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(how "dpkg --print-architecture")
  else()
    set(name "${CMAKE_HOST_SYSTEM_PROCESSOR}")
    set(how "uname -m")
  endif()
  hello_architectures(arches)
  foreach(arch IN LISTS arches)
    hello_architecture("${arch}" row)
    string(REPLACE "," ";" kernels "${row_KERNEL}")
    if((HELLO_DPKG AND name STREQUAL arch) OR (NOT HELLO_DPKG AND name IN_LIST kernels))
      set(${out} "${arch}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
  set(${why} "this machine (${how}: ${name}) has no row in ${HELLO_ARCHITECTURES_TABLE}" PARENT_SCOPE)
endfunction()

function(hello_host_release out)
  set(codename "")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release line REGEX "^VERSION_CODENAME=")
    string(REGEX REPLACE "^VERSION_CODENAME=\"?([a-z]*)\"?$" "\\1" codename "${line}")
  endif()
  set(${out} "${codename}" PARENT_SCOPE)
endfunction()
