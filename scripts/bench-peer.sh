#!/usr/bin/env bash
# tilvane-render side by side with the ffmpeg command's xfade filter (circleopen) on the same jobs:
#   (a) 48 frames of the 1920x1080 card to a PNG sequence (the peer crossfades the card, made by
#       tilvane-render at Completion 0, against transparent black);
#   (b) two 5-second 1920x1080 H.264 clips, made here, joined by a 24-frame transition to .mp4
#       (libx264, preset medium, crf 18 for both);
#   (c) the same clips joined to ProRes 4444 .mov;
#   (d) two 60-second 1920x1080 30 fps H.264 clips with a key frame every 2 s (libx264, preset
#       medium, crf 18, made here) joined by 24 frames to .mp4: tilvane-render copies the GOPs the
#       transition leaves unchanged, the peer encodes every frame;
#   (e) two 60-second 1920x1080 ProRes 4444 clips (made here) joined by 24 frames to .mov;
#   (f) job (b)'s clips with a stereo 48 kHz AAC tone each (440 and 880 Hz), joined to .mp4 with
#       their sound: the peer crossfades it with acrossfade (qsin curves) and encodes it with its
#       AAC encoder at 192 kbit/s, as tilvane-render does;
#   (g) two 60-second (1800 frames) 1920x1080 29.97 fps phone-style clips, made here: H.264 High
#       from x264 at preset veryfast with a key frame every 30 frames and two B-frames, stereo 48 kHz
#       AAC, joined by 24 frames to .mp4 with their sound: tilvane-render copies what the
#       transition leaves unchanged (its span encoded by x264 beside the clips' parameter sets), the
#       peer encodes every frame (libx264, preset medium, crf 18, as tilvane-render's span) and the
#       sound (acrossfade, AAC 192 kbit/s);
#   (h) two 10-second (300 frames) 3840x2160 29.97 fps HEVC Main 10 clips, made here by x265 at
#       preset veryfast with open GOPs (a CRA key frame every 30 frames), with AAC, joined by 24
#       frames to .mp4 with --codec libx265: tilvane-render copies, the peer encodes every frame with
#       x265 at the clips' own preset veryfast, 10 bits, and the sound as in (g).
# Jobs (d), (e), (g) and (h) also check that every frame tilvane-render says it copied decodes bit
# for bit to its source's frame (framemd5), and print the share of the untouched frames copied.
# Each job runs the two commands alternately, RUNS times each (default 3), and keeps the best of
# each figure: wall and CPU seconds and peak memory from GNU time, and the output's bytes. Prints a
# Markdown table with the ratios tilvane-render / ffmpeg.
#
#   scripts/bench-peer.sh [a] [b] [c] [d] [e] [f] [g] [h]   # default all eight
#   RUNS=5 TILVANE_THREADS=8 scripts/bench-peer.sh a
#
# TILVANE_THREADS sets --threads (default: every processor, as the command's own default). The
# build is build-perf/ (RelWithDebInfo, the shipping flags); BENCH_DIR (default build-perf/peer)
# holds the clips and the outputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${TILVANE_BENCH_BUILD:-build-perf}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-6}" --target tilvane-render >/dev/null
render=$PWD/$build/bin/tilvane-render
work=${BENCH_DIR:-$PWD/$build/peer}
runs=${RUNS:-3}
threads=()
[ -n "${TILVANE_THREADS:-}" ] && threads=(--threads "$TILVANE_THREADS")
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(a b c d e f g h)
mkdir -p "$work"
cd "$work"

# The inputs, made once.
[ -f card.png ] || "$render" --size 1920x1080 --completion 0 --output card.png
for clip in a b; do
  [ -f "$clip.mp4" ] && continue
  source=testsrc2
  [ "$clip" = b ] && source=testsrc
  ffmpeg -nostdin -v error -y -f lavfi -i "$source=s=1920x1080:r=30:d=5" \
    -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "$clip.mp4"
done

# The 60-second clips of jobs (d) and (e), made once.
long_clip() {  # name source codec-args...
  local name=$1 source=$2
  shift 2
  [ -f "$name" ] || ffmpeg -nostdin -v error -y -f lavfi -i "$source=s=1920x1080:r=30:d=60" "$@" "$name"
}
for job in "${jobs[@]}"; do
  case $job in
    d) for clip in a b; do
         source=testsrc2
         [ "$clip" = b ] && source=testsrc
         long_clip "long-$clip.mp4" "$source" -c:v libx264 -preset medium -crf 18 -g 60 -pix_fmt yuv420p
       done ;;
    e) for clip in a b; do
         source=testsrc2
         [ "$clip" = b ] && source=testsrc
         long_clip "long-$clip.mov" "$source" -pix_fmt yuva444p10le -c:v prores_ks -profile:v 4444
       done ;;
    f) for clip in a b; do
         source=testsrc2 hz=440
         [ "$clip" = b ] && source=testsrc hz=880
         [ -f "sound-$clip.mp4" ] || ffmpeg -nostdin -v error -y -f lavfi -i "$source=s=1920x1080:r=30:d=5" \
           -f lavfi -i "sine=f=$hz:r=48000:d=5" -ac 2 -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p \
           -c:a aac -b:a 192k "sound-$clip.mp4"
       done ;;
    g) for clip in a b; do
         source=testsrc2 hz=440
         [ "$clip" = b ] && source=testsrc hz=880
         [ -f "phone-$clip.mp4" ] || ffmpeg -nostdin -v error -y -f lavfi -i "$source=s=1920x1080:r=30000/1001" \
           -f lavfi -i "sine=f=$hz:r=48000" -ac 2 -frames:v 1800 -t 60.06 -c:v libx264 -preset veryfast -profile:v high \
           -g 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 192k "phone-$clip.mp4"
       done ;;
    h) for clip in a b; do
         source=testsrc2 hz=440
         [ "$clip" = b ] && source=testsrc hz=880
         [ -f "uhd-$clip.mp4" ] || ffmpeg -nostdin -v error -y -f lavfi -i "$source=s=3840x2160:r=30000/1001" \
           -f lavfi -i "sine=f=$hz:r=48000" -ac 2 -frames:v 300 -t 10.01 -c:v libx265 -preset veryfast -profile:v main10 \
           -pix_fmt yuv420p10le -x265-params keyint=30:min-keyint=30:scenecut=0:log-level=error -c:a aac -b:a 192k "uhd-$clip.mp4"
       done ;;
  esac
done

# One run of a command; prints "wall cpu peak_kib" (cpu = user + system).
measure() {
  local log
  log=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$log" "$@" >/dev/null 2>"$log.err" || {
    echo "bench-peer: failed: $*" >&2
    cat "$log.err" >&2
    rm -f "$log" "$log.err"
    exit 1
  }
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$log"
  rm -f "$log" "$log.err"
}

# The commands of each job, ours and the peer's, set into `cmd`; each writes into out-<job>-<who>/.
ours() {
  case $1 in
    a) cmd=("$render" --size 1920x1080 --frames 48 --completion 0..1 --shape radial "${threads[@]}" --output out-a-ours/f_####.png) ;;
    b) cmd=("$render" --input a.mp4 --under b.mp4 --frames 24 --shape radial "${threads[@]}" --output out-b-ours/joined.mp4) ;;
    c) cmd=("$render" --input a.mp4 --under b.mp4 --frames 24 --shape radial "${threads[@]}" --output out-c-ours/joined.mov) ;;
    d) cmd=("$render" --input long-a.mp4 --under long-b.mp4 --frames 24 --shape radial "${threads[@]}" --output out-d-ours/joined.mp4) ;;
    e) cmd=("$render" --input long-a.mov --under long-b.mov --frames 24 --shape radial "${threads[@]}" --output out-e-ours/joined.mov) ;;
    f) cmd=("$render" --input sound-a.mp4 --under sound-b.mp4 --frames 24 --shape radial "${threads[@]}" --output out-f-ours/joined.mp4) ;;
    g) cmd=("$render" --input phone-a.mp4 --under phone-b.mp4 --frames 24 --shape radial "${threads[@]}" --output out-g-ours/joined.mp4) ;;
    h) cmd=("$render" --input uhd-a.mp4 --under uhd-b.mp4 --frames 24 --shape radial --codec libx265 "${threads[@]}" --output out-h-ours/joined.mp4) ;;
  esac
}
peer() {
  case $1 in
    a) cmd=(ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -i card.png \
         -f lavfi -i "color=c=black@0.0:s=1920x1080:r=30,format=rgba" \
         -filter_complex "[0:v]format=rgba,trim=end_frame=48,setpts=PTS-STARTPTS[a];[1:v]trim=end_frame=48[b];[a][b]xfade=transition=circleopen:duration=1.6:offset=0" \
         -frames:v 48 out-a-peer/f_%04d.png) ;;
    # 24 frames at 30 fps = 0.8 s, ending where A ends (5 s): offset 4.2 s; 276 frames out.
    b) cmd=(ffmpeg -nostdin -v error -y -i a.mp4 -i b.mp4 \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8:offset=4.2,format=yuv420p" \
         -c:v libx264 -preset medium -crf 18 out-b-peer/joined.mp4) ;;
    c) cmd=(ffmpeg -nostdin -v error -y -i a.mp4 -i b.mp4 \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8:offset=4.2,format=yuva444p10le" \
         -c:v prores_ks -profile:v 4444 out-c-peer/joined.mov) ;;
    # 24 frames ending where A ends (60 s): offset 59.2 s; 3576 frames out.
    d) cmd=(ffmpeg -nostdin -v error -y -i long-a.mp4 -i long-b.mp4 \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8:offset=59.2,format=yuv420p" \
         -c:v libx264 -preset medium -crf 18 out-d-peer/joined.mp4) ;;
    e) cmd=(ffmpeg -nostdin -v error -y -i long-a.mov -i long-b.mov \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8:offset=59.2,format=yuva444p10le" \
         -c:v prores_ks -profile:v 4444 out-e-peer/joined.mov) ;;
    f) cmd=(ffmpeg -nostdin -v error -y -i sound-a.mp4 -i sound-b.mp4 \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8:offset=4.2,format=yuv420p[v];[0:a][1:a]acrossfade=d=0.8:c1=qsin:c2=qsin[a]" \
         -map "[v]" -map "[a]" -c:v libx264 -preset medium -crf 18 -c:a aac -b:a 192k out-f-peer/joined.mp4) ;;
    # 24 frames at 30000/1001 fps = 0.8008 s, ending where A's 1800 frames end: offset 59.2592 s.
    g) cmd=(ffmpeg -nostdin -v error -y -i phone-a.mp4 -i phone-b.mp4 \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8008:offset=59.2592,format=yuv420p[v];[0:a][1:a]acrossfade=d=0.8008:c1=qsin:c2=qsin[a]" \
         -map "[v]" -map "[a]" -c:v libx264 -preset medium -crf 18 -c:a aac -b:a 192k out-g-peer/joined.mp4) ;;
    # Ending where A's 300 frames end: offset 9.2092 s.
    h) cmd=(ffmpeg -nostdin -v error -y -i uhd-a.mp4 -i uhd-b.mp4 \
         -filter_complex "[0:v][1:v]xfade=transition=circleopen:duration=0.8008:offset=9.2092,format=yuv420p10le[v];[0:a][1:a]acrossfade=d=0.8008:c1=qsin:c2=qsin[a]" \
         -map "[v]" -map "[a]" -c:v libx265 -preset veryfast -x265-params log-level=error -c:a aac -b:a 192k out-h-peer/joined.mp4) ;;
  esac
}
run_one() {  # who job
  rm -rf "out-$2-$1"
  mkdir -p "out-$2-$1"
  "$1" "$2"
  measure "${cmd[@]}"
}

# Every frame the copied join says it copied, bit for bit: the output's first frames against A's,
# its last against B's (framemd5). Prints "A a/a, B b/b" and fails when a frame differs.
check_copied() {  # job a-clip b-clip [option...]
  local job=$1 a=$2 b=$3 out summary copied encoded a_frames b_frames
  shift 3
  out=$(ls "out-$job-ours"/joined.*)
  summary=$("$render" --input "$a" --under "$b" --frames 24 --shape radial "$@" "${threads[@]}" --output "$out")
  copied=$(sed -n 's/.*: \([0-9]*\) frames copied.*/\1/p' <<<"$summary")
  encoded=$(sed -n 's/.*frames copied, \([0-9]*\) encoded.*/\1/p' <<<"$summary")
  [ -n "$copied" ] || { echo "bench-peer: job $job copied nothing: $summary" >&2; exit 1; }
  md5() { ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }'; }
  md5 "$a" >md5-a.txt
  md5 "$b" >md5-b.txt
  md5 "$out" >md5-out.txt
  # The longest run of A's frames at the start and of B's at the end.
  # (awk reads to the end: an early exit would break the pipe under pipefail)
  a_frames=$(paste -d' ' md5-a.txt md5-out.txt | awk 'done || $1 != $2 { done = 1; next } { n++ } END { print n + 0 }')
  b_frames=$(paste -d' ' <(tac md5-b.txt) <(tac md5-out.txt) | awk 'done || $1 != $2 { done = 1; next } { n++ } END { print n + 0 }')
  if ((a_frames + b_frames < copied)); then
    echo "bench-peer: job $job: $copied frames copied, but only $a_frames of A's and $b_frames of B's are bit-exact" >&2
    exit 1
  fi
  # The transition's 24 frames are the ones the edit changes.
  echo "job $job: $summary; bit-exact: the first $a_frames frames (A's), the last $b_frames (B's);" \
    "$(awk -v c="$copied" -v e="$encoded" 'BEGIN { printf "%.1f", 100 * c / (c + e - 24) }') % of the untouched frames copied" >&2
}

echo "load before: $(uptime)" >&2
rows=()
for job in "${jobs[@]}"; do
  best_ours=(1e9 1e9 999999999) best_peer=(1e9 1e9 999999999)
  for ((r = 0; r < runs; r++)); do
    # Alternate which command goes first, so that neither always follows the other's cache state.
    order=(ours peer)
    ((r % 2)) && order=(peer ours)
    for who in "${order[@]}"; do
      read -r wall cpu peak < <(run_one "$who" "$job") || true
      [ -n "${wall:-}" ] || exit 1
      echo "job $job run $((r + 1)) $who: wall $wall s, cpu $cpu s, peak $peak KiB" >&2
      if [ "$who" = ours ]; then
        best_ours=($(awk -v w="$wall" -v c="$cpu" -v p="$peak" -v bw="${best_ours[0]}" -v bc="${best_ours[1]}" -v bp="${best_ours[2]}" \
          'BEGIN { print (w < bw ? w : bw), (c < bc ? c : bc), (p < bp ? p : bp) }'))
      else
        best_peer=($(awk -v w="$wall" -v c="$cpu" -v p="$peak" -v bw="${best_peer[0]}" -v bc="${best_peer[1]}" -v bp="${best_peer[2]}" \
          'BEGIN { print (w < bw ? w : bw), (c < bc ? c : bc), (p < bp ? p : bp) }'))
      fi
    done
  done
  bytes_ours=$(du -sb "out-$job-ours" | cut -f1)
  bytes_peer=$(du -sb "out-$job-peer" | cut -f1)
  rows+=("$(awk -v j="$job" -v ow="${best_ours[0]}" -v oc="${best_ours[1]}" -v op="${best_ours[2]}" -v ob="$bytes_ours" \
    -v pw="${best_peer[0]}" -v pc="${best_peer[1]}" -v pp="${best_peer[2]}" -v pb="$bytes_peer" 'BEGIN {
      printf "| (%s) | %.2f / %.2f (%.2f) | %.2f / %.2f (%.2f) | %.0f / %.0f (%.2f) | %.1f / %.1f (%.2f) |\n",
        j, ow, pw, ow / pw, oc, pc, oc / pc, op / 1024, pp / 1024, op / pp, ob / 1e6, pb / 1e6, ob / pb }')")
done
echo "load after: $(uptime)" >&2
echo
echo "Best of $runs alternating runs; tilvane-render / ffmpeg (ratio)${TILVANE_THREADS:+, --threads $TILVANE_THREADS}:"
echo
echo "| job | wall s | CPU s | peak MiB | output MB |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"

# The copied frames of jobs (d) and (e), checked after the table is printed.
for job in "${jobs[@]}"; do
  case $job in
    d) check_copied d long-a.mp4 long-b.mp4 ;;
    e) check_copied e long-a.mov long-b.mov ;;
    g) check_copied g phone-a.mp4 phone-b.mp4 ;;
    h) check_copied h uhd-a.mp4 uhd-b.mp4 --codec libx265 ;;
  esac
done
