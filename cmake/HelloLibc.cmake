# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Chooses the C library that the hello executable is linked against.
#
#   HELLO_LIBC = auto   musl where a musl toolchain is found, else glibc
#              | musl   musl, or stop at configure time, naming the package
#              | glibc  the system's glibc
#
# musl is preferred because it makes a far smaller static executable that
# starts faster. It is used through the gcc specs file that Debian's
# musl-dev installs for each architecture, which points the compiler at
# that architecture's musl headers, start files and libc.a. Only GCC reads
# specs files, so with any other compiler the automatic choice is glibc.
#
# Sets HELLO_LIBC_CHOSEN to musl or glibc and, for musl, defines the
# interface target hello::musl that carries its flags.
#
# hello::musl links with -z norelro. musl's static start-up never applies
# RELRO (no mprotect, and the kernel does not do it either), so the region
# stays writable for the whole run: the header would claim a protection that
# is not in force, and its alignment costs a page of file size.

set(HELLO_LIBC auto CACHE STRING "C library for the executable: auto, musl or glibc")
set_property(CACHE HELLO_LIBC PROPERTY STRINGS auto musl glibc)

if(NOT HELLO_LIBC MATCHES "^(auto|musl|glibc)$")
  message(FATAL_ERROR "HELLO_LIBC must be auto, musl or glibc, not '${HELLO_LIBC}'")
endif()

set(_hello_musl_missing "")   # why musl cannot be used, if it cannot
set(_hello_musl_not_installed OFF) # ... because its package is missing
set(_hello_musl_package "musl-dev")
if(CMAKE_CROSSCOMPILING)
  set(_hello_musl_package "musl-dev:${HELLO_ARCH}")
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_hello_musl_missing
      "musl needs GCC (it is used through a gcc specs file); the compiler is ${CMAKE_CXX_COMPILER_ID}")
elseif(NOT HELLO_LIBC STREQUAL "glibc")
  set(_hello_musl_places "/usr/lib/${HELLO_ARCH_MUSL_TRIPLE}")
  if(NOT CMAKE_CROSSCOMPILING)
    list(APPEND _hello_musl_places /usr/lib/musl/lib /usr/local/musl/lib)
  endif()
  find_file(HELLO_MUSL_SPECS musl-gcc.specs PATHS ${_hello_musl_places} NO_DEFAULT_PATH
    DOC "gcc specs file that builds against musl (Debian package musl-dev)")
  if(NOT HELLO_MUSL_SPECS)
    set(_hello_musl_missing "no musl for ${HELLO_ARCH} (its musl-gcc.specs, from ${_hello_musl_package})")
    set(_hello_musl_not_installed ON)
  endif()
endif()

if(HELLO_LIBC STREQUAL "glibc")
  set(HELLO_LIBC_CHOSEN glibc)
elseif(_hello_musl_missing STREQUAL "")
  set(HELLO_LIBC_CHOSEN musl)
elseif(HELLO_LIBC STREQUAL "musl" AND _hello_musl_not_installed)
  set(HELLO_LIBC_CHOSEN musl)
  hello_need_package("${_hello_musl_package}" "HELLO_LIBC=musl, but there is ${_hello_musl_missing}")
elseif(HELLO_LIBC STREQUAL "musl")
  message(FATAL_ERROR "HELLO_LIBC=musl, but ${_hello_musl_missing}")
else()
  set(HELLO_LIBC_CHOSEN glibc)
  set(HELLO_LIBC_REASON "${_hello_musl_missing}")
endif()

# Recorded for tools that check which flavour a build directory holds.
set(HELLO_LIBC_CHOSEN "${HELLO_LIBC_CHOSEN}" CACHE INTERNAL "C library the executable is linked against")

if(HELLO_LIBC_CHOSEN STREQUAL "musl")
  add_library(hello_musl INTERFACE)
  add_library(hello::musl ALIAS hello_musl)
  target_compile_options(hello_musl INTERFACE "-specs=${HELLO_MUSL_SPECS}")
  target_link_options(hello_musl INTERFACE "-specs=${HELLO_MUSL_SPECS}" -Wl,-z,norelro)
endif()
