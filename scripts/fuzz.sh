#!/usr/bin/env bash
# Builds the host-interface fuzzer (fuzz preset: clang, libFuzzer, ASan + UBSan) and runs it for a
# bounded time: scripts/fuzz.sh [seconds, default 60] [more libFuzzer options...].
# New inputs go to build-fuzz/corpus; the committed seeds in fuzz/corpus are only read. A crash,
# hang or sanitizer report fails the run and leaves the input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

jobs=$(nproc)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

mkdir -p build-fuzz/corpus build-fuzz/artifacts
log=build-fuzz/fuzz.log
echo "fuzz: host_interface_fuzzer for ${seconds}s (log: $log)"
status=0
# libFuzzer's own limits catch a slow input (-timeout) or a runaway allocation; the outer timeout
# only guards against the fuzzer itself never stopping.
timeout --signal=KILL $((seconds + 300)) \
  build-fuzz/bin/host_interface_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$@" \
  build-fuzz/corpus fuzz/corpus >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 60 "$log" >&2
  echo "fuzz: FAILED (exit $status); inputs in build-fuzz/artifacts/" >&2
  exit 1
fi
# The closing progress line (executions, coverage, corpus) and libFuzzer's final statistics.
# (-fork runs print their own progress lines instead.)
grep -E '^#[0-9]+[[:space:]]+DONE|^#[0-9]+: cov:' "$log" | tail -n 1 || true
grep -E '^(Done|stat::)' "$log" || true
