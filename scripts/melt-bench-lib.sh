# The job bench-frei0r.sh and bench-mlt.sh share, sourced by them in their work folder: two 1080p25
# clips of $frames frames made by the ffmpeg command, a Tilvane transition over all of them against
# melt's own luma transition (a plain left-to-right wipe from a gradient map), frames written as raw
# $out_format video to /dev/null so that no encoder weighs on either side, the two run alternately
# $runs times and the best wall time of each kept. The caller sets frames, runs, out_format, extra
# (consumer properties for both runs) and bench (its name, for messages).

# bench_clips EXT CODEC_OPTION...: a.EXT and b.EXT, and wipe.pgm, luma's map.
bench_clips() {
  local ext=$1
  shift
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v "$frames" "$@" "a.$ext"
  ffmpeg -nostdin -v error -f lavfi -i "smptehdbars=s=1920x1080:r=25" -frames:v "$frames" "$@" "b.$ext"
  ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=1920x1080,geq=lum='X*255/1919'" -frames:v 1 -pix_fmt gray wipe.pgm
}

# bench_doc SERVICE EXT NAME=VALUE...: the job's MLT document, with the transition SERVICE and its
# properties, on stdout.
bench_doc() {
  local service=$1 ext=$2
  shift 2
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
DOC
  for p in "$@"; do echo "   <property name=\"${p%%=*}\">${p#*=}</property>"; done
  echo '  </transition>'
  echo ' </tractor>'
  echo '</mlt>'
}

# bench_run DOC: melt's wall time on DOC, in seconds.
bench_run() {
  local start end
  start=$(date +%s.%N)
  melt -quiet "$1" -consumer avformat:/dev/null f=rawvideo vcodec=rawvideo pix_fmt="$out_format" \
    ${extra[@]+"${extra[@]}"} </dev/null >/dev/null 2>&1 || { echo "$bench: melt failed on $1" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# bench_compare NAME JOB: tilvane.mlt (the transition NAME) and luma.mlt run alternately, each
# run's times on stderr, then a table of the best, its job described as JOB.
bench_compare() {
  local name=$1 job=$2 t l best_t="" best_l="" i
  for ((i = 1; i <= runs; ++i)); do
    t=$(bench_run tilvane.mlt)
    l=$(bench_run luma.mlt)
    echo "run $i: $name ${t} s, luma ${l} s" >&2
    best_t=$(awk -v a="$t" -v b="${best_t:-$t}" 'BEGIN { print (a < b ? a : b) }')
    best_l=$(awk -v a="$l" -v b="${best_l:-$l}" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "| job | $name (s) | luma (s) | ratio |"
  echo "|---|---|---|---|"
  awk -v t="$best_t" -v l="$best_l" -v j="$job" 'BEGIN { printf "| %s | %.2f | %.2f | %.2f |\n", j, t, l, t / l }'
}
