#!/bin/sh
# Makes and inspects, from the Unix side, what a save must leave alone under its
# temporary names: Wine follows links for every file operation and shows none, so
# only the Unix tools can make them and see whether they changed. Runs in the game
# directory; the files "outside" it live in ../away (a name as long as game's, so
# that only the folder's name tells a path there from one in the game directory).
#   leftovers.sh make KIND NAME...  puts a leftover of each KIND under its NAME
#   leftovers.sh fill KIND COUNT    one under each of the first COUNT temporary names
#   leftovers.sh age MINUTES NAME...  last written MINUTES ago (below 0: ahead): each
#                                   NAME, and what it links to in these directories
#   leftovers.sh snapshot FILE      writes what every entry of both directories is
#                                   (patch.cfg aside) to ../FILE
#   leftovers.sh clean              removes both directories' contents from this side
set -eu

action=${1:?action}
shift
outside=$(cd .. && pwd)/away
# Only ever inside a test's own area: game/ beside the marker the test leaves.
if [ "$(basename "$PWD")" != game ] || [ ! -f ../leftovers-area ]; then
    echo "leftovers.sh: $PWD is not a test's game directory" >&2
    exit 2
fi

make_one() {
    kind=$1 name=$2
    case $kind in
    outside-symlink) ln -s "$outside/file" "$name" ;;
    outside-hardlink) ln "$outside/file" "$name" ;;
    inside-symlink) ln -s notes.txt "$name" ;;
    longer-name-link) printf 'a file of the game directory\r\n' >"${name}er" && ln -s "${name}er" "$name" ;;
    away-leftover) printf 'enable 1\r\nnativefs 1\r\ncons' >"$outside/$name" && ln -s "$outside/$name" "$name" ;;
    folder) mkdir "$name" && printf 'kept\r\n' >"$name/inside.txt" ;;
    fifo) mkfifo "$name" ;;
    device-link) ln -s "$outside/zero" "$name" ;;
    read-only) printf 'maxfps 1\r\n' >"$name" && chmod 444 "$name" ;;
    cut-short) printf 'enable 1\r\nnativefs 1\r\ncons' >"$name" ;;
    *) echo "leftovers.sh: unknown kind $kind" >&2; exit 2 ;;
    esac
}

prepare() {
    mkdir -p "$outside"
    [ -e "$outside/file" ] || printf 'a file of the player outside the game directory\r\n' >"$outside/file"
    [ -e notes.txt ] || printf 'a file of the game directory\r\n' >notes.txt
    # A device that never ends: a node of the test's own, as /dev/zero, so that a
    # delete through the link cannot remove the machine's. Without root, where
    # nothing can remove /dev/zero, a link to it.
    [ -e "$outside/zero" ] || mknod "$outside/zero" c 1 5 2>/dev/null || ln -s /dev/zero "$outside/zero"
}

case $action in
make)
    prepare
    while [ $# -ge 2 ]; do
        make_one "$1" "$2"
        shift 2
    done
    ;;
fill)
    prepare
    make_one "$1" patch.cfg.new
    n=1
    while [ "$n" -lt "$2" ]; do
        make_one "$1" "patch.cfg.new$n"
        n=$((n + 1))
    done
    ;;
age)
    when=@$(($(date +%s) - $1 * 60))
    shift
    touch -h -d "$when" -- "$@"
    # What the links name, when it lies in these directories (never a file of the machine's).
    { realpath -q -e -- "$@" || true; } | while read -r target; do
        case $target in "$PWD"/* | "$outside"/*) printf '%s\0' "$target" ;; esac
    done | xargs -0 -r touch -d "$when" --
    ;;
snapshot)
    # Type, inode, links, mode, size, time and link target of every entry, and the
    # contents of every regular file (never opening a pipe or a device).
    {
        find . ../away -mindepth 1 ! -path ./patch.cfg -printf '%p %y %i %n %m %s %T@ %l\n'
        find . ../away -mindepth 1 -type f ! -path ./patch.cfg -exec md5sum {} +
    } | sort >"../$1"
    ;;
clean)
    chmod -R u+w . "$outside" 2>/dev/null || true
    find . -mindepth 1 -delete
    rm -rf "$outside"
    ;;
*) echo "usage: $0 make KIND NAME...|fill KIND COUNT|age MINUTES NAME...|snapshot FILE|clean" >&2; exit 2 ;;
esac
