#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"
ctest --preset mingw -j "$(nproc)"
