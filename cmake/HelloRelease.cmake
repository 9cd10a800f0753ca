# Release artifacts, made by `cpack` when HELLO_RELEASE is on (the `package`
# preset turns it on), for every architecture in HELLO_RELEASE_ARCHES (all
# of architectures.tsv by default). Into <build>/release, and nothing else:
#
#   hello-<version>-<musl triple>.tar.gz       per architecture: the program, its manual, README, LICENSE, NOTICES
#   hello-static_<version>_<debian arch>.deb   per architecture: a Debian package that lintian accepts
#   hello-<version>-oci-<platform>.tar         per architecture: an OCI image of /hello and /licenses/NOTICES,
#                                              which Docker 20.10 can load too
#   hello-<version>-oci.tar                    all the platforms' images behind one image index
#   hello-<version>.cdx.json                   the bill of materials (CycloneDX)
#   SHA256SUMS
#
# This machine's executable is this build's; every other architecture's is
# built with its cross toolchain (cmake/musl-cross.cmake) in
# <build>/arch/<arch>, and tested by that architecture's preset.
#
# CPack installs the project into a staging tree and hands it to
# release_artifacts.cmake (its External generator). The script writes each
# archive with the tool made for it, GNU tar, dpkg-deb and umoci, because
# CPack 3.25's own archives depend on who builds: its tarballs record the
# builder's user, and its .deb takes ar member modes from the umask. Every
# timestamp is the release time (HelloIdentity.cmake), so that rebuilding a
# commit gives the same bytes.
#
# Every tool is looked for here, at configure time, so that a missing one
# stops the configure with the packages to install, all at once, before
# anything is built or written.

option(HELLO_RELEASE "Make the release artifacts with cpack (needs musl, umoci and dpkg)" OFF)
hello_architectures(_hello_all_arches)
set(HELLO_RELEASE_ARCHES "${_hello_all_arches}" CACHE STRING "Architectures the release covers (Debian names)")
set(HELLO_RELEASE_SUMMARY "off (the package preset makes it)")
if(NOT HELLO_RELEASE)
  return()
endif()

if(NOT HELLO_LIBC_CHOSEN STREQUAL "musl")
  message(FATAL_ERROR "HELLO_RELEASE is on, but the release is built against musl and this build uses "
                      "${HELLO_LIBC_CHOSEN}: configure with HELLO_LIBC=musl, as the package preset does")
endif()

set(_hello_missing "")
foreach(_hello_tool_package IN ITEMS tar:tar gzip:gzip dpkg-deb:dpkg dpkg-query:dpkg umoci:umoci)
  string(REPLACE ":" ";" _hello_tool_package "${_hello_tool_package}")
  list(GET _hello_tool_package 0 _hello_tool)
  list(GET _hello_tool_package 1 _hello_package)
  string(TOUPPER "HELLO_${_hello_tool}" _hello_variable)
  string(REPLACE "-" "_" _hello_variable "${_hello_variable}")
  find_program(${_hello_variable} ${_hello_tool})
  mark_as_advanced(${_hello_variable})
  if(NOT ${_hello_variable})
    list(APPEND _hello_missing "${_hello_package}")
  endif()
endforeach()
if(HELLO_REVISION_MISSING AND NOT HELLO_GIT)
  list(APPEND _hello_missing git)
endif()
# Every other architecture: its cross compiler and its musl.
set(_hello_cross_arches "")
set(_hello_foreign "")
foreach(_hello_arch IN LISTS HELLO_RELEASE_ARCHES)
  hello_architecture("${_hello_arch}" _hello_a)
  if(_hello_arch STREQUAL HELLO_ARCH)
    continue()
  endif()
  list(APPEND _hello_cross_arches "${_hello_arch}")
  find_program(HELLO_CXX_${_hello_arch} "${_hello_a_GNU_TRIPLE}-g++")
  mark_as_advanced(HELLO_CXX_${_hello_arch})
  if(NOT HELLO_CXX_${_hello_arch})
    list(APPEND _hello_missing "g++-${_hello_a_GNU_TRIPLE}")
  endif()
  if(NOT EXISTS "/usr/lib/${_hello_a_MUSL_TRIPLE}/libc.a")
    list(APPEND _hello_missing "musl-dev:${_hello_arch}")
    list(APPEND _hello_foreign "${_hello_arch}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _hello_missing)
if(_hello_missing)
  list(JOIN _hello_missing " " _hello_missing)
  set(_hello_how "")
  if(_hello_foreign)
    list(JOIN _hello_foreign " " _hello_foreign)
    set(_hello_how "  for a in ${_hello_foreign}; do dpkg --add-architecture $a; done && apt-get update\n")
  endif()
  message(FATAL_ERROR "the release needs tools that are missing; install them with\n${_hello_how}"
                      "  apt-get install -y --no-install-recommends ${_hello_missing}\n"
                      "or release this machine's architecture alone with -DHELLO_RELEASE_ARCHES=${HELLO_ARCH}")
endif()
if(HELLO_REVISION_MISSING)
  message(FATAL_ERROR "the release records its revision, but ${HELLO_REVISION_MISSING}")
endif()

# The other architectures' executables, each a build of its own with its
# cross toolchain. Only the executable is built there: its tests run in that
# architecture's preset.
include(ExternalProject)
foreach(_hello_arch IN LISTS _hello_cross_arches)
  ExternalProject_Add(release_${_hello_arch}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${PROJECT_BINARY_DIR}/arch/${_hello_arch}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/musl-cross.cmake"
      "-DHELLO_ARCH=${_hello_arch}"
      -DHELLO_LIBC=musl
      -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
      -DBUILD_TESTING=OFF
      -DHELLO_BUILD_BENCH=OFF
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${PROJECT_BINARY_DIR}/arch/${_hello_arch}" --target hello
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endforeach()

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/release_artifacts.cmake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME hello)
set(CPACK_PACKAGE_VENDOR "The hello authors")
set(CPACK_PACKAGE_CONTACT "The hello authors <hello@example.org>")
set(CPACK_SOURCE_GENERATOR "")
# CPack's own working files stay in _CPack_Packages; the release script
# writes the release folder itself.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
# Read by release_artifacts.cmake.
set(CPACK_HELLO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_HELLO_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_HELLO_DESCRIPTION "${PROJECT_DESCRIPTION}")
set(CPACK_HELLO_ARCH "${HELLO_ARCH}")
set(CPACK_HELLO_ARCHES "${HELLO_RELEASE_ARCHES}")
set(CPACK_HELLO_SOURCE_DATE_EPOCH "${HELLO_SOURCE_DATE_EPOCH}")
set(CPACK_HELLO_REVISION "${HELLO_REVISION}")
set(CPACK_HELLO_COMPILER "${CMAKE_CXX_COMPILER}")
set(CPACK_HELLO_LINK_MAP "${HELLO_LINK_MAP}")
set(CPACK_HELLO_TOOLS "${HELLO_TAR};${HELLO_GZIP};${HELLO_DPKG_DEB};${HELLO_DPKG_QUERY};${HELLO_UMOCI}")
include(CPack)

list(JOIN HELLO_RELEASE_ARCHES " " _hello_arches)
set(HELLO_RELEASE_SUMMARY "cpack writes ${PROJECT_BINARY_DIR}/release: tarballs, .debs and images for ${_hello_arches}; the image index, bill of materials, SHA256SUMS")
