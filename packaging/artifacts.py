#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The kinds of file a release holds, each described once: its name, the
architectures it comes for (by a column of cmake/architectures.tsv), what
it holds, the function of packaging/release.py that writes it, and the
consumers' tools that check it. release.py names and writes what it makes
with these; .ci/list-release and .ci/check-release find what they read with
them; docs/releasing.md shows the table `kinds` prints.

  packaging/artifacts.py <version> <kind> [<arch>]   the file of that kind
  packaging/artifacts.py <version> files [--signed] [<arch>...]
        every file of a release of those architectures (by default, every
        row), "<kind> <arch, or -> <file> <role>" a line, tab-separated,
        each architecture's and then the release's own, the role being summed (in
        SHA256SUMS), unsummed or signature; --signed: a signed release's
  packaging/artifacts.py platform <arch>             the image platform, as linux/arm/v7
  packaging/artifacts.py pattern <kind>              its name, <version> and <column> for their values
  packaging/artifacts.py kinds                       the kinds, as a Markdown table
"""

import csv
import dataclasses
import re
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
# The RPM's Release and the pacman package's pkgrel: the first package of
# each version.
RPM_RELEASE = "1"
PACMAN_RELEASE = "1"
# The pacman repository's name, as pacman.conf names it ([hello]).
PACMAN_REPOSITORY = "hello"


@dataclasses.dataclass(frozen=True)
class Kind:
    name: str  # a format of the version, the package, and the architecture's row
    column: str  # one file per architecture whose row has this column (not -); "" for one per release
    what: str  # what it holds
    writer: str  # the function of packaging/release.py that writes it
    checks: str  # the consumers' tools that check it, in CI
    summed: bool = True  # in SHA256SUMS: the same bytes whoever builds it
    signature: bool = False  # made only when the release is signed
    index: bool = False  # an index of other files, written once they all are


KINDS = {
    "tarball": Kind("hello-{version}-{musl_triple}.tar.gz", "musl_triple",
                    "`bin/hello`, its manual page, `LICENSE`, `NOTICES` and a short `README`",
                    "tarball", "tar; cmp with the executable the tests ran; python3-debian on `NOTICES`"),
    "deb": Kind("{package}_{version}_{debian}.deb", "debian", "the Debian package `hello-static`",
                "deb", "dpkg-deb; lintian 12 and 13; dpkg and apt in Debian 12 and 13 roots"),
    "image": Kind("hello-{version}-oci-{platform_name}.tar", "oci_arch",
                  "that platform's container image, for Docker's classic image store",
                  "image", "umoci, skopeo; Docker 20.10 and 26, Podman"),
    "rpm": Kind("{package}-{version}-{rpm_release}.{rpm_arch}.rpm", "rpm_arch",
                "the RPM `hello-static`, signed by the publisher", "rpm",
                "rpm 4.18 and 4.20, rpmkeys, rpmlint; dnf in a Debian 12 root", summed=False),
    "pacman": Kind("pacman/{pacman_arch}/{package}-{version}-{pacman_release}-{pacman_arch}.pkg.tar.zst", "pacman_arch",
                   "the pacman package `hello-static`, for Arch Linux and the systems built on it", "pacman_package",
                   "pacman 6.0 and 7.0 in Debian 12 and 13 roots"),
    "packages": Kind("Packages", "", "the folder as an apt repository: its packages", "apt_repository", "apt",
                     index=True),
    "packages-gz": Kind("Packages.gz", "", "the same, compressed", "apt_repository", "apt", index=True),
    "apt-release": Kind("Release", "", "the apt repository's checksums", "apt_repository", "apt", index=True),
    "index": Kind("hello-{version}-oci.tar", "",
                  "every platform's image in one OCI image index, with each image's bill of materials and "
                  "provenance attached", "image_index", "skopeo; Docker 26, Podman, containerd, a registry"),
    "bom": Kind("hello-{version}.cdx.json", "",
                "the bill of materials (CycloneDX): every file of `SHA256SUMS`, each executable, and every "
                "package linked into it", "bom", "cyclonedx-lib's strict validator; sha256sum"),
    "provenance": Kind("hello-{version}.provenance.json", "",
                       "where it came from (SLSA provenance): the source and commit, the settings, the command, and "
                       "the Debian roots it was built in: every package of each, and the archive state it came from",
                       "predicate", "git; a rebuild in roots of the packages it names"),
    "checksums": Kind("SHA256SUMS", "", "the checksums of every file above that is the same whoever builds it",
                      "checksums", "sha256sum", summed=False),
    "rpm-repository": Kind("repodata", "", "the folder as a dnf repository: its RPMs, and their checksums",
                           "rpm_repository", "dnf; sha256sum against `repomd.xml`", summed=False, index=True),
    "pacman-database": Kind("pacman/{pacman_arch}/" + PACMAN_REPOSITORY + ".db", "pacman_arch",
                            "the folder as a pacman repository of that architecture's package, by `repo-add`",
                            "pacman_repository", "pacman", summed=False, index=True),
    "pacman-files": Kind("pacman/{pacman_arch}/" + PACMAN_REPOSITORY + ".files", "pacman_arch",
                         "its files database, for `pacman -F`", "pacman_repository", "pacman", summed=False,
                         index=True),
    "checksums-signature": Kind("SHA256SUMS.asc", "", "the signature of `SHA256SUMS`", "sign_indexes", "gpgv",
                                summed=False, signature=True),
    "apt-release-signed": Kind("InRelease", "", "`Release`, signed", "sign_indexes", "apt",
                               summed=False, signature=True),
    "apt-release-signature": Kind("Release.gpg", "", "the signature of `Release`", "sign_indexes", "apt, gpgv",
                                  summed=False, signature=True),
    "rpm-repository-signature": Kind("repodata/repomd.xml.asc", "", "the signature of `repodata/repomd.xml`",
                                     "sign_indexes", "dnf, gpgv", summed=False, signature=True),
    "pacman-signature": Kind("pacman/{pacman_arch}/{package}-{version}-{pacman_release}-{pacman_arch}.pkg.tar.zst.sig",
                             "pacman_arch", "the pacman package's signature", "sign_packages", "pacman, gpgv",
                             summed=False, signature=True),
    "pacman-database-signature": Kind("pacman/{pacman_arch}/" + PACMAN_REPOSITORY + ".db.sig", "pacman_arch",
                                      "the database's signature, by `repo-add --sign`", "pacman_repository",
                                      "pacman, gpgv", summed=False, signature=True),
    "pacman-files-signature": Kind("pacman/{pacman_arch}/" + PACMAN_REPOSITORY + ".files.sig", "pacman_arch",
                                   "the files database's signature", "pacman_repository", "pacman, gpgv",
                                   summed=False, signature=True),
}


def architectures(source=SOURCE):
    """The rows of cmake/architectures.tsv by Debian name, each a dict by
    the header's column names (its first commented line with a tab); a -
    is empty."""
    lines = (source / "cmake/architectures.tsv").read_text().splitlines()
    header = [line for line in lines if line.startswith("# ") and "\t" in line][0][2:].split("\t")
    rows = csv.DictReader((line for line in lines if not line.startswith("#")), header, delimiter="\t")
    return {row["debian"]: {key: ("" if value == "-" else value) for key, value in row.items()} for row in rows}


def package(source=SOURCE):
    """The Debian package's name, as packaging/debian/control gives it."""
    return re.search(r"^Package: (\S+)$", (source / "packaging/debian/control").read_text(), re.M).group(1)


def platform(row):
    """The image platform of a row: os, architecture and, where there is one, variant."""
    return "/".join(["linux", row["oci_arch"]] + ([row["oci_variant"]] if row["oci_variant"] else []))


def covers(kind, row):
    """Whether an architecture's row has a file of this kind."""
    return bool(KINDS[kind].column and row[KINDS[kind].column])


def name(kind, release_version, row=None):
    """The name of the file of a kind: of a release, or of an architecture's row."""
    if KINDS[kind].column:
        if row is None:
            raise LookupError(f"a {kind} is named for an architecture")
        if not covers(kind, row):
            raise LookupError(f"no {kind} for {row['debian']}, whose {KINDS[kind].column} in "
                              f"cmake/architectures.tsv is -")
        return KINDS[kind].name.format(version=release_version, package=package(), rpm_release=RPM_RELEASE,
                                       pacman_release=PACMAN_RELEASE, platform_name=platform(row).replace("/", "-"),
                                       **row)
    return KINDS[kind].name.format(version=release_version)


def files(release_version, rows, signed):
    """Every file of a release of those rows, as (kind, arch or None, name):
    each architecture's, then the release's own, each in the order of KINDS."""
    wanted = [kind for kind, k in KINDS.items() if signed or not k.signature]
    found = [(kind, row["debian"], name(kind, release_version, row))
             for row in rows for kind in wanted if covers(kind, row)]
    return found + [(kind, None, name(kind, release_version)) for kind in wanted if not KINDS[kind].column]


def pattern(kind):
    """A kind's file name, with <version> and, for an architecture's own
    values, <column>."""
    columns = next(iter(architectures().values())).keys()
    return KINDS[kind].name.format(version="<version>", package=package(), rpm_release=RPM_RELEASE,
                                   pacman_release=PACMAN_RELEASE, platform_name="<platform>",
                                   **{c: f"<{c}>" for c in columns})


def table():
    """The kinds as docs/releasing.md shows them: each file's name, for
    which architectures, what it holds, and what writes and checks it."""
    lines = ["| file | for | what it holds | written by | checked by |", "| --- | --- | --- | --- | --- |"]
    for kind, k in KINDS.items():
        having = [arch for arch, row in architectures().items() if k.column and row[k.column]]
        where = ("the release" if not k.column else "every architecture" if len(having) == len(architectures())
                 else " ".join(having))
        lines.append(f"| `{pattern(kind)}` | {where} | {k.what} | `{k.writer}()` | {k.checks} |")
    return "\n".join(lines)


def row_of(rows, arch):
    if arch not in rows:
        raise LookupError(f"no architecture {arch} in cmake/architectures.tsv")
    return rows[arch]


def main():
    args = sys.argv[1:]
    table_rows = architectures()
    try:
        if args == ["kinds"]:
            print(table())
        elif len(args) == 2 and args[0] == "pattern" and args[1] in KINDS:
            print(pattern(args[1]))
        elif len(args) == 2 and args[0] == "platform":
            print(platform(row_of(table_rows, args[1])))
        elif len(args) >= 2 and args[1] == "files":
            signed = "--signed" in args[2:]
            arches = [a for a in args[2:] if a != "--signed"] or list(table_rows)
            for kind, arch, file in files(args[0], [row_of(table_rows, a) for a in arches], signed):
                k = KINDS[kind]
                role = "signature" if k.signature else "summed" if k.summed else "unsummed"
                print(f"{kind}\t{arch or '-'}\t{file}\t{role}")
        elif len(args) == 2 and args[1] in KINDS and not KINDS[args[1]].column:
            print(name(args[1], args[0]))
        elif len(args) == 3 and args[1] in KINDS and KINDS[args[1]].column:
            print(name(args[1], args[0], row_of(table_rows, args[2])))
        else:
            sys.exit(__doc__)
    except LookupError as none:
        sys.exit(f"artifacts.py: {none}")


if __name__ == "__main__":
    main()
