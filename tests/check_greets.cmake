# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Fails unless PROGRAM writes exactly "hello" to standard output, nothing to
# standard error, and exits 0.
#   cmake -DPROGRAM=<executable> -P check_greets.cmake
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0" OR NOT out STREQUAL "hello" OR NOT err STREQUAL "")
  message(FATAL_ERROR "${PROGRAM}: expected \"hello\" and status 0, got \"${out}\", status ${status}, "
                      "standard error \"${err}\"")
endif()
