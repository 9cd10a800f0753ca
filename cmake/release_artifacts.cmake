# Run by CPack's External generator (see HelloRelease.cmake) with the
# project installed under ${CPACK_TEMPORARY_DIRECTORY}/usr. Writes the
# release of every architecture in CPACK_HELLO_ARCHES into <build>/release,
# byte for byte the same whoever builds it, under whatever umask, from
# whatever folder, and release.env beside it for the checks. Everything is
# made in a work folder first, so that a failure leaves no partial release.

cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/HelloArch.cmake")

set(version "${CPACK_PACKAGE_VERSION}")
set(source "${CPACK_HELLO_SOURCE_DIR}")
set(binary "${CPACK_HELLO_BINARY_DIR}")
set(staged "${CPACK_TEMPORARY_DIRECTORY}/usr")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/release")
set(release "${binary}/release")
set(epoch "${CPACK_HELLO_SOURCE_DATE_EPOCH}")
set(revision "${CPACK_HELLO_REVISION}")
set(vendor "${CPACK_PACKAGE_VENDOR}")
set(package hello-static) # see the Debian package, below
set(image_name "hello:${version}") # what users run, in every engine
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

# The Debian package that owns a file, or FATAL_ERROR with the reason.
function(owner_of out path why)
  execute_process(COMMAND "${dpkg_query}" -S "${path}" RESULT_VARIABLE result OUTPUT_VARIABLE owner ERROR_QUIET)
  # "package: path", "package:arch: path", or "p:a1, p:a2: path" for a
  # file that every architecture's package shares: the first one.
  if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^ ,]+)[:,] ")
    message(FATAL_ERROR "${path}, ${why}, belongs to no Debian package")
  endif()
  string(REGEX REPLACE ":$" "" owner "${CMAKE_MATCH_1}")
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

set(ENV{SOURCE_DATE_EPOCH} "${epoch}") # dpkg-deb and string(TIMESTAMP) read it
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
message(STATUS "release ${version}, revision ${revision}, timestamps ${created}")

# The identity was read at configure time; a commit since then would give a
# release that names the wrong one.
execute_process(COMMAND git -C "${source}" rev-parse HEAD
  RESULT_VARIABLE result OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(result EQUAL 0 AND NOT DEFINED ENV{HELLO_REVISION} AND NOT head STREQUAL revision)
  message(FATAL_ERROR "the checkout is at ${head}, but was configured at ${revision}: configure again")
endif()

# Licences are known per source package; one that is not known stops the
# release rather than ship without its notice.
#   source package       licence (SPDX)                               notice needed
set(licences
  "^musl$|MIT|ON"
  "^gcc-[0-9]+(-cross(-[a-z0-9]+)?)?$|GPL-3.0-or-later WITH GCC-exception-3.1|OFF") # the GCC Runtime Library Exception asks for none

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

# --- JSON ----------------------------------------------------------------------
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
function(sha256_hashes out sha256)
  set(${out} "[{\"alg\": \"SHA-256\", \"content\": \"${sha256}\"}]" PARENT_SCOPE)
endfunction()
# Writes text as a blob of an OCI layout; returns its descriptor's digest and size.
function(write_blob layout text digest_out size_out)
  string(SHA256 sha256 "${text}")
  file(WRITE "${layout}/blobs/sha256/${sha256}" "${text}")
  file(SIZE "${layout}/blobs/sha256/${sha256}" size)
  set(${digest_out} "sha256:${sha256}" PARENT_SCOPE)
  set(${size_out} "${size}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/out")
set(artifacts "")       # the release's files, in the order they are made
set(bom_components "")  # the bill of materials' components, as JSON
set(bom_dependencies "")
set(bom_tools "")
set(platform_manifests "") # each platform's manifest descriptor, for the image index
set(environment "")     # release.env's lines for each architecture

set(facts
  "org.opencontainers.image.title=hello"
  "org.opencontainers.image.description=${CPACK_HELLO_DESCRIPTION}"
  "org.opencontainers.image.version=${version}"
  "org.opencontainers.image.vendor=${vendor}"
  "org.opencontainers.image.revision=${revision}"
  "org.opencontainers.image.created=${created}")

# --- One architecture's release --------------------------------------------------
# Its executable and link map, then what went into it, its notices, its
# tarball, its .deb and its image.
function(release_architecture arch)
  hello_architecture("${arch}" a)
  if(arch STREQUAL CPACK_HELLO_ARCH)
    set(executable "${staged}/bin/hello")
    set(link_map "${CPACK_HELLO_LINK_MAP}")
    set(compiler "${CPACK_HELLO_COMPILER}")
  else()
    set(executable "${binary}/arch/${arch}/src/hello")
    set(link_map "${binary}/arch/${arch}/src/hello.map")
    set(compiler "/usr/bin/${a_GNU_TRIPLE}-g++")
  endif()
  set(out "${work}/out")
  set(tmp "${work}/${arch}")

  # What went into the executable: the linker's map names every file it
  # took code from, whole objects it loaded and archives it took members
  # from. Each system file is traced to its Debian package.
  file(STRINGS "${link_map}" map_lines)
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
    cmake_path(IS_PREFIX binary "${path}" ours)
    if(NOT ours)
      owner_of(owner "${path}" "linked into the ${arch} executable")
      list(APPEND packages "${owner}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  if(NOT packages)
    message(FATAL_ERROR "${link_map} names no system file: is it the link map of a static build?")
  endif()

  set(components "")
  foreach(owner IN LISTS packages)
    output_of(fields "${dpkg_query}" -W
      "-f=\${Package}\t\${Version}\t\${Architecture}\t\${source:Package}\t\${source:Version}" "${owner}")
    string(REPLACE "\t" ";" fields "${fields}")
    list(GET fields 0 binary_package)
    list(GET fields 1 binary_version)
    list(GET fields 2 binary_arch)
    list(GET fields 3 name)
    list(GET fields 4 name_version)
    set(licence "")
    foreach(entry IN LISTS licences)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 pattern)
      if(name MATCHES "${pattern}")
        list(GET entry 1 licence)
        list(GET entry 2 notice)
      endif()
    endforeach()
    if(licence STREQUAL "")
      message(FATAL_ERROR "the ${arch} executable contains parts of ${owner} (source package ${name}), "
                          "whose licence the release does not know: add it to ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    list(APPEND components "${name}")
    foreach(field binary_package binary_version binary_arch name_version licence notice)
      set(${name}_${field} "${${field}}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES components)

  # The notices: ours, then each library's Debian copyright file, taken
  # from the system that linked it and of the version linked.
  set(notices "hello ${version}: the notices for bin/hello, the executable for ${a_MUSL_TRIPLE}

bin/hello is hello's own code, under the MIT licence that follows, linked
statically with the libraries listed after it. Each library's notice is its
Debian package's copyright file, taken from the system that linked it.

==> hello: LICENSE <==
")
  file(READ "${source}/LICENSE" text)
  string(APPEND notices "${text}")
  set(static_built_using "")
  set(copyright_comment "")
  set(licence_expression "MIT")
  foreach(name IN LISTS components)
    list(APPEND static_built_using "${name} (= ${${name}_name_version})")
    list(APPEND licence_expression "${${name}_licence}")
    if(NOT ${name}_notice)
      string(APPEND notices "\n==> ${name} ${${name}_name_version} (${${name}_binary_package}) <==\n"
        "Its files in bin/hello (GCC's start files, such as crtbeginS.o and crtendS.o)\n"
        "are under the GCC Runtime Library Exception, which asks for no notice.\n")
      string(APPEND copyright_comment " .\n It also holds GCC's start files, from ${name} ${${name}_name_version},\n"
        " which the GCC Runtime Library Exception lets anyone distribute without\n a notice.\n")
      continue()
    endif()
    set(copyright "/usr/share/doc/${name}/copyright")
    if(NOT EXISTS "${copyright}")
      message(FATAL_ERROR "${copyright} is missing: the notice for ${name}, linked into the ${arch} executable, "
                          "comes from it (Debian package ${name}:${arch})")
    endif()
    owner_of(copyright_owner "${copyright}" "the notice for ${name}")
    string(REGEX REPLACE ":.*" "" copyright_owner "${copyright_owner}")
    execute_process(COMMAND "${dpkg_query}" -W "-f=\${Version}" "${copyright_owner}:${${name}_binary_arch}"
      OUTPUT_VARIABLE owner_version ERROR_QUIET)
    if(NOT owner_version STREQUAL ${name}_binary_version)
      message(FATAL_ERROR "${copyright} is from ${copyright_owner}:${${name}_binary_arch} '${owner_version}', but the "
                          "${arch} executable was linked with ${${name}_binary_package} ${${name}_binary_version}: "
                          "install ${copyright_owner}:${${name}_binary_arch} of that version")
    endif()
    file(READ "${copyright}" text)
    string(APPEND notices "\n==> ${name} ${${name}_name_version}: ${copyright} <==\n${text}")
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
    string(REGEX REPLACE "\n" "\n " text "${text}")
    string(PREPEND copyright_comment " usr/bin/hello is linked statically with ${name} ${${name}_name_version},\n"
      " and so holds parts of it. Its copyright and licences follow, as\n ${copyright} states them.\n .\n ${text}\n")
  endforeach()
  list(JOIN static_built_using ", " static_built_using)
  list(REMOVE_DUPLICATES licence_expression)
  list(JOIN licence_expression " AND " licence_expression)
  string(REGEX REPLACE "\n$" "" copyright_comment "${copyright_comment}")
  file(MAKE_DIRECTORY "${tmp}")
  file(WRITE "${tmp}/NOTICES" "${notices}")

  # The tarball.
  set(name "hello-${version}-${a_MUSL_TRIPLE}")
  set(tarball "${name}.tar.gz")
  set(tree "${tmp}/tarball/${name}")
  file(MAKE_DIRECTORY "${tree}/bin" "${tree}/share/man/man1")
  file(COPY_FILE "${executable}" "${tree}/bin/hello")
  file(COPY_FILE "${staged}/share/man/man1/hello.1" "${tree}/share/man/man1/hello.1")
  file(COPY_FILE "${source}/README.md" "${tree}/README.md")
  file(COPY_FILE "${source}/LICENSE" "${tree}/LICENSE")
  file(COPY_FILE "${tmp}/NOTICES" "${tree}/NOTICES")
  normalise("${tmp}/tarball")
  execute_process(
    COMMAND "${tar}" ${tar_options} -C "${tmp}/tarball" -cf - "${name}"
    COMMAND "${gzip}" -9n
    OUTPUT_FILE "${out}/${tarball}" COMMAND_ERROR_IS_FATAL ANY)

  # The Debian package. Named hello-static: Debian's archive has an
  # unrelated package called hello that also installs /usr/bin/hello, and
  # apt would "upgrade" ours to it.
  set(debian "${source}/packaging/debian")
  set(tree "${tmp}/deb")
  set(doc "${tree}/usr/share/doc/${package}")
  file(MAKE_DIRECTORY "${tree}/DEBIAN" "${tree}/usr/bin" "${tree}/usr/share/man/man1" "${doc}"
       "${tree}/usr/share/lintian/overrides")
  file(COPY_FILE "${executable}" "${tree}/usr/bin/hello")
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
  set(ARCHITECTURE "${arch}")
  set(INSTALLED_SIZE "${installed_size}")
  set(STATIC_BUILT_USING "${static_built_using}")
  configure_file("${debian}/control.in" "${tree}/DEBIAN/control" @ONLY)
  normalise("${tree}")
  set(deb "${package}_${version}_${arch}.deb")
  run("${dpkg_deb}" --root-owner-group -Zxz -b "${tree}" "${out}/${deb}")

  # The image. umoci builds it without a daemon: an empty image, unpacked
  # into a bundle, /hello and its notices added, repacked as one layer, then
  # the configuration. The same facts go on the manifest as annotations and
  # into the configuration as labels, which is what `docker inspect` shows.
  set(platform "linux/${a_OCI_ARCH}")
  set(platform_json "{\"architecture\": \"${a_OCI_ARCH}\", \"os\": \"linux\"}")
  if(a_OCI_VARIANT)
    string(APPEND platform "/${a_OCI_VARIANT}")
    set(platform_json "{\"architecture\": \"${a_OCI_ARCH}\", \"os\": \"linux\", \"variant\": \"${a_OCI_VARIANT}\"}")
  endif()
  string(REPLACE "/" "-" platform_name "${platform}")
  set(layout "${tmp}/oci/layout")
  set(bundle "${tmp}/oci/bundle")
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
  # The layer records what changed in the root filesystem, so the root
  # folder keeps the mode and time it was unpacked with (its mode follows
  # the umask, so it must not be normalised).
  set(rootfs "${bundle}/rootfs")
  file(TIMESTAMP "${rootfs}" rootfs_time "%s" UTC)
  file(MAKE_DIRECTORY "${rootfs}/licenses")
  file(COPY_FILE "${executable}" "${rootfs}/hello")
  file(COPY_FILE "${tmp}/NOTICES" "${rootfs}/licenses/NOTICES")
  normalise("${rootfs}/licenses")
  run(chmod 0755 "${rootfs}/hello")
  run(touch -d "@${epoch}" "${rootfs}/hello")
  run(touch -d "@${rootfs_time}" "${rootfs}")
  run("${umoci}" repack --image "${image}" "--history.created=${created}"
      "--history.created_by=hello ${version}: /hello, /licenses/NOTICES" "${bundle}")
  set(image_facts ${facts} "org.opencontainers.image.licenses=${licence_expression}")
  set(labels "${image_facts}")
  list(TRANSFORM labels PREPEND "--config.label=")
  set(annotations "${image_facts}")
  list(TRANSFORM annotations PREPEND "--manifest.annotation=")
  # An entrypoint and no command: arguments given to `run` reach the program.
  run("${umoci}" config --image "${image}" --clear=config.cmd --config.entrypoint=/hello
      "--architecture=${a_OCI_ARCH}" --os=linux "--created=${created}" "--history.created=${created}"
      "--author=${vendor}" ${labels} ${annotations})
  # umoci cannot set the configuration's variant (arm's v7 or v5), which
  # engines match a platform against: set it, and point the manifest and the
  # index at the new blobs.
  if(a_OCI_VARIANT)
    file(READ "${layout}/index.json" index)
    string(JSON digest GET "${index}" manifests 0 digest)
    string(REPLACE ":" "/" path "blobs/${digest}")
    file(READ "${layout}/${path}" manifest_text)
    string(JSON digest GET "${manifest_text}" config digest)
    string(REPLACE ":" "/" path "blobs/${digest}")
    file(READ "${layout}/${path}" config_text)
    string(JSON config_text SET "${config_text}" variant "\"${a_OCI_VARIANT}\"")
    write_blob("${layout}" "${config_text}" digest size)
    string(JSON manifest_text SET "${manifest_text}" config digest "\"${digest}\"")
    string(JSON manifest_text SET "${manifest_text}" config size "${size}")
    write_blob("${layout}" "${manifest_text}" digest size)
    string(JSON index SET "${index}" manifests 0 digest "\"${digest}\"")
    string(JSON index SET "${index}" manifests 0 size "${size}")
    file(WRITE "${layout}/index.json" "${index}")
  endif()
  run("${umoci}" gc --layout "${layout}")

  # Each engine finds the image's name in its own place: containerd, Podman
  # and Docker 25 in io.containerd.image.name on the index (ref.name is the
  # tag alone, as the OCI image layout defines it), Docker before 25 only
  # in manifest.json, which describes one platform's image.
  file(READ "${layout}/index.json" index)
  string(JSON manifest GET "${index}" manifests 0)
  string(JSON manifest SET "${manifest}" platform "${platform_json}")
  string(JSON manifest REMOVE "${manifest}" annotations)
  set(platform_manifests "${platform_manifests}" "${manifest}")
  string(JSON index SET "${index}" manifests 0 platform "${platform_json}")
  string(JSON index SET "${index}" manifests 0 annotations "io.containerd.image.name"
    "\"docker.io/library/${image_name}\"")
  file(WRITE "${layout}/index.json" "${index}")
  string(JSON manifest_digest GET "${manifest}" digest)
  string(REPLACE ":" "/" manifest_path "blobs/${manifest_digest}")
  file(READ "${layout}/${manifest_path}" manifest_text)
  string(JSON config_digest GET "${manifest_text}" config digest)
  string(JSON layer_digest GET "${manifest_text}" layers 0 digest)
  string(REPLACE ":" "/" config_path "blobs/${config_digest}")
  string(REPLACE ":" "/" layer_path "blobs/${layer_digest}")
  file(WRITE "${layout}/manifest.json"
    "[{\"Config\":\"${config_path}\",\"RepoTags\":[\"${image_name}\"],\"Layers\":[\"${layer_path}\"]}]\n")
  normalise("${layout}")
  set(image_archive "hello-${version}-oci-${platform_name}.tar")
  run("${tar}" ${tar_options} -C "${layout}" -cf "${out}/${image_archive}" oci-layout index.json manifest.json blobs)
  file(COPY "${layout}/blobs" DESTINATION "${work}/oci-index")

  # Its part of the bill of materials: the executable, each library linked
  # into it, its compiler, and its files.
  file(SHA256 "${executable}" sha256)
  sha256_hashes(hashes "${sha256}")
  set(executable_ref "hello-${arch}")
  set(executable_component "{\"type\": \"file\", \"bom-ref\": \"${executable_ref}\", \"name\": \"bin/hello\", \"version\": \"${version}\", \"description\": \"hello for ${a_MUSL_TRIPLE} (Debian ${arch}, ${platform}), linked statically\", \"licenses\": [{\"license\": {\"id\": \"MIT\"}}], \"hashes\": ${hashes}}")
  set(depends "")
  set(library_components "")
  foreach(name IN LISTS components)
    set(ref "${name}-${arch}")
    list(APPEND depends "\"${ref}\"")
    if(${name}_licence MATCHES " ")
      set(licence "[{\"expression\": \"${${name}_licence}\"}]")
    else()
      set(licence "[{\"license\": {\"id\": \"${${name}_licence}\"}}]")
    endif()
    if(${name}_notice)
      set(description "linked statically into the ${arch} bin/hello")
    else()
      set(description "GCC's start files (crtbeginS.o, crtendS.o), linked into the ${arch} bin/hello")
    endif()
    list(APPEND library_components "{\"type\": \"library\", \"bom-ref\": \"${ref}\", \"name\": \"${name}\", \"version\": \"${${name}_name_version}\", \"description\": \"${description}\", \"scope\": \"required\", \"licenses\": ${licence}, \"purl\": \"pkg:deb/debian/${${name}_binary_package}@${${name}_binary_version}?arch=${${name}_binary_arch}\", \"properties\": [{\"name\": \"hello:linkage\", \"value\": \"static\"}, {\"name\": \"hello:debian-package\", \"value\": \"${${name}_binary_package} ${${name}_binary_version} ${${name}_binary_arch}\"}]}")
  endforeach()
  list(JOIN depends ", " depends)
  set(bom_components "${bom_components}" "${executable_component}" ${library_components})
  set(bom_dependencies "${bom_dependencies}" "{\"ref\": \"${executable_ref}\", \"dependsOn\": [${depends}]}")
  output_of(compiler_version "${compiler}" -dumpfullversion)
  file(REAL_PATH "${compiler}" compiler) # past the alternatives' links
  owner_of(compiler_package "${compiler}" "the compiler")
  string(REGEX REPLACE ":.*" "" compiler_package "${compiler_package}")
  set(bom_tools "${bom_tools}" "{\"type\": \"application\", \"name\": \"${compiler_package}\", \"version\": \"${compiler_version}\", \"description\": \"the compiler and linker driver for ${arch}\"}")

  set(artifacts "${artifacts}" "${tarball}" "${deb}" "${image_archive}")
  set(environment "${environment}"
    "HELLO_TARBALL_${arch}='${tarball}'" "HELLO_DEB_${arch}='${deb}'" "HELLO_IMAGE_${arch}='${image_archive}'"
    "HELLO_PLATFORM_${arch}='${platform}'" "HELLO_STATIC_BUILT_USING_${arch}='${static_built_using}'"
    "HELLO_LICENSES_${arch}='${licence_expression}'")
  foreach(list artifacts bom_components bom_dependencies bom_tools platform_manifests environment)
    set(${list} "${${list}}" PARENT_SCOPE)
  endforeach()
  set(licence_expression "${licence_expression}" PARENT_SCOPE)
endfunction()

set(arches "")
foreach(arch IN LISTS CPACK_HELLO_ARCHES)
  message(STATUS "release for ${arch}")
  release_architecture("${arch}")
  list(APPEND arches "${arch}")
  list(APPEND licence_expressions "${licence_expression}")
endforeach()
list(FILTER artifacts EXCLUDE REGEX "^$")
foreach(list bom_components bom_dependencies bom_tools platform_manifests)
  list(FILTER ${list} EXCLUDE REGEX "^$")
endforeach()

# --- The image index: every platform behind one name ---------------------------
# One layout holding every platform's blobs, and an image index (umoci makes
# single images only) that lists each platform's manifest, so that engines
# pick their own platform and `skopeo copy --all` pushes them all.
list(REMOVE_DUPLICATES licence_expressions)
list(GET licence_expressions 0 index_licences)
list(LENGTH licence_expressions count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the platforms' images hold different licences: ${licence_expressions}")
endif()
set(layout "${work}/oci-index")
set(index "{\"schemaVersion\": 2, \"mediaType\": \"application/vnd.oci.image.index.v1+json\", \"manifests\": [], \"annotations\": {}}")
set(i 0)
foreach(manifest IN LISTS platform_manifests)
  json_set(index manifests ${i} "${manifest}")
  math(EXPR i "${i} + 1")
endforeach()
foreach(fact IN LISTS facts ITEMS "org.opencontainers.image.licenses=${index_licences}")
  string(REGEX MATCH "^[^=]+" key "${fact}")
  string(REGEX REPLACE "^[^=]+=" "" value "${fact}")
  json_string(value "${value}")
  json_set(index annotations "${key}" "${value}")
endforeach()
write_blob("${layout}" "${index}" index_digest index_size)
file(WRITE "${layout}/oci-layout" "{\"imageLayoutVersion\":\"1.0.0\"}")
file(WRITE "${layout}/index.json" "{\"schemaVersion\":2,\"manifests\":[{\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\"digest\":\"${index_digest}\",\"size\":${index_size},\"annotations\":{\"io.containerd.image.name\":\"docker.io/library/${image_name}\",\"org.opencontainers.image.ref.name\":\"${version}\"}}]}")
normalise("${layout}")
set(image_index "hello-${version}-oci.tar")
run("${tar}" ${tar_options} -C "${layout}" -cf "${work}/out/${image_index}" oci-layout index.json blobs)
list(APPEND artifacts "${image_index}")

# --- The bill of materials (CycloneDX 1.5) --------------------------------------
string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "hello ${version} ${revision}" TYPE SHA1)
set(bom "{}")
json_set(bom bomFormat "\"CycloneDX\"")
json_set(bom specVersion "\"1.5\"")
json_set(bom serialNumber "\"urn:uuid:${serial}\"")
json_set(bom version 1)
json_set(bom metadata "{\"tools\": {\"components\": []}}")
json_set(bom metadata timestamp "\"${created}\"")
list(REMOVE_DUPLICATES bom_tools)
set(i 0)
foreach(tool IN LISTS bom_tools)
  json_set(bom metadata tools components ${i} "${tool}")
  math(EXPR i "${i} + 1")
endforeach()
json_string(vendor_json "${vendor}")
json_string(description_json "${CPACK_HELLO_DESCRIPTION}")
json_set(bom metadata component "{\"type\": \"application\", \"bom-ref\": \"hello\", \"name\": \"hello\", \"version\": \"${version}\"}")
json_set(bom metadata component description "${description_json}")
json_set(bom metadata component supplier "{\"name\": ${vendor_json}}")
json_set(bom metadata component licenses "[{\"license\": {\"id\": \"MIT\"}}]")
json_set(bom metadata component purl "\"pkg:generic/hello@${version}\"")
json_set(bom components "[]")
set(i 0)
foreach(component IN LISTS bom_components)
  json_set(bom components ${i} "${component}")
  math(EXPR i "${i} + 1")
endforeach()
foreach(artifact IN LISTS artifacts)
  file(SHA256 "${work}/out/${artifact}" sha256)
  sha256_hashes(hashes "${sha256}")
  json_set(bom components ${i} "{\"type\": \"file\", \"bom-ref\": \"${artifact}\", \"name\": \"${artifact}\", \"version\": \"${version}\", \"hashes\": ${hashes}}")
  math(EXPR i "${i} + 1")
endforeach()
set(executables "")
foreach(arch IN LISTS arches)
  list(APPEND executables "\"hello-${arch}\"")
endforeach()
list(JOIN executables ", " executables)
json_set(bom dependencies "[{\"ref\": \"hello\", \"dependsOn\": [${executables}]}]")
set(i 1)
foreach(dependency IN LISTS bom_dependencies)
  json_set(bom dependencies ${i} "${dependency}")
  math(EXPR i "${i} + 1")
endforeach()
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
list(JOIN arches " " arch_words)
list(JOIN environment "\n" environment)
file(WRITE "${binary}/release.env" "\
# Written by cmake/release_artifacts.cmake for .ci/check-release.
HELLO_VERSION='${version}'
HELLO_SOURCE_DATE_EPOCH='${epoch}'
HELLO_CREATED='${created}'
HELLO_REVISION='${revision}'
HELLO_LICENSES='${index_licences}'
HELLO_NATIVE_ARCH='${CPACK_HELLO_ARCH}'
HELLO_ARCHES='${arch_words}'
HELLO_PACKAGE='${package}'
HELLO_IMAGE_INDEX='${image_index}'
HELLO_IMAGE_NAME='${image_name}'
HELLO_BOM='${bom_file}'
${environment}
")
message(STATUS "release written to ${release}")
