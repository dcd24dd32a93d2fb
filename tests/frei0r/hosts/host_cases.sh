#!/usr/bin/env bash
# The plug-ins in the real hosts: melt, ffmpeg and gst-launch-1.0 render small lossless RGBA clips
# made with the ffmpeg command, and every frame must equal tilvane-render's on the same clips and
# settings, byte for byte.
#   host_cases.sh CASE   with TILVANE_RENDER (the command), TILVANE_FREI0R_DIR (the built plug-ins),
#                        TILVANE_SOURCE_DIR and TILVANE_BUILD_DIR (the trees), TILVANE_SCRATCH (a
#                        folder for the case's files) and TILVANE_MELT_PRELOAD (melt_consumer_start.c,
#                        built)
# Exits 77 (skipped) when a host is not installed, except on CI (CI=true), where setup.sh installs
# every host and a missing one fails.
set -euo pipefail
# No host reads the terminal: melt takes keystrokes from its standard input (q quits at once).
exec </dev/null
case_name=$1
: "${TILVANE_RENDER:?}" "${TILVANE_FREI0R_DIR:?}" "${TILVANE_SCRATCH:?}" "${TILVANE_SOURCE_DIR:?}" "${TILVANE_BUILD_DIR:?}" \
  "${TILVANE_MELT_PRELOAD:?}"
TILVANE_DATA_DIR=${TILVANE_DATA_DIR:-$TILVANE_SOURCE_DIR/frei0r/data}

# shellcheck source=../../support/host_case.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../support/host_case.sh"

# Only the plug-ins under test: no other frei0r folder is searched, and GStreamer's registry is the
# case's own, so that it sees these files and no cached ones.
export FREI0R_PATH="$TILVANE_FREI0R_DIR"
export GST_REGISTRY="$TILVANE_SCRATCH/$case_name/gst-registry.bin"
export GST_PLUGIN_FEATURE_RANK=""
work="$TILVANE_SCRATCH/$case_name"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

W=160 H=90 N=10 RATE=25

# Two RGBA clips of N frames, FFV1 (lossless): A opaque with a translucent stripe on the left, B
# translucent with a clear stripe along the top, so the composite's every branch is reached.
make_clips() {
  local w=$1 h=$2 n=$3
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=${w}x${h}:r=$RATE,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,$((w / 8))),128,255)'" \
    -frames:v "$n" -c:v ffv1 -pix_fmt rgba -y a.mkv
  ffmpeg -nostdin -v error -f lavfi -i "rgbtestsrc=s=${w}x${h}:r=$RATE,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(Y,$((h / 9))),0,200)'" \
    -frames:v "$n" -c:v ffv1 -pix_fmt rgba -y b.mkv
}

# Every frame of a file or a numbered sequence as raw RGBA, as the ffmpeg command decodes it.
raw() {
  local input=$1 out=$2 start=${3:-}
  if [ -n "$start" ]; then
    ffmpeg -nostdin -v error -start_number "$start" -i "$input" -f rawvideo -pix_fmt rgba -y "$out"
  else
    ffmpeg -nostdin -v error -i "$input" -f rawvideo -pix_fmt rgba -y "$out"
  fi
}

# Two raw RGBA files of w x h frames must be equal; the message names the first frame that differs.
same() {
  local got=$1 want=$2 what=$3 w=${4:-$W} h=${5:-$H}
  [ -s "$want" ] || fail "$what: no reference frames ($want)"
  if ! cmp -s "$got" "$want"; then
    local size_got size_want first
    size_got=$(stat -c %s "$got")
    size_want=$(stat -c %s "$want")
    first=$(cmp "$got" "$want" 2>/dev/null | sed -n 's/.* byte \([0-9]*\).*/\1/p' || true)
    if [ -n "$first" ]; then
      fail "$what: frame $(((first - 1) / (w * h * 4))) differs ($size_got bytes against $size_want)"
    fi
    fail "$what: $size_got bytes of frames against $size_want"
  fi
  echo "ok: $what ($(($(stat -c %s "$want") / (w * h * 4))) frames)"
}

# An MLT document: clips a.mkv (lower track, input 1) and b.mkv, the tractor from $in to $out, the
# transition over frames 0..N-1 with the given properties (name=value ...), at a profile of pw x ph.
mlt_doc() {
  local file=$1 pw=$2 ph=$3 in=$4 out=$5
  shift 5
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo '<mlt>'
    echo " <profile description=\"test\" width=\"$pw\" height=\"$ph\" frame_rate_num=\"$RATE\" frame_rate_den=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"$pw\" display_aspect_den=\"$ph\" progressive=\"1\" colorspace=\"709\"/>"
    echo ' <producer id="a"><property name="resource">a.mkv</property></producer>'
    echo ' <producer id="b"><property name="resource">b.mkv</property></producer>'
    echo " <tractor id=\"join\" in=\"$in\" out=\"$out\">"
    echo '  <multitrack><track producer="a"/><track producer="b"/></multitrack>'
    if [ $# -gt 0 ]; then
      echo "  <transition in=\"0\" out=\"$((N - 1))\">"
      echo '   <property name="mlt_service">frei0r.tilvane</property>'
      echo '   <property name="a_track">0</property>'
      echo '   <property name="b_track">1</property>'
      for p in "$@"; do
        echo "   <property name=\"${p%%=*}\">${p#*=}</property>"
      done
      echo '  </transition>'
    fi
    echo ' </tractor>'
    echo '</mlt>'
  } >"$file"
}

# melt renders a document to a PNG sequence (RGBA, lossless); extra consumer properties follow.
# MELT_RANGE, when set, is the document's in= and out= on melt's command line. real_time=-1 (one
# render thread, unless given) because a positive real_time lets melt drop frames that are late,
# as they are on a busy machine. melt_consumer_start.c, preloaded, keeps MLT's avformat consumer
# from stopping before its first frame when melt is slow to mark it started (the file says how).
melt_render() {
  local doc=$1 prefix=$2
  shift 2
  local threads=real_time=-1
  case " $* " in *" real_time="*) threads="" ;; esac
  local rc=0
  # shellcheck disable=SC2086
  timeout 120 env LD_PRELOAD="$TILVANE_MELT_PRELOAD" melt -progress "$doc" ${MELT_RANGE:-} \
    -consumer "avformat:${prefix}_%04d.png" vcodec=png pix_fmt=rgba $threads "$@" >melt.log 2>&1 || rc=$?
  [ $rc -ne 124 ] || { tail -c 2000 melt.log >&2; fail "melt did not finish $doc in 120 s"; }
  [ $rc -eq 0 ] || { tail -c 2000 melt.log >&2; fail "melt could not render $doc (exit status $rc)"; }
  ls "${prefix}"_*.png >/dev/null 2>&1 || { tail -c 2000 melt.log >&2; fail "melt wrote no frames for $doc"; }
}

# tilvane-render's frames as raw RGBA: render ARGS... then dump.
reference() {
  local out=$1
  shift
  rm -rf "ref_$out" && mkdir "ref_$out"
  "$TILVANE_RENDER" "$@" --output "ref_$out/f_####.png" >render.log 2>&1 || { cat render.log >&2; fail "tilvane-render $*"; }
  raw "ref_$out/f_%04d.png" "$out" 0
}


# The parameters of a `melt -query` answer, one line each: name|type|minimum|maximum|default. The
# name is the identifier, or for MLT's own description of a frei0r plug-in (identifiers are
# indices) the title.
query_params() {
  awk '
    function flush() { if (id != "") print (id ~ /^[0-9]+$/ ? title : id) "|" type "|" lo "|" hi "|" dflt; id = "" }
    /^  - identifier: / { flush(); id = $3; title = type = lo = hi = dflt = "" }
    /^    title: / { sub(/^    title: /, ""); title = $0 }
    /^    type: / { type = $2 }
    /^    minimum: / { lo = $2 }
    /^    maximum: / { hi = $2 }
    /^    default: / { dflt = $2 }
    END { flush() }' "$1"
}

# A folder standing for MLT's data folder, with the shipped descriptions in its frei0r/ beside
# MLT's own files.
mlt_data_with_descriptions() {
  local system=""
  for d in /usr/share/mlt-7 /usr/local/share/mlt-7; do [ -d "$d/frei0r" ] && system=$d && break; done
  [ -n "$system" ] || fail "MLT's data folder (mlt-7) not found"
  mkdir -p mlt-data/frei0r
  for d in "$system"/*; do [ "$(basename "$d")" = frei0r ] || ln -s "$d" mlt-data/; done
  ln -s "$system"/frei0r/* mlt-data/frei0r/
  cp "$TILVANE_DATA_DIR"/mlt/*.yml mlt-data/frei0r/
}

case "$case_name" in
melt_keyframed)
  need melt ffmpeg
  make_clips $W $H $N
  mlt_doc join.mlt $W $H 0 $((N - 1)) '0=0=0;-1=1'
  melt_render join.mlt m
  raw m_%04d.png melt.raw 1
  reference want.raw --input a.mkv --under b.mkv --frames $N
  same melt.raw want.raw "melt, Completion 0=0;-1=1 over $N frames"
  ;;
melt_parameter_sets)
  need melt ffmpeg
  make_clips $W $H $N
  # Shape by any case, Reverse, the centre off the middle, 90 degrees, 13 tiles.
  mlt_doc doors.mlt $W $H 0 $((N - 1)) 'completion=0=0;-1=1' shape=Doors reverse=1 center_x=0.25 center_y=0.75 \
    rotation=0.25 tiles=0.5
  melt_render doors.mlt d
  raw d_%04d.png doors.raw 1
  reference want_doors.raw --input a.mkv --under b.mkv --frames $N --shape doors --reverse --center 40,67.5 \
    --rotation 90 --tiles 13
  same doors.raw want_doors.raw "melt, doors, reverse, centre 40,67.5, rotation 90, tiles 13"
  # Inputs swapped, a rectangle with the widest border, the centre moving, by index and by name.
  mlt_doc rect.mlt $W $H 0 $((N - 1)) '0=0=0;-1=1' 6=rectangular 4=1 'center_x=0=0.2;-1=0.8' swap=1
  melt_render rect.mlt r
  raw r_%04d.png rect.raw 1
  reference want_rect.raw --input b.mkv --under a.mkv --frames $N --shape rectangular --border 200 \
    --center 32..128,45
  same rect.raw want_rect.raw "melt, swapped, rectangular, border 200, centre 32..128,45"
  ;;
melt_ranges_and_threads)
  need melt ffmpeg
  make_clips $W $H $N
  mlt_doc whole.mlt $W $H 0 $((N - 1)) '0=0=0;-1=1'
  melt_render whole.mlt w
  raw w_%04d.png whole.raw 1
  # The same document in two ranges, frames 0-3 and 4-9: the transition keeps its own in and out.
  MELT_RANGE="in=0 out=3" melt_render whole.mlt p1
  MELT_RANGE="in=4 out=$((N - 1))" melt_render whole.mlt p2
  raw p1_%04d.png first.raw 1
  raw p2_%04d.png second.raw 1
  cat first.raw second.raw >split.raw
  same split.raw whole.raw "melt split into frames 0-3 and 4-9"
  # Four frame threads, one instance each.
  melt_render whole.mlt t real_time=-4
  raw t_%04d.png threads.raw 1
  same threads.raw whole.raw "melt with real_time=-4"
  ;;
melt_threads_property)
  need melt ffmpeg
  # MLT's threads property on a frei0r service renders each frame in bands, through one instance of
  # the band's height called from several threads at once, and does not say where a band lies:
  # both plug-ins must survive every value, write every frame and say so once on stderr.
  make_clips $W $H $N
  for threads in 0 2 4; do
    mlt_doc mix.mlt $W $H 0 $((N - 1)) '0=0=0;-1=1' "threads=$threads"
    cat >filter.mlt <<DOC
<?xml version="1.0" encoding="utf-8"?>
<mlt>
 <profile description="test" width="$W" height="$H" frame_rate_num="$RATE" frame_rate_den="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="$W" display_aspect_den="$H" progressive="1" colorspace="709"/>
 <producer id="a" in="0" out="$((N - 1))"><property name="resource">a.mkv</property>
  <filter><property name="mlt_service">frei0r.tilvane_alpha</property><property name="0">0.5</property><property name="threads">$threads</property></filter>
 </producer>
</mlt>
DOC
    for doc in mix filter; do
      rm -f "${doc}"_*.png
      melt_render $doc.mlt "$doc"
      [ "$(ls "${doc}"_*.png | wc -l)" = $N ] || fail "$doc, threads=$threads: $(ls "${doc}"_*.png | wc -l) frames, not $N"
      lines=$(grep -c 'tilvane: the host renders each frame in bands' melt.log || true)
      [ "$lines" = 1 ] || { tail -c 2000 melt.log >&2; fail "$doc, threads=$threads: $lines lines about the bands on stderr, not 1"; }
    done
    echo "ok: threads=$threads on the transition and the filter: every frame, one line on stderr"
  done
  # Where no band count divides the height (89 rows, prime), MLT renders whole frames: they are the
  # frames without threads, and nothing is said.
  make_clips $W 89 $N
  mlt_doc prime.mlt $W 89 0 $((N - 1)) '0=0=0;-1=1' threads=4
  melt_render prime.mlt p
  grep -q 'tilvane: the host renders' melt.log && fail "threads=4 at 89 rows: bands reported where there are none"
  raw p_%04d.png prime.raw 1
  reference want.raw --input a.mkv --under b.mkv --frames $N
  same prime.raw want.raw "melt, threads=4 on frames of 89 rows" $W 89
  ;;
melt_preview)
  need melt ffmpeg
  make_clips $W $H $N
  # Clips of 160x90 in a profile of 80x46: melt scales them and builds the instance at that size.
  PW=80 PH=46
  mlt_doc preview.mlt $PW $PH 0 $((N - 1)) '0=0=0;-1=1'
  melt_render preview.mlt p
  raw p_%04d.png preview.raw 1
  # The frames melt hands the plug-in at that profile: each clip rendered alone.
  for clip in a b; do
    cat >"only_$clip.mlt" <<DOC
<?xml version="1.0" encoding="utf-8"?>
<mlt>
 <profile description="test" width="$PW" height="$PH" frame_rate_num="$RATE" frame_rate_den="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="$PW" display_aspect_den="$PH" progressive="1" colorspace="709"/>
 <producer id="$clip" in="0" out="$((N - 1))"><property name="resource">$clip.mkv</property></producer>
</mlt>
DOC
    melt_render "only_$clip.mlt" "in_$clip"
  done
  reference want.raw --input in_a_####.png --under in_b_####.png --frames $N
  same preview.raw want.raw "melt at a ${PW}x$PH preview of ${W}x$H clips" $PW $PH
  ;;
ffmpeg_filter)
  need ffmpeg
  make_clips $W $H $N
  # One sendcmd line per frame: ffmpeg never interpolates. Completion k/(N-1) as the nearest
  # PF_Fixed written out in full, which is what the render command's keyframes give.
  : >commands.txt
  for ((k = 0; k < N; ++k)); do
    c=$(awk -v k=$k -v n=$N 'BEGIN { r = int(65536 * k / (n - 1) + 0.5); printf "%.17g", r / 65536 }')
    printf '%s frei0r filter_params %s|0.5|0.5|0.125|0.5|0.5|doors|y;\n' \
      "$(awk -v k=$k -v r=$RATE 'BEGIN { printf "%.6f", k / r }')" "$c" >>commands.txt
  done
  ffmpeg -nostdin -v error -i a.mkv -vf "sendcmd=f=commands.txt,frei0r=filter_name=tilvane_alpha:filter_params=0|0.5|0.5|0.125|0.5|0.5|doors|y" \
    -pix_fmt rgba -y f_%04d.png || fail "ffmpeg could not run the filter"
  raw f_%04d.png filter.raw 1
  reference want.raw --input a.mkv --frames $N --completion 0..1 --shape doors --reverse --border 115 --tiles 13
  same filter.raw want.raw "ffmpeg -vf frei0r=tilvane_alpha with sendcmd per frame"
  ;;
gstreamer_mixer)
  need gst-launch-1.0 gst-inspect-1.0 ffmpeg
  make_clips $W $H 1
  ffmpeg -nostdin -v error -i a.mkv -frames:v 1 -pix_fmt rgba -y a.png
  ffmpeg -nostdin -v error -i b.mkv -frames:v 1 -pix_fmt rgba -y b.png
  gst-inspect-1.0 frei0r-mixer-tilvane >/dev/null 2>&1 || fail "GStreamer does not list frei0r-mixer-tilvane"
  gst-launch-1.0 -q frei0r-mixer-tilvane name=mix completion=0.4 shape=rectangular \
    ! videoconvert ! video/x-raw,format=RGBA ! pngenc ! filesink location=g.png \
    filesrc location=a.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_0 \
    filesrc location=b.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_1 >gst.log 2>&1 ||
    { cat gst.log >&2; fail "gst-launch-1.0 could not run the mixer"; }
  raw g.png gst.raw
  rm -rf ref && mkdir ref
  "$TILVANE_RENDER" --input a.png --under b.png --completion 0.4 --shape rectangular --output ref/g.png >render.log 2>&1 ||
    { cat render.log >&2; fail "tilvane-render"; }
  raw ref/g.png want.raw
  same gst.raw want.raw "gst-launch-1.0 frei0r-mixer-tilvane at Completion 0.4"
  ;;
mlt_metadata)
  need melt
  mlt_data_with_descriptions
  for service in transition=frei0r.tilvane filter=frei0r.tilvane_alpha; do
    melt -query "$service" >plugin.yml 2>/dev/null
    MLT_DATA="$PWD/mlt-data" melt -query "$service" >shipped.yml 2>/dev/null
    grep -q '^title: Tilvane' shipped.yml || fail "$service: melt does not read the shipped description"
    grep -q 'threads' shipped.yml && fail "$service: the description sets threads"
    # The plug-in's own parameters, as MLT describes them from f0r_get_param_info and the
    # defaults f0r_get_param_value reports, against the shipped names, types, ranges and defaults.
    query_params plugin.yml >from_plugin.txt
    query_params shipped.yml >shipped.txt
    [ -s shipped.txt ] || fail "$service: no parameters in the shipped description"
    paste -d'|' from_plugin.txt shipped.txt | awk -F'|' -v s="$service" '
      NF != 10 { print s ": the parameter lists differ in length"; bad = 1; next }
      $1 != $6 || $2 != $7 || $3 != $8 || $4 != $9 { print s ": " $1 " is " $2 " " $3 ".." $4 ", described as " $6 " " $7 " " $8 ".." $9; bad = 1 }
      ($2 == "string" && $5 != $10) || ($2 != "string" && ($5 - $10 > 1e-6 || $10 - $5 > 1e-6)) { print s ": " $1 " defaults to " $5 ", described as " $10; bad = 1 }
      $6 == "border" && 30 + 170 * $10 != 75 { print s ": the border default " $10 " is not Border 75 exactly"; bad = 1 }
      END { exit bad }' || fail "$service: the shipped description does not match the plug-in"
    echo "ok: $service described as the plug-in declares ($(wc -l <shipped.txt) parameters)"
  done
  ;;
kdenlive_description)
  need melt xmllint
  xml="$TILVANE_DATA_DIR/kdenlive/frei0r_tilvane.xml"
  xmllint --noout "$xml" || fail "$xml is not well-formed XML"
  x() { xmllint --xpath "$1" "$xml" 2>/dev/null; }
  # Kdenlive reads a transition's root element, its tag (the MLT service, which must exist), its
  # type, and each parameter's type, MLT property name, range and default. Hidden: Kdenlive lists
  # the native transition as Tilvane, and would list this one from MLT's description without it.
  [ "$(x 'name(/*)')" = transition ] || fail "the root element is not <transition>"
  tag=$(x 'string(/transition/@tag)')
  [ "$tag" = frei0r.tilvane ] || fail "the tag is \"$tag\", not frei0r.tilvane"
  [ -n "$(x 'string(/transition/@id)')" ] || fail "the transition has no id"
  [ "$(x 'string(/transition/@type)')" = hidden ] || fail "the transition is not hidden from Kdenlive's list"
  melt -query transitions 2>/dev/null | grep -qx "  - $tag" || fail "melt does not list the transition $tag"
  [ "$(x 'count(//parameter[@name="threads"])')" = 0 ] || fail "the description sets threads"
  melt -query "transition=$tag" >plugin.yml 2>/dev/null
  query_params plugin.yml >from_plugin.txt
  count=$(x 'count(/transition/parameter)')
  [ "$count" = "$(wc -l <from_plugin.txt)" ] || fail "$count parameters described, the plug-in has $(wc -l <from_plugin.txt)"
  for ((i = 1; i <= count; ++i)); do
    p="/transition/parameter[$i]"
    name=$(x "string($p/@name)") type=$(x "string($p/@type)") label=$(x "string($p/name)")
    IFS='|' read -r want_name want_type _ _ want_default < <(sed -n "${i}p" from_plugin.txt)
    [ "$name" = "$want_name" ] || fail "parameter $i is \"$name\", the plug-in's is \"$want_name\""
    [ -n "$label" ] || fail "parameter $name has no <name>"
    case "$want_type" in
    float)
      # Kdenlive's units: the default as MLT stores it, the range in display units (x factor).
      [ "$type" = animated ] || fail "$name is a double: type animated, not \"$type\""
      factor=$(x "string($p/@factor)") lo=$(x "string($p/@min)") hi=$(x "string($p/@max)") d=$(x "string($p/@default)")
      awk -v f="${factor:-1}" -v lo="$lo" -v hi="$hi" 'BEGIN { exit !(lo / f == 0 && hi / f == 1) }' ||
        fail "$name: range $lo..$hi over factor $factor is not 0..1"
      awk -v d="$d" -v w="$want_default" 'BEGIN { v = d - w; exit !(d != "" && v < 1e-6 && v > -1e-6) }' ||
        fail "$name defaults to $d, the plug-in to $want_default (Kdenlive's defaults are in MLT units)"
      ;;
    boolean)
      [ "$type" = bool ] || fail "$name is a bool: type bool, not \"$type\""
      [ "$(x "string($p/@default)")" = "$want_default" ] || fail "$name: default differs from the plug-in's"
      ;;
    string)
      [ "$type" = list ] || fail "$name is the shape name: type list, not \"$type\""
      [ "$(x "string($p/@default)")" = "$want_default" ] || fail "$name: default differs from the plug-in's"
      [ "$(x "string($p/@paramlist)")" = "doors;radial;rectangular" ] || fail "$name: the list is not the three shapes"
      ;;
    esac
  done
  echo "ok: Kdenlive's description of $tag ($count parameters, hidden) matches the plug-in"
  ;;
installed)
  need melt ffmpeg gst-inspect-1.0
  # Installed into a home folder of the case's own (a name with a space) and found there by each
  # host without FREI0R_PATH; the installed melt frames equal the build tree's.
  home="$work/home dir"
  mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME="" bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --build "$TILVANE_BUILD_DIR" >install.log ||
    { cat install.log >&2; fail "install.sh"; }
  for f in ".frei0r-1/lib/tilvane.so" ".frei0r-1/lib/tilvane_alpha.so" ".local/share/kdenlive/transitions/frei0r_tilvane.xml" \
    ".local/share/mlt-7/frei0r/transition_frei0r.tilvane.yml"; do
    [ -f "$home/$f" ] || fail "install.sh did not install ~/$f"
    grep -qF "$home/$f" install.log || fail "install.sh did not say where ~/$f went"
  done
  cmp -s "$home/.frei0r-1/lib/tilvane.so" "$TILVANE_FREI0R_DIR/tilvane.so" || fail "the installed tilvane.so is not the built one"
  make_clips $W $H $N
  mlt_doc join.mlt $W $H 0 $((N - 1)) '0=0=0;-1=1'
  (unset FREI0R_PATH; HOME="$home" melt_render join.mlt m)
  raw m_%04d.png installed.raw 1
  melt_render join.mlt b
  raw b_%04d.png built.raw 1
  same installed.raw built.raw "melt with the plug-ins installed in ~/.frei0r-1/lib"
  (unset FREI0R_PATH; HOME="$home" ffmpeg -nostdin -v error -i a.mkv -vf "frei0r=tilvane_alpha:0.5" -frames:v 1 -pix_fmt rgba -y f.png) ||
    fail "ffmpeg does not find the installed tilvane_alpha"
  ffmpeg -nostdin -v error -i b.mkv -frames:v 1 -pix_fmt rgba -y b.png
  ffmpeg -nostdin -v error -i f.png -frames:v 1 -pix_fmt rgba -y f0.png
  (unset FREI0R_PATH; HOME="$home" GST_REGISTRY="$work/installed-registry.bin" gst-launch-1.0 -q \
    frei0r-mixer-tilvane name=mix completion=0.5 ! videoconvert ! video/x-raw,format=RGBA ! pngenc ! filesink location=g.png \
    filesrc location=f0.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_0 \
    filesrc location=b.png ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! mix.sink_1 >gst.log 2>&1) ||
    { cat gst.log >&2; fail "GStreamer does not run the installed tilvane"; }
  [ -s g.png ] || fail "GStreamer wrote no frame with the installed tilvane"
  echo "ok: the installed plug-ins rendered by melt, ffmpeg and GStreamer"
  ;;
*)
  fail "no case $case_name"
  ;;
esac
