# The facts about each architecture hello is built for live in one table,
# architectures.tsv beside this file, read here by CMake and by the CI
# scripts. Including this file defines:
#
#   hello_architecture(<debian-arch> <prefix>)
#     sets <prefix>_DEBIAN, _MUSL_TRIPLE, _GNU_TRIPLE, _OCI_ARCH,
#     _OCI_VARIANT (empty for none), _ELF_MACHINE, _ELF_CLASS, _ELF_DATA and
#     _QEMU (empty for none) in the caller's scope, or fails for an unknown
#     architecture.
#
# and, when included from a project, the cache variable HELLO_ARCH: the
# Debian name of the architecture being built, the host's by default.

set(HELLO_ARCHITECTURES_TABLE "${CMAKE_CURRENT_LIST_DIR}/architectures.tsv")

function(hello_architecture arch prefix)
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields 0 debian)
    if(debian STREQUAL arch)
      set(names DEBIAN MUSL_TRIPLE GNU_TRIPLE OCI_ARCH OCI_VARIANT ELF_MACHINE ELF_CLASS ELF_DATA QEMU)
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

if(CMAKE_PROJECT_NAME)
  # The host's Debian name: the row whose GNU triple starts with the processor.
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" _hello_rows REGEX "^[^#]")
  set(_hello_host_arch "")
  foreach(_hello_row IN LISTS _hello_rows)
    string(REPLACE "\t" ";" _hello_fields "${_hello_row}")
    list(GET _hello_fields 2 _hello_gnu)
    if(_hello_gnu MATCHES "^${CMAKE_HOST_SYSTEM_PROCESSOR}-")
      list(GET _hello_fields 0 _hello_host_arch)
    endif()
  endforeach()
  set(HELLO_ARCH "${_hello_host_arch}" CACHE STRING "Debian name of the architecture hello is built for")
  if(HELLO_ARCH STREQUAL "")
    message(FATAL_ERROR "no row of ${HELLO_ARCHITECTURES_TABLE} is for this processor (${CMAKE_HOST_SYSTEM_PROCESSOR}): set HELLO_ARCH")
  endif()
  hello_architecture("${HELLO_ARCH}" HELLO_ARCH)
endif()
