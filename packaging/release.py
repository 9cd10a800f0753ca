#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""Writes hello's release from the executables that its Debian roots built
and tested (packaging/release runs it, in the root that builds this
machine's architecture).

The files are the kinds packaging/artifacts.py describes, each written by
the function it names: first each architecture's, then the release's own,
SHA256SUMS last of those that are the same whoever builds them: byte for
byte, from whatever folder and under whatever umask, every timestamp the
release time and every owner root. Then, with --signing-key, what holds a
signature or is one. Made in <out>.work, then moved to <out>.

  release.py --source <tree> --out <folder> --description <text>
             --version <version> --epoch <seconds> --revision <commit>
             --manual <hello.1> [--signing-key <key>] [--root <arch>=<root>]...
             <arch>=<executable>...

Each executable's link map is beside it, as <executable>.map.

An architecture built in another root than this one names that root, as
this process sees it. Settings, from the environment:

  HELLO_MAINTAINER   "Name <address>": the Debian package's maintainer, and
                     (the name) the images' and bill of materials' vendor.
                     Default: who signed packaging/debian/changelog's latest entry.
  HELLO_IMAGE_NAME   the images' name, with its registry and namespace.
                     Default: localhost/hello, a name no registry serves.
  HELLO_SOURCE_URI   where the commit was fetched from with git.
  GNUPGHOME          with --signing-key: the keyring that holds that key.

The provenance names every package of every root that took part, with the
archive state each root came from: nothing outside them can take part.
"""

import argparse
import dataclasses
import email.utils
import fnmatch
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

import warnings
from datetime import datetime, timezone

import artifacts
from cyclonedx.model import AttachedText, HashAlgorithm, HashType, Property
from cyclonedx.model.bom import Bom, BomMetaData
from cyclonedx.model.bom_ref import BomRef
from cyclonedx.model.component import Component, ComponentScope, ComponentType
from cyclonedx.model.contact import OrganizationalEntity
from cyclonedx.model.dependency import Dependency
from cyclonedx.model.license import DisjunctiveLicense, LicenseExpression
from cyclonedx.model.tool import ToolRepository
from cyclonedx.output.json import JsonV1Dot5
from debian.changelog import Changelog
from debian.copyright import Copyright, FilesParagraph, License, LicenseParagraph, format_multiline
from debian.deb822 import Deb822
from packageurl import PackageURL

DEFAULT_IMAGE_NAME = "localhost/hello"
PACKAGE = artifacts.package()
CONFIG = "application/vnd.oci.image.config.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
INDEX = "application/vnd.oci.image.index.v1+json"

# What the release knows of the licences of the packages linked into an
# executable, by source package. A package not listed here stops the
# release rather than ship without its notice.
#   source package pattern    SPDX expression                            DEP-5 name
LICENCES = [
    (r"musl", None, None),  # its DEP-5 copyright file gives each source file's (member_licence)
    (r"gcc-\d+(-cross(-.+)?)?", "GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3+ with GCC-exception-3.1"),
]
DEP5_NAME = {"MIT": "Expat"}  # SPDX's MIT is the one DEP-5 calls Expat
# The SPDX names of the licences that musl's DEP-5 copyright file names.
# SPDX has no identifier for public domain: that one is ours, and the bill
# of materials defines it with the copyright file's own words.
SPDX_NAME = {"MIT": "MIT", "Expat": "MIT", "BSD-2-clause": "BSD-2-Clause", "BSD-3-clause": "BSD-3-Clause",
             "ISC": "ISC", "public-domain": "LicenseRef-public-domain"}


def fail(message):
    sys.exit(f"release: {message}")


def run(*command, **options):
    """Runs a command; its failure stops the release. Returns its output."""
    options.setdefault("stdout", subprocess.PIPE)
    result = subprocess.run(command, text=True, check=False, **options)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed with status {result.returncode}" +
             (f": {result.stderr.strip()}" if result.stderr else ""))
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
    source_uri: str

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
    return Release(args.source, args.manual, args.version, args.description, args.epoch, args.revision,
                   maintainer, image_name, os.environ["HELLO_SOURCE_URI"])


# --- What went into an executable ------------------------------------------------


@dataclasses.dataclass
class Build:
    arch: str
    facts: dict
    executable: Path
    root: Path = Path("/")  # the Debian root it was built in, as this process sees it
    packages: list = dataclasses.field(default_factory=list)  # linked into the executable
    notices: str = ""
    image: dict = dataclasses.field(default_factory=dict)

    @property
    def platform(self):
        platform = {"architecture": self.facts["oci_arch"], "os": "linux"}
        if self.facts["oci_variant"]:
            platform["variant"] = self.facts["oci_variant"]
        return platform

    @property
    def platform_name(self):
        return artifacts.platform(self.facts)


def linked_objects(link_map):
    """What the linker took code from, as (file, member) pairs: whole objects
    it loaded (member None), and the members it took from archives; each
    file an absolute path without . or .."""
    objects, in_members = set(), False
    for line in Path(link_map).read_text().splitlines():
        if line.startswith("Archive member included"):
            in_members = True
        elif re.match(r"(Discarded input sections|Memory Configuration|Allocating common)", line):
            in_members = False
        elif in_members and (match := re.match(r"(/[^(]+\.a)\(([^)]+)\)", line)):
            objects.add((os.path.normpath(match.group(1)), match.group(2)))
        elif match := re.match(r"LOAD (/.+\.o)$", line):
            objects.add((os.path.normpath(match.group(1)), None))
    return sorted(objects, key=lambda o: (o[0], o[1] or ""))


def member_licence(copyright_file, musl_arch, path, member):
    """The source file of one of musl's objects, and its licence, as its DEP-5
    copyright file's Files: patterns give it (the last paragraph that
    matches wins). A start file is crt/<name>; an archive member, which
    names no source file, is src/<dir>/<arch>/<name>.[sS] or .c where the
    copyright file names such a file for this architecture, else
    src/<dir>/<name>.c, <dir> being whichever a pattern names. Returns the
    source file (None for one that only Files: * covers), the licence's
    SPDX name, and its text."""
    name = os.path.splitext(member or os.path.basename(path))[0]
    paragraphs = list(copyright_file.all_files_paragraphs())

    def licensed(candidate, named):
        """The last paragraph with a pattern that matches the candidate; with
        named, only a pattern that names the file itself counts, as a sign
        that such a file exists."""
        found = None
        for paragraph in paragraphs:
            if any(fnmatch.fnmatchcase(candidate, pattern) and (not named or name in pattern)
                   for pattern in paragraph.files):
                found = paragraph
        return found

    if member is None:
        candidates = [(f"crt/{name}.c", False)]
    else:
        dirs = sorted({pattern.split("/")[1] for paragraph in paragraphs for pattern in paragraph.files
                       if pattern.startswith("src/") and pattern.count("/") >= 2 and "*" not in pattern.split("/")[1]})
        candidates = [(f"src/{d}/{musl_arch}/{name}.{ext}", True) for d in dirs for ext in ("s", "S", "c")]
        candidates += [(f"src/{d}/{name}.c", False) for d in dirs if d] + [(f"src/unnamed/{name}.c", False)]
    for candidate, named in candidates:
        if (paragraph := licensed(candidate, named)) and (named or paragraph.files != ("*",) or
                                                           candidate.startswith(("crt/", "src/unnamed/"))):
            synopsis = paragraph.license.synopsis
            if synopsis not in SPDX_NAME:
                fail(f"musl's copyright file gives {candidate} the licence {synopsis}, which SPDX_NAME in "
                     f"packaging/release.py does not name: add its SPDX identifier there")
            text = paragraph.license.text or next((lp.license.text for lp in copyright_file.all_license_paragraphs()
                                                    if lp.license.synopsis == synopsis), "")
            if candidate.startswith("crt/"):  # crt/<name>.c, or the architecture's own crt/<arch>/<name>.s
                candidate = f"crt/{name}.c or crt/{musl_arch}/{name}.s"
            return (None if candidate.startswith("src/unnamed/") else candidate), SPDX_NAME[synopsis], text
    fail(f"musl's copyright file has no paragraph for {member or path}")


def in_root(root, path):
    """A path inside a Debian root, as this process reaches it."""
    return Path(root) / str(path).lstrip("/")


def dpkg(root):
    """dpkg's tools' option for a Debian root: none for this process's own."""
    return [] if Path(root) == Path("/") else [f"--root={root}"]


def packages(root, names=()):
    """What dpkg knows of a root's installed packages, the named ones or all
    of them, in name order, with the root's Debian release."""
    fields = ["Package", "Version", "Architecture", "source:Package", "source:Version", "db:Status-Abbrev"]
    lines = run("dpkg-query", *dpkg(root), "-W", "-f=" + "\t".join(f"${{{f}}}" for f in fields) + "\n", *names)
    found = [dict(zip(["name", "version", "arch", "source", "source_version", "status"], line.split("\t")),
                  distro=debian_release(root)) for line in lines.splitlines()]
    return sorted((p for p in found if p.pop("status").startswith("ii")), key=lambda p: (p["name"], p["arch"]))


@functools.cache
def debian_release(root):
    """A root's Debian release, by codename, as package URLs name it."""
    text = in_root(root, "/etc/os-release").read_text()
    match = re.search(r"^VERSION_CODENAME=\"?([a-z]+)", text, re.M)
    return match.group(1) if match else "unknown"


def archive(root):
    """The archive state a root's packages came from: its suite's Release, as
    the root was made from it (cmake/debian-root keeps it), its date and digest."""
    path = in_root(root, "/var/lib/apt/InRelease")
    if not path.is_file():
        fail(f"{path} is missing: the root was not made by cmake/debian-root; remove it, and release again")
    fields = Deb822(path.read_text().splitlines())  # the signature's armour is left out
    return {"suite": fields.get("Suite", ""), "codename": fields.get("Codename", ""), "date": fields.get("Date", ""),
            "sha256": sha256(path)}


def purl(p):
    """A Debian package's URL, by packageurl: its name, version, architecture
    and Debian release."""
    return PackageURL(type="deb", namespace="debian", name=p["name"], version=p["version"],
                      qualifiers={"arch": p["arch"], "distro": p["distro"]})


def object_name(path, member):
    return f"{os.path.basename(path)}({member})" if member else os.path.basename(path)


def linked_packages(build):
    """Each package the executable holds code of, with its licence."""
    # The system's files, all under /usr in a Debian root; the rest is the build's own.
    objects = [(path, member) for path, member in linked_objects(f"{build.executable}.map") if path.startswith("/usr/")]
    paths = sorted({path for path, _ in objects})
    if not paths:
        fail(f"the {build.arch} link map names no system file: is it the link map of a static build?")
    # dpkg-query -S reads every package's file list: asked once, for all.
    answer = subprocess.run(["dpkg-query", *dpkg(build.root), "-S", *paths], capture_output=True, text=True).stdout
    by_path = {}
    for line in answer.splitlines():
        holders, path = line.split(": ", 1)
        by_path[path] = holders.split(", ")[0]
    if missing := [path for path in paths if path not in by_path]:
        fail(f"{', '.join(missing)}, linked into the {build.arch} executable, belong to no Debian package")
    linked = []
    for p in packages(build.root, sorted(set(by_path.values()))):
        known = [entry for entry in LICENCES if re.fullmatch(entry[0], p["source"])]
        if not known:
            fail(f"the {build.arch} executable holds parts of {p['name']} (source {p['source']}), whose licence "
                 f"this release does not know: add it to LICENCES in packaging/release.py")
        p["dep5"] = known[0][2]
        mine = [(path, member) for path, member in objects if by_path[path] in (p["name"], f"{p['name']}:{p['arch']}")]
        p["files"] = sorted({os.path.basename(path) for path, _ in mine})
        if known[0][1]:
            p["members"] = [{"object": object_name(path, member), "licence": known[0][1]} for path, member in mine]
        else:
            theirs = Copyright(in_root(build.root, f"/usr/share/doc/{p['name']}/copyright").read_text().splitlines(True))
            musl_arch = re.sub(r"(le|el)$", "", build.facts["musl_triple"].split("-")[0])
            p["members"], p["texts"] = [], {}
            for path, member in mine:
                source, licence, text = member_licence(theirs, musl_arch, path, member)
                p["members"].append({"object": object_name(path, member), "licence": licence, "source": source})
                p["texts"][licence] = text
        p["spdx"] = " AND ".join(dict.fromkeys(m["licence"] for m in p["members"]))
        linked.append(p)
    return linked


# --- Notices: one DEP-5 copyright file per executable ------------------------------


def own_licence(source):
    """This project's licence, as its source declares it, and its notice."""
    tag = "SPDX-" + "License-Identifier"  # spelled apart, so that REUSE does not take it for this file's own
    spdx = re.search(rf"{tag}: (\S+)", (source / "src/hello.cpp").read_text()).group(1)
    text = (source / "LICENSE").read_text()
    holders = re.findall(r"^Copyright \(c\) (.+)$", text, re.M)
    terms = text[text.index("Permission"):].strip()
    return spdx, holders, terms


def gcc_paragraphs(p, root):
    """GCC's copyright and its runtime library exception, from its Debian
    copyright file (free text, not DEP-5)."""
    path = in_root(root, f"/usr/share/doc/{p['name']}/copyright")
    text = path.read_text()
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
            theirs = Copyright(in_root(build.root, f"/usr/share/doc/{p['name']}/copyright").read_text().splitlines(True))
            for paragraph in theirs.all_files_paragraphs():
                copy = FilesParagraph.create([f"{p['source']}/{f}" for f in paragraph.files], paragraph.copyright,
                                             paragraph.license)
                if paragraph.comment:
                    copy.comment = paragraph.comment
                doc.add_files_paragraph(copy)
            licences.update((lp.license.synopsis, lp.license.text) for lp in theirs.all_license_paragraphs())
        else:
            holders, text = gcc_paragraphs(p, build.root)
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
    name = artifacts.name("tarball", release.version, build.facts).removesuffix(".tar.gz")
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
    overrides = tree / "usr/share/lintian/overrides"
    for folder in ("DEBIAN", "usr/bin", "usr/share/man/man1", doc.relative_to(tree), overrides.relative_to(tree)):
        (tree / folder).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(debian / f"{PACKAGE}.lintian-overrides", overrides / PACKAGE)
    shutil.copyfile(build.executable, tree / "usr/bin/hello")
    (tree / "usr/bin/hello").chmod(0o755)
    gzipped(release.manual, tree / "usr/share/man/man1/hello.1.gz")
    gzipped(debian / "changelog", doc / "changelog.gz")
    (doc / "copyright").write_text(build.notices)
    normalise(release, tree)
    files = sorted(str(p.relative_to(tree)) for p in tree.rglob("*") if p.is_file() and p.parts[len(tree.parts)] != "DEBIAN")
    (tree / "DEBIAN/md5sums").write_text(run("md5sum", "--", *files, cwd=tree))
    static = ", ".join(f"{p['source']} (= {p['source_version']})" for p in build.packages)
    (work / "substvars").write_text(f"hello:Static-Built-Using={static}\nhello:Maintainer={release.maintainer}\n")
    # dpkg-gencontrol locks debian/control, writing, so it reads a copy: the
    # source is read-only.
    control = work / "debian/control"
    control.parent.mkdir()
    shutil.copyfile(debian / "control", control)
    run("dpkg-gencontrol", f"-c{control}", f"-l{debian / 'changelog'}", f"-T{work / 'substvars'}",
        f"-P{tree}", f"-p{PACKAGE}", f"-f{work / 'files'}", cwd=work,
        env=dict(os.environ, DEB_HOST_ARCH=build.arch))
    normalise(release, tree)
    name = artifacts.name("deb", release.version, build.facts)
    run("dpkg-deb", "--root-owner-group", "-Zxz", "-b", tree, out / name, stdout=subprocess.DEVNULL,
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    return name


def rpm_text(value):
    """A value as rpmbuild's input takes it: a % is rpm's macro sign."""
    return value.replace("%", "%%")


def rpm_changelog(source):
    """packaging/debian/changelog's entries as rpmbuild's %changelog: each
    version with rpm's Release, each item a - line."""
    entries = []
    for block in Changelog((source / "packaging/debian/changelog").read_text()):
        day = email.utils.parsedate_to_datetime(block.date).strftime("%a %b %d %Y")
        lines = [f"* {day} {block.author} - {block.version}-{artifacts.RPM_RELEASE}"]
        lines += [re.sub(r"^  \* ", "- ", re.sub(r"^    ", "  ", line)) for line in block.changes() if line.strip()]
        entries.append("\n".join(lines))
    return "\n\n".join(entries)


def described(release):
    """The Debian package's summary, capitalised as rpm's and pacman's
    conventions have it, and its long description, from packaging/debian/control."""
    control = list(Deb822.iter_paragraphs((release.source / "packaging/debian/control").read_text().splitlines()))
    summary, _, body = control[-1]["Description"].partition("\n")
    return (summary[:1].upper() + summary[1:],
            "\n".join("" if line.strip() == "." else line.strip() for line in body.splitlines()))


def package_sources(release, build, folder):
    """What the RPM and the pacman package hold, as their builders' sources:
    the executable the tests ran, its manual page, gzipped, LICENSE and the
    notices."""
    folder.mkdir(exist_ok=True)
    shutil.copyfile(build.executable, folder / "hello")
    (folder / "hello").chmod(0o755)
    gzipped(release.manual, folder / "hello.1.gz")
    shutil.copyfile(release.source / "LICENSE", folder / "LICENSE")
    (folder / "NOTICES").write_text(build.notices)
    normalise(release, folder)


def rpm(release, build, work, out):
    """The RPM, by rpmbuild from packaging/rpm/hello-static.rpmbuild.in: the
    same executable, manual page and notices as the Debian package, the
    summary and description from packaging/debian/control (its summary
    capitalised, as rpm's convention has it), the changelog from
    packaging/debian/changelog. Without a signature: that is added when
    the release is signed."""
    summary, description = described(release)
    values = {"NAME": PACKAGE, "VERSION": release.version, "RELEASE": artifacts.RPM_RELEASE,
              "SUMMARY": summary, "LICENSE": linked_licences(release, [build]),
              "PACKAGER": release.maintainer, "DESCRIPTION": description, "CHANGELOG": rpm_changelog(release.source)}
    template = (release.source / "packaging/rpm" / f"{PACKAGE}.rpmbuild.in").read_text()
    recipe = re.sub(r"@([A-Z]+)@", lambda m: rpm_text(values[m.group(1)]), template)
    # rpmbuild's own scripts take its folders unquoted: its top folder is
    # one whose path has no space, whatever the release folder's has.
    top = Path(tempfile.mkdtemp(prefix="hello-rpm-"))
    (top / f"{PACKAGE}.rpmbuild").write_text(recipe)
    package_sources(release, build, top / "SOURCES")
    # rpm's reproducible build: every time the release's, the build host
    # a word of no machine's; the payload's compression named, not the
    # root's default; rpm's database and temporary files in its top folder.
    macros = {"_topdir": top, "_dbpath": top / "db", "_tmppath": top, "_buildhost": "reproducible",
              "use_source_date_epoch_as_buildtime": 1, "build_mtime_policy": "clamp_to_source_date_epoch",
              "_binary_payload": "w19.zstdio", "_binary_filedigest_algorithm": 8}
    run("rpmbuild", "-bb", "--quiet", "--nodeps", "--target", build.facts["rpm_arch"],
        *[option for name, value in macros.items() for option in ("--define", f"{name} {value}")],
        top / f"{PACKAGE}.rpmbuild", env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    name = artifacts.name("rpm", release.version, build.facts)
    shutil.copyfile(top / "RPMS" / build.facts["rpm_arch"] / name, out / name)
    shutil.rmtree(top)
    return name


def apt_repository(release, builds, work, out):
    """The release folder as a flat apt repository, so that apt installs and
    upgrades hello-static from wherever it is published: Packages (and a
    gzip copy) of every .deb, in the table's order, and Release with their
    hashes, dated with the release time; both by apt-ftparchive."""
    debs = [artifacts.name("deb", release.version, build.facts) for build in builds]
    index = work / "apt"
    index.mkdir()
    # apt's configuration of its own, empty: that of this machine, whatever
    # else has put files in apt.conf.d, is none of the release's.
    (work / "apt.conf.d").mkdir()
    (work / "apt.conf").write_text(f'Dir::Etc::Main "/dev/null";\nDir::Etc::Parts "{work / "apt.conf.d"}";\n')
    apt = dict(os.environ, APT_CONFIG=str(work / "apt.conf"))
    (index / "Packages").write_text("\n".join(run("apt-ftparchive", "packages", deb, cwd=out, env=apt) for deb in debs))
    gzipped(index / "Packages", index / "Packages.gz")
    date = email.utils.formatdate(release.epoch, usegmt=True)
    arches = " ".join(dict.fromkeys(build.arch for build in builds))
    (index / "Release").write_text(run("apt-ftparchive", "-o", f"APT::FTPArchive::Release::Date={date}",
                                       "-o", f"APT::FTPArchive::Release::Architectures={arches}",
                                       "-o", "APT::FTPArchive::Release::Label=hello", "release", ".", cwd=index,
                                       env=apt))
    names = [artifacts.name(kind, release.version) for kind, k in artifacts.KINDS.items() if k.writer == "apt_repository"]
    for name in names:
        shutil.copyfile(index / name, out / name)
    return names


def rpm_repository(release, out):
    """The release folder as a dnf repository: createrepo_c's repodata/,
    of the RPMs as they are, signed or not; dated with the release time
    (its revision, and the time of every file it names), compressed with
    gzip, which every dnf and yum reads."""
    for path in out.glob("*.rpm"):
        os.utime(path, (release.epoch, release.epoch))
    run("createrepo_c", "--quiet", "--no-database", "--general-compress-type=gz", f"--revision={release.epoch}",
        "--set-timestamp-to-revision", out)
    normalise(release, out / artifacts.name("rpm-repository", release.version))


def checksums(out, files):
    """SHA256SUMS, of the files that are the same whoever builds them."""
    (out / artifacts.name("checksums", "")).write_text("".join(f"{sha256(out / name)}  {name}\n" for name in files))


def sign_packages(key, out, rpms, pacman_builds, release):
    """Signs each RPM in place with rpmsign, by the key gpg holds in
    GNUPGHOME: what dnf checks before it installs one (gpgcheck=1); and each
    pacman package with a detached signature beside it, as pacman fetches
    it (SigLevel = Required)."""
    run("rpmsign", "--addsign", "--define", f"_gpg_name {key}", "--define", f"_gpg_path {os.environ['GNUPGHOME']}",
        *[out / name for name in rpms], stderr=subprocess.PIPE)
    for build in pacman_builds:
        run("gpg", "--batch", "--quiet", "--yes", "--local-user", key, "--detach-sign", "--no-armor",
            "--output", out / artifacts.name("pacman-signature", release.version, build.facts),
            out / artifacts.name("pacman", release.version, build.facts))


def pacman_repository(release, builds, out, key):
    """Each architecture's folder of pacman packages as a pacman repository:
    its database and files database, by repo-add (signed with --sign, where
    there is a key), as the regular files pacman fetches: repo-add writes
    <name>.db as a link to <name>.db.tar.gz, which not every publisher
    keeps."""
    for build in builds:
        if not artifacts.covers("pacman", build.facts):
            continue
        package = out / artifacts.name("pacman", release.version, build.facts)
        folder = package.parent
        repository = artifacts.PACMAN_REPOSITORY
        signing = ["--sign", "--key", key] if key else []
        run("repo-add", "--quiet", *signing, f"{repository}.db.tar.gz", package.name, cwd=folder,
            stderr=subprocess.PIPE)
        for kind in ("pacman-database", "pacman-files"):
            published = out / artifacts.name(kind, release.version, build.facts)
            written = folder / f"{published.name}.tar.gz"
            published.unlink()
            written.rename(published)
            if key:
                (folder / f"{published.name}.sig").unlink()
                (folder / f"{written.name}.sig").rename(folder / f"{published.name}.sig")
        for path in folder.iterdir():
            path.chmod(0o644)


def pacman_package(release, build, work, out):
    """The pacman package, by makepkg from packaging/pacman/: the same
    executable, manual page and notices as the Debian package, the summary
    from packaging/debian/control (capitalised, as the RPM's). makepkg runs
    in a folder of a fixed path in the sandbox's /tmp, the same for every
    architecture, which its .BUILDINFO names, and not as root, which it
    refuses (as nobody, where the release runs as root, who can reach /tmp
    whatever the build folder's modes)."""
    top = Path("/tmp/hello-pacman")
    shutil.rmtree(top, ignore_errors=True)
    top.mkdir()
    values = {"NAME": PACKAGE, "VERSION": release.version, "RELEASE": artifacts.PACMAN_RELEASE,
              "SUMMARY": described(release)[0], "ARCH": build.facts["pacman_arch"],
              "LICENSE": linked_licences(release, [build])}
    for template, written in [(f"{PACKAGE}.PKGBUILD.in", "PKGBUILD"), ("makepkg.conf.in", "makepkg.conf")]:
        text = (release.source / "packaging/pacman" / template).read_text()
        if re.search(r"[\\'$`]", "".join(values.values())):
            fail(f"a value for {template} holds a character that the shell would take for its own: {values}")
        (top / written).write_text(re.sub(r"@([A-Z]+)@", lambda m: values[m.group(1)], text))
    package_sources(release, build, top)
    user = []
    if os.getuid() == 0:
        user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        for path in [top] + list(top.rglob("*")):
            os.chown(path, 65534, 65534, follow_symlinks=False)
    run(*user, "makepkg", "--config", top / "makepkg.conf", "--nodeps", "--noprogressbar", cwd=top,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        env={"PATH": os.environ["PATH"], "HOME": str(top), "LC_ALL": "C", "TZ": "UTC0",
             "SOURCE_DATE_EPOCH": str(release.epoch), "PACKAGER": release.maintainer,
             "PKGDEST": str(top / "packages"), "BUILDDIR": str(top / "build")})
    name = artifacts.name("pacman", release.version, build.facts)
    (out / name).parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(top / "packages" / Path(name).name, out / name)
    return name


def sign_indexes(key, out):
    """Signs, with gpg, the indexes that name every other file's digest:
    SHA256SUMS, apt's Release (as InRelease and Release.gpg) and dnf's
    repodata/repomd.xml (repo_gpgcheck=1)."""
    signed = {"checksums-signature": ("checksums", "--detach-sign"),
              "apt-release-signed": ("apt-release", "--clearsign"),
              "apt-release-signature": ("apt-release", "--detach-sign"),
              "rpm-repository-signature": ("rpm-repository", "--detach-sign")}
    gpg = ["gpg", "--batch", "--quiet", "--yes", "--local-user", key]
    for signature, (kind, how) in signed.items():
        what = out / artifacts.name(kind, "")
        run(*gpg, "--armor", how, "--output", out / artifacts.name(signature, ""),
            what / "repomd.xml" if what.is_dir() else what)


def linked_licences(release, builds):
    """The SPDX expression of what the executables hold: this project's
    licence, then each linked object's, each once."""
    licences = [own_licence(release.source)[0]]
    licences += [m["licence"] for b in builds for p in b.packages for m in p["members"]]
    return " AND ".join(dict.fromkeys(licences))


def facts(release, builds):
    """What the images say of themselves, as annotations and labels."""
    return {"org.opencontainers.image.title": "hello",
            "org.opencontainers.image.description": release.description,
            "org.opencontainers.image.version": release.version,
            "org.opencontainers.image.vendor": release.vendor,
            "org.opencontainers.image.revision": release.revision,
            "org.opencontainers.image.created": release.created,
            "org.opencontainers.image.licenses": linked_licences(release, builds)}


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
    # It runs as nobody, 65534:65534 in Debian and most images: writing five
    # bytes needs no privilege, and Kubernetes' restricted profile
    # (runAsNonRoot) refuses an image that would run as root. A number,
    # since the image has no /etc/passwd to name it in.
    run("umoci", "config", "--image", f"{layout}:{tag}", "--clear=config.cmd", "--config.entrypoint=/hello",
        "--config.user=65534:65534",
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
    name = artifacts.name("image", release.version, build.facts)
    tar(release, layout, ["oci-layout", "index.json", "manifest.json", "blobs"], out / name)
    build.image = {"layout": layout, "descriptor": descriptor}
    return name


def attestation(release, build, layout, documents):
    """An attestation manifest for one platform's image, in the form
    BuildKit writes and registries and engines know: each document an
    in-toto statement about the image manifest, as one layer."""
    manifest = build.image["descriptor"]
    namespace, _, image = release.image_name.rpartition("/")
    subject = [{"name": PackageURL(type="docker", namespace=namespace, name=image, version=release.version,
                                   qualifiers={"platform": build.platform_name}).to_string(),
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


def image_index(release, builds, predicate, work, out):
    """Every platform's image behind one image index, so that engines pick
    their own platform and `skopeo copy --all` pushes them all; each with
    its bill of materials and the release's provenance attached."""
    layout = work / "oci-index"
    (layout / "blobs/sha256").mkdir(parents=True)
    for build in builds:
        for path in (build.image["layout"] / "blobs/sha256").iterdir():
            shutil.copyfile(path, layout / "blobs/sha256" / path.name)
    manifests = [build.image["descriptor"] for build in builds]
    manifests += [attestation(release, build, layout, [
        ("https://cyclonedx.org/bom", json.loads(bom(release, [build], {}))),
        ("https://slsa.dev/provenance/v1", predicate)]) for build in builds]
    nested = blob(layout, {"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
                           "annotations": facts(release, builds)}, INDEX)
    names = {"io.containerd.image.name": release.image_ref, "org.opencontainers.image.ref.name": release.version}
    (layout / "oci-layout").write_text('{"imageLayoutVersion":"1.0.0"}')
    write_json(layout / "index.json", {"schemaVersion": 2, "mediaType": INDEX,
                                       "manifests": [dict(nested, annotations=names)]}, compact=True)
    normalise(release, layout)
    name = artifacts.name("index", release.version)
    tar(release, layout, ["oci-layout", "index.json", "blobs"], out / name)
    return name


# --- What the release is made of and from --------------------------------------------


def bom(release, builds, files):
    """CycloneDX 1.5, written by cyclonedx-lib: hello as the subject; each
    executable with its hash and the licences of what it holds; each
    package linked into it, named and versioned as its package URL names
    it, with its source package and each linked object, its source file and
    its licence beside, as properties of this project's own; the release's
    other files. A licence of our own naming (LicenseRef-) is defined, by
    its text, where a package names it. The same bytes for the same
    release: the time is the release's, every bom-ref is given, and the
    serial number is derived from the content."""
    spdx = own_licence(release.source)[0]
    components, dependencies = [], {"hello": [f"hello-{b.arch}" for b in builds]}
    for b in builds:
        components.append(Component(
            type=ComponentType.FILE, bom_ref=BomRef(f"hello-{b.arch}"), name="bin/hello", version=release.version,
            description=f"hello for {b.facts['musl_triple']} ({b.platform_name}), linked statically",
            licenses=[LicenseExpression(linked_licences(release, [b]))],
            hashes=[HashType(alg=HashAlgorithm.SHA_256, content=sha256(b.executable))]))
        dependencies[f"hello-{b.arch}"] = []
        for p in b.packages:
            names = p["spdx"].split(" AND ")
            if any(name.startswith("LicenseRef-") for name in names):
                licences = [DisjunctiveLicense(name=name, text=AttachedText(content=p["texts"][name]))
                            if name.startswith("LicenseRef-") else DisjunctiveLicense(id=name) for name in names]
            elif " " in p["spdx"]:
                licences = [LicenseExpression(p["spdx"])]
            else:
                licences = [DisjunctiveLicense(id=p["spdx"])]
            properties = [("hello:linkage", "static"), ("hello:source-package", f"{p['source']} {p['source_version']}")]
            properties += [("hello:linked-object", f"{m['object']}: {m['licence']}" +
                            (f", from {m['source']}" if m.get("source") else "")) for m in p["members"]]
            # The library holds properties as a set, in which a repeated one would vanish.
            if len(set(properties)) != len(properties):
                fail(f"{p['name']} for {b.arch}: a linked object is named twice")
            ref = f"{p['name']}-{b.arch}"
            components.append(Component(
                type=ComponentType.LIBRARY, bom_ref=BomRef(ref), name=p["name"], version=p["version"],
                description=f"{', '.join(p['files'])}, linked statically into bin/hello for {b.arch}",
                scope=ComponentScope.REQUIRED, licenses=licences, purl=purl(p),
                properties=[Property(name=name, value=value) for name, value in properties]))
            dependencies[f"hello-{b.arch}"].append(ref)
    for name, digest in files.items():
        components.append(Component(type=ComponentType.FILE, bom_ref=BomRef(name), name=name, version=release.version,
                                    hashes=[HashType(alg=HashAlgorithm.SHA_256, content=digest)]))
    tools = {p["name"]: p for root in sorted({b.root for b in builds}) for p in packages(root) if re.match(r"g\+\+-\d", p["name"])}
    subject = Component(type=ComponentType.APPLICATION, bom_ref=BomRef("hello"), name="hello", version=release.version,
                        supplier=OrganizationalEntity(name=release.vendor), licenses=[DisjunctiveLicense(id=spdx)],
                        purl=PackageURL(type="generic", name="hello", version=release.version))
    # The library makes up a random bom-ref for a repeated one.
    refs = ["hello"] + [str(c.bom_ref) for c in components]
    if len(set(refs)) != len(refs):
        fail("the bill of materials would name a component twice")

    def document(serial):
        metadata = BomMetaData(timestamp=datetime.fromtimestamp(release.epoch, tz=timezone.utc), component=subject,
                               tools=ToolRepository(components=[
                                   Component(type=ComponentType.APPLICATION, name=p["name"], version=p["version"],
                                             purl=purl(p)) for p in tools.values()]))
        the_bom = Bom(serial_number=serial, metadata=metadata, components=components, dependencies=[
            Dependency(ref=BomRef(ref), dependencies=[Dependency(ref=BomRef(on)) for on in depends_on])
            for ref, depends_on in dependencies.items()])
        # The library warns, and goes on, where the document would be wrong.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            return JsonV1Dot5(the_bom).output_as_string(indent=2) + "\n"

    # A serial number of the content's own, so that another content has
    # another one and a rebuild the same.
    content = hashlib.sha256(document(uuid.UUID(int=0)).encode()).hexdigest()
    return document(uuid.uuid5(uuid.NAMESPACE_URL, f"urn:sha256:{content}"))


def predicate(release, builds, roots):
    """SLSA Provenance v1: from which commit, with which settings, by which
    command, in which Debian roots: the archive state each came from (its
    suite's Release, by digest and date), what it built, and every package
    it holds. No run times, which a rebuild could not repeat. The build type
    and the builder are described in docs/releasing.md, in the source and
    commit named here."""
    described = f"git+{release.source_uri}@{release.revision}#" + urllib.parse.quote("docs/releasing.md#", safe="/")
    dependencies = [{"uri": f"git+{release.source_uri}", "digest": {"gitCommit": release.revision}, "name": "hello"}]
    for root in roots:
        made = [b.arch for b in builds if b.root == root] + (["the release"] if root == Path("/") else [])
        state = archive(root)
        dependencies.append({"name": f"debian-{state['codename']}", "digest": {"sha256": state["sha256"]},
                             "annotations": {"suite": state["suite"], "date": state["date"], "made": " ".join(made)}})
        dependencies += [{"uri": purl(p).to_string(), "name": p["name"]} for p in packages(root)]
    return {
        "buildDefinition": {
            "buildType": described + "build-type",
            "externalParameters": {"workflow": "cmake --workflow --preset package",
                                   "HELLO_SOURCE_URI": release.source_uri,
                                   "SOURCE_DATE_EPOCH": str(release.epoch),
                                   "HELLO_ARCHES": " ".join(b.arch for b in builds),
                                   "HELLO_MAINTAINER": release.maintainer,
                                   "HELLO_IMAGE_NAME": release.image_name},
            "resolvedDependencies": dependencies},
        "runDetails": {"builder": {"id": described + "builder"}}}


def statement(subjects, predicate_type, document):
    return {"_type": "https://in-toto.io/Statement/v1",
            "subject": [{"name": name, "digest": {"sha256": digest}} for name, digest in subjects.items()],
            "predicateType": predicate_type, "predicate": document}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--revision", required=True)
    parser.add_argument("--manual", type=Path, required=True)
    parser.add_argument("--signing-key", metavar="key",
                        help="the key, of those gpg holds in GNUPGHOME, that signs the RPMs and the indexes")
    parser.add_argument("--root", action="append", default=[], metavar="arch=folder",
                        help="the Debian root an architecture was built in, if not this process's own")
    parser.add_argument("builds", nargs="+", metavar="arch=executable")
    args = parser.parse_args()
    release = identity(args)
    table = artifacts.architectures(args.source)
    executables = dict(b.split("=", 1) for b in args.builds)
    if unknown := sorted(set(executables) - set(table)):
        fail(f"no row of cmake/architectures.tsv for {', '.join(unknown)}")
    roots = dict(r.split("=", 1) for r in args.root)
    builds = [Build(arch, row, Path(executables[arch]).resolve(), Path(roots.get(arch, "/")))
              for arch, row in table.items() if arch in executables]

    work = args.out.with_name(args.out.name + ".work")
    shutil.rmtree(work, ignore_errors=True)
    out, files, unsummed = work / "out", [], {}
    out.mkdir(parents=True)
    # Each architecture's files, as packaging/artifacts.py says which, each
    # by its writer.
    for build in builds:
        build.packages = linked_packages(build)
        build.notices = notices(release, build)
        (work / build.arch).mkdir()
        for kind, k in artifacts.KINDS.items():
            if artifacts.covers(kind, build.facts) and not (k.index or k.signature):
                written = globals()[k.writer](release, build, work / build.arch, out)
                (files if k.summed else unsummed.setdefault(kind, [])).append(written)
    files += apt_repository(release, builds, work, out)
    # The images carry the release's provenance, so it is made before the
    # index is packed.
    made_with = predicate(release, builds, sorted({Path("/")} | {b.root for b in builds}))
    files.append(image_index(release, builds, made_with, work, out))
    hashes = {name: sha256(out / name) for name in files}
    (out / artifacts.name("bom", release.version)).write_text(bom(release, builds, hashes))
    files.append(artifacts.name("bom", release.version))
    hashes = {name: sha256(out / name) for name in files}
    provenance_file = write_json(out / artifacts.name("provenance", release.version),
                                 statement(hashes, "https://slsa.dev/provenance/v1", made_with)).name
    checksums(out, files + [provenance_file])
    # The RPMs, and so the dnf repository that names their digests, hold
    # the signature: no rebuild repeats them, and none of the above names
    # them. The pacman packages' signatures are files beside them; their
    # databases carry the time they are written, and are signed as they are.
    rpms = unsummed.get("rpm", [])
    if args.signing_key:
        sign_packages(args.signing_key, out, rpms, [b for b in builds if artifacts.covers("pacman", b.facts)], release)
    rpm_repository(release, out)
    pacman_repository(release, builds, out, args.signing_key)
    if args.signing_key:
        sign_indexes(args.signing_key, out)

    shutil.rmtree(args.out, ignore_errors=True)
    out.rename(args.out)
    shutil.rmtree(work)
    print(f"release: {release.version} of {release.revision}, dated {release.created}, "
          f"{len(builds)} architectures: {' '.join(b.arch for b in builds)}")
    print(f"release: image {release.image_ref}, maintainer {release.maintainer}, source {release.source_uri}")
    print(f"release: {'signed by ' + args.signing_key if args.signing_key else 'unsigned'}; "
          f"{len(rpms)} RPMs, for {' '.join(b.facts['rpm_arch'] for b in builds if b.facts['rpm_arch'])}")


if __name__ == "__main__":
    main()
