# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Packages that this configuration needs and this machine lacks, gathered
# over the whole configure and reported together by
# hello_stop_if_packages_missing(), before anything is built or written.
#
#   hello_need_package(<package> <what needs it>)
#   hello_need_program(<program> <package> <what needs it>)  finds a program
#       (in the cache as HELLO_TOOL_<program>), or names its package
#   hello_stop_if_packages_missing()

function(hello_need_package package why)
  get_property(packages GLOBAL PROPERTY HELLO_MISSING_PACKAGES)
  if(NOT package IN_LIST packages) # each named once, for the first thing that needs it
    set_property(GLOBAL APPEND PROPERTY HELLO_MISSING_PACKAGES "${package}")
    set_property(GLOBAL APPEND PROPERTY HELLO_MISSING_REASONS "  ${package}: ${why}")
  endif()
endfunction()

function(hello_need_program program package why)
  find_program(HELLO_TOOL_${program} "${program}")
  mark_as_advanced(HELLO_TOOL_${program})
  if(NOT HELLO_TOOL_${program})
    hello_need_package("${package}" "${why}")
  endif()
endfunction()

function(hello_stop_if_packages_missing)
  get_property(packages GLOBAL PROPERTY HELLO_MISSING_PACKAGES)
  if(NOT packages)
    return()
  endif()
  get_property(reasons GLOBAL PROPERTY HELLO_MISSING_REASONS)
  # Packages of another architecture need it added to dpkg first.
  set(foreign "${packages}")
  list(FILTER foreign INCLUDE REGEX ":")
  list(TRANSFORM foreign REPLACE ".*:" "")
  list(REMOVE_DUPLICATES foreign)
  set(add_architectures "")
  if(foreign)
    list(JOIN foreign " " foreign)
    set(add_architectures "  for a in ${foreign}; do dpkg --add-architecture $a; done && apt-get update\n")
  endif()
  list(JOIN packages " " packages)
  list(JOIN reasons "\n" reasons)
  message(FATAL_ERROR "this configuration needs packages that are missing:\n${reasons}\n"
                      "Install them all with (as root):\n${add_architectures}"
                      "  apt-get install -y --no-install-recommends ${packages}\n"
                      "then configure again. Nothing was built or written but CMake's own cache.")
endfunction()
