# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The architectures this build makes hello for: HELLO_ARCHES names them
# (Debian names from architectures.tsv, or `all`); by default this machine's
# alone. Every other one is a build of its own in <build>/arch/<arch>, with
# Debian's cross compiler and that architecture's musl (musl-cross.cmake),
# of the program and the benchmark's floor. This build's tests then run
# against each executable (tests/CMakeLists.txt), under emulation where this
# machine cannot run it.
#
#   HELLO_BUILT_ARCHES     every architecture built, this machine's first
#   HELLO_CROSS_ARCHES     the ones cross-built
#   hello_add_cross_builds()   adds their builds, once nothing is missing
#   hello_cross_binary_dir(<arch> <out>)

set(HELLO_ARCHES "" CACHE STRING
  "Architectures to build hello for (Debian names, or all); empty for this machine's alone")

if(HELLO_ARCHES STREQUAL "all")
  hello_architectures(HELLO_BUILT_ARCHES)
else()
  set(HELLO_BUILT_ARCHES "${HELLO_ARCHES}")
  separate_arguments(HELLO_BUILT_ARCHES) # "arm64 s390x" as well as arm64;s390x
endif()
list(PREPEND HELLO_BUILT_ARCHES "${HELLO_ARCH}")
list(REMOVE_DUPLICATES HELLO_BUILT_ARCHES)
set(HELLO_CROSS_ARCHES "${HELLO_BUILT_ARCHES}")
list(REMOVE_ITEM HELLO_CROSS_ARCHES "${HELLO_ARCH}")

if(HELLO_CROSS_ARCHES AND NOT HELLO_LIBC_CHOSEN STREQUAL "musl")
  message(FATAL_ERROR "HELLO_ARCHES names other architectures, which are built against musl, but this build "
                      "uses ${HELLO_LIBC_CHOSEN}: configure with HELLO_LIBC=musl, as the cross and package presets do")
endif()
foreach(_hello_arch IN LISTS HELLO_CROSS_ARCHES)
  hello_architecture("${_hello_arch}" _hello_a) # stops for a name the table lacks
  find_program(HELLO_CXX_${_hello_arch} "${_hello_a_GNU_TRIPLE}-g++")
  mark_as_advanced(HELLO_CXX_${_hello_arch})
  if(NOT HELLO_CXX_${_hello_arch})
    hello_need_package("g++-${_hello_a_GNU_TRIPLE}" "the cross compiler for ${_hello_arch}")
  endif()
  if(NOT EXISTS "/usr/lib/${_hello_a_MUSL_TRIPLE}/musl-gcc.specs")
    hello_need_package("musl-dev:${_hello_arch}" "musl for ${_hello_arch}")
  endif()
  if(_hello_a_QEMU AND NOT EXISTS "/usr/bin/qemu-${_hello_a_QEMU}-static")
    hello_need_package(qemu-user-static "the emulator that runs the tests of ${_hello_arch}")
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
      CMAKE_ARGS
        "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/musl-cross.cmake"
        "-DHELLO_ARCH=${arch}"
        -DHELLO_LIBC=musl
        "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
        "-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
        -DBUILD_TESTING=OFF
      BUILD_COMMAND "${CMAKE_COMMAND}" --build "${dir}"
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
  endforeach()
endfunction()
