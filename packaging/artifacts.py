#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
"""The names of a release's files, in one place, and the architecture table
and the Debian package's name as Python reads them. release.py names what
it writes with these, and the checks find what they read with them:

  packaging/artifacts.py <version> <kind> [<arch>]   the file of that kind
  packaging/artifacts.py platform <arch>             the image platform, as linux/arm/v7

The kinds: tarball, deb and image, one of each per architecture, and rpm,
one per architecture that has an rpm_arch; index, packages, packages-gz,
apt-release, bom and provenance, one per release; rpm-repository, the
folder of the dnf repository's index; and the signatures: checksums,
apt-release-signed, apt-release-signature and rpm-repository-signature.
"""

import csv
import re
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
PER_ARCHITECTURE = {
    "tarball": "hello-{version}-{musl_triple}.tar.gz",
    "deb": "{package}_{version}_{debian}.deb",
    "image": "hello-{version}-oci-{platform_name}.tar",
    "rpm": "{package}-{version}-{rpm_release}.{rpm_arch}.rpm",
}
# The RPM's Release: the first package of each version.
RPM_RELEASE = "1"
PER_RELEASE = {
    "index": "hello-{version}-oci.tar",
    "packages": "Packages",  # the folder as a flat apt repository
    "packages-gz": "Packages.gz",
    "apt-release": "Release",
    "bom": "hello-{version}.cdx.json",
    "provenance": "hello-{version}.provenance.json",
    "rpm-repository": "repodata",  # createrepo_c's folder: the folder as a dnf repository
}
# The signatures, made when the release is signed, and so none of the files
# that SHA256SUMS covers (the second and third are apt's own, the last dnf's).
SIGNATURES = {"checksums": "SHA256SUMS.asc", "apt-release-signed": "InRelease", "apt-release-signature": "Release.gpg",
              "rpm-repository-signature": "repodata/repomd.xml.asc"}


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


def name(kind, release_version, row=None):
    if kind in SIGNATURES:
        return SIGNATURES[kind]
    if kind in PER_RELEASE:
        return PER_RELEASE[kind].format(version=release_version)
    if kind == "rpm" and not row["rpm_arch"]:
        raise LookupError(f"no RPM for {row['debian']}, whose rpm_arch in cmake/architectures.tsv is -")
    return PER_ARCHITECTURE[kind].format(version=release_version, package=package(), rpm_release=RPM_RELEASE,
                                         platform_name=platform(row).replace("/", "-"), **row)


def main():
    args = sys.argv[1:]
    table = architectures()
    try:
        if len(args) == 2 and args[0] == "platform":
            print(platform(table[args[1]]))
        elif len(args) == 2 and (args[1] in PER_RELEASE or args[1] in SIGNATURES):
            print(name(args[1], args[0]))
        elif len(args) == 3 and args[1] in PER_ARCHITECTURE:
            print(name(args[1], args[0], table[args[2]]))
        else:
            sys.exit(__doc__)
    except KeyError as unknown:
        sys.exit(f"artifacts.py: no architecture {unknown} in cmake/architectures.tsv")
    except LookupError as none:
        sys.exit(f"artifacts.py: {none}")


if __name__ == "__main__":
    main()
