# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# hello::lean: link options for a small static executable that keeps its
# protections. With musl, against the same link without each option
# (`ls -l` of each link, with .comment removed as src/ does):
#   --gc-sections  drops unreferenced sections of the C library (-32 bytes)
#   -s             strips the symbol table in optimised builds (-7,864 bytes)
# Neither changes start-up time measurably (bench/). The protections are spelled out
# so that they hold whatever the toolchain's defaults: a non-executable stack,
# and code in pages of its own, apart from headers and data (which costs a
# page of file size, and is kept).
#
# hello::relro: read-only relocations, for executables whose C library
# applies them at start-up (glibc's static start-up does). A static musl
# executable does not, so it links without (see HelloLibc.cmake).

add_library(hello_lean INTERFACE)
add_library(hello::lean ALIAS hello_lean)
target_link_options(hello_lean INTERFACE
  -Wl,--gc-sections
  $<$<CONFIG:Release,MinSizeRel>:-s>
  -Wl,-z,noexecstack
  -Wl,-z,separate-code)
# The layout is for the largest page size the architecture's kernels use
# (architectures.tsv), not for the linker's default, which has changed
# under us: binutils 2.44 lays 32-bit arm out for 64 KiB pages, which no
# 32-bit arm kernel has, and pads the file to match.
if(HELLO_ARCH_PAGE_SIZE)
  target_link_options(hello_lean INTERFACE "LINKER:-z,max-page-size=${HELLO_ARCH_PAGE_SIZE}")
endif()

add_library(hello_relro INTERFACE)
add_library(hello::relro ALIAS hello_relro)
target_link_options(hello_relro INTERFACE -Wl,-z,relro)
