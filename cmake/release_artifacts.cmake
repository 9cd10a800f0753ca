# Run by CPack's External generator (see HelloRelease.cmake) with the
# project installed under ${CPACK_TEMPORARY_DIRECTORY}/usr. Writes the
# release into <build>/release, byte for byte the same whoever builds it,
# under whatever umask, from whatever folder, and release.env beside it for
# the checks. Everything is made in a work folder first, so that a failure
# leaves no partial release.

cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/HelloArch.cmake")

set(version "${CPACK_PACKAGE_VERSION}")
set(source "${CPACK_HELLO_SOURCE_DIR}")
set(staged "${CPACK_TEMPORARY_DIRECTORY}/usr")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/release")
set(release "${CPACK_HELLO_BINARY_DIR}/release")
set(epoch "${CPACK_HELLO_SOURCE_DATE_EPOCH}")
set(revision "${CPACK_HELLO_REVISION}")
set(vendor "${CPACK_PACKAGE_VENDOR}")
hello_architecture("${CPACK_HELLO_ARCH}" arch)
list(GET CPACK_HELLO_TOOLS 0 tar)
list(GET CPACK_HELLO_TOOLS 1 gzip)
list(GET CPACK_HELLO_TOOLS 2 dpkg_deb)
list(GET CPACK_HELLO_TOOLS 3 dpkg_query)
list(GET CPACK_HELLO_TOOLS 4 umoci)

# Runs a command; its failure stops the release.
function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Runs a command and returns what it printed, without the final newline.
function(output_of out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

set(ENV{SOURCE_DATE_EPOCH} "${epoch}") # dpkg-deb and string(TIMESTAMP) read it
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
message(STATUS "release ${version} for ${arch_DEBIAN}, revision ${revision}, timestamps ${created}")

# The identity was read at configure time; a commit since then would give a
# release that names the wrong one.
execute_process(COMMAND git -C "${source}" rev-parse HEAD
  RESULT_VARIABLE result OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(result EQUAL 0 AND NOT DEFINED ENV{HELLO_REVISION} AND NOT head STREQUAL revision)
  message(FATAL_ERROR "the checkout is at ${head}, but was configured at ${revision}: configure again")
endif()

# --- What went into the executable -------------------------------------------
# The linker's map names every file it took code from: whole objects it
# loaded, and archives it took members from. Each system file is traced to
# its Debian package; licences are known per source package, and one that
# is not known stops the release rather than ship without its notice.
#   source package   licence (SPDX)                               notice needed
set(licence_musl "MIT")
set(notice_musl ON)
set(licence_gcc-12 "GPL-3.0-or-later WITH GCC-exception-3.1")
set(notice_gcc-12 OFF) # the GCC Runtime Library Exception asks for none

file(STRINGS "${CPACK_HELLO_LINK_MAP}" map_lines)
set(linked_files "")
set(in_members OFF)
foreach(line IN LISTS map_lines)
  if(line MATCHES "^Archive member included")
    set(in_members ON)
  elseif(line MATCHES "^(Discarded input sections|Memory Configuration|Allocating common)")
    set(in_members OFF)
  elseif(in_members AND line MATCHES "^(/[^(]+\\.a)\\(")
    list(APPEND linked_files "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^LOAD (/.+\\.o)$")
    list(APPEND linked_files "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(packages "")
foreach(path IN LISTS linked_files)
  file(REAL_PATH "${path}" path)
  cmake_path(IS_PREFIX CPACK_HELLO_BINARY_DIR "${path}" ours)
  if(ours)
    continue()
  endif()
  execute_process(COMMAND "${dpkg_query}" -S "${path}" RESULT_VARIABLE result OUTPUT_VARIABLE owner ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:, ]+:[^:, ]+): ")
    message(FATAL_ERROR "the executable contains ${path}, which no Debian package owns: its licence is unknown")
  endif()
  list(APPEND packages "${CMAKE_MATCH_1}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)
if(NOT packages)
  message(FATAL_ERROR "${CPACK_HELLO_LINK_MAP} names no system file: is it the link map of a static build?")
endif()
set(components "") # source package names, in the order of the binary packages
foreach(package IN LISTS packages)
  output_of(fields "${dpkg_query}" -W "-f=\${Package}\t\${Version}\t\${source:Package}\t\${source:Version}" "${package}")
  string(REPLACE "\t" ";" fields "${fields}")
  list(GET fields 0 binary)
  list(GET fields 1 binary_version)
  list(GET fields 2 name)
  list(GET fields 3 name_version)
  if(NOT DEFINED "licence_${name}")
    message(FATAL_ERROR "the executable contains parts of ${package} (source package ${name}), "
                        "whose licence the release does not know: add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  list(APPEND components "${name}")
  set(${name}_binary "${binary}")
  set(${name}_binary_version "${binary_version}")
  set(${name}_version "${name_version}")
  set(${name}_purl "pkg:deb/debian/${binary}@${binary_version}?arch=${arch_DEBIAN}")
endforeach()
list(REMOVE_DUPLICATES components)

# The notices come from the packages the executable was linked with: each
# source package's copyright file, which must be of the version linked.
set(notices "hello ${version}: the notices for bin/hello, the executable

bin/hello is hello's own code, under the MIT licence that follows, linked
statically with the libraries listed after it. Each library's notice is its
Debian package's copyright file, taken from the system that linked it.

==> hello: LICENSE <==
")
file(READ "${source}/LICENSE" licence_text)
string(APPEND notices "${licence_text}")
set(static_built_using "")
set(copyright_comment "")
foreach(name IN LISTS components)
  list(APPEND static_built_using "${name} (= ${${name}_version})")
  if(NOT notice_${name})
    string(APPEND notices "\n==> ${name} ${${name}_version} (${${name}_binary}) <==\n"
      "Its files in bin/hello (GCC's start files, such as crtbeginS.o and crtendS.o)\n"
      "are under the GCC Runtime Library Exception, which asks for no notice.\n")
    string(APPEND copyright_comment " .\n It also holds GCC's start files, from ${name} ${${name}_version}, which the\n"
      " GCC Runtime Library Exception lets anyone distribute without a notice.\n")
    continue()
  endif()
  set(copyright "/usr/share/doc/${name}/copyright")
  execute_process(COMMAND "${dpkg_query}" -S "${copyright}" RESULT_VARIABLE result OUTPUT_VARIABLE owner ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT EXISTS "${copyright}" OR NOT owner MATCHES "^([^:, ]+)")
    message(FATAL_ERROR "${copyright} is missing: the notice for ${name}, linked into the executable, comes from it "
                        "(Debian package ${name})")
  endif()
  output_of(owner_version "${dpkg_query}" -W "-f=\${Version}" "${CMAKE_MATCH_1}:${arch_DEBIAN}")
  if(NOT owner_version STREQUAL ${name}_binary_version)
    message(FATAL_ERROR "${copyright} is from ${CMAKE_MATCH_1} ${owner_version}, but the executable was linked with "
                        "${${name}_binary} ${${name}_binary_version}: install the same version of both")
  endif()
  file(READ "${copyright}" text)
  string(APPEND notices "\n==> ${name} ${${name}_version}: ${copyright} <==\n${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n" "\n " text "${text}")
  string(PREPEND copyright_comment " usr/bin/hello is linked statically with ${name} ${${name}_version}, and so holds\n"
    " parts of it. Its copyright and licences follow, as ${copyright} states them.\n .\n ${text}\n")
endforeach()
list(JOIN static_built_using ", " static_built_using)

set(licences "MIT")
foreach(name IN LISTS components)
  list(APPEND licences "${licence_${name}}")
endforeach()
list(REMOVE_DUPLICATES licences)
list(JOIN licences " AND " licence_expression)

# --- Common to every archive ----------------------------------------------------
# Owners are set where each archive is written; modes and times are made
# the same here: 0755 for folders and executables, 0644 for the rest.
function(normalise tree)
  run(chmod -R u=rwX,go=rX "${tree}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  run(touch -h -d "@${epoch}" "${tree}" ${entries})
endfunction()

# A deterministic tar: sorted names, fixed times, owner root, no extended
# headers that would record access or change times.
set(tar_options --sort=name --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}")

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/out")
file(WRITE "${work}/NOTICES" "${notices}")
set(artifacts "")

# --- The tarball ---------------------------------------------------------------
set(tarball "hello-${version}-${arch_MUSL_TRIPLE}.tar.gz")
set(name "hello-${version}-${arch_MUSL_TRIPLE}")
set(tree "${work}/tarball/${name}")
file(MAKE_DIRECTORY "${tree}/bin" "${tree}/share/man/man1")
file(COPY_FILE "${staged}/bin/hello" "${tree}/bin/hello")
file(COPY_FILE "${staged}/share/man/man1/hello.1" "${tree}/share/man/man1/hello.1")
file(COPY_FILE "${source}/README.md" "${tree}/README.md")
file(COPY_FILE "${source}/LICENSE" "${tree}/LICENSE")
file(COPY_FILE "${work}/NOTICES" "${tree}/NOTICES")
normalise("${work}/tarball")
execute_process(
  COMMAND "${tar}" ${tar_options} -C "${work}/tarball" -cf - "${name}"
  COMMAND "${gzip}" -9n
  OUTPUT_FILE "${work}/out/${tarball}" COMMAND_ERROR_IS_FATAL ANY)
list(APPEND artifacts "${tarball}")

# --- The Debian package ------------------------------------------------------
# Named hello-static: Debian's archive has an unrelated package called hello
# that also installs /usr/bin/hello, and apt would "upgrade" ours to it.
set(package hello-static)
set(debian "${source}/packaging/debian")
file(STRINGS "${debian}/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^hello \\(${version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not start with version ${version}: ${changelog_head}")
endif()

set(tree "${work}/deb")
set(doc "${tree}/usr/share/doc/${package}")
file(MAKE_DIRECTORY "${tree}/DEBIAN" "${tree}/usr/bin" "${tree}/usr/share/man/man1" "${doc}"
     "${tree}/usr/share/lintian/overrides")
file(COPY_FILE "${staged}/bin/hello" "${tree}/usr/bin/hello")
execute_process(COMMAND "${gzip}" -9n -c "${staged}/share/man/man1/hello.1"
  OUTPUT_FILE "${tree}/usr/share/man/man1/hello.1.gz" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${gzip}" -9n -c "${debian}/changelog"
  OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
set(MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(COPYRIGHT_COMMENT "${copyright_comment}")
configure_file("${debian}/copyright.in" "${doc}/copyright" @ONLY)
configure_file("${debian}/lintian-overrides" "${tree}/usr/share/lintian/overrides/${package}" COPYONLY)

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
set(PACKAGE "${package}")
set(VERSION "${version}")
set(ARCHITECTURE "${arch_DEBIAN}")
set(INSTALLED_SIZE "${installed_size}")
set(STATIC_BUILT_USING "${static_built_using}")
configure_file("${debian}/control.in" "${tree}/DEBIAN/control" @ONLY)
normalise("${tree}")
set(deb "${package}_${version}_${arch_DEBIAN}.deb")
run("${dpkg_deb}" --root-owner-group -Zxz -b "${tree}" "${work}/out/${deb}")
list(APPEND artifacts "${deb}")

# --- The OCI image -------------------------------------------------------------
# umoci builds it without a daemon: an empty image, unpacked into a bundle,
# /hello and its notices added, repacked as one layer, then the
# configuration. The same facts go on the manifest as annotations and into
# the configuration as labels, which is what `docker inspect` shows.
set(image_name "hello:${version}") # what users run, in every engine
set(layout "${work}/oci/layout")
set(bundle "${work}/oci/bundle")
set(image "${layout}:${version}")
set(rootless "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  # Without root, umoci maps the builder to the image's root.
  set(rootless --rootless)
endif()
run("${umoci}" init --layout "${layout}")
run("${umoci}" new --image "${image}")
run("${umoci}" unpack ${rootless} --image "${image}" "${bundle}")
# The layer records what changed in the root filesystem, so the root folder
# keeps the mode and time it was unpacked with (its mode follows the umask,
# so it must not be normalised).
set(rootfs "${bundle}/rootfs")
file(TIMESTAMP "${rootfs}" rootfs_time "%s" UTC)
file(MAKE_DIRECTORY "${rootfs}/licenses")
file(COPY_FILE "${staged}/bin/hello" "${rootfs}/hello")
file(COPY_FILE "${work}/NOTICES" "${rootfs}/licenses/NOTICES")
normalise("${rootfs}/licenses")
run(chmod 0755 "${rootfs}/hello")
run(touch -d "@${epoch}" "${rootfs}/hello")
run(touch -d "@${rootfs_time}" "${rootfs}")
run("${umoci}" repack --image "${image}" "--history.created=${created}"
    "--history.created_by=hello ${version}: /hello, /licenses/NOTICES" "${bundle}")
set(facts
  "org.opencontainers.image.title=hello"
  "org.opencontainers.image.description=${CPACK_HELLO_DESCRIPTION}"
  "org.opencontainers.image.version=${version}"
  "org.opencontainers.image.vendor=${vendor}"
  "org.opencontainers.image.revision=${revision}"
  "org.opencontainers.image.created=${created}"
  "org.opencontainers.image.licenses=${licence_expression}")
set(labels "${facts}")
list(TRANSFORM labels PREPEND "--config.label=")
set(annotations "${facts}")
list(TRANSFORM annotations PREPEND "--manifest.annotation=")
# An entrypoint and no command: arguments given to `run` reach the program.
run("${umoci}" config --image "${image}" --clear=config.cmd --config.entrypoint=/hello
    "--architecture=${arch_OCI_ARCH}" --os=linux "--created=${created}" "--history.created=${created}"
    "--author=${vendor}" ${labels} ${annotations})
run("${umoci}" gc --layout "${layout}")

# Each engine finds the image's name in its own place: containerd and Docker
# 25 in io.containerd.image.name on the index (ref.name is the tag alone, as
# the layout specification has it), Docker before 25 only in manifest.json.
file(READ "${layout}/index.json" index)
string(JSON manifest_digest GET "${index}" manifests 0 digest)
string(JSON index SET "${index}" manifests 0 annotations "io.containerd.image.name" "\"docker.io/library/${image_name}\"")
string(JSON index SET "${index}" manifests 0 platform "{\"architecture\": \"${arch_OCI_ARCH}\", \"os\": \"linux\"}")
file(WRITE "${layout}/index.json" "${index}")
string(REPLACE ":" "/" manifest_path "blobs/${manifest_digest}")
file(READ "${layout}/${manifest_path}" manifest)
string(JSON config_digest GET "${manifest}" config digest)
string(JSON layer_digest GET "${manifest}" layers 0 digest)
string(JSON layer_count LENGTH "${manifest}" layers)
if(NOT layer_count EQUAL 1)
  message(FATAL_ERROR "the image has ${layer_count} layers, not 1")
endif()
string(REPLACE ":" "/" config_path "blobs/${config_digest}")
string(REPLACE ":" "/" layer_path "blobs/${layer_digest}")
file(WRITE "${layout}/manifest.json"
  "[{\"Config\":\"${config_path}\",\"RepoTags\":[\"${image_name}\"],\"Layers\":[\"${layer_path}\"]}]\n")
normalise("${layout}")
set(oci "hello-${version}-oci.tar")
run("${tar}" ${tar_options} -C "${layout}" -cf "${work}/out/${oci}" oci-layout index.json manifest.json blobs)
list(APPEND artifacts "${oci}")

# --- The bill of materials (CycloneDX 1.5) --------------------------------------
file(SHA256 "${staged}/bin/hello" executable_sha256)
output_of(compiler_version "${CPACK_HELLO_COMPILER}" -dumpfullversion)
execute_process(COMMAND "${dpkg_query}" -S "${CPACK_HELLO_COMPILER}" OUTPUT_VARIABLE compiler_owner ERROR_QUIET)
string(REGEX MATCH "^[^:, ]+" compiler_package "${compiler_owner}")

function(json_set var)
  set(json "${${var}}")
  string(JSON json SET "${json}" ${ARGN})
  set(${var} "${json}" PARENT_SCOPE)
endfunction()
# A JSON string holding value.
function(json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(hash_list out sha256)
  set(${out} "[{\"alg\": \"SHA-256\", \"content\": \"${sha256}\"}]" PARENT_SCOPE)
endfunction()

string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "hello ${version} ${revision}" TYPE SHA1)
set(bom "{}")
json_set(bom bomFormat "\"CycloneDX\"")
json_set(bom specVersion "\"1.5\"")
json_set(bom serialNumber "\"urn:uuid:${serial}\"")
json_set(bom version 1)
json_set(bom metadata "{}")
json_set(bom metadata timestamp "\"${created}\"")
json_string(vendor_json "${vendor}")
json_string(description_json "${CPACK_HELLO_DESCRIPTION}")
json_set(bom metadata tools "{\"components\": [{\"type\": \"application\", \"name\": \"${compiler_package}\", \"version\": \"${compiler_version}\", \"description\": \"the compiler and linker driver\"}]}")
json_set(bom metadata component "{\"type\": \"application\", \"bom-ref\": \"hello\", \"name\": \"hello\", \"version\": \"${version}\"}")
json_set(bom metadata component description "${description_json}")
json_set(bom metadata component supplier "{\"name\": ${vendor_json}}")
json_set(bom metadata component licenses "[{\"license\": {\"id\": \"MIT\"}}]")
json_set(bom metadata component purl "\"pkg:generic/hello@${version}\"")
json_set(bom components "[]")
set(refs "")
set(index 0)
# The executable, then each library linked into it, then each artifact.
hash_list(hashes "${executable_sha256}")
json_set(bom components ${index} "{\"type\": \"file\", \"bom-ref\": \"hello-executable-${arch_DEBIAN}\", \"name\": \"bin/hello\", \"version\": \"${version}\", \"description\": \"hello for ${arch_MUSL_TRIPLE}, static\", \"licenses\": [{\"license\": {\"id\": \"MIT\"}}], \"hashes\": ${hashes}}")
math(EXPR index "${index} + 1")
set(executable_dependencies "")
foreach(name IN LISTS components)
  set(ref "${name}-${arch_DEBIAN}")
  list(APPEND executable_dependencies "\"${ref}\"")
  if(licence_${name} MATCHES " ")
    set(licence "[{\"expression\": \"${licence_${name}}\"}]")
  else()
    set(licence "[{\"license\": {\"id\": \"${licence_${name}}\"}}]")
  endif()
  json_set(bom components ${index} "{\"type\": \"library\", \"bom-ref\": \"${ref}\", \"name\": \"${name}\", \"version\": \"${${name}_version}\", \"scope\": \"required\", \"licenses\": ${licence}, \"purl\": \"${${name}_purl}\", \"properties\": [{\"name\": \"hello:linkage\", \"value\": \"static\"}, {\"name\": \"hello:debian-package\", \"value\": \"${${name}_binary} ${${name}_binary_version}\"}]}")
  if(NOT notice_${name})
    json_set(bom components ${index} description "\"GCC's start files (crtbeginS.o, crtendS.o), linked into bin/hello\"")
  else()
    json_set(bom components ${index} description "\"linked statically into bin/hello\"")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
foreach(artifact IN LISTS artifacts)
  file(SHA256 "${work}/out/${artifact}" sha256)
  hash_list(hashes "${sha256}")
  json_set(bom components ${index} "{\"type\": \"file\", \"bom-ref\": \"${artifact}\", \"name\": \"${artifact}\", \"version\": \"${version}\", \"hashes\": ${hashes}}")
  math(EXPR index "${index} + 1")
endforeach()
list(JOIN executable_dependencies ", " executable_dependencies)
json_set(bom dependencies "[{\"ref\": \"hello\", \"dependsOn\": [\"hello-executable-${arch_DEBIAN}\"]}, {\"ref\": \"hello-executable-${arch_DEBIAN}\", \"dependsOn\": [${executable_dependencies}]}]")
set(bom_file "hello-${version}.cdx.json")
file(WRITE "${work}/out/${bom_file}" "${bom}\n")
list(APPEND artifacts "${bom_file}")

# --- Checksums, then the release folder --------------------------------------
set(sums "")
foreach(artifact IN LISTS artifacts)
  file(SHA256 "${work}/out/${artifact}" sha256)
  string(APPEND sums "${sha256}  ${artifact}\n")
endforeach()
file(WRITE "${work}/out/SHA256SUMS" "${sums}")

file(REMOVE_RECURSE "${release}")
file(RENAME "${work}/out" "${release}")

# What the checks read, so that none of it is worked out twice.
file(WRITE "${CPACK_HELLO_BINARY_DIR}/release.env" "\
# Written by cmake/release_artifacts.cmake for .ci/check-release.
HELLO_VERSION='${version}'
HELLO_SOURCE_DATE_EPOCH='${epoch}'
HELLO_CREATED='${created}'
HELLO_REVISION='${revision}'
HELLO_LICENSES='${licence_expression}'
HELLO_ARCH='${arch_DEBIAN}'
HELLO_ELF_MACHINE='${arch_ELF_MACHINE}'
HELLO_PACKAGE='${package}'
HELLO_STATIC_BUILT_USING='${static_built_using}'
HELLO_TARBALL='${tarball}'
HELLO_DEB='${deb}'
HELLO_IMAGE='${oci}'
HELLO_IMAGE_NAME='${image_name}'
HELLO_BOM='${bom_file}'
")
message(STATUS "release written to ${release}")
