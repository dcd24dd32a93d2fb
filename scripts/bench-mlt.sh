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

codec=(-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p)
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v "$frames" "${codec[@]}" a.mp4
ffmpeg -nostdin -v error -f lavfi -i "smptehdbars=s=1920x1080:r=25" -frames:v "$frames" "${codec[@]}" b.mp4
ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=1920x1080,geq=lum='X*255/1919'" -frames:v 1 -pix_fmt gray wipe.pgm

doc() {
  local service=$1
  shift
  cat <<DOC
<?xml version="1.0" encoding="utf-8"?>
<mlt>
 <profile description="1080p25" width="1920" height="1080" frame_rate_num="25" frame_rate_den="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" progressive="1" colorspace="709"/>
 <producer id="a"><property name="resource">a.mp4</property></producer>
 <producer id="b"><property name="resource">b.mp4</property></producer>
 <tractor id="join" in="0" out="$((frames - 1))">
  <multitrack><track producer="a"/><track producer="b"/></multitrack>
  <transition in="0" out="$((frames - 1))">
   <property name="mlt_service">$service</property>
   <property name="a_track">0</property>
   <property name="b_track">1</property>
DOC
  for p in "$@"; do echo "   <property name=\"${p%%=*}\">${p#*=}</property>"; done
  echo '  </transition>'
  echo ' </tractor>'
  echo '</mlt>'
}
doc tilvane ${props[@]+"${props[@]}"} >tilvane.mlt
doc luma resource=wipe.pgm >luma.mlt

run() {
  local start end
  start=$(date +%s.%N)
  melt -quiet "$1" -consumer avformat:/dev/null f=rawvideo vcodec=rawvideo pix_fmt=yuv420p ${extra[@]+"${extra[@]}"} \
    </dev/null >/dev/null 2>&1 || { echo "bench-mlt: melt failed on $1" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

best_t="" best_l=""
for ((i = 1; i <= runs; ++i)); do
  t=$(run tilvane.mlt)
  l=$(run luma.mlt)
  echo "run $i: tilvane ${t} s, luma ${l} s" >&2
  best_t=$(awk -v a="$t" -v b="${best_t:-$t}" 'BEGIN { print (a < b ? a : b) }')
  best_l=$(awk -v a="$l" -v b="${best_l:-$l}" 'BEGIN { print (a < b ? a : b) }')
done
echo "| job | tilvane (s) | luma (s) | ratio |"
echo "|---|---|---|---|"
awk -v t="$best_t" -v l="$best_l" -v n="$frames" -v x="${extra[*]:-} ${props[*]:-}" \
  'BEGIN { sub(/^ +/, "", x); sub(/ +$/, "", x); printf "| 1080p25, %d frames, H.264 4:2:0%s | %.2f | %.2f | %.2f |\n", n, (x == "" ? "" : ", " x), t, l, t / l }'
