#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""Packs hello's release from the executables that its Debian roots built
and tested: packaging/release runs it in the root that builds this
machine's architecture. It is also the one home of the kinds of file a
release holds (KINDS): each kind's name, the architectures it comes for,
the function that writes it, how its users' tool unpacks it and where the
executable, the licence and the notices are in it, and how the listing
shows it, which the checks and docs/releasing.md read from here.

The kinds are written in the order of KINDS: each architecture's, then the
release's own, SHA256SUMS last of those that are the same whoever builds
them: byte for byte, from whatever folder and under whatever umask, every
timestamp the release time and every owner root. Then, with a key, what
holds a signature or is one. Made in <out>.work, then moved to <out>.

  pack.py write --out <folder> --description <text>
                --version <version> --epoch <seconds> --revision <commit>
                --manual <hello.1> --source-archive <tar.gz>
                [--signing-key <fingerprint>] [--root <arch>=<root>]...
                <arch>=<executable>...
  pack.py key <key file>     imports the key and tries it; prints its fingerprint
  pack.py name <version> <kind> [<arch>]        the file of that kind
  pack.py files <version> [--signed] [<arch>...]
        every file of a release of those architectures (by default, every
        row), "<kind> <arch, or -> <file> <role>" a line, tab-separated, the
        role being summed (in SHA256SUMS), unsummed or signature
  pack.py commit <archive>   the commit a source archive records, and its time
  pack.py contents           each kind a user unpacks: "<kind> <executable>
                             <licence> <notices>", where each is in it
                             ("-" for none), tab-separated
  pack.py unpack <kind> <file> <folder>   unpacks it, as its users' tool does
  pack.py listed             each kind .ci/list-release lists: "<kind>
                             <its function there> [<columns>...]"
  pack.py program            the program's name, as CMakeLists.txt's project() gives it
  pack.py platform <arch>    the image platform, as linux/arm/v7
  pack.py table <column>...  those columns of cmake/architectures.tsv, a row a line
  pack.py kinds              the kinds, as a Markdown table

Each executable's link map is beside it, as <executable>.map. An
architecture built in another root than this one names that root, as this
process sees it. With --signing-key, the key is imported from /signing-key.
Settings, from the environment, checked by packaging/release:

  HELLO_MAINTAINER   "Name <address>": the Debian package's maintainer, and
                     (the name) the images' and bill of materials' vendor.
                     Default: who signed packaging/debian/changelog's latest entry.
  HELLO_IMAGE_NAME   the images' name, with its registry and namespace.
                     Default: localhost/hello, a name no registry serves.
  HELLO_SOURCE_URI   where the commit was fetched from with git.

The provenance names every package of every root that took part, with the
archive state each root came from: nothing outside them can take part.

The libraries that write the release (python3-debian, cyclonedx-lib,
packageurl) are those of the root that writes it; the table and the names
need none of them, and this machine may lack them.
"""

import argparse
import csv
import dataclasses
import email.utils
import fnmatch
import functools
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
import urllib.parse
import uuid
import warnings
from datetime import datetime, timezone
from pathlib import Path
from subprocess import DEVNULL, PIPE
from typing import Callable

try:  # the root that writes the release has them; the table and the names need none of them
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
except ImportError:
    pass

SOURCE = Path(__file__).resolve().parent.parent
# The program's name has one home, the project's in CMakeLists.txt: the
# executable, its manual page, the packages, files and images take it.
PROGRAM = re.search(r"^project\(\s*([^\s)]+)", (SOURCE / "CMakeLists.txt").read_text(), re.M).group(1)
PACKAGE = f"{PROGRAM}-static"
DEFAULT_IMAGE_NAME = f"localhost/{PROGRAM}"
CONFIG = "application/vnd.oci.image.config.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
INDEX = "application/vnd.oci.image.index.v1+json"
# The RPM's Release and the pacman package's pkgrel: the first package of
# each version.
RPM_RELEASE = "1"
PACMAN_RELEASE = "1"
# The pacman repository's name, as pacman.conf names it: the program's.
PACMAN_REPOSITORY = PROGRAM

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
    options.setdefault("stdout", PIPE)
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


# --- The table and the names ----------------------------------------------------------


def architectures():
    """The rows of cmake/architectures.tsv by Debian name, each a dict by
    the header's column names (its first commented line with a tab); a -
    is empty."""
    lines = (SOURCE / "cmake/architectures.tsv").read_text().splitlines()
    header = [line for line in lines if line.startswith("# ") and "\t" in line][0][2:].split("\t")
    rows = csv.DictReader((line for line in lines if not line.startswith("#")), header, delimiter="\t")
    return {row["debian"]: {key: ("" if value == "-" else value) for key, value in row.items()} for row in rows}


def filled(template, **values):
    """A template of packaging/ with its @NAME@s filled in: the program's and
    the package's names, and those values."""
    values = dict(values, PROGRAM=PROGRAM, NAME=PACKAGE)
    return re.sub(r"@([A-Z]+)@", lambda m: values[m.group(1)], (SOURCE / "packaging" / template).read_text())


def platform(row):
    """The image platform of a row: os, architecture and, where there is one, variant."""
    return "/".join(["linux", row["oci_arch"]] + ([row["oci_variant"]] if row["oci_variant"] else []))


def covers(kind, row):
    """Whether an architecture's row has a file of this kind."""
    return bool(KINDS[kind].column and row[KINDS[kind].column])


def named(kind, version, values):
    return KINDS[kind].name.format(version=version, program=PROGRAM, package=PACKAGE, rpm_release=RPM_RELEASE,
                                   pacman_release=PACMAN_RELEASE, **values)


def file_name(kind, version, row=None):
    """The name of the file of a kind: of a release, or of an architecture's row."""
    if KINDS[kind].per_architecture and not (row and covers(kind, row)):
        raise LookupError(f"no {kind} for {row['debian'] if row else 'the release'} (cmake/architectures.tsv)")
    return named(kind, version, dict(row, platform_name=platform(row).replace("/", "-")) if row else {})


def files(version, rows, signed):
    """Every file of a release of those rows, as (kind, arch or None, name):
    each architecture's, then the release's own, each in the order of KINDS."""
    wanted = [kind for kind, k in KINDS.items() if signed or not k.signature]
    return ([(kind, row["debian"], file_name(kind, version, row))
             for row in rows for kind in wanted if covers(kind, row)] +
            [(kind, None, file_name(kind, version)) for kind in wanted if not KINDS[kind].per_architecture])


def table():
    """The kinds as docs/releasing.md shows them, but what each holds: each
    file's name (<column> standing for an architecture's value), for which
    architectures, and what writes it."""
    rows = architectures()
    values = {c: f"<{c}>" for c in next(iter(rows.values()))}
    lines = ["| file | for | written by |", "| --- | --- | --- |"]
    for kind, k in KINDS.items():
        pattern = named(kind, "<version>", dict(values, platform_name="<platform>"))
        having = [arch for arch, row in rows.items() if covers(kind, row)]
        where = ("the release" if not k.per_architecture else "every architecture" if len(having) == len(rows)
                 else " ".join(having))
        lines.append(f"| `{pattern}` | {where} | `{k.writer.__name__}()` |")
    return "\n".join(lines)


# --- The release, as it is written -------------------------------------------------------


@dataclasses.dataclass
class Build:
    arch: str
    row: dict  # its row of cmake/architectures.tsv
    executable: Path
    root: Path = Path("/")  # the Debian root it was built in, as this process sees it
    packages: list = dataclasses.field(default_factory=list)  # linked into the executable
    notices: str = ""
    image: dict = dataclasses.field(default_factory=dict)

    @property
    def platform(self):
        platform = {"architecture": self.row["oci_arch"], "os": "linux"}
        if self.row["oci_variant"]:
            platform["variant"] = self.row["oci_variant"]
        return platform


@dataclasses.dataclass
class Release:
    manual: Path
    source_archive: Path
    version: str
    description: str
    epoch: int
    revision: str
    maintainer: str
    image_name: str
    source_uri: str
    key: str
    builds: list
    out: Path
    work: Path
    summed: list = dataclasses.field(default_factory=list)  # the files written so far that SHA256SUMS names
    index_digest: str = ""

    @property
    def created(self):
        return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(self.epoch))

    @property
    def vendor(self):
        return email.utils.parseaddr(self.maintainer)[0]

    @property
    def image_ref(self):
        return f"{self.image_name}:{self.version}"

    @property
    def uri(self):
        """The source's URI as a URI: what a path cannot hold as it is (a
        space, #, ?) percent-encoded, so that the build type's fragment is
        the only one."""
        return urllib.parse.quote(re.sub(r"%(?![0-9A-Fa-f]{2})", "%25", self.source_uri), safe="/:@!$&'()*+,;=~%[]")

    @functools.cached_property
    def predicate(self):
        return predicate(self, sorted({Path("/")} | {b.root for b in self.builds}))

    def hashes(self):
        return {name: sha256(self.out / name) for name in self.summed}


# --- What went into an executable ------------------------------------------------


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
                     f"packaging/pack.py does not name: add its SPDX identifier there")
            text = paragraph.license.text or next((lp.license.text for lp in copyright_file.all_license_paragraphs()
                                                    if lp.license.synopsis == synopsis), "")
            if candidate.startswith("crt/"):  # crt/<name>.c, or the architecture's own crt/<arch>/<name>.s
                candidate = f"crt/{name}.c or crt/{musl_arch}/{name}.s"
            return (None if candidate.startswith("src/unnamed/") else candidate), SPDX_NAME[synopsis], text
    fail(f"musl's copyright file has no paragraph for {member or path}")


def under_root(root, path):
    """A path inside a Debian root, as this process reaches it."""
    return Path(root) / str(path).lstrip("/")


def dpkg(root):
    """dpkg's tools' option for a Debian root: none for this process's own."""
    return [] if Path(root) == Path("/") else [f"--root={root}"]


def packages(root, names=()):
    """What dpkg knows of a root's installed packages, the named ones or all
    of them, in name order, with the root's Debian release, by codename, as
    package URLs name it."""
    fields = ["Package", "Version", "Architecture", "source:Package", "source:Version", "db:Status-Abbrev"]
    lines = run("dpkg-query", *dpkg(root), "-W", "-f=" + "\t".join(f"${{{f}}}" for f in fields) + "\n", *names)
    found = [dict(zip(["name", "version", "arch", "source", "source_version", "status"], line.split("\t")),
                  distro=archive(root)["codename"]) for line in lines.splitlines()]
    return sorted((p for p in found if p.pop("status").startswith("ii")), key=lambda p: (p["name"], p["arch"]))


@functools.cache
def archive(root):
    """The archive state a root's packages came from: its suite's Release, as
    the root was made from it (packaging/debian-root keeps it), its date and digest."""
    path = under_root(root, "/var/lib/apt/InRelease")
    if not path.is_file():
        fail(f"{path} is missing: the root was not made by packaging/debian-root; remove it, and release again")
    fields = Deb822(path.read_text().splitlines())  # the signature's armour is left out
    if missing := [f for f in ("Suite", "Codename", "Date") if f not in fields]:
        fail(f"{path} has no {', '.join(missing)}: remove the root, and release again")
    return {"suite": fields["Suite"], "codename": fields["Codename"], "date": fields["Date"], "sha256": sha256(path)}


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
                 f"this release does not know: add it to LICENCES in packaging/pack.py")
        p["dep5"] = known[0][2]
        mine = [(path, member) for path, member in objects if by_path[path] in (p["name"], f"{p['name']}:{p['arch']}")]
        p["files"] = sorted({os.path.basename(path) for path, _ in mine})
        if known[0][1]:
            p["members"] = [{"object": object_name(path, member), "licence": known[0][1]} for path, member in mine]
        else:
            theirs = copyright_of(build.root, p)
            musl_arch = re.sub(r"(le|el)$", "", build.row["musl_triple"].split("-")[0])
            p["members"], p["texts"] = [], {}
            for path, member in mine:
                source, licence, text = member_licence(theirs, musl_arch, path, member)
                p["members"].append({"object": object_name(path, member), "licence": licence, "source": source})
                p["texts"][licence] = text
        p["spdx"] = " AND ".join(dict.fromkeys(m["licence"] for m in p["members"]))
        linked.append(p)
    return linked


# --- Notices: one DEP-5 copyright file per executable ------------------------------


def own_licence():
    """This project's licence, as its source declares it, and its notice."""
    tag = "SPDX-" + "License-Identifier"  # spelled apart, so that REUSE does not take it for this file's own
    spdx = re.search(rf"{tag}: (\S+)", (SOURCE / f"src/{PROGRAM}.cpp").read_text()).group(1)
    text = (SOURCE / "LICENSE").read_text()
    holders = re.findall(r"^Copyright \(c\) (.+)$", text, re.M)
    terms = text[text.index("Permission"):].strip()
    return spdx, holders, terms


def copyright_of(root, p):
    """A package's DEP-5 copyright file, in the root it is installed in."""
    return Copyright(under_root(root, f"/usr/share/doc/{p['name']}/copyright").read_text().splitlines(True))


def gcc_paragraphs(p, root):
    """GCC's copyright and its runtime library exception, from its Debian
    copyright file (free text, not DEP-5)."""
    path = under_root(root, f"/usr/share/doc/{p['name']}/copyright")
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
    spdx, holders, terms = own_licence()
    ours = DEP5_NAME.get(spdx, spdx)
    doc = Copyright()
    doc.header.upstream_name = PROGRAM
    doc.header.upstream_contact = [release.maintainer]
    linked = ", ".join(f"{p['source']} {p['source_version']} ({p['name']}: {' '.join(p['files'])})"
                       for p in build.packages)
    doc.header.comment = format_multiline(textwrap.fill(
        f"bin/{PROGRAM}, for {build.row['musl_triple']}, is this project's code linked statically with parts "
        f"of {linked}. The paragraphs whose patterns start with a source package's name describe that "
        "package's source, as its Debian copyright file gives it.", 76))
    doc.add_files_paragraph(FilesParagraph.create(["*"], "\n".join(holders), License(ours)))
    licences = {ours: terms}
    for p in build.packages:
        if p["dep5"] is None:  # a DEP-5 file of its own: its paragraphs, under its source's name
            theirs = copyright_of(build.root, p)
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


def linked_licences(builds):
    """The SPDX expression of what the executables hold: this project's
    licence, then each linked object's, each once."""
    licences = [own_licence()[0]]
    licences += [m["licence"] for b in builds for p in b.packages for m in p["members"]]
    return " AND ".join(dict.fromkeys(licences))


# --- The writers: each writes its kind's file, of the name given, into release.out ------------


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
        packer = subprocess.Popen(command, stdout=PIPE if compress else out)
        if compress:
            run("gzip", "-9n", stdin=packer.stdout, stdout=out)
        if packer.wait() != 0:
            fail(f"tar of {folder} failed")


def gzipped(source, target):
    with open(source, "rb") as data, open(target, "wb") as out:
        run("gzip", "-9n", stdin=data, stdout=out)


def copied(release, name, source):
    """A file of the work folder published under its name in the release."""
    (release.out / name).parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, release.out / name)


def tarball(release, name, build):
    top = name.removesuffix(".tar.gz")
    tree = release.work / build.arch / "tarball" / top
    for folder in ("bin", "share/man/man1"):
        (tree / folder).mkdir(parents=True)
    shutil.copyfile(build.executable, tree / "bin" / PROGRAM).chmod(0o755)
    shutil.copyfile(release.manual, tree / f"share/man/man1/{PROGRAM}.1")
    (tree / "README").write_text(filled("README.in"))
    shutil.copyfile(SOURCE / "LICENSE", tree / "LICENSE")
    (tree / "NOTICES").write_text(build.notices)
    normalise(release, tree.parent)
    tar(release, tree.parent, [top], release.out / name, compress=True)


def deb(release, name, build):
    """The Debian package, its control data written by dpkg-gencontrol from
    packaging/debian, with the changelog's version."""
    debian, work, package = SOURCE / "packaging/debian", release.work / build.arch, PACKAGE
    tree = work / "deb"
    doc = tree / "usr/share/doc" / package
    overrides = tree / "usr/share/lintian/overrides"
    for folder in ("DEBIAN", "usr/bin", "usr/share/man/man1", doc.relative_to(tree), overrides.relative_to(tree)):
        (tree / folder).mkdir(parents=True, exist_ok=True)
    (overrides / package).write_text(filled("debian/lintian-overrides.in"))
    shutil.copyfile(build.executable, tree / "usr/bin" / PROGRAM).chmod(0o755)
    gzipped(release.manual, tree / f"usr/share/man/man1/{PROGRAM}.1.gz")
    gzipped(debian / "changelog", doc / "changelog.gz")
    (doc / "copyright").write_text(build.notices)
    normalise(release, tree)
    members = sorted(str(p.relative_to(tree)) for p in tree.rglob("*")
                     if p.is_file() and p.parts[len(tree.parts)] != "DEBIAN")
    (tree / "DEBIAN/md5sums").write_text(run("md5sum", "--", *members, cwd=tree))
    static = ", ".join(f"{p['source']} (= {p['source_version']})" for p in build.packages)
    (work / "substvars").write_text(f"release:Static-Built-Using={static}\nrelease:Maintainer={release.maintainer}\n")
    # dpkg-gencontrol locks debian/control, writing: the source is read-only.
    control = work / "debian/control"
    control.parent.mkdir()
    control.write_text(filled("debian/control"))
    run("dpkg-gencontrol", f"-c{control}", f"-l{debian / 'changelog'}", f"-T{work / 'substvars'}",
        f"-P{tree}", f"-p{package}", f"-f{work / 'files'}", cwd=work,
        env=dict(os.environ, DEB_HOST_ARCH=build.arch))
    normalise(release, tree)
    run("dpkg-deb", "--root-owner-group", "-Zxz", "-b", tree, release.out / name, stdout=DEVNULL,
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))


def rpm_changelog():
    """packaging/debian/changelog's entries as rpmbuild's %changelog: each
    version with rpm's Release, each item a - line."""
    entries = []
    for block in Changelog((SOURCE / "packaging/debian/changelog").read_text()):
        day = email.utils.parsedate_to_datetime(block.date).strftime("%a %b %d %Y")
        lines = [f"* {day} {block.author} - {block.version}-{RPM_RELEASE}"]
        lines += [re.sub(r"^  \* ", "- ", re.sub(r"^    ", "  ", line)) for line in block.changes() if line.strip()]
        entries.append("\n".join(lines))
    return "\n\n".join(entries)


def described():
    """The Debian package's summary, capitalised as rpm's and pacman's
    conventions have it, and its long description, from packaging/debian/control."""
    control = list(Deb822.iter_paragraphs(filled("debian/control").splitlines()))
    summary, _, body = control[-1]["Description"].partition("\n")
    return (summary[:1].upper() + summary[1:],
            "\n".join("" if line.strip() == "." else line.strip() for line in body.splitlines()))


def package_sources(release, build, folder):
    """What the RPM and the pacman package hold, as their builders' sources:
    the executable the tests ran, its manual page, gzipped, LICENSE and the
    notices."""
    folder.mkdir(exist_ok=True)
    shutil.copyfile(build.executable, folder / PROGRAM).chmod(0o755)
    gzipped(release.manual, folder / f"{PROGRAM}.1.gz")
    shutil.copyfile(SOURCE / "LICENSE", folder / "LICENSE")
    (folder / "NOTICES").write_text(build.notices)
    normalise(release, folder)


def rpm(release, name, build):
    """The RPM, by rpmbuild from packaging/rpm/package.rpmbuild.in: the
    same executable, manual page and notices as the Debian package, the
    summary and description from packaging/debian/control (its summary
    capitalised, as rpm's convention has it), the changelog from
    packaging/debian/changelog. With a key, rpmsign then signs it in place:
    what dnf checks before it installs one (gpgcheck=1)."""
    summary, description = described()
    values = {"VERSION": release.version, "RELEASE": RPM_RELEASE, "SUMMARY": summary,
              "LICENSE": linked_licences([build]), "PACKAGER": release.maintainer,
              "DESCRIPTION": description, "CHANGELOG": rpm_changelog()}
    recipe = filled("rpm/package.rpmbuild.in", **{k: v.replace("%", "%%") for k, v in values.items()})  # rpm's macros
    # rpmbuild's own scripts take its folders unquoted: its top folder is
    # one whose path has no space, whatever the release folder's has.
    top = Path(tempfile.mkdtemp(prefix=f"{PROGRAM}-rpm-"))
    (top / f"{PACKAGE}.rpmbuild").write_text(recipe)
    package_sources(release, build, top / "SOURCES")
    # rpm's reproducible build: every time the release's, the build host
    # a word of no machine's; the payload's compression named, not the
    # root's default; rpm's database and temporary files in its top folder.
    macros = {"_topdir": top, "_dbpath": top / "db", "_tmppath": top, "_buildhost": "reproducible",
              "use_source_date_epoch_as_buildtime": 1, "build_mtime_policy": "clamp_to_source_date_epoch",
              "_binary_payload": "w19.zstdio", "_binary_filedigest_algorithm": 8}
    run("rpmbuild", "-bb", "--quiet", "--nodeps", "--target", build.row["rpm_arch"],
        *[option for name, value in macros.items() for option in ("--define", f"{name} {value}")],
        top / f"{PACKAGE}.rpmbuild", env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    copied(release, name, top / "RPMS" / build.row["rpm_arch"] / name)
    shutil.rmtree(top)
    if release.key:
        run("rpmsign", "--addsign", "--define", f"_gpg_name {release.key}",
            "--define", f"_gpg_path {os.environ['GNUPGHOME']}", release.out / name, stderr=PIPE)


def pacman_package(release, name, build):
    """The pacman package, by makepkg from packaging/pacman/: the same
    executable, manual page and notices as the Debian package, the summary
    from packaging/debian/control (capitalised, as the RPM's). makepkg runs
    in a folder of a fixed path in the sandbox's /tmp, the same for every
    architecture, which its .BUILDINFO names, as packaging/sandbox runs
    everything: not as root, which makepkg refuses."""
    top = Path(f"/tmp/{PROGRAM}-pacman")
    shutil.rmtree(top, ignore_errors=True)
    top.mkdir()
    values = {"VERSION": release.version, "RELEASE": PACMAN_RELEASE, "SUMMARY": described()[0],
              "ARCH": build.row["pacman_arch"], "LICENSE": linked_licences([build])}
    for written in ("PKGBUILD", "makepkg.conf"):
        (top / written).write_text(filled(f"pacman/{written}.in", **values))
    package_sources(release, build, top)
    run("makepkg", "--config", top / "makepkg.conf", "--nodeps", "--noprogressbar", cwd=top,
        stdout=DEVNULL, stderr=PIPE,
        env={"PATH": os.environ["PATH"], "HOME": str(top), "LC_ALL": "C", "TZ": "UTC0",
             "SOURCE_DATE_EPOCH": str(release.epoch), "PACKAGER": release.maintainer,
             "PKGDEST": str(top / "packages"), "BUILDDIR": str(top / "build")})
    copied(release, name, top / "packages" / Path(name).name)


def signature(of, how="--detach-sign", armor=True):
    """The writer of a kind that is the signature of another, by gpg with
    the release's key; repodata/'s is of its repomd.xml."""
    def signature(release, name, build=None):
        signed = release.out / file_name(of, release.version, build and build.row)
        run("gpg", "--batch", "--quiet", "--yes", "--local-user", release.key, *(["--armor"] if armor else []),
            how, "--output", release.out / name, signed / "repomd.xml" if signed.is_dir() else signed)
    return signature


def pacman_database(release, name, build):
    """The architecture's folder of pacman packages as a pacman repository,
    by repo-add: its database, <name>.db, and its files database,
    <name>.files, each published as the regular file pacman fetches, not as
    the link to <name>.db.tar.gz that repo-add makes, which not every
    publisher keeps. Their members are root's, whoever releases: repo-add
    gives them the user it runs as (packaging/sandbox's), so they are
    written again, then signed (their kinds' signature())."""
    package = release.out / file_name("pacman", release.version, build.row)
    folder = package.parent
    run("repo-add", "--quiet", f"{PACMAN_REPOSITORY}.db.tar.gz", package.name, cwd=folder, stderr=PIPE)
    for database in ("db", "files"):
        path = folder / f"{PACMAN_REPOSITORY}.{database}.tar.gz"
        with tarfile.open(path) as written:
            members = [(m, written.extractfile(m).read() if m.isfile() else None) for m in written.getmembers()]
        with tarfile.open(path, "w:gz") as owned:
            for member, data in members:
                member.uid, member.gid, member.uname, member.gname = 0, 0, "root", "root"
                owned.addfile(member, io.BytesIO(data) if data is not None else None)
    repo_added(release, name)


def repo_added(release, name, build=None):
    """A database that repo-add wrote as <published>.tar.gz, published as <published>."""
    published = release.out / name
    published.unlink(missing_ok=True)  # repo-add's link
    published.with_name(f"{published.name}.tar.gz").rename(published)
    published.chmod(0o644)


def recorded_commit(archive):
    """The commit that `git archive` recorded in an archive it wrote, in its
    pax header, as `git get-tar-commit-id` reads it, and the commit's time,
    every member's."""
    try:
        with tarfile.open(archive) as tar:
            commit, first = tar.pax_headers.get("comment", ""), tar.next()
    except (OSError, tarfile.TarError) as error:
        fail(f"cannot read the source archive {archive}: {error}")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        fail("the source archive records no commit in its header: "
             "give the one `git archive` made of a commit, as a release holds")
    return f"{commit} {first.mtime if first else 0}"


def source_archive(release, name):
    """The source: the commit's own `git archive`, as packaging/release made it."""
    copied(release, name, release.source_archive)


def apt(release, *args, cwd):
    """apt-ftparchive, with an apt configuration of its own, empty: that of
    this machine, whatever else has put files in apt.conf.d, is none of the
    release's."""
    conf = release.work / "apt.conf"
    if not conf.exists():
        (release.work / "apt.conf.d").mkdir()
        conf.write_text(f'Dir::Etc::Main "/dev/null";\nDir::Etc::Parts "{release.work / "apt.conf.d"}";\n')
    return run("apt-ftparchive", *args, cwd=cwd, env=dict(os.environ, APT_CONFIG=str(conf)))


def apt_packages(release, name):
    """The release folder as a flat apt repository, so that apt installs and
    upgrades hello-static from wherever it is published: Packages, of every
    .deb in the table's order, by apt-ftparchive, in a folder of the apt
    index's own."""
    index = release.work / "apt"
    index.mkdir()
    debs = [file_name("deb", release.version, build.row) for build in release.builds]
    (index / "Packages").write_text("\n".join(apt(release, "packages", deb, cwd=release.out) for deb in debs))
    copied(release, name, index / "Packages")


def apt_packages_gz(release, name):
    gzipped(release.work / "apt/Packages", release.work / "apt/Packages.gz")
    copied(release, name, release.work / "apt/Packages.gz")


def apt_release(release, name):
    """Release, with the hashes of Packages and Packages.gz, dated with the
    release time, by apt-ftparchive."""
    date = email.utils.formatdate(release.epoch, usegmt=True)
    arches = " ".join(dict.fromkeys(build.arch for build in release.builds))
    index = release.work / "apt"
    (index / "Release").write_text(apt(release, "release", "-o", f"APT::FTPArchive::Release::Date={date}",
                                       "-o", f"APT::FTPArchive::Release::Architectures={arches}",
                                       "-o", f"APT::FTPArchive::Release::Label={PROGRAM}", ".", cwd=index))
    copied(release, name, index / "Release")


def rpm_repository(release, name):
    """The release folder as a dnf repository: createrepo_c's repodata/,
    of the RPMs as they are, signed or not; dated with the release time
    (its revision, and the time of every file it names), compressed with
    gzip, which every dnf and yum reads."""
    for path in release.out.glob("*.rpm"):
        os.utime(path, (release.epoch, release.epoch))
    run("createrepo_c", "--quiet", "--no-database", "--general-compress-type=gz", f"--revision={release.epoch}",
        "--set-timestamp-to-revision", release.out)
    normalise(release, release.out / name)


def checksums(release, name):
    """SHA256SUMS, of the files that are the same whoever builds it."""
    (release.out / name).write_text("".join(f"{digest}  {file}\n" for file, digest in release.hashes().items()))


def labels(release, builds):
    """What the images say of themselves, as annotations and labels."""
    values = {"title": PROGRAM, "description": release.description, "version": release.version,
              "vendor": release.vendor, "revision": release.revision, "created": release.created,
              "licenses": linked_licences(builds)}
    return {f"org.opencontainers.image.{key}": value for key, value in values.items()}


def blob(layout, document, media_type):
    """Writes a JSON document as a blob of an OCI layout; returns its descriptor."""
    data = json.dumps(document, separators=(",", ":")).encode()
    digest = hashlib.sha256(data).hexdigest()
    (layout / "blobs/sha256" / digest).write_bytes(data)
    return {"mediaType": media_type, "digest": f"sha256:{digest}", "size": len(data)}


def read_blob(layout, descriptor):
    return json.loads((layout / "blobs" / descriptor["digest"].replace(":", "/")).read_text())


def indexed(release, layout, descriptor):
    """The layout's index.json: its one manifest, or index, by the image's name and tag."""
    names = {"io.containerd.image.name": release.image_ref, "org.opencontainers.image.ref.name": release.version}
    write_json(layout / "index.json", {"schemaVersion": 2, "mediaType": INDEX,
                                       "manifests": [dict(descriptor, annotations=names)]}, compact=True)


def image(release, name, build):
    """The image: /hello and /licenses/NOTICES in one layer, made with umoci
    without a daemon; then the configuration's variant, which umoci cannot
    set, and the media types it leaves out. Each engine finds the image's
    name in its own place: containerd, Podman and Docker 25 and later in
    io.containerd.image.name on the index, Docker before 25 only in
    manifest.json."""
    work, tag = release.work / build.arch, release.version
    layout, bundle = work / "oci", work / "bundle"
    run("umoci", "init", "--layout", layout)
    run("umoci", "new", "--image", f"{layout}:{tag}")
    run("umoci", "unpack", "--rootless", "--image", f"{layout}:{tag}", bundle, stdout=DEVNULL)
    rootfs = bundle / "rootfs"
    (rootfs / "licenses").mkdir()
    shutil.copyfile(build.executable, rootfs / PROGRAM).chmod(0o755)
    (rootfs / "licenses/NOTICES").write_text(build.notices)
    normalise(release, rootfs)
    run("umoci", "repack", "--image", f"{layout}:{tag}", f"--history.created={release.created}",
        f"--history.created_by={PROGRAM} {release.version}: /{PROGRAM}, /licenses/NOTICES", bundle)
    annotations = labels(release, [build])
    # It runs as nobody, 65534:65534 in Debian and most images: writing five
    # bytes needs no privilege, and Kubernetes' restricted profile
    # (runAsNonRoot) refuses an image that would run as root. A number,
    # since the image has no /etc/passwd to name it in.
    run("umoci", "config", "--image", f"{layout}:{tag}", "--clear=config.cmd", f"--config.entrypoint=/{PROGRAM}",
        "--config.user=65534:65534",
        f"--architecture={build.platform['architecture']}", "--os=linux", f"--created={release.created}",
        f"--history.created={release.created}", f"--author={release.vendor}",
        *[f"--config.label={k}={v}" for k, v in annotations.items()],
        *[f"--manifest.annotation={k}={v}" for k, v in annotations.items()])
    index = json.loads((layout / "index.json").read_text())
    manifest = read_blob(layout, index["manifests"][0])
    config = read_blob(layout, manifest["config"])
    config.update(build.platform)
    manifest = {"schemaVersion": 2, "mediaType": MANIFEST, **manifest}
    manifest["config"] = blob(layout, config, CONFIG)
    descriptor = dict(blob(layout, manifest, MANIFEST), platform=build.platform)
    indexed(release, layout, descriptor)
    run("umoci", "gc", "--layout", layout)
    layer = manifest["layers"][0]["digest"].replace(":", "/")
    write_json(layout / "manifest.json", [{"Config": "blobs/" + manifest["config"]["digest"].replace(":", "/"),
                                           "RepoTags": [release.image_ref], "Layers": [f"blobs/{layer}"]}],
               compact=True)
    normalise(release, layout)
    tar(release, layout, ["oci-layout", "index.json", "manifest.json", "blobs"], release.out / name)
    build.image = {"layout": layout, "descriptor": descriptor}


def attestation(release, build, layout, documents):
    """An attestation manifest for one platform's image, in the form
    BuildKit writes and registries and engines know: each document an
    in-toto statement about the image manifest, as one layer."""
    manifest = build.image["descriptor"]
    # The registry is the package URL's repository_url, as its docker type has it.
    registry, _, path = release.image_name.partition("/")
    namespace, _, image = path.rpartition("/")
    subject = {PackageURL(type="docker", namespace=namespace or None, name=image, version=release.version,
                          qualifiers={"platform": platform(build.row), "repository_url": registry}).to_string():
               manifest["digest"].removeprefix("sha256:")}
    layers = [dict(blob(layout, statement(subject, *document), "application/vnd.in-toto+json"),
                   annotations={"in-toto.io/predicate-type": document[0]}) for document in documents]
    config = blob(layout, {"architecture": "unknown", "os": "unknown", "config": {},
                           "rootfs": {"type": "layers", "diff_ids": [layer["digest"] for layer in layers]}}, CONFIG)
    descriptor = blob(layout, {"schemaVersion": 2, "mediaType": MANIFEST, "config": config, "layers": layers},
                      MANIFEST)
    return dict(descriptor, platform={"architecture": "unknown", "os": "unknown"},
                annotations={"vnd.docker.reference.digest": manifest["digest"],
                             "vnd.docker.reference.type": "attestation-manifest"})


def image_index(release, name):
    """Every platform's image behind one image index, so that engines pick
    their own platform and `skopeo copy --all` pushes them all; each with
    its bill of materials and the release's provenance attached."""
    layout, builds = release.work / "oci-index", release.builds
    (layout / "blobs/sha256").mkdir(parents=True)
    for build in builds:
        for path in (build.image["layout"] / "blobs/sha256").iterdir():
            shutil.copyfile(path, layout / "blobs/sha256" / path.name)
    manifests = [build.image["descriptor"] for build in builds]
    manifests += [attestation(release, build, layout, [
        ("https://cyclonedx.org/bom", json.loads(bom(release, [build], {}))),
        ("https://slsa.dev/provenance/v1", release.predicate)]) for build in builds]
    nested = blob(layout, {"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
                           "annotations": labels(release, builds)}, INDEX)
    (layout / "oci-layout").write_text('{"imageLayoutVersion":"1.0.0"}')
    indexed(release, layout, nested)
    normalise(release, layout)
    release.index_digest = nested["digest"]
    tar(release, layout, ["oci-layout", "index.json", "blobs"], release.out / name)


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
    spdx = own_licence()[0]
    components, dependencies = [], {PROGRAM: [f"{PROGRAM}-{b.arch}" for b in builds]}
    for b in builds:
        components.append(Component(
            type=ComponentType.FILE, bom_ref=BomRef(f"{PROGRAM}-{b.arch}"), name=f"bin/{PROGRAM}",
            version=release.version, description=f"{PROGRAM} for {b.row['musl_triple']} ({platform(b.row)}), "
            "linked statically", licenses=[LicenseExpression(linked_licences([b]))],
            hashes=[HashType(alg=HashAlgorithm.SHA_256, content=sha256(b.executable))]))
        dependencies[f"{PROGRAM}-{b.arch}"] = []
        for p in b.packages:
            names = p["spdx"].split(" AND ")
            if " " in p["spdx"] and not any(name.startswith("LicenseRef-") for name in names):
                licences = [LicenseExpression(p["spdx"])]
            else:
                licences = [DisjunctiveLicense(name=name, text=AttachedText(content=p["texts"][name]))
                            if name.startswith("LicenseRef-") else DisjunctiveLicense(id=name) for name in names]
            properties = [(f"{PROGRAM}:linkage", "static"),
                          (f"{PROGRAM}:source-package", f"{p['source']} {p['source_version']}")]
            properties += [(f"{PROGRAM}:linked-object", f"{m['object']}: {m['licence']}" +
                            (f", from {m['source']}" if m.get("source") else "")) for m in p["members"]]
            # The library holds properties as a set, in which a repeated one would vanish.
            if len(set(properties)) != len(properties):
                fail(f"{p['name']} for {b.arch}: a linked object is named twice")
            ref = f"{p['name']}-{b.arch}"
            components.append(Component(
                type=ComponentType.LIBRARY, bom_ref=BomRef(ref), name=p["name"], version=p["version"],
                description=f"{', '.join(p['files'])}, linked statically into bin/{PROGRAM} for {b.arch}",
                scope=ComponentScope.REQUIRED, licenses=licences, purl=purl(p),
                properties=[Property(name=name, value=value) for name, value in properties]))
            dependencies[f"{PROGRAM}-{b.arch}"].append(ref)
    for name, digest in files.items():
        components.append(Component(type=ComponentType.FILE, bom_ref=BomRef(name), name=name, version=release.version,
                                    hashes=[HashType(alg=HashAlgorithm.SHA_256, content=digest)]))
    tools = {p["name"]: p for root in sorted({b.root for b in builds}) for p in packages(root)
             if re.match(r"g\+\+-\d", p["name"])}
    subject = Component(type=ComponentType.APPLICATION, bom_ref=BomRef(PROGRAM), name=PROGRAM, version=release.version,
                        supplier=OrganizationalEntity(name=release.vendor), licenses=[DisjunctiveLicense(id=spdx)],
                        purl=PackageURL(type="generic", name=PROGRAM, version=release.version))
    # The library makes up a random bom-ref for a repeated one.
    refs = [PROGRAM] + [str(c.bom_ref) for c in components]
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


def predicate(release, roots):
    """SLSA Provenance v1: from which commit, with which settings, by which
    command, in which Debian roots: the archive state each came from (its
    suite's Release, by digest and date), what it built, and every package
    it holds. No run times, which a rebuild could not repeat. The build type
    and the builder are described in docs/releasing.md, in the source and
    commit named here."""
    builds = release.builds
    described = f"git+{release.uri}@{release.revision}#" + urllib.parse.quote("docs/releasing.md#", safe="/")
    dependencies = [{"uri": f"git+{release.uri}", "digest": {"gitCommit": release.revision}, "name": PROGRAM}]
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


def bill_of_materials(release, name):
    (release.out / name).write_text(bom(release, release.builds, release.hashes()))


def provenance(release, name):
    write_json(release.out / name, statement(release.hashes(), "https://slsa.dev/provenance/v1", release.predicate))


def image_signatures(release, name):
    """The images signed as container engines check them, for the image's
    name: a signature of the index and of each platform's manifest, the
    ones Podman checks, each a simple signing document signed with gpg, in a
    lookaside store, <name's path>@sha256=<digest>/signature-1, where a
    registries.d file names it (containers-registries.d(5))."""
    folder = release.out / name
    path = release.image_name.partition("/")[2]
    for digest in [release.index_digest] + [build.image["descriptor"]["digest"] for build in release.builds]:
        document = {"critical": {"identity": {"docker-reference": release.image_ref},
                                 "image": {"docker-manifest-digest": digest}, "type": "atomic container signature"},
                    "optional": {"creator": f"{PROGRAM} {release.version}"}}
        signed = folder / f"{path}@{digest.replace(':', '=')}" / "signature-1"
        signed.parent.mkdir(parents=True)
        run("gpg", "--batch", "--quiet", "--local-user", release.key, "--sign", "--output", signed,
            input=json.dumps(document))


# --- The key ------------------------------------------------------------------------


def imported(key_file):
    """Imports a secret key into a keyring of this sandbox's own, in its
    /tmp, which ends with it; returns the fingerprint of each primary key
    it holds."""
    os.environ["GNUPGHOME"] = "/tmp/gnupg"
    os.makedirs(os.environ["GNUPGHOME"], mode=0o700, exist_ok=True)
    result = subprocess.run(["gpg", "--batch", "--quiet", "--import", key_file], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"gpg cannot import HELLO_SIGNING_KEY ({' '.join(result.stderr.split())}): "
             "give a secret key file, or a key gpg holds")
    return colons("--list-secret-keys", "sec")


def colons(listing, *types):
    """gpg's listing of its keys, as (fingerprint, record) of each key of those types."""
    lines = [line.split(":") for line in run("gpg", "--batch", "--with-colons", "--with-subkey-fingerprints",
                                             listing).splitlines()]
    return [(fpr[9], record) for record, fpr in zip(lines, lines[1:]) if record[0] in types and fpr[0] == "fpr"]


def tried(key_file):
    """The key, tried where it signs, before anything is built: one secret
    key, which signs here, and whose signature verifies, of the kinds that
    Debian 12's and 13's rpm and apt, and dnf, were seen to verify: RSA of
    2048 bits or more (algorithm 1), and Ed25519 (22)."""
    keys = [fpr for fpr, _ in imported(key_file)]
    if len(keys) != 1:
        fail(f"HELLO_SIGNING_KEY gives {len(keys)} secret keys ({' '.join(keys)}): "
             "give one, by its fingerprint or in a file of its own")
    trial = Path("/tmp/trial")
    trial.write_text("trial\n")
    signed = subprocess.run(["gpg", "--batch", "--status-fd", "1", "--detach-sign", trial],
                            capture_output=True, text=True)
    created = re.search(r"^\[GNUPG:\] SIG_CREATED \S+ \d+ \d+ \S+ \d+ ([0-9A-F]+)$", signed.stdout, re.M)
    verifies = signed.returncode == 0 and subprocess.run(["gpg", "--batch", "--verify", f"{trial}.sig", trial],
                                                         capture_output=True).returncode == 0
    if not (created and verifies):
        fail(f"gpg cannot sign with HELLO_SIGNING_KEY {keys[0]} in the release's root (a passphrase, or an expired "
             f"key?): {(signed.stderr.strip().splitlines() or [''])[-1]}")
    record = dict(colons("--list-keys", "pub", "sub"))[created.group(1)]
    algorithm, bits, curve = record[3], int(record[2]), record[16]
    if not (algorithm == "1" and bits >= 2048 or algorithm == "22" and curve == "ed25519"):
        fail(f"HELLO_SIGNING_KEY {keys[0]} signs with a key of algorithm {algorithm}, "
             f"{bits} bits{', ' + curve if curve else ''}: "
             "the release signs with RSA keys of 2048 bits or more, or Ed25519 keys")
    return keys[0]


# --- The kinds --------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Kind:
    name: str  # a format of the version, the program, the package, and the architecture's row
    writer: Callable  # writer(release, name[, build]): writes the file of that name
    column: str = ""  # one for each architecture whose row has a value in this column
    summed: bool = True  # in SHA256SUMS: the same bytes whoever builds it
    signature: bool = False  # made only when the release is signed
    # How its users' tool unpacks it, opener(file, folder), and where the
    # executable, the licence and the notices then are in the folder (each a
    # format of the package's name; "" where it has none): .ci/check-release.
    opener: Callable = None
    inside: tuple = ()
    # How .ci/list-release lists each file of it: its function there, and
    # the columns of the architecture's row it masks in what that prints.
    listed: str = ""

    @property
    def per_architecture(self):
        return bool(self.column)


def untarred(*options):
    """An opener: tar, with those options, into the folder."""
    return lambda file, folder: run("tar", *options, "-xf", file, "-C", folder)


def deb_unpacked(file, folder):
    run("dpkg-deb", "-x", file, folder)


def rpm_unpacked(file, folder):
    archive = subprocess.Popen(["rpm2cpio", file], stdout=PIPE)
    run("cpio", "-idm", "--quiet", stdin=archive.stdout, cwd=folder)
    if archive.wait() != 0:
        fail(f"rpm2cpio {file} failed with status {archive.returncode}")


def image_unpacked(file, folder):
    """As umoci unpacks it, by its name in the archive, into <folder>/image."""
    layout = Path(folder) / "oci"
    layout.mkdir()
    run("tar", "-xf", file, "-C", layout)
    named = json.loads((layout / "index.json").read_text())["manifests"][0]["annotations"]
    run("umoci", "unpack", "--rootless", "--image", f"{layout}:{named['org.opencontainers.image.ref.name']}",
        Path(folder) / "image")


UNSUMMED, SIGNATURE = {"summed": False}, {"summed": False, "signature": True}
LICENSES = "usr/share/licenses/{package}/"
PACMAN_PACKAGE = "pacman/{pacman_arch}/{package}-{version}-{pacman_release}-{pacman_arch}.pkg.tar.zst"
DATABASE = "pacman/{pacman_arch}/" + PACMAN_REPOSITORY
# In the order they are written: each architecture's, then the release's
# own, each after what it names. docs/releasing.md says what each holds.
KINDS = {
    "tarball": Kind("{program}-{version}-{musl_triple}.tar.gz", tarball, "musl_triple",
                    opener=untarred("-z", "--strip-components=1"), inside=("bin/{program}", "LICENSE", "NOTICES"),
                    listed="tarball"),
    "deb": Kind("{package}_{version}_{debian}.deb", deb, "debian", opener=deb_unpacked,
                inside=("usr/bin/{program}", "", "usr/share/doc/{package}/copyright"), listed="deb debian"),
    "image": Kind("{program}-{version}-oci-{platform_name}.tar", image, "oci_arch", opener=image_unpacked,
                  inside=("image/rootfs/{program}", "", "image/rootfs/licenses/NOTICES"),
                  listed="image oci_arch oci_variant"),
    "rpm": Kind("{package}-{version}-{rpm_release}.{rpm_arch}.rpm", rpm, "rpm_arch", **UNSUMMED, opener=rpm_unpacked,
                inside=("usr/bin/{program}", LICENSES + "LICENSE", LICENSES + "NOTICES"),
                listed="rpm_package rpm_arch"),
    "pacman": Kind(PACMAN_PACKAGE, pacman_package, "pacman_arch", opener=untarred("--zstd"),
                   inside=("usr/bin/{program}", LICENSES + "LICENSE", LICENSES + "NOTICES"),
                   listed="pacman_package pacman_arch"),
    "pacman-signature": Kind(PACMAN_PACKAGE + ".sig", signature("pacman", armor=False), "pacman_arch", **SIGNATURE),
    "pacman-database": Kind(DATABASE + ".db", pacman_database, "pacman_arch", **UNSUMMED,
                            listed="pacman_database pacman_arch"),
    "pacman-files": Kind(DATABASE + ".files", repo_added, "pacman_arch", **UNSUMMED),
    "pacman-database-signature": Kind(DATABASE + ".db.sig", signature("pacman-database", armor=False), "pacman_arch",
                                      **SIGNATURE),
    "pacman-files-signature": Kind(DATABASE + ".files.sig", signature("pacman-files", armor=False), "pacman_arch",
                                   **SIGNATURE),
    "source": Kind("{program}-{version}.tar.gz", source_archive),
    "packages": Kind("Packages", apt_packages),
    "packages-gz": Kind("Packages.gz", apt_packages_gz),
    "apt-release": Kind("Release", apt_release),
    "index": Kind("{program}-{version}-oci.tar", image_index),
    "bom": Kind("{program}-{version}.cdx.json", bill_of_materials),
    "provenance": Kind("{program}-{version}.provenance.json", provenance),
    "checksums": Kind("SHA256SUMS", checksums, **UNSUMMED),
    "rpm-repository": Kind("repodata", rpm_repository, **UNSUMMED),
    "checksums-signature": Kind("SHA256SUMS.asc", signature("checksums"), **SIGNATURE),
    "apt-release-signed": Kind("InRelease", signature("apt-release", "--clearsign"), **SIGNATURE),
    "apt-release-signature": Kind("Release.gpg", signature("apt-release"), **SIGNATURE),
    "rpm-repository-signature": Kind("repodata/repomd.xml.asc", signature("rpm-repository"), **SIGNATURE),
    "image-signatures": Kind("sigstore", image_signatures, **SIGNATURE),
}


# --- The command ----------------------------------------------------------------------


def write(args):
    """The release, from the builds: each kind by its writer, in the
    table's order; made in <out>.work, then moved to <out>, so that the
    output is whole or absent."""
    table = architectures()
    executables = dict(b.split("=", 1) for b in args.builds)
    roots = dict(r.split("=", 1) for r in args.root)
    if args.signing_key:
        imported("/signing-key")
    maintainer = (os.environ.get("HELLO_MAINTAINER")
                  or Changelog((SOURCE / "packaging/debian/changelog").read_text()).author)
    out = Path(args.out)
    work = out.with_name(out.name + ".work")
    shutil.rmtree(work, ignore_errors=True)
    release = Release(Path(args.manual), Path(args.source_archive), args.version, args.description, int(args.epoch),
                      args.revision, maintainer, os.environ.get("HELLO_IMAGE_NAME") or DEFAULT_IMAGE_NAME,
                      os.environ["HELLO_SOURCE_URI"], args.signing_key,
                      [Build(arch, row, Path(executables[arch]).resolve(), Path(roots.get(arch, "/")))
                       for arch, row in table.items() if arch in executables], work / "out", work)
    try:
        release.out.mkdir(parents=True)
        for build in release.builds:
            build.packages = linked_packages(build)
            build.notices = notices(release, build)
            (work / build.arch).mkdir()
        builds = {build.arch: build for build in release.builds}
        for kind, arch, name in files(release.version, [build.row for build in release.builds], release.key):
            KINDS[kind].writer(release, name, *([builds[arch]] if arch else []))
            if KINDS[kind].summed:
                release.summed.append(name)
        shutil.rmtree(out, ignore_errors=True)
        release.out.rename(out)
    except OSError as error:
        fail(f"cannot write {error.filename2 or error.filename or out}: {error.strerror}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"release: {release.version} of {release.revision}, dated {release.created}, "
          f"{len(release.builds)} architectures: {' '.join(b.arch for b in release.builds)}")
    print(f"release: image {release.image_ref}, maintainer {release.maintainer}, source {release.source_uri}")
    rpms = [b.row["rpm_arch"] for b in release.builds if b.row["rpm_arch"]]
    signer = f"signed by {release.key}" if release.key else "unsigned"
    print(f"release: {signer}; {len(rpms)} RPMs, for {' '.join(rpms)}")


def main():
    args, rows = sys.argv[1:], architectures()
    if args[:1] == ["write"]:
        parser = argparse.ArgumentParser(prog="pack.py write", description=__doc__.splitlines()[0])
        for option in ("out", "manual", "source-archive", "version", "description", "revision", "epoch", "signing-key"):
            parser.add_argument(f"--{option}", required=option != "signing-key", default="")
        parser.add_argument("--root", action="append", default=[], metavar="arch=folder")
        parser.add_argument("builds", nargs="+", metavar="arch=executable")
        return write(parser.parse_args(args[1:]))
    if args[:1] == ["key"] and len(args) == 2:
        return print(tried(args[1]))
    try:
        if args == ["kinds"]:
            print(table())
        elif args == ["program"]:
            print(PROGRAM)
        elif args[:1] == ["table"] and len(args) > 1:
            for row in rows.values():
                print("\t".join(row[column] or "-" for column in args[1:]))
        elif args == ["contents"]:
            for kind, k in ((kind, k) for kind, k in KINDS.items() if k.opener):
                print("\t".join([kind] + [path.format(program=PROGRAM, package=PACKAGE) or "-" for path in k.inside]))
        elif args[:1] == ["unpack"] and len(args) == 4 and KINDS[args[1]].opener:
            KINDS[args[1]].opener(*args[2:])
        elif args == ["listed"]:
            for kind, k in KINDS.items():
                if k.listed:
                    print(f"{kind}\t{k.listed}")
        elif args[:1] == ["commit"] and len(args) == 2:
            print(recorded_commit(args[1]))
        elif args[:1] == ["platform"] and len(args) == 2:
            print(platform(rows[args[1]]))
        elif args[:1] == ["files"] and len(args) > 1:
            arches = [a for a in args[2:] if a != "--signed"] or list(rows)
            for kind, arch, file in files(args[1], [rows[a] for a in arches], "--signed" in args):
                role = "signature" if KINDS[kind].signature else "summed" if KINDS[kind].summed else "unsummed"
                print(f"{kind}\t{arch or '-'}\t{file}\t{role}")
        elif args[:1] == ["name"] and len(args) in (3, 4) and args[2] in KINDS:
            print(file_name(args[2], args[1], rows[args[3]] if len(args) == 4 else None))
        else:
            sys.exit(__doc__)
    except KeyError as unknown:
        fail(f"no column or architecture {unknown} in cmake/architectures.tsv")
    except LookupError as none:
        fail(str(none))


if __name__ == "__main__":
    main()
