#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The Windows module: cross-built, checked with the binary tools and under Wine, its frames compared
# with the Linux build's above.
cmake --preset windows -DTILVANE_REFERENCE_FRAMES="$PWD/build/tests/windows/frames"
cmake --build build-win -j "$jobs"
ctest --test-dir build-win --output-on-failure -j "$jobs"
