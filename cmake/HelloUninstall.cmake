# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Removal that takes away exactly what an install put in place.
#
# Every `cmake --install` of this build writes a record of what it did into
# <build>/install-records, one per destination (DESTDIR and prefix): the
# files it installed with their SHA-256, and the folders it had to create.
# <build>/uninstall.cmake reads the record of the destination it is given,
# the same way `cmake --install` takes it, and removes those files if they
# are still as installed, then those folders if they are empty:
#
#   cmake -P build/release/uninstall.cmake                      # /usr/local
#   cmake -D PREFIX=$HOME/.local -P build/release/uninstall.cmake
#   DESTDIR=/tmp/stage cmake -P build/release/uninstall.cmake
#
# A record per destination cannot go stale the way install_manifest.txt
# does: installing elsewhere (the tests install into a staging folder) never
# touches another destination's record, and the record knows the DESTDIR.
#
#   hello_install_record_begin()  before the first install rule
#   hello_install_record_end()    after the last one

set(HELLO_INSTALL_RECORDS "${PROJECT_BINARY_DIR}/install-records")
set(HELLO_INSTALLED_FILES
  "${CMAKE_INSTALL_BINDIR}/${PROJECT_NAME}"
  "${CMAKE_INSTALL_MANDIR}/man1/${PROJECT_NAME}.1")

function(hello_install_record_begin)
  # The folders the files go into, and each of their parents, that do not
  # exist yet: the install creates them, so the removal may delete them.
  install(CODE "
    set(_hello_destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(_hello_created_folders \"\")
    foreach(_hello_file IN ITEMS ${HELLO_INSTALLED_FILES})
      set(_hello_folder \"\${_hello_destination}/\${_hello_file}\")
      cmake_path(NORMAL_PATH _hello_folder)
      cmake_path(GET _hello_folder PARENT_PATH _hello_folder)
      while(NOT IS_DIRECTORY \"\${_hello_folder}\")
        list(APPEND _hello_created_folders \"\${_hello_folder}\")
        cmake_path(GET _hello_folder PARENT_PATH _hello_folder)
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES _hello_created_folders)
  ")
endfunction()

function(hello_install_record_end)
  install(CODE "
    string(SHA1 _hello_key \"\${_hello_destination}\")
    set(_hello_record \"# What cmake --install put in \${_hello_destination}\\n\")
    string(APPEND _hello_record \"set(destination [==[\${_hello_destination}]==])\\n\")
    string(APPEND _hello_record \"set(created_folders [==[\${_hello_created_folders}]==])\\n\")
    string(APPEND _hello_record \"set(files \\\"\\\")\\n\")
    foreach(_hello_file IN ITEMS ${HELLO_INSTALLED_FILES})
      file(SHA256 \"\${_hello_destination}/\${_hello_file}\" _hello_sha256)
      string(APPEND _hello_record \"list(APPEND files [==[\${_hello_file}]==] \${_hello_sha256})\\n\")
    endforeach()
    file(WRITE \"${HELLO_INSTALL_RECORDS}/\${_hello_key}.cmake\" \"\${_hello_record}\")
  ")
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/uninstall.cmake" CONTENT [=[
# Removes what `cmake --install` of this build put in a destination: see
# cmake/HelloUninstall.cmake in the source tree.
set(records [==[@HELLO_INSTALL_RECORDS@]==])
if(NOT DEFINED PREFIX)
  set(PREFIX [==[@CMAKE_INSTALL_PREFIX@]==])
endif()
include([==[@PROJECT_SOURCE_DIR@/cmake/uninstall.cmake]==])
]=] @ONLY)
endfunction()
