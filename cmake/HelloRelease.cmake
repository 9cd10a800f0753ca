# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# The release, when HELLO_RELEASE is on (the package preset turns it on).
# A release is built in the Debian roots that it declares, from the source
# archive of its commit, so this configure builds nothing here: its target
# `release` runs packaging/release, which writes the release into
# <build>/release (docs/releasing.md). This machine needs
# only what fetches the source, makes the roots and enters them, and says
# which architectures it runs; the release itself refuses, before anything
# is built, whatever else cannot work.

# A rebuild from a release's source archive needs no git.
if("$ENV{HELLO_SOURCE_ARCHIVE}" STREQUAL "")
  hello_need_program(git git "git, which fetches the commit")
endif()
hello_need_program(mmdebstrap mmdebstrap "mmdebstrap, which makes the Debian roots")
hello_need_program(bwrap bubblewrap "bwrap, which enters the Debian roots without privileges")
hello_need_program(arch-test arch-test "arch-test, which says which architectures run here")
hello_need_program(python3 python3 "python3, which reads the architecture table")
# Without root, mmdebstrap makes a root in a user namespace, which needs
# newuidmap and subordinate ids (useradd gives every new user some).
execute_process(COMMAND id -u OUTPUT_VARIABLE _hello_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _hello_uid STREQUAL "0")
  hello_need_program(newuidmap uidmap "newuidmap, with which mmdebstrap makes the roots without root")
endif()

add_custom_target(release ALL
  COMMAND "${PROJECT_SOURCE_DIR}/packaging/release" "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}"
  USES_TERMINAL
  VERBATIM)
set(HELLO_RELEASE_SUMMARY "target release writes ${PROJECT_BINARY_DIR}/release from the commit, in Debian roots")
