# The facts about each architecture hello is built for live in one table,
# architectures.tsv beside this file, read here by CMake and by the CI
# scripts. Including this file defines:
#
#   hello_architecture(<debian-arch> <prefix>)
#     sets <prefix>_DEBIAN, _MUSL_TRIPLE, _GNU_TRIPLE, _OCI_ARCH,
#     _OCI_VARIANT (empty for none), _ELF_MACHINE and _QEMU (empty for none)
#     in the caller's scope, or fails for an unknown architecture.
#
#   hello_host_architecture(<out>)   the Debian name of this machine
#   hello_architectures(<out>)       every Debian name in the table

set(HELLO_ARCHITECTURES_TABLE "${CMAKE_CURRENT_LIST_DIR}/architectures.tsv")

function(hello_architecture arch prefix)
  file(STRINGS "${HELLO_ARCHITECTURES_TABLE}" rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields 0 debian)
    if(debian STREQUAL arch)
      set(names DEBIAN MUSL_TRIPLE GNU_TRIPLE OCI_ARCH OCI_VARIANT ELF_MACHINE QEMU)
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
  set(names "")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields 0 debian)
    list(APPEND names "${debian}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The Debian name of the machine CMake runs on: the architecture whose GNU
# triple starts with its processor.
function(hello_host_architecture out)
  hello_architectures(names)
  foreach(name IN LISTS names)
    hello_architecture("${name}" a)
    if(a_GNU_TRIPLE MATCHES "^${CMAKE_HOST_SYSTEM_PROCESSOR}-")
      set(${out} "${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no row of ${HELLO_ARCHITECTURES_TABLE} is for this processor (${CMAKE_HOST_SYSTEM_PROCESSOR})")
endfunction()
