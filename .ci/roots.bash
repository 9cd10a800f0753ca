# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# Debian roots for CI, made with mmdebstrap from the mirror apt already
# uses and kept between runs on one machine: a Debian 13 root for Docker 25
# and later and Debian 13's lintian, fresh Debian 12 and 13 roots for apt,
# and roots of the README's packages for native builds (of other
# architectures run under emulation, through binfmt_misc). Sourced by the scripts in
# .ci/; everything here runs as root.
#
#   root_made <name> <suite> <arch> <packages...>   prints the root's path
#   root_mounted <root>       /proc, /sys and /dev inside, the root a mount point
#   root_unmounted <root>     everything under and at the root unmounted

roots=${HELLO_CI_ROOTS:-/var/tmp/hello-ci/roots}
# The Debian 13 root that Docker 26, Debian 13's lintian and rpm, and the
# checks of the bills of materials (.ci/check-bom) run from.
# shellcheck disable=SC2034 # for the scripts that source this
trixie_tools=(trixie-tools trixie amd64 docker.io docker-cli containerd runc iptables ca-certificates lintian rpm
    python3-cyclonedx-lib python3-packageurl python3-jsonschema python3-rfc3339-validator python3-rfc3987)

root_made() {
    local suite=$2 arch=$3 root=$roots/$1
    shift 3
    local wanted="$suite $arch $*"
    # A root made with the same request is used again.
    if [ "$(cat "$root.made" 2>/dev/null)" != "$wanted" ]; then
        rm -rf "$root" "$root.made"
        mkdir -p "$roots"
        # mmdebstrap, whose resolver is apt's: debootstrap's missed some
        # dependencies of lintian and docker.io here, and left them unconfigured.
        local mirror
        mirror=$("$(dirname "${BASH_SOURCE[0]}")/../cmake/debian-mirror")
        mmdebstrap --variant=minbase --architectures="$arch" ${1:+--include="$(IFS=,; echo "$*")"} "$suite" "$root" \
            ${mirror:+"$mirror"} >"$root.log" 2>&1 || { tail -20 "$root.log" >&2; return 1; }
        echo "$wanted" >"$root.made"
    fi
    echo "$root"
}

root_mounted() {
    local root=$1 place
    mountpoint -q "$root" || mount --bind "$root" "$root"
    # Slaves, so that unmounting them later never reaches the machine's own.
    for place in proc sys dev; do
        mountpoint -q "$root/$place" || { mount --rbind "/$place" "$root/$place" && mount --make-rslave "$root/$place"; }
    done
}

root_unmounted() {
    local root=$1
    awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r |
        while read -r place; do umount -l "$place" 2>/dev/null || true; done
}
