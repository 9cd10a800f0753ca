# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# hello::warnings: the warnings every target of the project is built with.
# Configure with CMAKE_COMPILE_WARNING_AS_ERROR=ON (the presets do under CI)
# to make them errors.

add_library(hello_warnings INTERFACE)
add_library(hello::warnings ALIAS hello_warnings)
target_compile_options(hello_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wsign-conversion -Wcast-qual
  -Wformat=2 -Wundef -Wold-style-cast)
