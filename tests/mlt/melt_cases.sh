#!/usr/bin/env bash
# The native transition `tilvane` in melt, against tilvane-render: small lossless clips made with
# the ffmpeg command, every frame byte for byte in RGBA, the Y'CbCr path within its bound.
#   melt_cases.sh CASE   with TILVANE_RENDER (the command), TILVANE_MLT_LIB_DIR and
#                        TILVANE_MLT_DATA_DIR (the built module and its description),
#                        TILVANE_FRAME_TOOL (frame_tool.cpp) and TILVANE_PREVIEW_FRAMES
#                        (preview_frames.c), both built, TILVANE_SCRATCH (a
#                        folder for the case's files) and TILVANE_MELT_PRELOAD
#                        (tests/frei0r/hosts/melt_consumer_start.c, built)
# Exits 77 (skipped) when melt or ffmpeg is missing, except on CI (CI=true), where setup.sh
# installs them and a missing one fails.
set -euo pipefail
# melt takes keystrokes from its standard input (q quits at once).
exec </dev/null
case_name=$1
: "${TILVANE_RENDER:?}" "${TILVANE_MLT_LIB_DIR:?}" "${TILVANE_MLT_DATA_DIR:?}" "${TILVANE_FRAME_TOOL:?}" "${TILVANE_PREVIEW_FRAMES:?}" \
  "${TILVANE_SCRATCH:?}" "${TILVANE_MELT_PRELOAD:?}"

# shellcheck source=../support/host_case.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/host_case.sh"
need melt ffmpeg

work="$TILVANE_SCRATCH/$case_name"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# MLT's module and data folders as a user install lays them out: MLT_REPOSITORY and MLT_DATA each
# replace MLT's own folder whole, so they hold links to Debian's modules and data beside ours.
system_lib=$(pkg-config --variable=moduledir mlt-framework-7 2>/dev/null || true)
[ -d "$system_lib" ] || system_lib=$(dirname "$(find /usr/lib -name libmltcore.so -path '*mlt-7*' 2>/dev/null | head -1)")
system_data=$(pkg-config --variable=mltdatadir mlt-framework-7 2>/dev/null || true)
[ -d "$system_data" ] || system_data=/usr/share/mlt-7
[ -f "$system_lib/libmltcore.so" ] || fail "MLT's module folder not found"
mkdir -p mlt/lib mlt/data
ln -s "$system_lib"/* mlt/lib/
ln -s "$system_data"/* mlt/data/
ln -s "$TILVANE_MLT_LIB_DIR/libmlttilvane.so" mlt/lib/
ln -s "$TILVANE_MLT_DATA_DIR/tilvane" mlt/data/
export MLT_REPOSITORY="$work/mlt/lib" MLT_DATA="$work/mlt/data"

W=160 H=90 N=10 RATE=25

# Clips of N frames, FFV1. rgba: A opaque with a translucent stripe on the left, B translucent with
# a clear stripe along the top, so that every branch of the composite is reached. yuv: both opaque,
# 4:2:0 as cameras record. SAR (num/den) tags the clips' sample aspect.
make_clips() {
  local kind=$1 w=$2 h=$3 n=$4 sar=${5:-1/1}
  if [ "$kind" = rgba ]; then
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=${w}x${h}:r=$RATE,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,$((w / 8))),128,255)',setsar=$sar" \
      -frames:v "$n" -c:v ffv1 -pix_fmt rgba -y a.mkv
    ffmpeg -nostdin -v error -f lavfi -i "rgbtestsrc=s=${w}x${h}:r=$RATE,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(Y,$((h / 9))),0,200)',setsar=$sar" \
      -frames:v "$n" -c:v ffv1 -pix_fmt rgba -y b.mkv
  else
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=${w}x${h}:r=$RATE,setsar=$sar" -frames:v "$n" -c:v ffv1 -pix_fmt yuv420p -y a.mkv
    ffmpeg -nostdin -v error -f lavfi -i "smptehdbars=s=${w}x${h}:r=$RATE,setsar=$sar" -frames:v "$n" -c:v ffv1 -pix_fmt yuv420p -y b.mkv
  fi
}

# Every frame of a file or a numbered sequence as raw pixels (rgba unless given), as the ffmpeg
# command decodes it.
raw() {
  local input=$1 out=$2 start=${3:-} format=${4:-rgba}
  ffmpeg -nostdin -v error ${start:+-start_number "$start"} -i "$input" -f rawvideo -pix_fmt "$format" -y "$out"
}

# Frames FIRST..LAST of a clip as a PNG sequence PREFIX_0000.png ... (RGBA).
frames_of() {
  local input=$1 first=$2 last=$3 prefix=$4
  ffmpeg -nostdin -v error -i "$input" -vf "select=between(n\,$first\,$last)" -fps_mode passthrough -pix_fmt rgba \
    -start_number 0 -y "${prefix}_%04d.png"
}

# Two raw RGBA files of w x h frames must be equal; the message names the first frame that differs.
same() {
  local got=$1 want=$2 what=$3 w=${4:-$W} h=${5:-$H}
  [ -s "$want" ] || fail "$what: no reference frames ($want)"
  [ -s "$got" ] || fail "$what: no frames ($got)"
  if ! cmp -s "$got" "$want"; then
    local first
    first=$(cmp "$got" "$want" 2>/dev/null | sed -n 's/.* byte \([0-9]*\).*/\1/p' || true)
    [ -n "$first" ] && fail "$what: frame $(((first - 1) / (w * h * 4))) differs"
    fail "$what: $(stat -c %s "$got") bytes of frames against $(stat -c %s "$want")"
  fi
  echo "ok: $what ($(($(stat -c %s "$want") / (w * h * 4))) frames)"
}

# An MLT document: clips a.mkv (the lower track, a_track 0) and b.mkv over frames 0..N-1 (the
# other way round with TRACKS="b a"), the transition from TIN to TOUT with the given properties
# (name=value ...), in a profile of pw x ph with sample aspect SAR. TRACKS may name t.mkv as t.
mlt_doc() {
  local file=$1 pw=$2 ph=$3 sar=$4 tin=$5 tout=$6 tracks=${TRACKS:-a b}
  shift 6
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo '<mlt>'
    echo " <profile description=\"test\" width=\"$pw\" height=\"$ph\" frame_rate_num=\"$RATE\" frame_rate_den=\"1\" sample_aspect_num=\"${sar%/*}\" sample_aspect_den=\"${sar#*/}\" display_aspect_num=\"$((pw * ${sar%/*}))\" display_aspect_den=\"$((ph * ${sar#*/}))\" progressive=\"1\" colorspace=\"709\"/>"
    echo ' <producer id="a"><property name="resource">a.mkv</property></producer>'
    echo ' <producer id="b"><property name="resource">b.mkv</property></producer>'
    [ "${tracks#*t}" != "$tracks" ] && echo ' <producer id="t"><property name="resource">t.mkv</property></producer>'
    echo " <tractor id=\"join\" in=\"0\" out=\"$((N - 1))\">"
    echo "  <multitrack><track producer=\"${tracks% *}\"/><track producer=\"${tracks#* }\"/></multitrack>"
    echo "  <transition in=\"$tin\" out=\"$tout\">"
    echo '   <property name="mlt_service">tilvane</property>'
    echo '   <property name="a_track">0</property>'
    echo '   <property name="b_track">1</property>'
    for p in "$@"; do
      echo "   <property name=\"${p%%=*}\">${p#*=}</property>"
    done
    echo '  </transition>'
    echo ' </tractor>'
    echo '</mlt>'
  } >"$file"
}

# melt renders a document (in MELT_PROFILE when set); the consumer (a PNG sequence in RGBA by default, the transition asked
# for RGBA) and its properties follow. real_time=-1 (one render thread, unless given): a positive
# real_time lets melt drop frames that are late, as they are on a busy machine.
# melt_consumer_start.c, preloaded, keeps MLT's avformat consumer from stopping before its first
# frame when melt is slow to mark it started.
melt_render() {
  local doc=$1 target=$2
  shift 2
  local threads=real_time=-1
  case " $* " in *" real_time="*) threads="" ;; esac
  [ "${target%.png}" != "$target" ] && set -- vcodec=png pix_fmt=rgba mlt_image_format=rgba "$@"
  local rc=0
  # shellcheck disable=SC2086
  timeout 120 env LD_PRELOAD="$TILVANE_MELT_PRELOAD" melt ${MELT_PROFILE:+-profile "$MELT_PROFILE"} -progress "$doc" -consumer "avformat:$target" $threads "$@" \
    >melt.log 2>&1 || rc=$?
  [ $rc -ne 124 ] || { tail -c 2000 melt.log >&2; fail "melt did not finish $doc in 120 s"; }
  [ $rc -eq 0 ] || { tail -c 2000 melt.log >&2; fail "melt could not render $doc (exit status $rc)"; }
  if grep -q 'transition tilvane.*not rendered' melt.log; then
    tail -c 2000 melt.log >&2
    fail "the transition failed on $doc"
  fi
}

# tilvane-render's frames as raw RGBA: render ARGS... then dump.
reference() {
  local out=$1
  shift
  rm -rf "ref_$out" && mkdir "ref_$out"
  "$TILVANE_RENDER" "$@" --output "ref_$out/f_####.png" >render.log 2>&1 || { cat render.log >&2; fail "tilvane-render $*"; }
  raw "ref_$out/f_%04d.png" "$out" 0
}

# Each clip as the transition is handed it in a document of the profile and consumer given: the
# clip as the b_track one at Completion 1, which shows it unchanged. TARGET's @ is the clip's
# letter; melt numbers frames from 1.
seen_clips() {
  local pw=$1 ph=$2 target=$3
  shift 3
  TRACKS="b a" mlt_doc seen_a.mlt "$pw" "$ph" 1/1 0 $((N - 1)) completion=1
  mlt_doc seen_b.mlt "$pw" "$ph" 1/1 0 $((N - 1)) completion=1
  melt_render seen_a.mlt "${target/@/a}" "$@"
  melt_render seen_b.mlt "${target/@/b}" "$@"
}

case "$case_name" in
rgba_controls)
  # Completion following the transition, keyframed by frame and by clock time (as Kdenlive writes
  # it), and every other control set or keyframed, each against the render command. Keyframe ends
  # are exact in 16.16, where MLT's interpolation between numbers and the command's between
  # PF_Fixed values agree.
  make_clips rgba $W $H $N
  mlt_doc auto.mlt $W $H 1/1 0 $((N - 1))
  melt_render auto.mlt m_%04d.png
  raw m_%04d.png auto.raw 1
  reference want.raw --input a.mkv --under b.mkv --frames $N
  same auto.raw want.raw "completion unset, following the transition"
  mlt_doc keyed.mlt $W $H 1/1 0 $((N - 1)) 'completion=00:00:00.000=0;00:00:00.360=1'
  melt_render keyed.mlt k_%04d.png
  raw k_%04d.png keyed.raw 1
  same keyed.raw want.raw "completion keyed at clock times 00:00:00.000=0;00:00:00.360=1"
  mlt_doc set.mlt $W $H 1/1 0 $((N - 1)) 'completion=0=0.25;-1=0.75' shape=Doors reverse=1 center_x=0.25 center_y=0.75 \
    'rotation=0=0;-1=90' border=120 tiles=13.5
  melt_render set.mlt s_%04d.png
  raw s_%04d.png set.raw 1
  reference want_set.raw --input a.mkv --under b.mkv --frames $N --completion 0.25..0.75 --shape doors --reverse \
    --center 40,67.5 --rotation 0..90 --border 120 --tiles 13.5
  same set.raw want_set.raw "doors, reverse, centre 0.25,0.75, rotation 0..90, border 120, tiles 13.5"
  mlt_doc rect.mlt $W $H 1/1 0 $((N - 1)) shape=rectangular 'center_x=0=0.2;-1=0.8' 'tiles=0=1;-1=25'
  melt_render rect.mlt r_%04d.png
  raw r_%04d.png rect.raw 1
  reference want_rect.raw --input a.mkv --under b.mkv --frames $N --shape rectangular --center 32..128,45 --tiles 1..25
  same rect.raw want_rect.raw "rectangular, centre 32..128,45, tiles 1..25"
  ;;
trim)
  # A transition over frames 2..7 of the clips (trimmed or moved) is still a whole wipe over its own
  # frames; one of a single frame shows the half-way picture.
  make_clips rgba $W $H $N
  mlt_doc trim.mlt $W $H 1/1 2 7
  melt_render trim.mlt t_%04d.png
  rm -f t_0001.png t_0002.png t_0009.png t_0010.png
  raw t_%04d.png trim.raw 3
  frames_of a.mkv 2 7 a_t
  frames_of b.mkv 2 7 b_t
  reference want.raw --input a_t_####.png --under b_t_####.png --frames 6
  same trim.raw want.raw "a transition over frames 2..7, completion following it"
  mlt_doc one.mlt $W $H 1/1 4 4
  melt_render one.mlt o_%04d.png
  raw o_0005.png one.raw
  frames_of a.mkv 4 4 a_o
  frames_of b.mkv 4 4 b_o
  reference want_one.raw --input a_o_0000.png --under b_o_0000.png --completion 0.5
  same one.raw want_one.raw "a transition of one frame at Completion 0.5"
  ;;
preview)
  # A monitor's half-size preview of a 160x90 profile (its frames asked for at 80x45) is the effect
  # downsampled by 2: the same wipe, scaled. The render command point-samples its layer, so it is
  # given each clip as the transition sees it at that size, each pixel repeated 2 x 2.
  make_clips rgba $W $H $N
  ffmpeg -nostdin -v error -f lavfi -i "color=black@0:s=${W}x$H:r=$RATE,format=rgba" -frames:v $N -c:v ffv1 \
    -pix_fmt rgba -y t.mkv
  mlt_doc half.mlt $W $H 1/1 0 $((N - 1))
  TRACKS="a t" mlt_doc seen_a.mlt $W $H 1/1 0 $((N - 1)) completion=0
  mlt_doc seen_b.mlt $W $H 1/1 0 $((N - 1)) completion=1
  for doc in half seen_a seen_b; do
    "$TILVANE_PREVIEW_FRAMES" $doc.mlt 80 45 $doc.raw >preview.log 2>&1 || { cat preview.log >&2; fail "no preview of $doc.mlt"; }
  done
  for clip in a b; do
    "$TILVANE_FRAME_TOOL" double "seen_$clip.raw" "up_$clip.raw" 80 45
    ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${W}x$H -i "up_$clip.raw" -start_number 0 -y "up_${clip}_%04d.png"
  done
  reference want.raw --input up_a_####.png --under up_b_####.png --frames $N --downsample 2
  same half.raw want.raw "a half-size preview of a ${W}x$H profile, as --downsample 2" 80 45
  # A small profile of its own is the layer at full size.
  mlt_doc small.mlt 80 46 1/1 0 $((N - 1))
  melt_render small.mlt q_%04d.png
  raw q_%04d.png small.raw 1
  seen_clips 80 46 s_@_%04d.png
  reference want_small.raw --input s_a_####.png --under s_b_####.png --frames $N
  same small.raw want_small.raw "melt in an 80x46 profile" 80 46
  ;;
pixel_aspect)
  # dv_pal's pixels (16:15) reach the effect as the layer's pixel aspect: the radial front is round
  # on screen, as tilvane-render --pixel-aspect 16:15 draws it. melt -profile dv_pal, clips of its
  # size and sample aspect.
  N=4
  make_clips rgba 720 576 $N 16/15
  mlt_doc pal.mlt 720 576 16/15 0 $((N - 1))
  sed -i '/<profile /d' pal.mlt
  MELT_PROFILE=dv_pal melt_render pal.mlt d_%04d.png
  raw d_%04d.png pal.raw 1
  reference want.raw --input a.mkv --under b.mkv --frames $N --pixel-aspect 16:15
  same pal.raw want.raw "melt -profile dv_pal, the layer's pixel aspect 16:15" 720 576
  ;;
threads)
  # Frames rendered at once (real_time=-4) and the transition's own threads give the frames of one
  # thread, in RGBA and in Y'CbCr.
  make_clips rgba $W $H $N
  mlt_doc one.mlt $W $H 1/1 0 $((N - 1)) threads=1
  melt_render one.mlt o_%04d.png
  raw o_%04d.png one.raw 1
  mlt_doc many.mlt $W $H 1/1 0 $((N - 1)) threads=4
  for frames in -1 -4; do
    melt_render many.mlt "t${frames}_%04d.png" real_time=$frames
    raw "t${frames}_%04d.png" "threads$frames.raw" 1
    same "threads$frames.raw" one.raw "RGBA, threads=4 and real_time=$frames"
  done
  make_clips yuv $W $H $N
  melt_render one.mlt one.mkv vcodec=ffv1 pix_fmt=yuv422p
  raw one.mkv one_yuv.raw "" yuv422p
  for frames in -1 -4; do
    melt_render many.mlt "many$frames.mkv" vcodec=ffv1 pix_fmt=yuv422p real_time=$frames
    raw "many$frames.mkv" "many$frames.raw" "" yuv422p
    cmp -s "many$frames.raw" one_yuv.raw || fail "Y'CbCr, threads=4 and real_time=$frames differ from one thread"
    echo "ok: Y'CbCr, threads=4 and real_time=$frames"
  done
  ;;
yuv_composite)
  # Opaque clips on a Y'CbCr output are composited in their own Y'CbCr by the effect's coverage:
  # checked sample by sample against the clips as the transition is handed them and the coverage
  # the render command draws on an opaque card; the figures say how far that is from an RGB
  # composite of the same pictures.
  make_clips yuv $W $H $N
  mlt_doc yuv.mlt $W $H 1/1 0 $((N - 1)) shape=doors tiles=4
  melt_render yuv.mlt got.mkv vcodec=ffv1 pix_fmt=yuv422p
  raw got.mkv got.raw "" yuv422p
  seen_clips $W $H seen_@.mkv vcodec=ffv1 pix_fmt=yuv422p
  raw seen_a.mkv a.raw "" yuv422p
  raw seen_b.mkv b.raw "" yuv422p
  ffmpeg -nostdin -v error -f lavfi -i "color=white:s=${W}x$H" -frames:v 1 -y card.png
  reference coverage.raw --input card.png --frames $N --completion 0..1 --shape doors --tiles 4
  "$TILVANE_FRAME_TOOL" yuv-composite a.raw b.raw coverage.raw got.raw $W $H ||
    fail "the Y'CbCr output is not A over B by the effect's coverage"
  echo "ok: the Y'CbCr composite, sample by sample"
  ;;
hostile)
  # No property value makes melt fail or the transition give up: a value that is no number gives the
  # default, one beyond its range its end, an unknown shape radial (with one warning).
  make_clips rgba $W $H 4
  N=4
  mlt_doc plain.mlt $W $H 1/1 0 $((N - 1))
  melt_render plain.mlt plain_%04d.png
  raw plain_%04d.png plain.raw 1
  mlt_doc ends.mlt $W $H 1/1 0 $((N - 1)) tiles=25 border=30 rotation=-32768
  melt_render ends.mlt ends_%04d.png
  raw ends_%04d.png ends.raw 1
  i=0
  while IFS='|' read -r want props; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    mlt_doc "h$i.mlt" $W $H 1/1 0 $((N - 1)) $props
    melt_render "h$i.mlt" "h${i}_%04d.png"
    raw "h${i}_%04d.png" "h$i.raw" 1
    case "$want" in
    plain | ends) same "h$i.raw" "$want.raw" "$props" ;;
    any) [ -s "h$i.raw" ] || fail "$props: no frames"; echo "ok: $props ($(($(stat -c %s "h$i.raw") / (W * H * 4))) frames)" ;;
    esac
    if [ "${props#shape=}" != "$props" ]; then
      grep -q 'is not doors, radial or rectangular' melt.log || fail "$props: no warning"
    fi
  done <<'CASES'
plain|completion=nan center_x=inf center_y=-inf rotation=nan border=abc tiles=%%% reverse=maybe
plain|completion= shape=hexagon threads=-3
plain|shape=0=zzz;2=qqq threads=1e300
any|completion=;;;== center_y=0=;=1 border=1=;2=x
plain|tiles=0=nan;-1=nan
ends|tiles=1e308 border=-1e308 rotation=-1e300
any|center_x=1e300 center_y=-1e300 completion=0=-5;-1=5 rotation=0=0;-1=1e9 threads=abc
any|center_x=0=-1e12;-1=1e12 shape= reverse=0=0;1=1;2=0
CASES
  ;;
description)
  # melt finds the description under $MLT_DATA/tilvane, and the defaults it states are the ones the
  # transition renders with when nothing is set.
  make_clips rgba $W $H 4
  N=4
  melt -query transition=tilvane >query.yml 2>/dev/null
  grep -q '^title: Tilvane' query.yml || fail "melt -query transition=tilvane does not show the description"
  melt -query transitions 2>/dev/null | grep -qx '  - tilvane' || fail "melt does not list the transition"
  defaults=$(awk '
    /^  - identifier: / { id = $3 }
    /^    default: / && id != "threads" { printf "%s=%s ", id, $2 }' query.yml)
  [ "$(wc -w <<<"$defaults")" -ge 7 ] || fail "the description gives defaults for $(wc -w <<<"$defaults") controls: $defaults"
  mlt_doc plain.mlt $W $H 1/1 0 $((N - 1))
  melt_render plain.mlt p_%04d.png
  raw p_%04d.png plain.raw 1
  # shellcheck disable=SC2086
  mlt_doc stated.mlt $W $H 1/1 0 $((N - 1)) $defaults
  melt_render stated.mlt s_%04d.png
  raw s_%04d.png stated.raw 1
  same stated.raw plain.raw "the described defaults ($defaults) as the transition's own"
  ;;
sanitized)
  # The sanitized module in melt, the sanitizer's runtime preloaded ahead of everything: hostile
  # values and threads at real_time=-4, in RGBA and in Y'CbCr. MLT's module folder holds only the
  # modules the documents need (melt under AddressSanitizer stalls loading some of the others),
  # and the sanitizers skip MLT's own faults (its leaks at exit, the lock order inside its avformat
  # module).
  : "${TILVANE_SANITIZER_RUNTIME:?}"
  [ -f "$TILVANE_SANITIZER_RUNTIME" ] || fail "no sanitizer runtime at $TILVANE_SANITIZER_RUNTIME"
  rm -rf mlt/lib && mkdir -p mlt/lib
  for m in core avformat xml; do ln -s "$system_lib/libmlt$m.so" mlt/lib/; done
  ln -s "$TILVANE_MLT_LIB_DIR/libmlttilvane.so" mlt/lib/
  export ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS="detect_deadlocks=0 report_signal_unsafe=0"
  TILVANE_MELT_PRELOAD="$TILVANE_SANITIZER_RUNTIME $TILVANE_MELT_PRELOAD"
  N=6
  for kind in rgba yuv; do
    make_clips $kind 96 54 $N
    i=0
    while read -r props; do
      i=$((i + 1))
      # shellcheck disable=SC2086
      mlt_doc "$kind$i.mlt" 96 54 1/1 0 $((N - 1)) $props
      for out in "s.mkv vcodec=ffv1 pix_fmt=yuv422p" s_%04d.png; do
        # shellcheck disable=SC2086
        melt_render "$kind$i.mlt" $out real_time=-4
        if grep -q 'ERROR: AddressSanitizer\|runtime error\|WARNING: ThreadSanitizer' melt.log; then
          grep -m1 -A20 'ERROR: AddressSanitizer\|runtime error\|WARNING: ThreadSanitizer' melt.log >&2
          fail "$kind clips, $props: a sanitizer report"
        fi
      done
      echo "ok: $kind clips, $props"
    done <<'CASES'
threads=4
shape=doors tiles=1e308 border=-5 rotation=nan completion=0=-1;-1=2 threads=0
shape=0=zzz;3=rectangular center_x=1e300 center_y=-inf reverse=0=0;2=1 threads=abc
completion=;;;== tiles=%%% threads=1
CASES
  done
  ;;
*)
  fail "no case $case_name"
  ;;
esac
