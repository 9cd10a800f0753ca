# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The release, when HELLO_RELEASE is on (the package preset turns it on):
# the target `release` runs packaging/release.py over the executables of
# every architecture this build makes (HelloCross.cmake), once they are
# built and tested, into <build>/release. What the release holds, and the
# settings it reads from the environment, are described at the top of
# release.py.
#
# Every tool it needs is looked for here, so that a missing one is named
# with the others before anything is built or written.

option(HELLO_RELEASE "Add the target release, which writes the release (needs musl, umoci, dpkg-dev, python3-debian, strace, apt-utils)" OFF)
option(HELLO_TRACE "Trace the program's build with strace (cmake/traced), for a release's provenance" OFF)
set(HELLO_RELEASE_SUMMARY "off (the package preset makes it)")
if(NOT HELLO_RELEASE)
  return()
endif()
set(HELLO_TRACE ON)

if(NOT HELLO_LIBC_CHOSEN STREQUAL "musl")
  message(FATAL_ERROR "HELLO_RELEASE is on, but the release is built against musl and this build uses "
                      "${HELLO_LIBC_CHOSEN}: configure with HELLO_LIBC=musl, as the package preset does")
endif()
if(NOT HELLO_ARCH)
  message(FATAL_ERROR "HELLO_RELEASE is on, but this machine has no row in ${HELLO_ARCHITECTURES_TABLE}")
endif()

foreach(_hello_tool IN ITEMS tar:tar gzip:gzip md5sum:coreutils dpkg-deb:dpkg dpkg-query:dpkg
                             dpkg-gencontrol:dpkg-dev umoci:umoci strace:strace apt-ftparchive:apt-utils)
  string(REPLACE ":" ";" _hello_tool "${_hello_tool}")
  list(GET _hello_tool 0 _hello_program)
  list(GET _hello_tool 1 _hello_package)
  hello_need_program("${_hello_program}" "${_hello_package}" "${_hello_program}, which writes the release")
endforeach()
# Debian's own Python, which python3-debian is installed for.
find_program(HELLO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
mark_as_advanced(HELLO_PYTHON3)
if(NOT HELLO_PYTHON3)
  hello_need_package(python3-debian "packaging/release.py runs on python3 and writes the Debian copyright file with it")
else()
  execute_process(COMMAND "${HELLO_PYTHON3}" -c "import debian.copyright, debian.changelog"
    RESULT_VARIABLE _hello_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT _hello_result EQUAL 0)
    hello_need_package(python3-debian "packaging/release.py writes the Debian copyright file with it")
  endif()
endif()
if(HELLO_REVISION_MISSING)
  if(NOT HELLO_GIT)
    hello_need_package(git "the release records the commit it was made from")
  else()
    message(FATAL_ERROR "the release records its revision, but ${HELLO_REVISION_MISSING}")
  endif()
endif()

function(hello_add_release_target)
  set(builds "${HELLO_ARCH}=${PROJECT_BINARY_DIR}")
  set(roots "")
  set(depends hello)
  foreach(arch IN LISTS HELLO_CROSS_ARCHES)
    hello_cross_binary_dir("${arch}" dir)
    list(APPEND builds "${arch}=${dir}")
    list(APPEND depends hello_${arch})
    if(HELLO_ROOT_${arch})
      list(APPEND roots "--root=${arch}=${HELLO_ROOT_${arch}}")
    endif()
  endforeach()
  # In the C locale and UTC, which need no files, and without site's
  # start-up hooks (release.py says why), so that the files it reads, which
  # its provenance names, are the same whatever the caller's settings.
  add_custom_target(release
    COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C TZ=UTC0 "${HELLO_PYTHON3}" -E -S -B "${PROJECT_SOURCE_DIR}/packaging/release.py"
      --source "${PROJECT_SOURCE_DIR}" --out "${PROJECT_BINARY_DIR}/release"
      --description "${PROJECT_DESCRIPTION}" --epoch "${HELLO_SOURCE_DATE_EPOCH}"
      --revision "${HELLO_REVISION}" --manual "${PROJECT_BINARY_DIR}/man/hello.1" ${roots} ${builds}
    DEPENDS ${depends}
    USES_TERMINAL
    VERBATIM)
endfunction()

list(JOIN HELLO_BUILT_ARCHES " " _hello_arches)
set(HELLO_RELEASE_SUMMARY "target release writes ${PROJECT_BINARY_DIR}/release for ${_hello_arches}")
