#!/usr/bin/env bash
# melt with frei0r.tilvane against melt's own luma transition (a plain left-to-right wipe from a
# gradient map) on the same 1080p two-clip job: two clips of N frames, the transition over all of
# them, frames written as raw video to /dev/null. Best of three wall times, alternating.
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
yuv) codec=(-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p) ext=mp4 out_format=yuv420p ;;
rgba) codec=(-c:v ffv1 -pix_fmt rgba) ext=mkv out_format=rgba ;;
*) echo "bench-frei0r: --source is yuv or rgba, not \"$source\"" >&2; exit 2 ;;
esac
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v "$frames" "${codec[@]}" a.$ext
ffmpeg -nostdin -v error -f lavfi -i "smptehdbars=s=1920x1080:r=25" -frames:v "$frames" "${codec[@]}" b.$ext
ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=1920x1080,geq=lum='X*255/1919'" -frames:v 1 -pix_fmt gray wipe.pgm

doc() {
  local service=$1 property=$2
  cat <<DOC
<?xml version="1.0" encoding="utf-8"?>
<mlt>
 <profile description="1080p25" width="1920" height="1080" frame_rate_num="25" frame_rate_den="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" progressive="1" colorspace="709"/>
 <producer id="a"><property name="resource">a.$ext</property></producer>
 <producer id="b"><property name="resource">b.$ext</property></producer>
 <tractor id="join" in="0" out="$((frames - 1))">
  <multitrack><track producer="a"/><track producer="b"/></multitrack>
  <transition in="0" out="$((frames - 1))">
   <property name="mlt_service">$service</property>
   <property name="a_track">0</property>
   <property name="b_track">1</property>
   $property
  </transition>
 </tractor>
</mlt>
DOC
}
doc frei0r.tilvane '<property name="completion">0=0;-1=1</property>' >tilvane.mlt
doc luma '<property name="resource">wipe.pgm</property>' >luma.mlt

run() {
  local start end
  start=$(date +%s.%N)
  FREI0R_PATH="$build/bin/frei0r" melt -quiet "$1" -consumer avformat:/dev/null f=rawvideo vcodec=rawvideo \
    pix_fmt=$out_format "${extra[@]}" >/dev/null 2>&1 || { echo "bench-frei0r: melt failed on $1" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

best_t="" best_l=""
for ((i = 1; i <= runs; ++i)); do
  t=$(run tilvane.mlt)
  l=$(run luma.mlt)
  echo "run $i: frei0r.tilvane ${t} s, luma ${l} s" >&2
  best_t=$(awk -v a="$t" -v b="${best_t:-$t}" 'BEGIN { print (a < b ? a : b) }')
  best_l=$(awk -v a="$l" -v b="${best_l:-$l}" 'BEGIN { print (a < b ? a : b) }')
done
echo "| job | frei0r.tilvane (s) | luma (s) | ratio |"
echo "|---|---|---|---|"
awk -v t="$best_t" -v l="$best_l" -v n="$frames" -v x="${extra[*]}" -v src="$([ "$source" = yuv ] && echo "H.264 4:2:0" || echo "FFV1 RGBA")" \
  'BEGIN { printf "| 1080p25, %d frames, %s%s | %.2f | %.2f | %.2f |\n", n, src, (x == "" ? "" : ", " x), t, l, t / l }'
