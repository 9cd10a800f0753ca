#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""Writes hello's release from the executables a build made and tested.

For every architecture built: a tarball, a Debian package and an OCI image.
Then the folder's apt repository index (Packages, Release); one image index
of all the images, with a bill of materials and a provenance statement
attached to each platform; the release's own bill of materials and
provenance statement; SHA256SUMS; and, when a key is given, the signatures
of SHA256SUMS and of the repository's Release. Byte for byte the same whoever builds it, from whatever
folder and under whatever umask: every timestamp is the release time and
every owner is root. Made in <out>.work, then moved to <out>.

  release.py --source <tree> --out <folder> --description <text>
             --epoch <seconds> --revision <commit> --manual <hello.1>
             <arch>=<build folder>...

A tree with changes to tracked files, or a revision that is not the
checkout's HEAD, stops the release: it could not be made again from the
commit it names. Settings, from the environment:

  HELLO_MAINTAINER   "Name <address>": the Debian package's maintainer, and
                     (the name) the images' and bill of materials' vendor.
                     Default: who signed packaging/debian/changelog's latest entry.
  HELLO_IMAGE_NAME   the images' name, with its registry and namespace.
                     Default: localhost/hello, a name no registry serves.
  HELLO_SOURCE_URI   where the source can be fetched with git. Default:
                     the checkout's origin, without any credentials in it.
  HELLO_SIGNING_KEY  a secret key file, or a key that gpg already holds,
                     to sign SHA256SUMS with. Without it the release is
                     unsigned.

The provenance names every Debian package a file of which was executed or
read while the executables were built and the release was written, as
strace saw it (cmake/traced), and the packages of the files this script
itself ran from.
"""

import sys

# Every file this script opens, imports included, for the provenance: the
# hook comes before the other imports so that it sees them.
OPENED = set()
sys.addaudithook(lambda event, args: OPENED.add(args[0]) if event == "open" and isinstance(args[0], str) else None)

# Started without site (-S), whose .pth files, from whatever else is
# installed beside python3-debian, would run and be read at start-up:
# Debian's own modules, by their folder. python3-debian uses python3-apt
# where it is installed; its own parser reads our few fields the same, and
# keeps what is read the same on every machine.
sys.path.append("/usr/lib/python3/dist-packages")
sys.modules["apt_pkg"] = None

# pylint: disable=wrong-import-position
import argparse
import dataclasses
import email.utils
import functools
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import time
import urllib.parse
import uuid
from pathlib import Path

import artifacts
from debian.changelog import Changelog
from debian.copyright import Copyright, FilesParagraph, License, LicenseParagraph, format_multiline
from debian.deb822 import Deb822

DEFAULT_IMAGE_NAME = "localhost/hello"
PACKAGE = "hello-static"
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


def query(*command, **options):
    """Runs a command that only reads; its failure stops the release. Returns its output."""
    options.setdefault("stdout", subprocess.PIPE)
    result = subprocess.run(command, text=True, check=False, **options)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed with status {result.returncode}")
    return result.stdout


class Trace:
    """Where the release's own steps are traced: each command run through
    cmake/traced, into a folder of its own."""
    folder = None
    count = 0


def traced(*command):
    """A command that writes part of the release, as cmake/traced runs it."""
    Trace.count += 1
    return [str(Path(__file__).resolve().parent.parent / "cmake/traced"), f"{Trace.folder}/{Trace.count}", *command]


def run(*command, **options):
    """Runs a command that writes part of the release, traced; its failure
    stops the release. Returns its output."""
    return query(*traced(*command), **options)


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


def git(source, *arguments):
    """git's answer in the source tree, or None where it is not a checkout of
    its own (a source tarball, even one unpacked inside another repository)."""
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode != 0 and (Path(source) / ".git").exists():
        fail(f"git cannot read the checkout {source}, so the release cannot tell its commit: {top.stderr.strip()}")
    if top.returncode != 0 or Path(top.stdout.strip()).resolve() != Path(source).resolve():
        return None
    return query("git", "-C", source, *arguments)


def refuse_unreproducible(source, revision):
    """A release names its commit, so it must be that commit's: no tracked
    file changed, and the revision the checkout's HEAD."""
    head = git(source, "rev-parse", "HEAD")
    if head is None:
        return  # no checkout: HELLO_REVISION names the commit
    changed = [line[3:] for line in git(source, "status", "--porcelain=v1", "--untracked-files=no").splitlines()]
    if changed:
        fail(f"these tracked files differ from commit {head.strip()}, so the release could not be made again from "
             f"it: {', '.join(changed)}. Commit or stash them, then release.")
    if head.strip() != revision:
        fail(f"the checkout is at {head.strip()}, but the release would name {revision}: configure again")


def source_uri(source):
    """Where the source is fetched from: HELLO_SOURCE_URI as given, else the
    checkout's origin as a URL: a path as file://, user@host:path as ssh://,
    and an http(s) URL without the credentials that may be in it."""
    if uri := os.environ.get("HELLO_SOURCE_URI"):
        return uri
    uri = (git(source, "config", "--get", "remote.origin.url") or "").strip()
    if not uri:
        fail("HELLO_SOURCE_URI is not set and the tree has no origin: set it to where the source can be fetched "
             "with git, for the provenance to name")
    if "://" not in uri and uri.startswith("/"):
        return f"file://{os.path.normpath(uri)}"
    if "://" not in uri and (scp := re.fullmatch(r"([^/@:]+@)?([^/:]+):(.+)", uri)):
        return f"ssh://{scp.group(1) or ''}{scp.group(2)}/{scp.group(3).lstrip('/')}"
    parts = urllib.parse.urlsplit(uri)
    if parts.scheme in ("http", "https") and (parts.username or parts.password):
        # a token in the origin's URL is not the release's to publish
        parts = parts._replace(netloc=parts.hostname + (f":{parts.port}" if parts.port else ""))
    return urllib.parse.urlunsplit(parts)


def identity(args):
    refuse_unreproducible(args.source, args.revision)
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
    return Release(args.source, args.manual, str(changelog.version), args.description, args.epoch, args.revision,
                   maintainer, image_name, source_uri(args.source))


# --- What went into an executable ------------------------------------------------


@dataclasses.dataclass
class Build:
    arch: str
    facts: dict
    folder: Path
    root: Path = Path("/")  # the Debian root it was built in, for a release this machine's archive lacks
    packages: list = dataclasses.field(default_factory=list)  # linked into the executable
    toolchain: list = dataclasses.field(default_factory=list)  # every package that made it
    notices: str = ""
    image: dict = dataclasses.field(default_factory=dict)

    @property
    def executable(self):
        return self.folder / "src/hello"

    @property
    def platform(self):
        platform = {"architecture": self.facts["oci_arch"], "os": "linux"}
        if self.facts["oci_variant"]:
            platform["variant"] = self.facts["oci_variant"]
        return platform

    @property
    def platform_name(self):
        return artifacts.platform(self.facts)


def linked_files(link_map, root="/"):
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
    return sorted({real_path(root, path) for path in files})


def in_root(root, path):
    """A path inside a Debian root, as this machine reaches it."""
    return Path(root) / str(path).lstrip("/")


def real_path(root, path):
    """A path with every symbolic link in it followed, as a process inside the
    root would follow it: an absolute link leads back into the root."""
    parts, resolved, hops = list(Path(path).parts[1:]), Path("/"), 0
    while parts:
        part = parts.pop(0)
        candidate = resolved / part if part != ".." else resolved.parent
        if part not in ("..", ".") and in_root(root, candidate).is_symlink() and hops < 40:
            hops += 1
            target = Path(os.readlink(in_root(root, candidate)))
            parts = list(target.parts[1:] if target.is_absolute() else target.parts) + parts
            resolved = Path("/") if target.is_absolute() else resolved
        elif part != ".":
            resolved = candidate
    return str(resolved)


def dpkg(root):
    """dpkg's tools' option for the Debian root: none for this machine's own."""
    return [] if Path(root) == Path("/") else [f"--root={root}"]


def diversions(root):
    """dpkg's diversions: each diverted path, its new name, and the package
    that diverted it (None for a local diversion)."""
    found = {}
    for line in query("dpkg-divert", *dpkg(root), "--list").splitlines():
        if match := re.fullmatch(r"(local )?diversion of (\S+) to (\S+)(?: by (\S+))?", line):
            found[match.group(2)] = (match.group(3), match.group(4))
    return found


def owners(paths, root="/"):
    """The Debian package (name:arch) that installed each of the files of a
    root, by path; None for a file no package installed. A diverted path holds the
    diverting package's file, and its new name the file of the package it
    displaced (binutils-multiarch diverts objcopy so). Each path is looked
    up as given and as its real path, and across /usr's merge."""
    diverted = diversions(root)
    renamed = {to: (original, by) for original, (to, by) in diverted.items()}

    def names(path):
        """The file's real path first, whose content it is; then the path."""
        aliases = []
        for name in (real_path(root, path), path):
            aliases.append(name)
            if match := re.match(r"/usr(/(bin|sbin|lib[^/]*)/.*)", name):
                aliases.append(match.group(1))
            elif re.match(r"/(bin|sbin|lib[^/]*)/", name):
                aliases.append("/usr" + name)
        return list(dict.fromkeys(aliases))

    wanted = {path: names(path) for path in paths}
    asked = {name for aliases in wanted.values() for name in aliases}
    asked |= {renamed[name][0] for name in asked if name in renamed}
    # dpkg-query -S reads every package's file list: asked once, for all.
    result = subprocess.run(["dpkg-query", *dpkg(root), "-S", *sorted(asked)], capture_output=True, text=True)
    listed = {}
    for line in result.stdout.splitlines():
        if not line.startswith(("diversion by ", "local diversion ")):
            holders, path = line.split(": ", 1)
            listed[path] = holders.split(", ")
    found = {}
    for path, aliases in wanted.items():
        found[path] = None
        for name in aliases:
            if name in diverted and diverted[name][1]:
                found[path] = diverted[name][1]
            elif name in renamed and renamed[name][0] in listed:
                found[path] = next((p for p in listed[renamed[name][0]] if p.split(":")[0] != renamed[name][1]), None)
            elif name in listed:
                found[path] = listed[name][0]
            if found[path]:
                break
    return found


def packages(names, root="/"):
    """What dpkg knows of a root's installed packages (name:arch), in name
    order, with the root's Debian release."""
    if not (names := sorted(set(names))):
        return []  # dpkg-query -W without a name lists every package
    fields = ["Package", "Version", "Architecture", "source:Package", "source:Version"]
    lines = query("dpkg-query", *dpkg(root), "-W", "-f=" + "\t".join(f"${{{f}}}" for f in fields) + "\n", *names)
    return [dict(zip(["name", "version", "arch", "source", "source_version"], line.split("\t")),
                 distro=debian_release(root)) for line in lines.splitlines()]


@functools.cache
def debian_release(root):
    """A root's Debian release, by codename, as package URLs name it."""
    text = in_root(root, "/etc/os-release").read_text()
    match = re.search(r"^VERSION_CODENAME=\"?([a-z]+)", text, re.M)
    return match.group(1) if match else "unknown"


def purl(p):
    """A Debian package's URL, in purl's canonical form: name and version
    percent-encoded (+ as %2B; : stays),
    qualifiers in key order."""
    quote = functools.partial(urllib.parse.quote, safe=":")
    return (f"pkg:deb/debian/{quote(p['name'])}@{quote(p['version'])}"
            f"?arch={quote(p['arch'])}&distro={quote(p['distro'])}")


def traced_files(folder, root="/"):
    """The files that the traces in folder show executed or opened, in a
    root: absolute paths of files (not folders) that still exist, in sorted
    order."""
    files = set()
    for trace in sorted(Path(folder).iterdir()):
        for line in trace.read_text(errors="replace").splitlines():
            if match := re.match(r'(?:execve|open|openat)\((?:AT_FDCWD, )?"((?:[^"\\]|\\.)*)"', line):
                path = match.group(1).encode().decode("unicode_escape")
                if (path.startswith("/") and not path.startswith(("/proc/", "/sys/", "/dev/"))
                        and in_root(root, real_path(root, path)).is_file()):
                    files.add(os.path.normpath(path))
    return sorted(files)


def packages_of(files, root="/"):
    """The packages that installed any of a root's files; files no package
    installed (the build's own, generated caches) are left out."""
    return packages((holder for holder in owners(files, root).values() if holder), root)


def linked_packages(build):
    """Each package the executable holds code of, with its licence."""
    paths = [path for path in linked_files(build.folder / "src/hello.map", build.root)
             if not path.startswith(str(build.folder))]
    if not paths:
        fail(f"the {build.arch} link map names no system file: is it the link map of a static build?")
    by_path = owners(paths, build.root)
    if missing := [path for path in paths if not by_path[path]]:
        fail(f"{', '.join(missing)}, linked into the {build.arch} executable, belong to no Debian package")
    linked = []
    for p in packages(by_path.values(), build.root):
        known = [entry for entry in LICENCES if re.fullmatch(entry[0], p["source"])]
        if not known:
            fail(f"the {build.arch} executable holds parts of {p['name']} (source {p['source']}), whose licence "
                 f"this release does not know: add it to LICENCES in {__file__}")
        p["spdx"], p["dep5"] = known[0][1], known[0][2]
        p["files"] = [os.path.basename(path) for path in paths
                      if by_path[path] in (p["name"], f"{p['name']}:{p['arch']}")]
        linked.append(p)
    return linked


def toolchain_packages(build):
    """Every package a file of which was executed or read while the
    executable was compiled, linked and stripped, as its build traced it."""
    traces = build.folder / "src/hello.trace"
    if not traces.is_dir() or not any(traces.iterdir()):
        fail(f"{traces} holds no trace: the {build.arch} executable was built without tracing (HELLO_RELEASE "
             f"turns it on); build it again")
    found = packages_of(traced_files(traces, build.root), build.root)
    if not found:
        fail(f"the traces in {traces} show no file of any Debian package")
    return found


def release_packages():
    """Every package a file of which the release's own steps executed or read:
    the tools it ran (traced), and the interpreter, modules and files that
    this script ran from and opened."""
    files = set(traced_files(Trace.folder))
    for line in Path("/proc/self/maps").read_text().splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6 and fields[5].startswith("/"):
            files.add(fields[5])
    files |= {module.__file__ for module in list(sys.modules.values()) if getattr(module, "__file__", None)}
    files |= {path for path in OPENED if path.startswith("/")}
    found = packages_of(sorted(path for path in files if os.path.isfile(path)))
    if not found:
        fail("the release's own steps read no file of any Debian package, by their traces")
    return found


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
        packer = subprocess.Popen(traced(*command), stdout=subprocess.PIPE if compress else out)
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
    for folder in ("DEBIAN", "usr/bin", "usr/share/man/man1", doc.relative_to(tree)):
        (tree / folder).mkdir(parents=True, exist_ok=True)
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
    run("dpkg-gencontrol", f"-c{debian / 'control'}", f"-l{debian / 'changelog'}", f"-T{work / 'substvars'}",
        f"-P{tree}", f"-p{PACKAGE}", f"-f{work / 'files'}",
        env=dict(os.environ, DEB_HOST_ARCH=build.arch))
    normalise(release, tree)
    name = artifacts.name("deb", release.version, build.facts)
    run("dpkg-deb", "--root-owner-group", "-Zxz", "-b", tree, out / name, stdout=subprocess.DEVNULL,
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    return name


def repository(release, builds, work, out):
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
    names = [artifacts.name(kind, release.version) for kind in ("packages", "packages-gz", "apt-release")]
    for name in names:
        shutil.copyfile(index / name, out / name)
    return names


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
    name = artifacts.name("image", release.version, build.facts)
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
        ("https://cyclonedx.org/bom", bom(release, [build], {})),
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
    document = {"bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
                "metadata": {"timestamp": release.created,
                             "tools": {"components": [{"type": "application", "name": p["name"],
                                                       "version": p["version"], "purl": purl(p)}
                                                      for p in tools.values()]},
                             "component": {"type": "application", "bom-ref": "hello", "name": "hello",
                                           "version": release.version, "supplier": {"name": release.vendor},
                                           "licenses": [{"license": {"id": spdx}}],
                                           "purl": f"pkg:generic/hello@{release.version}"}},
                "components": components, "dependencies": dependencies}
    # A serial number of the content's own, so that another content has
    # another one and a rebuild the same.
    content = hashlib.sha256(json.dumps(document, sort_keys=True).encode()).hexdigest()
    return {"serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'urn:sha256:{content}')}", **document}


def predicate(release, builds, tools):
    """SLSA Provenance v1: from which commit, with which settings, by which
    command, with which Debian packages; no run times, which a rebuild could
    not repeat. Each package is named for each step that read it: the build
    of an architecture's executable, or the release itself."""
    dependencies = [{"uri": f"git+{release.source_uri}", "digest": {"gitCommit": release.revision}, "name": "hello"}]
    steps = [(f"build {b.arch}", b.toolchain) for b in builds] + [("release", tools)]
    for step, used in steps:
        dependencies += [{"uri": purl(p), "name": p["name"], "annotations": {"step": step}} for p in used]
    return {
        "buildDefinition": {
            "buildType": "urn:hello:release:v2",
            "externalParameters": {"workflow": "cmake --workflow --preset package",
                                   "HELLO_SOURCE_URI": release.source_uri,
                                   "SOURCE_DATE_EPOCH": str(release.epoch),
                                   "HELLO_ARCHES": " ".join(b.arch for b in builds),
                                   "HELLO_MAINTAINER": release.maintainer,
                                   "HELLO_IMAGE_NAME": release.image_name},
            "resolvedDependencies": dependencies},
        "runDetails": {"builder": {"id": "urn:hello:builder:cmake-workflow"}}}


def statement(subjects, predicate_type, document):
    return {"_type": "https://in-toto.io/Statement/v1",
            "subject": [{"name": name, "digest": {"sha256": digest}} for name, digest in subjects.items()],
            "predicateType": predicate_type, "predicate": document}


def sign(out):
    """Signs SHA256SUMS, and the apt repository's Release as apt reads it
    (InRelease, and Release.gpg for older clients), with HELLO_SIGNING_KEY;
    returns the summary's line. gpg is not traced: the signatures are none of
    the files the provenance describes, and naming it there would make a
    signed release's provenance one that an unsigned rebuild could not
    repeat."""
    key = os.environ.get("HELLO_SIGNING_KEY")
    if not key:
        return ("unsigned: SHA256SUMS and the apt repository's Release have no signature, so apt refuses the "
                "folder; set HELLO_SIGNING_KEY to a secret key file, or a key gpg holds, to sign them")
    if not shutil.which("gpg"):
        fail("HELLO_SIGNING_KEY is set, but gpg is missing (Debian package gpg)")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        if Path(key).is_file():  # its own keyring, so that no other key can sign
            env["GNUPGHOME"] = home
            query("gpg", "--batch", "--quiet", "--import", key, env=env, stderr=subprocess.DEVNULL)
            key = query("gpg", "--batch", "--with-colons", "--list-secret-keys", env=env).split("fpr:::::::::")[1].split(":")[0]
        signer = ["gpg", "--batch", "--yes", "--local-user", key]
        query(*signer, "--armor", "--detach-sign", "--output", out / "SHA256SUMS.asc", out / "SHA256SUMS", env=env)
        query(*signer, "--clearsign", "--output", out / "InRelease", out / "Release", env=env)
        query(*signer, "--armor", "--detach-sign", "--output", out / "Release.gpg", out / "Release", env=env)
    return f"signed: SHA256SUMS.asc, InRelease and Release.gpg, by key {key}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--revision", required=True)
    parser.add_argument("--manual", type=Path, required=True)
    parser.add_argument("--root", action="append", default=[], metavar="arch=folder",
                        help="the Debian root an architecture was built in, where this machine's archive lacks it")
    parser.add_argument("builds", nargs="+", metavar="arch=folder")
    args = parser.parse_args()
    release = identity(args)
    table = artifacts.architectures(args.source)
    folders = dict(b.split("=", 1) for b in args.builds)
    if unknown := sorted(set(folders) - set(table)):
        fail(f"no row of cmake/architectures.tsv for {', '.join(unknown)}")
    roots = dict(r.split("=", 1) for r in args.root)
    builds = [Build(arch, row, Path(folders[arch]).resolve(), Path(roots.get(arch, "/")))
              for arch, row in table.items() if arch in folders]

    work = args.out.with_name(args.out.name + ".work")
    shutil.rmtree(work, ignore_errors=True)
    out, files = work / "out", []
    out.mkdir(parents=True)
    Trace.folder = work / "trace"
    for build in builds:
        print(f"release: {build.arch}", flush=True)
        build.packages = linked_packages(build)
        build.toolchain = toolchain_packages(build)
        build.notices = notices(release, build)
        (work / build.arch).mkdir()
        files += [tarball(release, build, work / build.arch, out), deb(release, build, work / build.arch, out),
                  image(release, build, work / build.arch, out)]
    files += repository(release, builds, work, out)
    # The images carry the release's provenance, so it is made before the
    # index is packed; the packing may add no package to what it names.
    made_with = predicate(release, builds, release_packages())
    files.append(image_index(release, builds, made_with, work, out))
    if predicate(release, builds, release_packages()) != made_with:
        fail("packing the image index read a package that its attached provenance does not name")
    hashes = {name: sha256(out / name) for name in files}
    files.append(write_json(out / artifacts.name("bom", release.version), bom(release, builds, hashes)).name)
    hashes = {name: sha256(out / name) for name in files}
    provenance_file = write_json(out / artifacts.name("provenance", release.version),
                                 statement(hashes, "https://slsa.dev/provenance/v1", made_with)).name
    (out / "SHA256SUMS").write_text("".join(f"{sha256(out / name)}  {name}\n" for name in files + [provenance_file]))
    signature = sign(out)

    shutil.rmtree(args.out, ignore_errors=True)
    out.rename(args.out)
    shutil.rmtree(work)
    print(f"release: {release.version} of {release.revision}, dated {release.created}, "
          f"{len(builds)} architectures: {' '.join(b.arch for b in builds)}")
    print(f"release: image {release.image_ref}, maintainer {release.maintainer}, source {release.source_uri}")
    print(f"release: {signature}")
    print(f"release: written to {args.out}")


if __name__ == "__main__":
    main()
