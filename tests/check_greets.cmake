# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Fails unless PROGRAM writes exactly "hello" to standard output, nothing to
# standard error, and exits 0. With SKIP_IF_MISSING, a program that was not
# built (a benchmark floor for an architecture that has none) is reported as
# skipped.
#   cmake -DPROGRAM=<executable> [-DSKIP_IF_MISSING=ON] -P check_greets.cmake
if(SKIP_IF_MISSING AND NOT EXISTS "${PROGRAM}")
  message("skipped: ${PROGRAM} was not built: bench/floor.cpp has no system-call sequence for its architecture")
  return()
endif()
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0" OR NOT out STREQUAL "hello" OR NOT err STREQUAL "")
  message(FATAL_ERROR "${PROGRAM}: expected \"hello\" and status 0, got \"${out}\", status ${status}, "
                      "standard error \"${err}\"")
endif()
