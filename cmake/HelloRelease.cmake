# Release artifacts, made by `cpack` (the `package` preset runs it):
#
#   hello-<version>-x86_64-linux-musl.tar.gz   the program, its manual, README, LICENSE
#   hello_<version>_amd64.deb                  a Debian package that lintian accepts
#   hello-<version>-oci.tar                    an OCI image holding only /hello
#   SHA256SUMS
#
# CPack installs the project into a staging tree and hands it to
# release_artifacts.cmake (its External generator). The script writes each
# archive with the tool made for it, GNU tar, dpkg-deb and umoci, because
# CPack 3.25's own archives depend on who builds: its tarballs record the
# builder's user, and its .deb takes ar member modes from the umask. Every
# timestamp is SOURCE_DATE_EPOCH, or the last commit's time, so that
# rebuilding a commit gives the same bytes.

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/release_artifacts.cmake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME hello)
set(CPACK_PACKAGE_VENDOR "The hello authors")
set(CPACK_PACKAGE_CONTACT "The hello authors <hello@example.org>")
set(CPACK_SOURCE_GENERATOR "")
# Read by release_artifacts.cmake.
set(CPACK_HELLO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_HELLO_LIBC "${HELLO_LIBC_CHOSEN}")
include(CPack)
