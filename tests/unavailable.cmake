# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# A registered check that cannot run here: fails, saying why.
#   cmake -DREASON=<why> -P unavailable.cmake
message(FATAL_ERROR "${REASON}")
