# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
#
# What the scripts of .ci/ share, sourced by them: a scratch folder (the
# caller's $scratch, if it set one), whose daemons, mounts and files go when
# the script ends; Debian roots for CI, made and kept under HELLO_CI_ROOTS
# by packaging/debian-root, as the release's are, and never changed by a
# run, which works in an overlay of its own (a Debian 13 root for Docker 25
# and later and Debian 13's lintian, rpm and cyclonedx-lib, fresh Debian 12
# and 13 roots for the package managers, roots of the README's packages for
# native builds); and a folder served over HTTP on loopback, as a release
# is published.
#
#   fail <message>            stops, naming the script
#   check <line>              a line of what was seen to pass
#   logged <command>...       runs it, its output shown only if it fails
#   refused <pattern> <what> <command>...
#                             the command must fail, saying what matches the
#                             pattern (an extended regular expression, any case)
#   root_made <name> <suite> [--arch=<arch>] <packages...>
#                             $roots/<name>, a minbase root, made or verified, and
#                             held, shared, until the script ends
#   root_mounted <root> <place>
#                             the root at <place>, where what a run writes
#                             stays (an overlay; the root beneath is not
#                             changed), with /proc, /sys and /dev; as root
#   root_unmounted <place>    everything under and at the place unmounted
#   serving <port> <folder>   serves the folder at http://127.0.0.1:<port>/
#   serve <folder>            serves that folder there instead
#   started <name> <command>...   a daemon, its output in $scratch/<name>.log
#   wait_for <name> <command>...  the command tried until it succeeds
#   in_index <archive> <jq path>  that value of the manifest an image archive's index names
#   pack <arguments>...       packaging/pack.py; artifact <kind> [<arch>], its
#                             file of that kind for $version
#   $root, $program, $roots   the checkout, the program's name, the roots' folder

fail() { echo "${0##*/}: $*" >&2; exit 1; }
check() { printf '  %s\n' "$*"; }
logged() { "$@" >"$scratch/logged" 2>&1 || { cat "$scratch/logged"; fail "$1 failed, above"; }; }
refused() {
    if "${@:3}" >"$scratch/refused" 2>&1 || ! grep -q -i -E -- "$1" "$scratch/refused"; then
        cat "$scratch/refused"; fail "$2 was not refused with: $1"
    fi
    check "$2, refused: \"$(grep -m1 -o -i -E -- "$1" "$scratch/refused" | cut -c1-120)\""
}

scratch=${scratch:-$(mktemp -d)}
daemons=() mounted=()
cleaned_up() {
    local pid root
    for pid in "${daemons[@]}"; do { kill "$pid" && wait "$pid"; } 2>/dev/null || :; done
    for root in "${mounted[@]}"; do root_unmounted "$root"; done
    rm -rf "$scratch"
}
trap cleaned_up EXIT

roots=${HELLO_CI_ROOTS:-/var/tmp/hello-ci/roots} root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pack() { "$root/packaging/pack.py" "$@"; }
# The file of a kind, of the version the caller's $version names.
# shellcheck disable=SC2154 # the caller sets version
artifact() { pack name "$version" "$@"; }
# shellcheck disable=SC2034 # for the scripts that source this
program=$(pack program) || fail "no program's name in CMakeLists.txt"
# The Debian 13 root that Docker 26, Debian 13's lintian and rpm, and the
# checks of the bills of materials (.ci/check-bom) run from.
# shellcheck disable=SC2034 # for the scripts that source this
trixie_tools=(trixie-tools trixie docker.io docker-cli containerd runc iptables ca-certificates lintian rpm
    python3-cyclonedx-lib python3-packageurl python3-jsonschema python3-rfc3339-validator python3-rfc3987)

root_made() {
    local made=$roots/$1 lock
    "$root/packaging/debian-root" --folder "$roots" "where CI keeps its roots (HELLO_CI_ROOTS)"
    [ -e "$made.lock" ] || (set -C && : >"$made.lock")
    [ ! -L "$made.lock" ] || fail "$made.lock is a symbolic link"
    exec {lock}<"$made.lock"
    "$root/packaging/debian-root" "$made" "$2" --variant=minbase "${@:3}" \
        9>&"$lock" >"$scratch/root.log" 2>&1 || { cat "$scratch/root.log"; fail "no root $made, above"; }
}

root_mounted() {
    local place
    mkdir -p "$2" "$2.changes/upper" "$2.changes/work"
    mount -t overlay overlay -o "lowerdir=$1,upperdir=$2.changes/upper,workdir=$2.changes/work" "$2"
    mounted+=("$2")
    # Slaves, so that unmounting them later never reaches the machine's own.
    for place in proc sys dev; do mount --rbind "/$place" "$2/$place" && mount --make-rslave "$2/$place"; done
    chmod 1777 "$2/tmp" "$2/var/tmp"
}

root_unmounted() {
    local root=$1
    awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r |
        while read -r place; do umount -l "$place" 2>/dev/null || :; done
}

# A daemon started, its output in $scratch/<name>.log; a command tried until it succeeds.
started() { "${@:2}" >"$scratch/$1.log" 2>&1 & daemons+=("$!"); }
wait_for() {
    local what=$1 tries=100
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$what did not start: $(tail -5 "$scratch/$what.log" 2>/dev/null)"
        sleep 0.2
    done
}
# A value of the one manifest that an image archive's index.json names: in_index <archive> <jq path>
in_index() { tar -xOf "$1" index.json | jq -r ".manifests[0]$2"; }
served=$scratch/served
serving() {
    ln -sfn "$2" "$served"
    started "server-$1" python3 -m http.server --bind 127.0.0.1 --directory "$served" "$1"
    wait_for "server-$1" curl -sf -o /dev/null "http://127.0.0.1:$1/"
}
serve() { ln -sfn "$1" "$served"; }
