# Chooses the C library that the hello executable is linked against.
#
#   HELLO_LIBC = auto   musl where a musl toolchain is found, else glibc
#              | musl   musl, or fail at configure time
#              | glibc  the system's glibc
#
# musl is preferred because it makes a far smaller static executable that
# starts faster. It is used through the gcc specs file from Debian's
# musl-tools, which points the compiler at musl's headers, start files and
# libc.a. Only GCC reads specs files, so with any other compiler the
# automatic choice is glibc.
#
# Sets HELLO_LIBC_CHOSEN to musl or glibc and, when musl is available,
# defines the interface target hello::musl that carries its flags.
#
# hello::musl links with -z norelro. musl's static start-up never applies
# RELRO (no mprotect, and the kernel does not do it either), so the region
# stays writable for the whole run: the header would claim a protection that
# is not in force, and its alignment costs a page of file size.

set(HELLO_LIBC auto CACHE STRING "C library for the hello executable: auto, musl or glibc")
set_property(CACHE HELLO_LIBC PROPERTY STRINGS auto musl glibc)

if(NOT HELLO_LIBC MATCHES "^(auto|musl|glibc)$")
  message(FATAL_ERROR "HELLO_LIBC must be auto, musl or glibc, not '${HELLO_LIBC}'")
endif()

set(_hello_musl_missing "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_hello_musl_missing "musl needs GCC (it is used through a gcc specs file); the compiler is ${CMAKE_CXX_COMPILER_ID}")
elseif(NOT HELLO_LIBC STREQUAL "glibc" AND CMAKE_CROSSCOMPILING)
  # musl-tools serves the host's architecture only: its specs file, with
  # the target's folders in place of the host's, serves the target.
  hello_host_architecture(_hello_host)
  hello_architecture("${_hello_host}" _hello_host)
  set(_hello_native_specs "/usr/lib/${_hello_host_MUSL_TRIPLE}/musl-gcc.specs")
  if(NOT EXISTS "${_hello_native_specs}")
    set(_hello_musl_missing "no musl specs file to adapt for ${HELLO_ARCH}: install musl-tools")
  elseif(NOT EXISTS "/usr/lib/${HELLO_ARCH_MUSL_TRIPLE}/libc.a")
    set(_hello_musl_missing "no musl for ${HELLO_ARCH}: install musl-dev:${HELLO_ARCH} (after dpkg --add-architecture ${HELLO_ARCH} and apt-get update)")
  else()
    file(READ "${_hello_native_specs}" _hello_specs)
    string(REPLACE "${_hello_host_MUSL_TRIPLE}" "${HELLO_ARCH_MUSL_TRIPLE}" _hello_specs "${_hello_specs}")
    file(WRITE "${PROJECT_BINARY_DIR}/musl-gcc.specs" "${_hello_specs}")
    set(HELLO_MUSL_SPECS "${PROJECT_BINARY_DIR}/musl-gcc.specs" CACHE FILEPATH
      "gcc specs file that builds against musl (Debian package musl-tools)" FORCE)
  endif()
elseif(NOT HELLO_LIBC STREQUAL "glibc")
  find_file(HELLO_MUSL_SPECS musl-gcc.specs
    PATHS /usr/lib/${HELLO_ARCH_MUSL_TRIPLE} /usr/lib/musl/lib /usr/local/musl/lib
    NO_DEFAULT_PATH
    DOC "gcc specs file that builds against musl (Debian package musl-tools)")
  if(NOT HELLO_MUSL_SPECS OR NOT EXISTS "${HELLO_MUSL_SPECS}")
    set(_hello_musl_missing "no musl toolchain found: install musl-tools or set HELLO_MUSL_SPECS to its musl-gcc.specs")
  endif()
endif()

if(HELLO_LIBC STREQUAL "glibc")
  set(HELLO_LIBC_CHOSEN glibc)
elseif(_hello_musl_missing STREQUAL "")
  set(HELLO_LIBC_CHOSEN musl)
elseif(HELLO_LIBC STREQUAL "musl")
  message(FATAL_ERROR "HELLO_LIBC=musl, but ${_hello_musl_missing}")
else()
  set(HELLO_LIBC_CHOSEN glibc)
  set(HELLO_LIBC_REASON "${_hello_musl_missing}")
endif()

# Recorded for tools that check which flavour a build directory holds.
set(HELLO_LIBC_CHOSEN "${HELLO_LIBC_CHOSEN}" CACHE INTERNAL "C library the hello executable is linked against")

if(HELLO_MUSL_SPECS AND _hello_musl_missing STREQUAL "")
  add_library(hello_musl INTERFACE)
  add_library(hello::musl ALIAS hello_musl)
  target_compile_options(hello_musl INTERFACE "-specs=${HELLO_MUSL_SPECS}")
  target_link_options(hello_musl INTERFACE "-specs=${HELLO_MUSL_SPECS}" -Wl,-z,norelro)
endif()
