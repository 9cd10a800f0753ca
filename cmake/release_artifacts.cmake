# Run by CPack's External generator (see HelloRelease.cmake) with the
# project installed under ${CPACK_TEMPORARY_DIRECTORY}/usr. Writes the
# tarball, the Debian package, the OCI image and SHA256SUMS, byte for byte
# the same whoever builds them, under whatever umask, from whatever folder.

set(version "${CPACK_PACKAGE_VERSION}")
set(source "${CPACK_HELLO_SOURCE_DIR}")
set(staged "${CPACK_TEMPORARY_DIRECTORY}/usr")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/release")

if(NOT CPACK_HELLO_LIBC STREQUAL "musl")
  message(FATAL_ERROR "release artifacts are built against musl; this build uses ${CPACK_HELLO_LIBC}. "
                      "Configure with HELLO_LIBC=musl, as `cmake --workflow --preset package` does.")
endif()

# The tools, and the Debian package that brings each.
foreach(tool_package IN ITEMS tar:tar gzip:gzip dpkg-deb:dpkg umoci:umoci touch:coreutils chmod:coreutils)
  string(REPLACE ":" ";" tool_package "${tool_package}")
  list(GET tool_package 0 tool)
  list(GET tool_package 1 package)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message(FATAL_ERROR "${tool} not found: the release artifacts need it (Debian package ${package})")
  endif()
endforeach()

# Runs a command and stops on failure, showing what it printed.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${result}\n${output}")
  endif()
endfunction()

# --- Every timestamp: SOURCE_DATE_EPOCH, else the last commit's time -------
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${source}" log -1 --format=%ct
    RESULT_VARIABLE result OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set and ${source} is not a git checkout: "
                        "set it to the release's time, in seconds since 1970")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a whole number of seconds, not '${epoch}'")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}") # dpkg-deb and string(TIMESTAMP) read it
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
message(STATUS "release ${version}, timestamps ${created} (SOURCE_DATE_EPOCH=${epoch})")

# Owners are set where each archive is written; modes and times are made
# the same here: 0755 for folders and executables, 0644 for the rest.
function(normalise tree)
  run("${chmod_program}" -R u=rwX,go=rX "${tree}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  run("${touch_program}" -h -d "@${epoch}" "${tree}" ${entries})
endfunction()

# A deterministic tar: sorted names, fixed times, owner root, no extended
# headers that would record access or change times.
set(tar_options --sort=name --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}")

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(artifacts "")

# --- The tarball ---------------------------------------------------------------
set(name "hello-${version}-x86_64-linux-musl")
set(tree "${work}/tarball/${name}")
file(MAKE_DIRECTORY "${tree}/bin" "${tree}/share/man/man1")
file(COPY_FILE "${staged}/bin/hello" "${tree}/bin/hello")
file(COPY_FILE "${staged}/share/man/man1/hello.1" "${tree}/share/man/man1/hello.1")
file(COPY_FILE "${source}/README.md" "${tree}/README.md")
file(COPY_FILE "${source}/LICENSE" "${tree}/LICENSE")
normalise("${work}/tarball")
execute_process(
  COMMAND "${tar_program}" ${tar_options} -C "${work}/tarball" -cf - "${name}"
  COMMAND "${gzip_program}" -9n
  OUTPUT_FILE "${work}/${name}.tar.gz" RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0$")
  message(FATAL_ERROR "writing ${name}.tar.gz failed: ${results}")
endif()
list(APPEND artifacts "${name}.tar.gz")

# --- The Debian package ------------------------------------------------------
set(debian "${source}/packaging/debian")
file(STRINGS "${debian}/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^hello \\(${version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not start with version ${version}: ${changelog_head}")
endif()

set(tree "${work}/deb")
set(doc "${tree}/usr/share/doc/hello")
file(MAKE_DIRECTORY "${tree}/DEBIAN" "${tree}/usr/bin" "${tree}/usr/share/man/man1" "${doc}"
     "${tree}/usr/share/lintian/overrides")
file(COPY_FILE "${staged}/bin/hello" "${tree}/usr/bin/hello")
execute_process(COMMAND "${gzip_program}" -9n -c "${staged}/share/man/man1/hello.1"
  OUTPUT_FILE "${tree}/usr/share/man/man1/hello.1.gz" RESULT_VARIABLE result)
execute_process(COMMAND "${gzip_program}" -9n -c "${debian}/changelog"
  OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE result2)
if(NOT result EQUAL 0 OR NOT result2 EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
set(MAINTAINER "${CPACK_PACKAGE_CONTACT}")
configure_file("${debian}/copyright" "${doc}/copyright" @ONLY)
file(COPY_FILE "${debian}/lintian-overrides" "${tree}/usr/share/lintian/overrides/hello")

# md5sums, and Installed-Size as dpkg counts it: KiB per file, rounded up,
# and one for each folder.
file(GLOB_RECURSE files RELATIVE "${tree}" "${tree}/usr/*")
list(SORT files)
set(md5sums "")
set(installed_size 0)
foreach(file IN LISTS files)
  file(MD5 "${tree}/${file}" md5)
  string(APPEND md5sums "${md5}  ${file}\n")
  file(SIZE "${tree}/${file}" size)
  math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
endforeach()
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/usr" "${tree}/usr/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${tree}/${folder}")
    math(EXPR installed_size "${installed_size} + 1")
  endif()
endforeach()
file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
set(VERSION "${version}")
set(INSTALLED_SIZE "${installed_size}")
configure_file("${debian}/control.in" "${tree}/DEBIAN/control" @ONLY)
normalise("${tree}")
set(deb "hello_${version}_amd64.deb")
run("${dpkg-deb_program}" --root-owner-group -Zxz -b "${tree}" "${work}/${deb}")
list(APPEND artifacts "${deb}")

# --- The OCI image -------------------------------------------------------------
# umoci builds it without a daemon: an empty image, unpacked into a bundle,
# /hello added, repacked as one layer, then the configuration.
set(layout "${work}/oci/layout")
set(bundle "${work}/oci/bundle")
set(image "${layout}:hello:${version}") # the tag users load it as
set(rootless "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  # Without root, umoci maps the builder to the image's root.
  set(rootless --rootless)
endif()
run("${umoci_program}" init --layout "${layout}")
run("${umoci_program}" new --image "${image}")
run("${umoci_program}" unpack ${rootless} --image "${image}" "${bundle}")
# The layer records what changed in the root filesystem: /hello and nothing
# else, so the root folder keeps the mode and time it was unpacked with
# (its mode follows the umask, so it must not be normalised).
file(TIMESTAMP "${bundle}/rootfs" rootfs_time "%s" UTC)
file(COPY_FILE "${staged}/bin/hello" "${bundle}/rootfs/hello")
run("${chmod_program}" 0755 "${bundle}/rootfs/hello")
run("${touch_program}" -d "@${epoch}" "${bundle}/rootfs/hello")
run("${touch_program}" -d "@${rootfs_time}" "${bundle}/rootfs")
run("${umoci_program}" repack --image "${image}" "--history.created=${created}"
    "--history.created_by=hello ${version}: /hello" "${bundle}")
run("${umoci_program}" config --image "${image}" --config.cmd /hello --architecture amd64 --os linux
    "--created=${created}" "--history.created=${created}" "--author=${CPACK_PACKAGE_VENDOR}")
run("${umoci_program}" gc --layout "${layout}")
normalise("${layout}")
set(oci "hello-${version}-oci.tar")
run("${tar_program}" ${tar_options} -C "${layout}" -cf "${work}/${oci}" oci-layout index.json blobs)
list(APPEND artifacts "${oci}")

# --- Checksums -----------------------------------------------------------------
set(sums "")
foreach(artifact IN LISTS artifacts)
  file(SHA256 "${work}/${artifact}" sha256)
  string(APPEND sums "${sha256}  ${artifact}\n")
endforeach()
file(WRITE "${work}/SHA256SUMS" "${sums}")
list(APPEND artifacts SHA256SUMS)

list(TRANSFORM artifacts PREPEND "${work}/" OUTPUT_VARIABLE CPACK_EXTERNAL_BUILT_PACKAGES)
