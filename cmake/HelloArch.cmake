# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The facts about each architecture hello is built for live in one table,
# architectures.tsv beside this file, read here by CMake and by the scripts;
# which one this machine is, cmake/host-architecture says for all of them.
# Including this file defines:
#
#   hello_architecture(<debian-arch> <prefix>)
#     sets <prefix>_DEBIAN, _MUSL_TRIPLE, _GNU_TRIPLE, _OCI_ARCH,
#     _OCI_VARIANT (empty for none), _ELF_MACHINE, _QEMU (empty for none) and
#     _KERNEL in the caller's scope, or fails for an unknown architecture.
#
#   hello_host_architecture(<out> <why-out>)
#     the Debian name of this machine, or empty with the reason in <why-out>
#
#   hello_architectures(<out>)       every Debian name in the table

set(HELLO_ARCHITECTURES_TABLE "${CMAKE_CURRENT_LIST_DIR}/architectures.tsv")

function(hello_architecture arch prefix)
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields 0 debian)
    if(debian STREQUAL arch)
      set(names DEBIAN MUSL_TRIPLE GNU_TRIPLE OCI_ARCH OCI_VARIANT ELF_MACHINE QEMU KERNEL)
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
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" rows REGEX "^[^#]")
  list(TRANSFORM rows REPLACE "\t.*" "")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

function(hello_host_architecture out why)
  execute_process(COMMAND sh "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/host-architecture"
    OUTPUT_VARIABLE name ERROR_VARIABLE reason RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    set(name "")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
  set(${why} "${reason}" PARENT_SCOPE)
endfunction()
