#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 "bookworm" (as root).
# Safe to run again: it installs only what is missing. Where it cannot install (no
# apt, not root, a package apt cannot find) it says in one line what is missing.
# What it installs, and the i386 architecture if it adds it, it says and records in
# /var/lib/zelbrin-patch-config/setup-installed.txt ("package NAME" and
# "architecture i386" lines), which the README's removal commands read: the
# packages belong to the machine, not to one clone's build folder, so the record
# outlives rm -rf build and the clone. ZPC_SETUP_RECORD names another file (tests).
#   tools/setup.sh
set -euo pipefail

usage() {
    echo "usage: tools/setup.sh"
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
esac
[ $# -eq 0 ] || { usage >&2; exit 2; }

made_for='Debian 12 "bookworm"'
# package | a command it brings, looked for on a machine without apt
packages=(
    "cmake|cmake" "make|make" "python3|python3" "git|git" "locales|localedef"
    "g++-mingw-w64-i686-posix|i686-w64-mingw32-g++-posix" "gcc-mingw-w64-i686-posix|i686-w64-mingw32-gcc-posix"
    "binutils-mingw-w64-i686|i686-w64-mingw32-windres" "mingw-w64-i686-dev|"
    "wine|wine" "wine32:i386|" "fonts-wine|" "xvfb|Xvfb" "xdotool|xdotool" "imagemagick|import"
    "googletest|" "nsis-common|" "clang|clang" "libclang-rt-14-dev|" "cppcheck|cppcheck"
)
names=("${packages[@]%%|*}")

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    # Nothing to ask for the packages: the commands tell what is surely missing.
    missing=()
    for p in "${packages[@]}"; do
        command=${p#*|}
        [ -z "$command" ] || command -v "$command" >/dev/null || missing+=("$command")
    done
    [ ${#missing[@]} -eq 0 ] && exit 0
    echo "setup.sh: no apt on this machine to install ${missing[*]}; made for $made_for, it needs these" \
        "packages or their like: ${names[*]}" >&2
    exit 1
fi

missing=()
for p in "${names[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: missing packages: ${missing[*]}; run this as root to install them." >&2
    exit 1
fi
record=${ZPC_SETUP_RECORD:-/var/lib/zelbrin-patch-config/setup-installed.txt}
remember() {  # remember LINE: added to the record once
    mkdir -p "$(dirname "$record")"
    grep -qxF -- "$1" "$record" 2>/dev/null || echo "$1" >>"$record"
}
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture to dpkg, for wine32:i386 (recorded in $record)"
    dpkg --add-architecture i386
    remember "architecture i386"
fi
echo "Installing packages (once, a minute or two): ${missing[*]}"
errors=$(apt-get update -qq 2>&1 >/dev/null && apt-get install -y -qq "${missing[@]}" 2>&1 >/dev/null) || failed=1
# Recorded as installed: what is there now of what was missing, also after a failure.
installed=()
for p in "${missing[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || continue
    installed+=("$p")
    remember "package $p"
done
if [ -n "${failed:-}" ]; then
    system=$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME") || system="another system"
    echo "setup.sh: apt-get could not install ${missing[*]} (made for $made_for, this is $system):" \
        "$(grep -m 1 '^E:' <<<"$errors" || echo "${errors%%$'\n'*}")" >&2
    exit 1
fi
echo "Installed: ${installed[*]} (recorded in $record)"
