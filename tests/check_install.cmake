# Installs the build in BUILD_DIR into a staging folder, through DESTDIR and
# a prefix, and checks that the executable and the manual page land where
# users look for them.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -P check_install.cmake

file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /opt/hello
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path IN ITEMS bin/hello share/man/man1/hello.1)
  if(NOT EXISTS "${STAGE}/opt/hello/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND "${STAGE}/opt/hello/bin/hello" OUTPUT_VARIABLE greeting RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT greeting STREQUAL "hello")
  message(FATAL_ERROR "the installed bin/hello does not greet: status ${result}, output '${greeting}'")
endif()
file(REMOVE_RECURSE "${STAGE}")
