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
# with the Linux build's above; then packaged by scripts/package.sh, and built and packaged twice more
# from copies of the source at other paths, which must give the same bytes.
cmake --preset windows -DTILVANE_REFERENCE_FRAMES="$PWD/build/tests/frames/reference"
cmake --build build-win -j "$jobs"
ctest --test-dir build-win --output-on-failure -j "$jobs"
# Linux arm64: cross-built, the module, host-core, reliability and golden-frame suites run under
# qemu-user, and its frames compared with the x86-64 build's above.
cmake --preset arm64 -DTILVANE_REFERENCE_FRAMES="$PWD/build/tests/frames/reference"
cmake --build build-arm64 -j "$jobs"
ctest --test-dir build-arm64 --output-on-failure -j "$jobs"
# The host-interface fuzzer for a bounded time (scripts/fuzz.sh SECONDS runs it longer), then the
# whole native suite again under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer; the Wine tests belong to the Windows tree and are not part of these.
scripts/fuzz.sh 60
for preset in asan tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
