#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""Writes hello's release from the executables a build made and tested.

For every architecture built: a tarball, a Debian package and an OCI image.
Then one image index of all the images, with a bill of materials and a
provenance statement attached to each platform; the release's own bill of
materials and provenance statement; SHA256SUMS, and its signature when a
key is given. Byte for byte the same whoever builds it, from whatever
folder and under whatever umask: every timestamp is the release time and
every owner is root. Made in <out>.work, then moved to <out>.

  release.py --source <tree> --out <folder> --version <v> --description <text>
             --epoch <seconds> --revision <commit> <arch>=<build folder>...

The first architecture is this machine's, whose build also made the manual
page. Settings, from the environment:

  HELLO_MAINTAINER   "Name <address>": the Debian package's maintainer, and
                     (the name) the images' and bill of materials' vendor.
                     Default: who signed packaging/debian/changelog's latest entry.
  HELLO_IMAGE_NAME   the images' name, with its registry and namespace.
                     Default: localhost/hello, a name no registry serves.
  HELLO_SIGNING_KEY  a secret key file, or a key that gpg already holds,
                     to sign SHA256SUMS with. Without it the release is
                     unsigned.
"""

import argparse
import csv
import dataclasses
import email.utils
import functools
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import urllib.parse
import uuid
from pathlib import Path

from debian.changelog import Changelog
from debian.copyright import Copyright, FilesParagraph, License, LicenseParagraph, format_multiline
from debian.deb822 import Deb822

DEFAULT_IMAGE_NAME = "localhost/hello"
PACKAGE = "hello-static"  # Debian's archive has an unrelated package called hello
CONFIG = "application/vnd.oci.image.config.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
INDEX = "application/vnd.oci.image.index.v1+json"

# What the release knows of the licences of the packages linked into an
# executable, by source package. A package not listed here stops the
# release rather than ship without its notice.
#   source package pattern    SPDX expression                            DEP-5 name
LICENCES = [
    (r"musl", "MIT", None),  # its DEP-5 copyright file names its own
    (r"gcc-\d+(-cross(-.+)?)?", "GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3+ with GCC-exception-3.1"),
]
DEP5_NAME = {"MIT": "Expat"}  # SPDX's MIT is the one DEP-5 calls Expat


def fail(message):
    sys.exit(f"release: {message}")


def run(*command, **options):
    """Runs a command; its failure stops the release. Returns its output."""
    options.setdefault("stdout", subprocess.PIPE)
    result = subprocess.run(command, text=True, check=False, **options)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed with status {result.returncode}")
    return result.stdout


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def write_json(path, document, compact=False):
    text = json.dumps(document, separators=(",", ":")) if compact else json.dumps(document, indent=2) + "\n"
    Path(path).write_text(text)
    return path


# --- Identity -------------------------------------------------------------------


@dataclasses.dataclass
class Release:
    source: Path
    manual: Path
    version: str
    description: str
    epoch: int
    revision: str
    maintainer: str
    image_name: str

    @property
    def created(self):
        return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(self.epoch))

    @property
    def vendor(self):
        return email.utils.parseaddr(self.maintainer)[0]

    @property
    def image_ref(self):
        return f"{self.image_name}:{self.version}"


def identity(args):
    changelog = Changelog((args.source / "packaging/debian/changelog").read_text())
    maintainer = os.environ.get("HELLO_MAINTAINER") or changelog.author
    name, address = email.utils.parseaddr(maintainer)
    if not name or "@" not in address:
        fail(f"HELLO_MAINTAINER must be 'Name <address>', not '{maintainer}'")
    image_name = os.environ.get("HELLO_IMAGE_NAME") or DEFAULT_IMAGE_NAME
    # A reference's repository part, lower case, with a registry or a
    # namespace: a bare name, like docker.io/library/, is Docker Hub's own.
    if (not re.fullmatch(r"[a-z0-9.-]+(:[0-9]+)?(/[a-z0-9]+([._-][a-z0-9]+)*)+", image_name)
            or re.match(r"(docker\.io/)?library/", image_name)):
        fail(f"HELLO_IMAGE_NAME must be an image name of your own, such as registry.example.org/team/hello, "
             f"not '{image_name}'")
    head = subprocess.run(["git", "-C", args.source, "rev-parse", "HEAD"], capture_output=True, text=True)
    if head.returncode == 0 and "HELLO_REVISION" not in os.environ and head.stdout.strip() != args.revision:
        fail(f"the checkout is at {head.stdout.strip()}, but was configured at {args.revision}: configure again")
    manual = Path(args.builds[0].split("=", 1)[1]) / "man/hello.1"
    return Release(args.source, manual, args.version, args.description, args.epoch, args.revision, maintainer,
                   image_name)


# --- What went into an executable ------------------------------------------------


def architectures(source):
    """The rows of cmake/architectures.tsv, by Debian name."""
    lines = (source / "cmake/architectures.tsv").read_text().splitlines()
    header = [line for line in lines if line.startswith("# debian\t")][0][2:].split("\t")
    rows = csv.DictReader((line for line in lines if not line.startswith("#")), header, delimiter="\t")
    return {row["debian"]: {key: ("" if value == "-" else value) for key, value in row.items()} for row in rows}


@dataclasses.dataclass
class Build:
    arch: str
    facts: dict
    folder: Path
    packages: list = dataclasses.field(default_factory=list)  # linked into the executable
    toolchain: list = dataclasses.field(default_factory=list)  # every package that made it
    notices: str = ""
    image: dict = dataclasses.field(default_factory=dict)

    @property
    def executable(self):
        return self.folder / "src/hello"

    @property
    def tools(self):
        """The compiler and objcopy that made the executable, as its build recorded them."""
        return (self.folder / "src/hello.tools").read_text().split()

    @property
    def platform(self):
        platform = {"architecture": self.facts["oci_arch"], "os": "linux"}
        if self.facts["oci_variant"]:
            platform["variant"] = self.facts["oci_variant"]
        return platform

    @property
    def platform_name(self):
        return "/".join([self.platform["os"], self.platform["architecture"]] + [self.facts["oci_variant"]] * bool(
            self.facts["oci_variant"]))


def linked_files(link_map):
    """The system files the linker took code from: whole objects it loaded,
    and archives it took members from."""
    files, in_members = [], False
    for line in Path(link_map).read_text().splitlines():
        if line.startswith("Archive member included"):
            in_members = True
        elif re.match(r"(Discarded input sections|Memory Configuration|Allocating common)", line):
            in_members = False
        elif in_members and (match := re.match(r"(/[^(]+\.a)\(", line)):
            files.append(match.group(1))
        elif match := re.match(r"LOAD (/.+\.o)$", line):
            files.append(match.group(1))
    return sorted({os.path.realpath(path) for path in files})


@functools.cache  # dpkg-query -S reads every package's file list
def owner(path):
    """The Debian package (name:arch) that installed a file."""
    result = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], capture_output=True, text=True)
    # "package:arch: path", or "p:a1, p:a2: path" for a file that several
    # architectures' packages share; without :arch for Architecture: all.
    match = re.match(r"([^ ,]+?)(, [^:]+)*: /", result.stdout)
    if result.returncode != 0 or not match:
        fail(f"{path} belongs to no Debian package")
    return match.group(1)


def package(name):
    """What dpkg knows of an installed package."""
    fields = ["Package", "Version", "Architecture", "source:Package", "source:Version"]
    values = run("dpkg-query", "-W", "-f=" + "\t".join(f"${{{f}}}" for f in fields), name).split("\t")
    return dict(zip(["name", "version", "arch", "source", "source_version"], values))


def purl(p):
    quoted = urllib.parse.quote(p["version"], safe="")
    return f"pkg:deb/debian/{p['name']}@{quoted}?arch={p['arch']}"


def linked_packages(build):
    """Each package the executable holds code of, with its licence."""
    paths = [path for path in linked_files(build.folder / "src/hello.map") if not path.startswith(str(build.folder))]
    if not paths:
        fail(f"the {build.arch} link map names no system file: is it the link map of a static build?")
    packages = []
    for name in sorted({owner(path) for path in paths}):
        p = package(name)
        known = [entry for entry in LICENCES if re.fullmatch(entry[0], p["source"])]
        if not known:
            fail(f"the {build.arch} executable holds parts of {name} (source {p['source']}), whose licence "
                 f"this release does not know: add it to LICENCES in {__file__}")
        p["spdx"], p["dep5"] = known[0][1], known[0][2]
        p["files"] = [os.path.basename(path) for path in paths if owner(path) == name]
        packages.append(p)
    return packages


def toolchain_packages(build):
    """Every package that made the executable: the compiler, its compiler
    proper, assembler and linker, objcopy, and the packages linked in."""
    compiler, objcopy = build.tools
    tools = [compiler, objcopy] + [run(compiler, f"-print-prog-name={tool}").strip() for tool in ("cc1plus", "as", "ld")]
    names = {owner(shutil.which(tool) or tool) for tool in tools} | {f"{p['name']}:{p['arch']}" for p in build.packages}
    return [package(name) for name in sorted(names)]


# --- Notices: one DEP-5 copyright file per executable ------------------------------


def own_licence(source):
    """This project's licence, as its source declares it, and its notice."""
    tag = "SPDX-" + "License-Identifier"  # spelled apart, so that REUSE does not take it for this file's own
    spdx = re.search(rf"{tag}: (\S+)", (source / "src/hello.cpp").read_text()).group(1)
    text = (source / "LICENSE").read_text()
    holders = re.findall(r"^Copyright \(c\) (.+)$", text, re.M)
    terms = text[text.index("Permission"):].strip()
    return spdx, holders, terms


def gcc_paragraphs(p):
    """GCC's copyright and its runtime library exception, from its Debian
    copyright file (free text, not DEP-5)."""
    path = f"/usr/share/doc/{p['name']}/copyright"
    text = Path(path).read_text()
    holders = re.search(r"^GCC is Copyright \(C\) (.+?)\n\n", text, re.M | re.S)
    exception = re.search(r"^GCC RUNTIME LIBRARY EXCEPTION\n.*?(?=\n\n\n)", text, re.M | re.S)
    if not (holders and exception):
        fail(f"{path} no longer reads as {__file__} expects: find GCC's copyright and exception in it again")
    gpl = "On Debian systems, the GNU General Public License version 3 is in /usr/share/common-licenses/GPL-3."
    return " ".join(holders.group(1).split()), f"{gpl}\n\n{exception.group(0)}"


def notices(release, build):
    """The copyright and licences of everything the executable holds, in
    Debian's machine-readable format: this project's, then each linked
    package's, as its own Debian copyright file gives them."""
    spdx, holders, terms = own_licence(release.source)
    ours = DEP5_NAME.get(spdx, spdx)
    doc = Copyright()
    doc.header.upstream_name = "hello"
    doc.header.upstream_contact = [release.maintainer]
    linked = ", ".join(f"{p['source']} {p['source_version']} ({p['name']}: {' '.join(p['files'])})"
                       for p in build.packages)
    doc.header.comment = format_multiline(textwrap.fill(
        f"bin/hello, for {build.facts['musl_triple']}, is this project's code linked statically with parts "
        f"of {linked}. The paragraphs whose patterns start with a source package's name describe that "
        "package's source, as its Debian copyright file gives it.", 76))
    doc.add_files_paragraph(FilesParagraph.create(["*"], "\n".join(holders), License(ours)))
    licences = {ours: terms}
    for p in build.packages:
        if p["dep5"] is None:  # a DEP-5 file of its own: its paragraphs, under its source's name
            theirs = Copyright(Path(f"/usr/share/doc/{p['name']}/copyright").read_text().splitlines(True))
            for paragraph in theirs.all_files_paragraphs():
                copy = FilesParagraph.create([f"{p['source']}/{f}" for f in paragraph.files], paragraph.copyright,
                                             paragraph.license)
                if paragraph.comment:
                    copy.comment = paragraph.comment
                doc.add_files_paragraph(copy)
            licences.update((lp.license.synopsis, lp.license.text) for lp in theirs.all_license_paragraphs())
        else:
            holders, text = gcc_paragraphs(p)
            doc.add_files_paragraph(FilesParagraph.create([f"{p['source']}/*"], holders, License(p["dep5"])))
            licences[p["dep5"]] = text
    for name, text in licences.items():
        doc.add_license_paragraph(LicenseParagraph.create(License(name, text)))
    return doc.dump()


# --- The artifacts --------------------------------------------------------------------


def normalise(release, tree):
    """Modes 0755 for folders and executables, 0644 for the rest; every time the release's."""
    for path in [Path(tree)] + sorted(Path(tree).rglob("*")):
        if not path.is_symlink():
            path.chmod(0o755 if path.is_dir() or os.access(path, os.X_OK) else 0o644)
        os.utime(path, (release.epoch, release.epoch), follow_symlinks=False)


def tar(release, folder, names, output, compress=False):
    """A tar that depends on nothing but the files: sorted names, the release's
    time, root as owner, no extended headers."""
    command = ["tar", "--sort=name", "--format=gnu", "--owner=0", "--group=0", "--numeric-owner",
               f"--mtime=@{release.epoch}", "-C", folder, "-cf", "-", *names]
    with open(output, "wb") as out:
        packer = subprocess.Popen(command, stdout=subprocess.PIPE if compress else out)
        if compress:
            run("gzip", "-9n", stdin=packer.stdout, stdout=out)
        if packer.wait() != 0:
            fail(f"tar of {folder} failed")


def gzipped(source, target):
    with open(source, "rb") as data, open(target, "wb") as out:
        run("gzip", "-9n", stdin=data, stdout=out)


def tarball(release, build, work, out):
    name = f"hello-{release.version}-{build.facts['musl_triple']}"
    tree = work / "tarball" / name
    for folder in ("bin", "share/man/man1"):
        (tree / folder).mkdir(parents=True)
    shutil.copyfile(build.executable, tree / "bin/hello")
    (tree / "bin/hello").chmod(0o755)
    shutil.copyfile(release.manual, tree / "share/man/man1/hello.1")
    shutil.copyfile(release.source / "packaging/README", tree / "README")
    shutil.copyfile(release.source / "LICENSE", tree / "LICENSE")
    (tree / "NOTICES").write_text(build.notices)
    normalise(release, tree.parent)
    tar(release, tree.parent, [name], out / f"{name}.tar.gz", compress=True)
    return f"{name}.tar.gz"


def deb(release, build, work, out):
    """The Debian package, its control data written by dpkg-gencontrol from
    packaging/debian, with the changelog's version."""
    debian = release.source / "packaging/debian"
    tree = work / "deb"
    doc = tree / "usr/share/doc" / PACKAGE
    for folder in ("DEBIAN", "usr/bin", "usr/share/man/man1", "usr/share/lintian/overrides", doc.relative_to(tree)):
        (tree / folder).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(build.executable, tree / "usr/bin/hello")
    (tree / "usr/bin/hello").chmod(0o755)
    gzipped(release.manual, tree / "usr/share/man/man1/hello.1.gz")
    gzipped(debian / "changelog", doc / "changelog.gz")
    (doc / "copyright").write_text(build.notices)
    shutil.copyfile(debian / "lintian-overrides", tree / "usr/share/lintian/overrides" / PACKAGE)
    normalise(release, tree)
    files = sorted(str(p.relative_to(tree)) for p in tree.rglob("*") if p.is_file() and p.parts[len(tree.parts)] != "DEBIAN")
    (tree / "DEBIAN/md5sums").write_text(run("md5sum", "--", *files, cwd=tree))
    static = ", ".join(f"{p['source']} (= {p['source_version']})" for p in build.packages)
    (work / "substvars").write_text(f"hello:Static-Built-Using={static}\nhello:Maintainer={release.maintainer}\n")
    # dpkg-gencontrol leaves out Source when it is the package's own name: it
    # is stated, so that no tool takes the archive's hello for our source.
    source = Deb822(open(debian / "control"))["Source"]
    run("dpkg-gencontrol", f"-c{debian / 'control'}", f"-l{debian / 'changelog'}", f"-T{work / 'substvars'}",
        f"-P{tree}", f"-p{PACKAGE}", f"-f{work / 'files'}", f"-DSource={source}",
        env=dict(os.environ, DEB_HOST_ARCH=build.arch))
    normalise(release, tree)
    name = f"{PACKAGE}_{release.version}_{build.arch}.deb"
    run("dpkg-deb", "--root-owner-group", "-Zxz", "-b", tree, out / name, stdout=subprocess.DEVNULL,
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    return name


def facts(release, builds):
    """What the images say of themselves, as annotations and labels."""
    spdx = [own_licence(release.source)[0]] + [p["spdx"] for b in builds for p in b.packages]
    return {"org.opencontainers.image.title": "hello",
            "org.opencontainers.image.description": release.description,
            "org.opencontainers.image.version": release.version,
            "org.opencontainers.image.vendor": release.vendor,
            "org.opencontainers.image.revision": release.revision,
            "org.opencontainers.image.created": release.created,
            "org.opencontainers.image.licenses": " AND ".join(dict.fromkeys(spdx))}


def blob(layout, document, media_type):
    """Writes a JSON document as a blob of an OCI layout; returns its descriptor."""
    data = json.dumps(document, separators=(",", ":")).encode()
    digest = hashlib.sha256(data).hexdigest()
    (layout / "blobs/sha256" / digest).write_bytes(data)
    return {"mediaType": media_type, "digest": f"sha256:{digest}", "size": len(data)}


def read_blob(layout, descriptor):
    return json.loads((layout / "blobs" / descriptor["digest"].replace(":", "/")).read_text())


def image(release, build, work, out):
    """The image: /hello and /licenses/NOTICES in one layer, made with umoci
    without a daemon; then the configuration's variant, which umoci cannot
    set, and the media types it leaves out. Each engine finds the image's
    name in its own place: containerd, Podman and Docker 25 and later in
    io.containerd.image.name on the index, Docker before 25 only in
    manifest.json."""
    layout, bundle, tag = work / "oci", work / "bundle", release.version
    rootless = ["--rootless"] if os.getuid() != 0 else []
    run("umoci", "init", "--layout", layout)
    run("umoci", "new", "--image", f"{layout}:{tag}")
    run("umoci", "unpack", *rootless, "--image", f"{layout}:{tag}", bundle, stdout=subprocess.DEVNULL)
    rootfs = bundle / "rootfs"
    (rootfs / "licenses").mkdir()
    shutil.copyfile(build.executable, rootfs / "hello")
    (rootfs / "hello").chmod(0o755)
    (rootfs / "licenses/NOTICES").write_text(build.notices)
    normalise(release, rootfs)
    run("umoci", "repack", "--image", f"{layout}:{tag}", f"--history.created={release.created}",
        f"--history.created_by=hello {release.version}: /hello, /licenses/NOTICES", bundle)
    labels = facts(release, [build])
    run("umoci", "config", "--image", f"{layout}:{tag}", "--clear=config.cmd", "--config.entrypoint=/hello",
        f"--architecture={build.platform['architecture']}", "--os=linux", f"--created={release.created}",
        f"--history.created={release.created}", f"--author={release.vendor}",
        *[f"--config.label={k}={v}" for k, v in labels.items()],
        *[f"--manifest.annotation={k}={v}" for k, v in labels.items()])
    index = json.loads((layout / "index.json").read_text())
    manifest = read_blob(layout, index["manifests"][0])
    config = read_blob(layout, manifest["config"])
    config.update(build.platform)
    manifest = {"schemaVersion": 2, "mediaType": MANIFEST, **manifest}
    manifest["config"] = blob(layout, config, CONFIG)
    descriptor = dict(blob(layout, manifest, MANIFEST), platform=build.platform)
    names = {"io.containerd.image.name": release.image_ref, "org.opencontainers.image.ref.name": tag}
    write_json(layout / "index.json", {"schemaVersion": 2, "mediaType": INDEX,
                                       "manifests": [dict(descriptor, annotations=names)]}, compact=True)
    run("umoci", "gc", "--layout", layout)
    layer = manifest["layers"][0]["digest"].replace(":", "/")
    write_json(layout / "manifest.json", [{"Config": "blobs/" + manifest["config"]["digest"].replace(":", "/"),
                                           "RepoTags": [release.image_ref], "Layers": [f"blobs/{layer}"]}],
               compact=True)
    normalise(release, layout)
    name = f"hello-{release.version}-oci-{build.platform_name.replace('/', '-')}.tar"
    tar(release, layout, ["oci-layout", "index.json", "manifest.json", "blobs"], out / name)
    build.image = {"layout": layout, "descriptor": descriptor}
    return name


def attestation(release, build, layout, documents):
    """An attestation manifest for one platform's image, in the form
    BuildKit writes and registries and engines know: each document an
    in-toto statement about the image manifest, as one layer."""
    manifest = build.image["descriptor"]
    subject = [{"name": f"pkg:docker/{release.image_name}@{release.version}?platform="
                        + urllib.parse.quote(build.platform_name, safe=""),
                "digest": {"sha256": manifest["digest"].removeprefix("sha256:")}}]
    layers = []
    for predicate_type, predicate in documents:
        statement = {"_type": "https://in-toto.io/Statement/v1", "subject": subject,
                     "predicateType": predicate_type, "predicate": predicate}
        layers.append(dict(blob(layout, statement, "application/vnd.in-toto+json"),
                           annotations={"in-toto.io/predicate-type": predicate_type}))
    config = blob(layout, {"architecture": "unknown", "os": "unknown", "config": {},
                           "rootfs": {"type": "layers", "diff_ids": [layer["digest"] for layer in layers]}}, CONFIG)
    descriptor = blob(layout, {"schemaVersion": 2, "mediaType": MANIFEST, "config": config, "layers": layers},
                      MANIFEST)
    return dict(descriptor, platform={"architecture": "unknown", "os": "unknown"},
                annotations={"vnd.docker.reference.digest": manifest["digest"],
                             "vnd.docker.reference.type": "attestation-manifest"})


def image_index(release, builds, work, out):
    """Every platform's image behind one image index, so that engines pick
    their own platform and `skopeo copy --all` pushes them all; each with
    its bill of materials and provenance attached."""
    layout = work / "oci-index"
    (layout / "blobs/sha256").mkdir(parents=True)
    for build in builds:
        for path in (build.image["layout"] / "blobs/sha256").iterdir():
            shutil.copyfile(path, layout / "blobs/sha256" / path.name)
    manifests = [build.image["descriptor"] for build in builds]
    manifests += [attestation(release, build, layout, [
        ("https://cyclonedx.org/bom", bom(release, [build], {})),
        ("https://slsa.dev/provenance/v1", provenance(release, [build]))]) for build in builds]
    nested = blob(layout, {"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
                           "annotations": facts(release, builds)}, INDEX)
    names = {"io.containerd.image.name": release.image_ref, "org.opencontainers.image.ref.name": release.version}
    (layout / "oci-layout").write_text('{"imageLayoutVersion":"1.0.0"}')
    write_json(layout / "index.json", {"schemaVersion": 2, "mediaType": INDEX,
                                       "manifests": [dict(nested, annotations=names)]}, compact=True)
    normalise(release, layout)
    name = f"hello-{release.version}-oci.tar"
    tar(release, layout, ["oci-layout", "index.json", "blobs"], out / name)
    return name


# --- What the release is made of and from --------------------------------------------


def bom(release, builds, files):
    """CycloneDX 1.5: hello as the subject; each executable with its hash;
    each package linked into it, named and versioned as its package URL
    names it, with its source package beside; the release's other files."""
    spdx = own_licence(release.source)[0]
    components, dependencies = [], [{"ref": "hello", "dependsOn": [f"hello-{b.arch}" for b in builds]}]
    for b in builds:
        components.append({"type": "file", "bom-ref": f"hello-{b.arch}", "name": "bin/hello",
                           "version": release.version,
                           "description": f"hello for {b.facts['musl_triple']} ({b.platform_name}), linked statically",
                           "licenses": [{"license": {"id": spdx}}],
                           "hashes": [{"alg": "SHA-256", "content": sha256(b.executable)}]})
        refs = []
        for p in b.packages:
            refs.append(f"{p['name']}-{b.arch}")
            licence = {"expression": p["spdx"]} if " " in p["spdx"] else {"license": {"id": p["spdx"]}}
            components.append({"type": "library", "bom-ref": refs[-1], "name": p["name"], "version": p["version"],
                               "description": f"{', '.join(p['files'])}, linked statically into bin/hello for {b.arch}",
                               "scope": "required", "licenses": [licence], "purl": purl(p),
                               "properties": [{"name": "hello:linkage", "value": "static"},
                                              {"name": "hello:source-package",
                                               "value": f"{p['source']} {p['source_version']}"}]})
        dependencies.append({"ref": f"hello-{b.arch}", "dependsOn": refs})
    for name, digest in files.items():
        components.append({"type": "file", "bom-ref": name, "name": name, "version": release.version,
                           "hashes": [{"alg": "SHA-256", "content": digest}]})
    tools = {p["name"]: p for b in builds for p in b.toolchain if re.match(r"g\+\+-\d", p["name"])}
    return {"bomFormat": "CycloneDX", "specVersion": "1.5",
            "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, f"hello {release.version} {release.revision} "
                                                                          + " ".join(b.arch for b in builds))),
            "version": 1,
            "metadata": {"timestamp": release.created,
                         "tools": {"components": [{"type": "application", "name": p["name"], "version": p["version"],
                                                   "purl": purl(p)} for p in tools.values()]},
                         "component": {"type": "application", "bom-ref": "hello", "name": "hello",
                                       "version": release.version, "supplier": {"name": release.vendor},
                                       "licenses": [{"license": {"id": spdx}}],
                                       "purl": f"pkg:generic/hello@{release.version}"}},
            "components": components, "dependencies": dependencies}


def provenance(release, builds, subjects=None):
    """SLSA Provenance v1: what was built, from which commit, with which
    Debian packages, by which command. Dated with the release time, so it
    too is the same when rebuilt."""
    dependencies = [{"name": "hello", "digest": {"gitCommit": release.revision}}]
    for b in builds:
        dependencies += [{"uri": purl(p), "name": p["name"], "annotations": {"architecture": b.arch}}
                         for p in b.toolchain]
    predicate = {
        "buildDefinition": {
            "buildType": "urn:hello:release:v1",
            "externalParameters": {"command": "cmake --workflow --preset package",
                                   "architectures": [b.arch for b in builds],
                                   "HELLO_MAINTAINER": release.maintainer, "HELLO_IMAGE_NAME": release.image_name},
            "internalParameters": {"SOURCE_DATE_EPOCH": release.epoch},
            "resolvedDependencies": dependencies},
        "runDetails": {"builder": {"id": "urn:hello:builder:cmake-workflow"},
                       "metadata": {"startedOn": release.created, "finishedOn": release.created}}}
    if subjects is None:  # a predicate to attach to an image
        return predicate
    return {"_type": "https://in-toto.io/Statement/v1",
            "subject": [{"name": name, "digest": {"sha256": digest}} for name, digest in subjects.items()],
            "predicateType": "https://slsa.dev/provenance/v1", "predicate": predicate}


def sign(out):
    """Signs SHA256SUMS with HELLO_SIGNING_KEY; returns the summary's line."""
    key = os.environ.get("HELLO_SIGNING_KEY")
    if not key:
        return "unsigned: set HELLO_SIGNING_KEY to a secret key file, or a key gpg holds, to sign SHA256SUMS"
    if not shutil.which("gpg"):
        fail("HELLO_SIGNING_KEY is set, but gpg is missing (Debian package gpg)")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        if Path(key).is_file():  # its own keyring, so that no other key can sign
            env["GNUPGHOME"] = home
            run("gpg", "--batch", "--quiet", "--import", key, env=env, stderr=subprocess.DEVNULL)
            key = run("gpg", "--batch", "--with-colons", "--list-secret-keys", env=env).split("fpr:::::::::")[1].split(":")[0]
        run("gpg", "--batch", "--yes", "--armor", "--local-user", key, "--detach-sign",
            "--output", out / "SHA256SUMS.asc", out / "SHA256SUMS", env=env)
    return f"signed: SHA256SUMS.asc, by key {key}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--revision", required=True)
    parser.add_argument("builds", nargs="+", metavar="arch=folder")
    args = parser.parse_args()
    release = identity(args)
    table = architectures(args.source)
    builds = [Build(arch, table[arch], Path(folder).resolve()) for arch, folder in
              (b.split("=", 1) for b in args.builds)]

    work = args.out.with_name(args.out.name + ".work")
    shutil.rmtree(work, ignore_errors=True)
    out, files = work / "out", []
    out.mkdir(parents=True)
    for build in builds:
        print(f"release: {build.arch}", flush=True)
        build.packages = linked_packages(build)
        build.toolchain = toolchain_packages(build)
        build.notices = notices(release, build)
        (work / build.arch).mkdir()
        files += [tarball(release, build, work / build.arch, out), deb(release, build, work / build.arch, out),
                  image(release, build, work / build.arch, out)]
    files.append(image_index(release, builds, work, out))
    hashes = {name: sha256(out / name) for name in files}
    files.append(write_json(out / f"hello-{release.version}.cdx.json", bom(release, builds, hashes)).name)
    hashes = {name: sha256(out / name) for name in files}
    provenance_file = write_json(out / f"hello-{release.version}.provenance.json",
                                 provenance(release, builds, hashes)).name
    (out / "SHA256SUMS").write_text("".join(f"{sha256(out / name)}  {name}\n" for name in files + [provenance_file]))
    signature = sign(out)

    shutil.rmtree(args.out, ignore_errors=True)
    out.rename(args.out)
    shutil.rmtree(work)
    print(f"release: {release.version} of {release.revision}, dated {release.created}, "
          f"{len(builds)} architectures: {' '.join(b.arch for b in builds)}")
    print(f"release: image {release.image_ref}, maintainer {release.maintainer}")
    print(f"release: {signature}")
    print(f"release: written to {args.out}")


if __name__ == "__main__":
    main()
