# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The architectures this build makes hello for: HELLO_ARCHES names them
# (Debian names from architectures.tsv, or `all`); by default this machine's
# alone. Every other one is a build of its own in <build>/arch/<arch>, with
# Debian's cross compiler and that architecture's musl (musl-cross.cmake),
# of the program and the benchmark's floor. This build's tests then run
# against each executable (tests/CMakeLists.txt), under emulation where this
# machine cannot run it. `all` is every one whose toolchain this machine's
# Debian release has (the table's debian_releases); a release builds each
# in a root of a release that has it (packaging/release).
#
#   HELLO_BUILT_ARCHES     every architecture built, in the table's order
#   HELLO_CROSS_ARCHES     the ones cross-built
#   hello_add_cross_builds()   adds their builds, once nothing is missing
#   hello_cross_binary_dir(<arch> <out>)

set(_hello_arches_doc "Architectures to build for (Debian names, or all); empty for this machine's alone")
set(HELLO_ARCHES "" CACHE STRING "${_hello_arches_doc}")
# Set in the environment, as the release's other settings are, it wins over
# the preset's value and the cache's, so that a workflow can be given it.
# The builds of other architectures are each of one architecture.
if(DEFINED ENV{HELLO_ARCHES} AND NOT CMAKE_CROSSCOMPILING)
  set(HELLO_ARCHES "$ENV{HELLO_ARCHES}" CACHE STRING "${_hello_arches_doc}" FORCE)
endif()

hello_architectures(_hello_table)
hello_host_release(HELLO_HOST_RELEASE)
if(HELLO_ARCHES STREQUAL "all")
  set(_hello_wanted "")
  foreach(_hello_arch IN LISTS _hello_table)
    hello_architecture("${_hello_arch}" _hello_a)
    if(",${_hello_a_DEBIAN_RELEASES}," MATCHES ",${HELLO_HOST_RELEASE},")
      list(APPEND _hello_wanted "${_hello_arch}")
    endif()
  endforeach()
else()
  set(_hello_wanted "${HELLO_ARCHES}")
  separate_arguments(_hello_wanted) # "arm64 s390x" as well as arm64;s390x
  foreach(_hello_arch IN LISTS _hello_wanted)
    hello_architecture("${_hello_arch}" _hello_a) # stops for a name the table lacks
  endforeach()
endif()
list(APPEND _hello_wanted "${HELLO_ARCH}")
# In the table's order, whatever the order asked for.
set(HELLO_BUILT_ARCHES "")
foreach(_hello_arch IN LISTS _hello_table)
  if(_hello_arch IN_LIST _hello_wanted)
    list(APPEND HELLO_BUILT_ARCHES "${_hello_arch}")
  endif()
endforeach()
set(HELLO_CROSS_ARCHES "${HELLO_BUILT_ARCHES}")
list(REMOVE_ITEM HELLO_CROSS_ARCHES "${HELLO_ARCH}")

if(HELLO_CROSS_ARCHES AND NOT HELLO_LIBC_CHOSEN STREQUAL "musl")
  message(FATAL_ERROR "HELLO_ARCHES names other architectures, which are built against musl, but this build "
                      "uses ${HELLO_LIBC_CHOSEN}: configure with HELLO_LIBC=musl, as the cross and package presets do")
endif()
foreach(_hello_arch IN LISTS HELLO_CROSS_ARCHES)
  hello_architecture("${_hello_arch}" _hello_a)
  if(NOT ",${_hello_a_DEBIAN_RELEASES}," MATCHES ",${HELLO_HOST_RELEASE},")
    message(FATAL_ERROR "Debian ${HELLO_HOST_RELEASE} has no toolchain for ${_hello_arch}, which Debian "
                        "${_hello_a_DEBIAN_RELEASES} has: build it there, or release it with the package preset")
  endif()
  find_program(HELLO_CXX_${_hello_arch} "${_hello_a_GNU_TRIPLE}-g++")
  mark_as_advanced(HELLO_CXX_${_hello_arch})
  if(NOT HELLO_CXX_${_hello_arch})
    hello_need_package("g++-${_hello_a_GNU_TRIPLE}" "the cross compiler for ${_hello_arch}")
  endif()
  if(NOT EXISTS "/usr/lib/${_hello_a_MUSL_TRIPLE}/musl-gcc.specs")
    hello_need_package("musl-dev:${_hello_arch}" "musl for ${_hello_arch}")
  endif()
  # The emulator, or its registration with the kernel, which a Debian root
  # sees without holding the emulator (packaging/sandbox); none where the
  # kernel runs the architecture itself, as arch-test -n tells; a release's
  # roots lack arch-test, which packaging/release ran (HELLO_ARCHES_RUN).
  if(_hello_a_QEMU AND NOT HELLO_ARCHES_RUN AND NOT EXISTS "/usr/bin/qemu-${_hello_a_QEMU}-static"
     AND NOT EXISTS "/proc/sys/fs/binfmt_misc/qemu-${_hello_a_QEMU}")
    execute_process(COMMAND arch-test -n "${_hello_arch}" RESULT_VARIABLE _hello_native OUTPUT_QUIET ERROR_QUIET)
    if(NOT _hello_native EQUAL 0)
      hello_need_package(qemu-user-static "the emulator that runs the tests of ${_hello_arch}")
    endif()
  endif()
endforeach()

function(hello_cross_binary_dir arch out)
  set(${out} "${PROJECT_BINARY_DIR}/arch/${arch}" PARENT_SCOPE)
endfunction()

function(hello_add_cross_builds)
  include(ExternalProject)
  foreach(arch IN LISTS HELLO_CROSS_ARCHES)
    hello_cross_binary_dir("${arch}" dir)
    ExternalProject_Add(hello_${arch}
      SOURCE_DIR "${PROJECT_SOURCE_DIR}"
      BINARY_DIR "${dir}"
      CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/musl-cross.cmake" "-DHELLO_ARCH=${arch}"
                 -DHELLO_LIBC=musl
                 "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}" -DBUILD_TESTING=OFF
                 "-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
      BUILD_COMMAND "${CMAKE_COMMAND}" --build "${dir}"
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
  endforeach()
endfunction()
