#!/usr/bin/env bash
# melt with the native transition tilvane against melt's own luma transition (a plain left-to-right
# wipe from a gradient map) on the same 1080p25 two-clip job: two H.264 clips of N frames, the
# transition over all of them, frames written as raw video to /dev/null so that no encoder weighs
# on either side. Best of R wall times each, the two run alternately.
# Usage: scripts/bench-mlt.sh [--frames N] [--runs R] [--build BUILD_DIR] [--set NAME=VALUE]...
#                             [-- MELT_CONSUMER_PROPS...]
# --set passes a property to tilvane (threads=4, shape=doors). Consumer properties after -- go to
# both runs (real_time=-4 renders four frames at once).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
frames=100
runs=3
extra=()
props=()
while [ $# -gt 0 ]; do
  case "$1" in
  --frames) frames=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --build) build=$2; shift 2 ;;
  --set) props+=("$2"); shift 2 ;;
  --) shift; extra=("$@"); break ;;
  -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "bench-mlt: unknown argument \"$1\"" >&2; exit 2 ;;
  esac
done
for tool in melt ffmpeg pkg-config; do
  command -v "$tool" >/dev/null || { echo "bench-mlt: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
module="$build/bin/mlt/lib/libmlttilvane.so"
description="$build/bin/mlt/data/tilvane"
[ -f "$module" ] || { echo "bench-mlt: $module not found; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# MLT's folders with the built transition beside Debian's modules and data.
mkdir -p lib data
ln -s "$(pkg-config --variable=moduledir mlt-framework-7)"/* lib/
ln -s "$(pkg-config --variable=mltdatadir mlt-framework-7)"/* data/
ln -s "$module" lib/
ln -s "$description" data/
export MLT_REPOSITORY="$work/lib" MLT_DATA="$work/data"

out_format=yuv420p bench=bench-mlt
# shellcheck source=melt-bench-lib.sh
. "$here/scripts/melt-bench-lib.sh"
bench_clips mp4 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p
bench_doc tilvane mp4 ${props[@]+"${props[@]}"} >tilvane.mlt
bench_doc luma mp4 resource=wipe.pgm >luma.mlt
x="${extra[*]:-} ${props[*]:-}"
x=${x# }
x=${x% }
bench_compare tilvane "1080p25, $frames frames, H.264 4:2:0${x:+, $x}"
