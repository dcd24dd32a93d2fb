#!/usr/bin/env bash
# Builds the benchmark program (RelWithDebInfo, the shipping flags) and runs it: the copy limit,
# the kernels and whole frames through the host core, then the table of Mpix/s and ratios.
# Extra arguments go to the program, e.g. --benchmark_filter='frame/8bit/1920x1080/classic/.*'.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${TILVANE_BENCH_BUILD:-build-perf}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target tilvane_bench
# Each figure is the best of three repetitions run in random order, so that a burst of other work
# on the machine does not decide a ratio.
exec "$build/bin/tilvane_bench" --benchmark_min_time=0.1 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true "$@"
