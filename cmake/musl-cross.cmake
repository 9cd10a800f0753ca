# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Toolchain file: builds hello for another architecture against musl, with
# Debian's cross compiler (g++-<GNU triple>) and that architecture's
# musl-dev. The architecture is HELLO_ARCH, a Debian name from
# architectures.tsv, which HelloCross.cmake sets for each build it adds.
#
# The program is run by the kernel through binfmt_misc and qemu-user-static
# (see cmake/register-binfmt), or natively where the CPU runs it (i386 on
# x86-64); its tests are built for the machine that runs them.

include("${CMAKE_CURRENT_LIST_DIR}/HelloArch.cmake")
# try_compile runs this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HELLO_ARCH)
if(NOT HELLO_ARCH)
  message(FATAL_ERROR "set HELLO_ARCH to a Debian architecture of ${HELLO_ARCHITECTURES_TABLE}")
endif()
hello_architecture("${HELLO_ARCH}" _hello_target)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${_hello_target_GNU_TRIPLE}")

find_program(HELLO_CROSS_CXX "${_hello_target_GNU_TRIPLE}-g++")
if(NOT HELLO_CROSS_CXX)
  message(FATAL_ERROR "no C++ compiler for ${HELLO_ARCH}: install g++-${_hello_target_GNU_TRIPLE}")
endif()
set(CMAKE_CXX_COMPILER "${HELLO_CROSS_CXX}")

# The target's libraries are musl's, named by the musl specs; nothing is
# looked up in the host's library folders.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
