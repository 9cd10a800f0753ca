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
# An architecture whose toolchain this machine's Debian release lacks (the
# table's debian_releases) is built in a root of the newest release that
# has it: made once by packaging/debian-root under HELLO_ROOTS, and entered
# with packaging/sandbox, without privileges.
#
#   HELLO_BUILT_ARCHES     every architecture built, in the table's order
#   HELLO_CROSS_ARCHES     the ones cross-built
#   HELLO_ROOT_<arch>      the Debian root an architecture is built in, if any
#   hello_add_cross_builds()   adds their builds, once nothing is missing
#   hello_cross_binary_dir(<arch> <out>)

set(_hello_arches_doc "Architectures to build hello for (Debian names, or all); empty for this machine's alone")
set(HELLO_ARCHES "" CACHE STRING "${_hello_arches_doc}")
set(_hello_roots_doc "Where the Debian roots of other releases are kept")
if(DEFINED ENV{XDG_CACHE_HOME})
  set(HELLO_ROOTS "$ENV{XDG_CACHE_HOME}/hello/roots" CACHE PATH "${_hello_roots_doc}")
else()
  set(HELLO_ROOTS "$ENV{HOME}/.cache/hello/roots" CACHE PATH "${_hello_roots_doc}")
endif()
# Set in the environment, as the release's other settings are, they win over
# the preset's value and the cache's, so that a workflow can be given them.
# The builds of other architectures are each of one architecture.
if(NOT CMAKE_CROSSCOMPILING)
  if(DEFINED ENV{HELLO_ARCHES})
    set(HELLO_ARCHES "$ENV{HELLO_ARCHES}" CACHE STRING "${_hello_arches_doc}" FORCE)
  endif()
  if(DEFINED ENV{HELLO_ROOTS})
    set(HELLO_ROOTS "$ENV{HELLO_ROOTS}" CACHE PATH "${_hello_roots_doc}" FORCE)
  endif()
endif()

hello_architectures(_hello_table)
if(HELLO_ARCHES STREQUAL "all")
  set(_hello_wanted "${_hello_table}")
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
hello_host_release(HELLO_HOST_RELEASE)
set(HELLO_ROOT_RELEASES "")
foreach(_hello_arch IN LISTS HELLO_CROSS_ARCHES)
  hello_architecture("${_hello_arch}" _hello_a)
  string(REPLACE "," ";" _hello_releases "${_hello_a_DEBIAN_RELEASES}")
  if(HELLO_HOST_RELEASE IN_LIST _hello_releases)
    find_program(HELLO_CXX_${_hello_arch} "${_hello_a_GNU_TRIPLE}-g++")
    mark_as_advanced(HELLO_CXX_${_hello_arch})
    if(NOT HELLO_CXX_${_hello_arch})
      hello_need_package("g++-${_hello_a_GNU_TRIPLE}" "the cross compiler for ${_hello_arch}")
    endif()
    if(NOT EXISTS "/usr/lib/${_hello_a_MUSL_TRIPLE}/musl-gcc.specs")
      hello_need_package("musl-dev:${_hello_arch}" "musl for ${_hello_arch}")
    endif()
  else()
    # The newest release that has it, in a root of its own.
    list(GET _hello_releases -1 _hello_release)
    set(HELLO_ROOT_${_hello_arch} "${HELLO_ROOTS}/${_hello_release}-${HELLO_ARCH}")
    set(HELLO_ROOT_RELEASE_${_hello_arch} "${_hello_release}")
    list(APPEND HELLO_ROOT_RELEASES "${_hello_release}")
    list(APPEND HELLO_ROOT_PACKAGES_${_hello_release} "g++-${_hello_a_GNU_TRIPLE}" "musl-dev:${_hello_arch}")
    string(CONCAT _hello_why "for the Debian ${_hello_release} root that builds ${_hello_arch}, whose toolchain "
                             "Debian ${HELLO_HOST_RELEASE} lacks")
    hello_need_program(mmdebstrap mmdebstrap "mmdebstrap, ${_hello_why}")
    hello_need_program(bwrap bubblewrap "bwrap, ${_hello_why}")
  endif()
  # The emulator, or its registration with the kernel, which a Debian root
  # sees without holding the emulator (packaging/sandbox); none where the
  # kernel runs the architecture itself, as arch-test -n tells.
  if(_hello_a_QEMU AND NOT EXISTS "/usr/bin/qemu-${_hello_a_QEMU}-static"
     AND NOT EXISTS "/proc/sys/fs/binfmt_misc/qemu-${_hello_a_QEMU}")
    execute_process(COMMAND arch-test -n "${_hello_arch}" RESULT_VARIABLE _hello_native OUTPUT_QUIET ERROR_QUIET)
    if(NOT _hello_native EQUAL 0)
      hello_need_package(qemu-user-static "the emulator that runs the tests of ${_hello_arch}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES HELLO_ROOT_RELEASES)

function(hello_cross_binary_dir arch out)
  set(${out} "${PROJECT_BINARY_DIR}/arch/${arch}" PARENT_SCOPE)
endfunction()

function(hello_add_cross_builds)
  include(ExternalProject)
  foreach(release IN LISTS HELLO_ROOT_RELEASES)
    set(packages cmake make ${HELLO_ROOT_PACKAGES_${release}})
    list(SORT packages)
    add_custom_target(hello_root_${release}
      COMMAND "${PROJECT_SOURCE_DIR}/packaging/debian-root" "${HELLO_ROOTS}/${release}-${HELLO_ARCH}" "${release}" ${packages}
      USES_TERMINAL
      VERBATIM)
  endforeach()
  foreach(arch IN LISTS HELLO_CROSS_ARCHES)
    hello_cross_binary_dir("${arch}" dir)
    set(args
      "-DHELLO_ARCH=${arch}"
      -DHELLO_LIBC=musl
      "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
      "-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
      -DBUILD_TESTING=OFF)
    if(HELLO_ROOT_${arch})
      # In the root, the source and this build are at fixed paths, whatever
      # their paths here; the build's time is this build's, SOURCE_DATE_EPOCH
      # as it was given here included.
      set(in_root "${PROJECT_SOURCE_DIR}/packaging/sandbox" "${HELLO_ROOT_${arch}}" --ro-bind "${PROJECT_SOURCE_DIR}" /src
                  --bind "${dir}" /build -- env "SOURCE_DATE_EPOCH=${HELLO_SOURCE_DATE_EPOCH}")
      ExternalProject_Add(hello_${arch}
        SOURCE_DIR "${PROJECT_SOURCE_DIR}"
        BINARY_DIR "${dir}"
        CONFIGURE_COMMAND ${in_root} cmake -G "${CMAKE_GENERATOR}" -S /src -B /build
                          -DCMAKE_TOOLCHAIN_FILE=/src/cmake/musl-cross.cmake ${args}
        BUILD_COMMAND ${in_root} cmake --build /build
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        DEPENDS hello_root_${HELLO_ROOT_RELEASE_${arch}})
    else()
      ExternalProject_Add(hello_${arch}
        SOURCE_DIR "${PROJECT_SOURCE_DIR}"
        BINARY_DIR "${dir}"
        CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/musl-cross.cmake" ${args}
        BUILD_COMMAND "${CMAKE_COMMAND}" --build "${dir}"
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
    endif()
  endforeach()
endfunction()
