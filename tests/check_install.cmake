# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Installs the build in BUILD_DIR into two destinations inside a staging
# folder, one through DESTDIR and one through --prefix, checks that the
# executable and the manual page land where users look for them, then
# removes each with uninstall.cmake: a removal takes away exactly what its
# own install put in place, folders it created included, and leaves the other
# destination, and a file changed since it was installed, alone.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -P check_install.cmake


function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${result}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Every file and folder under the stage, with each file's SHA-256.
function(snapshot out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${STAGE}" "${STAGE}/*")
  list(SORT entries)
  set(listing "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${STAGE}/${entry}")
      list(APPEND listing "${entry}/")
    else()
      file(SHA256 "${STAGE}/${entry}" sha256)
      list(APPEND listing "${entry} ${sha256}")
    endif()
  endforeach()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

function(expect_same what expected actual)
  if(NOT expected STREQUAL actual)
    string(REPLACE ";" "\n  " expected "${expected}")
    string(REPLACE ";" "\n  " actual "${actual}")
    message(FATAL_ERROR "${what}: expected\n  ${expected}\ngot\n  ${actual}")
  endif()
endfunction()

set(staged "${STAGE}/staged/opt/hello") # DESTDIR=${STAGE}/staged, prefix /opt/hello
set(prefixed "${STAGE}/prefixed")       # --prefix ${STAGE}/prefixed
# A run that failed may have left its stage and records; any other
# destination's record must come through untouched.
set(records "${BUILD_DIR}/install-records")
foreach(destination IN ITEMS "${staged}" "${prefixed}")
  string(SHA1 key "${destination}")
  file(REMOVE "${records}/${key}.cmake")
endforeach()
file(GLOB records_before "${records}/*")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")

run("${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}/staged" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /opt/hello)
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefixed}")
foreach(root IN ITEMS "${staged}" "${prefixed}")
  foreach(path IN ITEMS bin/hello share/man/man1/hello.1)
    if(NOT EXISTS "${root}/${path}")
      message(FATAL_ERROR "not installed: ${root}/${path}")
    endif()
  endforeach()
  execute_process(COMMAND "${root}/bin/hello" OUTPUT_VARIABLE greeting RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT greeting STREQUAL "hello")
    message(FATAL_ERROR "${root}/bin/hello does not greet: status ${result}, output '${greeting}'")
  endif()
endforeach()

# Removing the DESTDIR install leaves the other exactly as it was, and takes
# the folders the install created with it.
snapshot(before)
list(FILTER before EXCLUDE REGEX "^staged")
run("${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}/staged" "${CMAKE_COMMAND}" -D PREFIX=/opt/hello
    -P "${BUILD_DIR}/uninstall.cmake")
snapshot(after)
expect_same("after removing the DESTDIR install, the stage" "${before}" "${after}")

# A file changed since the install is not removed, nor its folder.
file(APPEND "${prefixed}/share/man/man1/hello.1" ".\\\" a local note\n")
run("${CMAKE_COMMAND}" -D "PREFIX=${prefixed}" -P "${BUILD_DIR}/uninstall.cmake")
if(NOT output MATCHES "left in place: [^\n]*/hello.1 has changed since it was installed")
  message(FATAL_ERROR "removing a changed file gave no warning:\n${output}")
endif()
snapshot(after)
string(REGEX REPLACE " [0-9a-f]+" "" after "${after}")
expect_same("after removing the prefix install with a changed manual page, the stage"
  "prefixed/;prefixed/share/;prefixed/share/man/;prefixed/share/man/man1/;prefixed/share/man/man1/hello.1" "${after}")

# Once the change is gone, the removal finishes and forgets the destination.
file(REMOVE "${prefixed}/share/man/man1/hello.1")
run("${CMAKE_COMMAND}" -D "PREFIX=${prefixed}" -P "${BUILD_DIR}/uninstall.cmake")
snapshot(after)
expect_same("after both removals, the stage" "" "${after}")
file(GLOB records_after "${records}/*")
expect_same("the install records" "${records_before}" "${records_after}")
file(REMOVE_RECURSE "${STAGE}")
