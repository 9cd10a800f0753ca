# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# hello::sanitize: AddressSanitizer and UndefinedBehaviorSanitizer for the
# tests and their process helper when HELLO_SANITIZE is on. The program under
# test never takes it: a static executable cannot load the sanitizers'
# runtime, and the tests are there to see the program as users get it.

option(HELLO_SANITIZE "Build the tests with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(hello_sanitize INTERFACE)
add_library(hello::sanitize ALIAS hello_sanitize)
if(HELLO_SANITIZE)
  set(_hello_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(hello_sanitize INTERFACE ${_hello_sanitizers} -fno-omit-frame-pointer -g)
  target_link_options(hello_sanitize INTERFACE ${_hello_sanitizers})
endif()
