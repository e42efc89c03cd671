#!/usr/bin/env bash
# Static analysis of every source with cppcheck: the program and its Wine tests as
# the MinGW target compiles them, the host checks and the window-free code as Linux
# code. Any finding fails; the kept suppressions and their reasons are in
# tests/host/cppcheck-suppressions.txt.
#   tools/static-analysis.sh
set -euo pipefail

case ${1:-} in
-h | --help) echo "usage: tools/static-analysis.sh"; exit 0 ;;
esac
[ $# -eq 0 ] || { echo "usage: tools/static-analysis.sh" >&2; exit 2; }
cd "$(dirname "$0")/.."

common=(--std=c++11 --enable=warning,style,performance,portability --inline-suppr
        --suppressions-list=tests/host/cppcheck-suppressions.txt --error-exitcode=1 --quiet
        --template='{file}:{line}: {severity} [{id}] {message}' -I . -j "$(nproc)")

# The 32-bit Windows program and its tests, with the MinGW build's definitions.
cppcheck "${common[@]}" --platform=win32A --library=windows --library=googletest \
    -D_WIN32 -D__MINGW32__ -D__GNUC__ -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -D_WIN32_IE=0x0600 \
    -DWIN32_LEAN_AND_MEAN -i tests/host \
    app core settings display install tests tools/sample

# The host checks, the unit tests and the window-free code as the host build compiles them.
window_free=(settings/config_format.cpp display/aspect.cpp display/mode_list.cpp install/fingerprint.cpp
             install/pe_image.cpp core/library_path.cpp)
cppcheck "${common[@]}" --platform=unix64 --library=posix --library=googletest \
    tests/host tests/unit "${window_free[@]}"

echo "cppcheck: no findings"
