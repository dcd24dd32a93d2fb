#!/usr/bin/env bash
# melt with frei0r.tilvane against melt's own luma transition (a plain left-to-right wipe from a
# gradient map) on the same 1080p two-clip job: two clips of N frames, the transition over all of
# them, frames written as raw video to /dev/null. Best of R wall times each, the two run alternately.
# Usage: scripts/bench-frei0r.sh [--frames N] [--runs R] [--source yuv|rgba] [--build BUILD_DIR]
#                                [-- MELT_CONSUMER_PROPS...]
# --source yuv (default): H.264 4:2:0 clips, written as yuv420p; rgba: FFV1 RGBA clips, written as
# rgba. Consumer properties after -- are passed to both runs (for instance real_time=-4).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
frames=100
runs=3
source=yuv
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
  --frames) frames=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --build) build=$2; shift 2 ;;
  --source) source=$2; shift 2 ;;
  --) shift; extra=("$@"); break ;;
  -h | --help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "bench-frei0r: unknown argument \"$1\"" >&2; exit 2 ;;
  esac
done
for tool in melt ffmpeg; do
  command -v "$tool" >/dev/null || { echo "bench-frei0r: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
[ -f "$build/bin/frei0r/tilvane.so" ] || { echo "bench-frei0r: $build/bin/frei0r/tilvane.so not found; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
case "$source" in
yuv) codec=(-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p) ext=mp4 out_format=yuv420p clips="H.264 4:2:0" ;;
rgba) codec=(-c:v ffv1 -pix_fmt rgba) ext=mkv out_format=rgba clips="FFV1 RGBA" ;;
*) echo "bench-frei0r: --source is yuv or rgba, not \"$source\"" >&2; exit 2 ;;
esac
export FREI0R_PATH="$build/bin/frei0r"
bench=bench-frei0r
# shellcheck source=melt-bench-lib.sh
. "$here/scripts/melt-bench-lib.sh"
bench_clips "$ext" "${codec[@]}"
bench_doc frei0r.tilvane "$ext" "completion=0=0;-1=1" >tilvane.mlt
bench_doc luma "$ext" resource=wipe.pgm >luma.mlt
x="${extra[*]:-}"
bench_compare frei0r.tilvane "1080p25, $frames frames, $clips${x:+, $x}"
