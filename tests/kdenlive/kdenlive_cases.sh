#!/usr/bin/env bash
# Tilvane in Kdenlive 22.12 and MLT 7, installed by scripts/install.sh into a home folder of the
# case's own, as a user without root installs it:
#   kdenlive_cases.sh CASE   with TILVANE_RENDER (the command), TILVANE_SOURCE_DIR and
#                            TILVANE_BUILD_DIR (the trees) and TILVANE_SCRATCH (a folder for the
#                            case's files)
# The projects in data/ are Kdenlive's own: trimmed_wipe.kdenlive as Kdenlive 22.12 saved it (two
# 2 s clips on V1 and V2 overlapping by a second, the Tilvane composition dropped on V2 over the
# overlap, then trimmed to it), and the render playlists its Render dialog wrote from it for the
# presets "Alpha MOV" and "MP4-H264/AAC" (Generate Script), with their folder and target left as
# @ROOT@ and @TARGET@; dv_pal_wipe.kdenlive and its Alpha MOV playlist the same on 720x576 clips of
# 16:15 pixels, for which Kdenlive made a 4:3 profile of those pixels. scripts/kdenlive-gui.sh made
# them in Kdenlive's window under Xvfb. They are rendered as Kdenlive renders them:
# kdenlive_render MELT PLAYLIST TARGET -out N, headless.
# Exits 77 (skipped) when a host is not installed, except on CI (CI=true), where setup.sh installs
# every host and a missing one fails.
set -euo pipefail
exec </dev/null
case_name=$1
: "${TILVANE_RENDER:?}" "${TILVANE_SOURCE_DIR:?}" "${TILVANE_BUILD_DIR:?}" "${TILVANE_SCRATCH:?}"
data="$TILVANE_SOURCE_DIR/tests/kdenlive/data"

# shellcheck source=../support/host_case.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/host_case.sh"

work="$TILVANE_SCRATCH/$case_name"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The fixtures' clips: 160x90, 25 fps, 50 frames each, opaque RGBA in FFV1 (lossless), as the
# projects were made with.
W=160 H=90 FRAME=$((160 * 90 * 4))
make_clips() {
  mkdir -p clips
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=${W}x$H:r=25" -frames:v 50 -c:v ffv1 -pix_fmt rgba -y clips/a.mkv
  ffmpeg -nostdin -v error -f lavfi -i "rgbtestsrc=s=${W}x$H:r=25" -frames:v 50 -c:v ffv1 -pix_fmt rgba -y clips/b.mkv
}

# dv_pal_wipe's: 720x576 of 16:15 pixels, A white and B a flat blue, Y'CbCr 4:2:0 in FFV1.
make_pal_clips() {
  mkdir -p palclips
  ffmpeg -nostdin -v error -f lavfi -i "color=c=white:s=720x576:r=25,setsar=16/15" -frames:v 50 -c:v ffv1 -pix_fmt yuv420p -y palclips/a.mkv
  ffmpeg -nostdin -v error -f lavfi -i "color=c=0x202060:s=720x576:r=25,setsar=16/15" -frames:v 50 -c:v ffv1 -pix_fmt yuv420p -y palclips/b.mkv
}

# Installs into a home folder whose name has a space, with nothing of the machine's environment
# that would point MLT or Kdenlive elsewhere, and sets what the script says a user sets.
install_home() {
  home="$work/home dir"
  mkdir -p "$home"
  unset MLT_REPOSITORY MLT_DATA FREI0R_PATH XDG_DATA_HOME XDG_CONFIG_HOME
  HOME="$home" bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --build "$TILVANE_BUILD_DIR" >install.log 2>&1 ||
    { cat install.log >&2; fail "install.sh"; }
  local repository data_dir
  repository=$(sed -n 's/^  export MLT_REPOSITORY="\(.*\)"$/\1/p' install.log)
  data_dir=$(sed -n 's/^  export MLT_DATA="\(.*\)"$/\1/p' install.log)
  [ "$repository" = "$home/.local/lib/mlt-7" ] || fail "install.sh names MLT_REPOSITORY \"$repository\""
  [ "$data_dir" = "$home/.local/share/mlt-7" ] || fail "install.sh names MLT_DATA \"$data_dir\""
  export HOME="$home" MLT_REPOSITORY="$repository" MLT_DATA="$data_dir"
}

# Every frame of a video as raw RGBA, as the ffmpeg command decodes it.
raw() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -y "$2"; }

# Frames FIRST.. (COUNT of them) of a raw file.
frames() { dd if="$1" of="$4" bs=$FRAME skip="$2" count="$3" status=none; }

same() {
  cmp -s "$1" "$2" || fail "$3: $(cmp "$1" "$2" 2>&1 | head -1)"
  echo "ok: $3"
}

# kdenlive_render on a fixture's playlist, headless, as Kdenlive's render dialog calls it. It exits
# 0 whatever melt did and leaves TARGET.log when melt failed, so the output is what is checked.
kdenlive_render() {
  local fixture=$1 target=$2
  sed -e "s|@ROOT@|$work|" -e "s|@TARGET@|$target|" "$data/$fixture" >render.mlt
  mkdir -p -m 700 "$work/run"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" timeout 120 kdenlive_render "$(command -v melt)" render.mlt "$target" \
    -out 74 >render.log 2>&1 || { cat render.log >&2; fail "kdenlive_render did not finish (exit status $?)"; }
  [ ! -e "$target.log" ] || { tail -c 2000 "$target.log" >&2; fail "kdenlive_render failed: $target.log"; }
  [ -s "$target" ] || { cat render.log >&2; fail "kdenlive_render wrote no $target"; }
  local count
  count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$target")
  [ "$count" = 75 ] || fail "$target has $count frames, the project 75"
}

# The composition spans frames 25 to 50: clip A (a.mkv, V1) from frame 1, its frames 24..49 under
# it, and clip B (b.mkv, V2) from frame 25, its frames 0..25. tilvane-render gives the same 26
# frames with Completion from 0 to 1.
reference() {
  local clips=${1:-clips} out=${2:-ref}
  shift 2 || true
  mkdir -p "$out"
  "$TILVANE_RENDER" --input "$clips/a.mkv" --under "$clips/b.mkv" --frames 26 --offset 24 --transition-only "$@" \
    --output "$out/f_####.png" >ref.log 2>&1 || { cat ref.log >&2; fail "tilvane-render"; }
  ffmpeg -nostdin -v error -start_number 0 -i "$out/f_%04d.png" -f rawvideo -pix_fmt rgba -y "$out.raw"
}

# The mean PSNR (dB) of two pictures, the ffmpeg command's measure.
psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi "[0:v]format=rgb24[x];[1:v]format=rgb24[y];[x][y]psnr" -f null - 2>&1 |
    sed -n 's/.* average:\([0-9.inf]*\).*/\1/p'
}

at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "inf" || a + 0 >= b + 0) }'; }

case "$case_name" in
description)
  need melt xmllint
  install_home
  xml="$HOME/.local/share/kdenlive/transitions/tilvane.xml"
  xmllint --noout "$xml" || fail "$xml is not well-formed XML"
  x() { xmllint --xpath "$1" "$xml" 2>/dev/null; }
  [ "$(x 'name(/*)')" = transition ] || fail "the root element is not <transition>"
  [ "$(x 'string(/transition/@tag)')" = tilvane ] || fail "the tag is not the MLT service tilvane"
  [ "$(x 'string(/transition/name)')" = Tilvane ] || fail "the composition is not named Tilvane"
  [ -n "$(x 'string(/transition/description)')" ] || fail "the composition has no description"
  melt -query transitions 2>/dev/null | grep -qx '  - tilvane' || fail "melt does not list tilvane where install.sh put it"
  # Each parameter against the service's own description as melt reports it (name|type|min|max|default):
  # Kdenlive's default in MLT units, its range in display units, value x factor.
  melt -query transition=tilvane >service.yml 2>/dev/null
  awk '
    function flush() { if (id != "") print id "|" type "|" lo "|" hi "|" dflt "|" vals; id = "" }
    /^  - identifier: / { flush(); id = $3; type = lo = hi = dflt = vals = "" }
    /^    type: / { type = $2 }
    /^    minimum: / { lo = $2 }
    /^    maximum: / { hi = $2 }
    /^    default: / { dflt = $2 }
    /^      - / { vals = vals (vals == "" ? "" : ";") $2 }
    END { flush() }' service.yml >service.txt
  grep -q '^completion|float|0|1||' service.txt || fail "the service's completion is not 0..1 without a default"
  # Kdenlive writes every parameter it describes into the composition (an animated one with no
  # default as 0=0), and a written completion holds the wipe: Completion is not described.
  [ "$(x 'count(/transition/parameter[@name="completion"])')" = 0 ] ||
    fail "Completion is described: Kdenlive would write it and the wipe would not follow the composition"
  grep -Ev '^(completion|threads)\|' service.txt >wanted.txt
  count=$(x 'count(/transition/parameter)')
  [ "$count" = "$(wc -l <wanted.txt)" ] || fail "$count parameters described, the service has $(wc -l <wanted.txt) controls besides completion"
  for ((i = 1; i <= count; ++i)); do
    p="/transition/parameter[$i]"
    IFS='|' read -r want_name want_type want_lo want_hi want_default want_values < <(sed -n "${i}p" wanted.txt)
    name=$(x "string($p/@name)") type=$(x "string($p/@type)") d=$(x "string($p/@default)")
    [ "$name" = "$want_name" ] || fail "parameter $i is \"$name\", the service's is \"$want_name\""
    [ -n "$(x "string($p/name)")" ] || fail "$name has no <name>"
    case "$want_type" in
    float)
      [ "$type" = animated ] || fail "$name is a number: type animated (keyframable), not \"$type\""
      f=$(x "string($p/@factor)") lo=$(x "string($p/@min)") hi=$(x "string($p/@max)")
      awk -v f="${f:-1}" -v lo="$lo" -v hi="$hi" -v d="$d" -v wl="$want_lo" -v wh="$want_hi" -v wd="$want_default" \
        'BEGIN { exit !(lo / f == wl && hi / f == wh && d == wd) }' ||
        fail "$name: default $d, range $lo..$hi over factor ${f:-1}; the service's default $want_default, range $want_lo..$want_hi"
      ;;
    string)
      [ "$type" = list ] || fail "$name is a name: type list, not \"$type\""
      [ "$d" = "$want_default" ] || fail "$name defaults to $d, the service to $want_default"
      [ "$(x "string($p/@paramlist)")" = "$want_values" ] || fail "$name lists $(x "string($p/@paramlist)"), the service $want_values"
      ;;
    boolean)
      [ "$type" = bool ] || fail "$name is a switch: type bool, not \"$type\""
      [ "$d" = "$want_default" ] || fail "$name defaults to $d, the service to $want_default"
      ;;
    *) fail "$name: the service's type $want_type has no Kdenlive type here" ;;
    esac
  done
  echo "ok: Kdenlive's description of tilvane ($count parameters) as melt describes the service"
  # Kdenlive lists an MLT transition it has no description of from MLT's own description, and a
  # hidden one not at all: each of Tilvane's transitions is described where Kdenlive reads, and one
  # is listed.
  listed=0
  for service in $(melt -query transitions 2>/dev/null | sed -n 's/^  - \(.*tilvane.*\)$/\1/p'); do
    described=""
    for f in "$HOME/.local/share/kdenlive/transitions"/*.xml; do
      [ "$(xmllint --xpath 'string(/transition/@tag)' "$f" 2>/dev/null)" = "$service" ] && described=$f
    done
    [ -n "$described" ] || fail "$service has no Kdenlive description: Kdenlive would list it from MLT's"
    [ "$(xmllint --xpath 'string(/transition/@type)' "$described")" = hidden ] || listed=$((listed + 1))
  done
  [ "$listed" = 1 ] || fail "Kdenlive would list $listed Tilvane transitions"
  echo "ok: Kdenlive lists one Tilvane"
  ;;
render_alpha_mov)
  need kdenlive_render melt ffmpeg ffprobe
  install_home
  make_clips
  kdenlive_render trimmed_wipe_alpha_mov.mlt "$work/out.mov"
  raw out.mov out.raw
  raw clips/a.mkv a.raw
  raw clips/b.mkv b.raw
  reference
  frames out.raw 25 26 composition.raw
  same composition.raw ref.raw "the composition's 26 frames are tilvane-render's, byte for byte"
  frames out.raw 25 1 first.raw
  frames a.raw 24 1 a_first.raw
  same first.raw a_first.raw "its first frame is clip A whole"
  frames out.raw 50 1 last.raw
  frames b.raw 25 1 b_last.raw
  same last.raw b_last.raw "its last frame is clip B whole"
  frames out.raw 37 1 middle.raw
  frames a.raw 36 1 a_middle.raw
  frames b.raw 12 1 b_middle.raw
  ! cmp -s middle.raw a_middle.raw && ! cmp -s middle.raw b_middle.raw || fail "the middle frame is not a partial wipe"
  echo "ok: the middle frame is neither clip"
  frames out.raw 1 24 before.raw
  frames a.raw 0 24 a_before.raw
  same before.raw a_before.raw "clip A before the composition unchanged"
  frames out.raw 51 24 after.raw
  frames b.raw 26 24 b_after.raw
  same after.raw b_after.raw "clip B after it unchanged"
  ;;
render_mp4)
  need kdenlive_render melt ffmpeg ffprobe
  install_home
  make_clips
  kdenlive_render trimmed_wipe_mp4.mlt "$work/out.mp4"
  reference
  ffmpeg -nostdin -v error -i out.mp4 -start_number 0 -y out_%02d.png
  ffmpeg -nostdin -v error -i clips/a.mkv -start_number 0 -y a_%02d.png
  ffmpeg -nostdin -v error -i clips/b.mkv -start_number 0 -y b_%02d.png
  # Through yuv420p and x264 (crf 23) each frame is nearest the picture it should be: A at the
  # composition's first frame, B at its last, tilvane-render's partial wipe in between. At 160x90 the
  # encoding alone leaves 22 to 36 dB of tilvane-render's own frames.
  for k in 0 6 12 19 25; do
    got=out_$(printf %02d $((25 + k))).png
    want=$(psnr "$got" "ref/f_$(printf %04d $k).png")
    from_a=$(psnr "$got" "a_$(printf %02d $((24 + k))).png")
    from_b=$(psnr "$got" "b_$(printf %02d $k).png")
    at_least "$want" 20 || fail "composition frame $k: $want dB from tilvane-render's"
    if [ "$k" -eq 0 ]; then
      at_least "$from_a" 25 || fail "the first frame is not clip A ($from_a dB)"
    elif [ "$k" -eq 25 ]; then
      at_least "$from_b" 25 || fail "the last frame is not clip B ($from_b dB)"
    else
      at_least "$want" "$(awk -v a="$from_a" -v b="$from_b" 'BEGIN { print (a > b ? a : b) + 3 }')" ||
        fail "composition frame $k: $want dB from tilvane-render's, $from_a from A, $from_b from B"
    fi
    echo "ok: composition frame $k: $want dB from tilvane-render's ($from_a from A, $from_b from B)"
  done
  ;;
render_dv_pal)
  need kdenlive_render melt ffmpeg ffprobe
  install_home
  make_pal_clips
  kdenlive_render dv_pal_wipe_alpha_mov.mlt "$work/out.mov"
  raw out.mov out.raw
  FRAME=$((720 * 576 * 4))
  # tilvane-render takes the clips' 16:15 as the layer's pixel aspect, so the radial front is round
  # on a 4:3 screen; with square pixels it would be 16/15 as wide as it is tall.
  reference palclips ref
  reference palclips square --pixel-aspect 1:1
  frames out.raw 25 26 composition.raw
  same composition.raw ref.raw "the composition on 16:15 pixels is tilvane-render's with --pixel-aspect 16:15, byte for byte"
  frames out.raw 37 1 middle.raw
  frames square.raw 12 1 square_middle.raw
  ! cmp -s middle.raw square_middle.raw || fail "the wipe on 16:15 pixels is the square-pixel one"
  echo "ok: and not the square-pixel wipe"
  ;;
install)
  need melt
  install_home
  built="$TILVANE_BUILD_DIR/bin"
  for f in "$MLT_REPOSITORY/libmlttilvane.so|$built/mlt/lib/libmlttilvane.so" \
    "$MLT_DATA/tilvane/transition_tilvane.yml|$built/mlt/data/tilvane/transition_tilvane.yml" \
    "$HOME/.frei0r-1/lib/tilvane.so|$built/frei0r/tilvane.so" \
    "$HOME/.local/share/kdenlive/transitions/tilvane.xml|$built/kdenlive/transitions/tilvane.xml" \
    "$MLT_DATA/frei0r/transition_frei0r.tilvane.yml|$TILVANE_SOURCE_DIR/frei0r/data/mlt/transition_frei0r.tilvane.yml" \
    "$HOME/.local/share/kdenlive/transitions/frei0r_tilvane.xml|$TILVANE_SOURCE_DIR/frei0r/data/kdenlive/frei0r_tilvane.xml"; do
    cmp -s "${f%%|*}" "${f#*|}" || fail "${f%%|*} is not ${f#*|}"
    grep -qxF "  ${f%%|*}" install.log || fail "install.sh did not say where ${f%%|*} went"
  done
  # MLT's own modules and data are all there beside Tilvane's: melt with the user's folders knows
  # every service it knows without them, and tilvane.
  comm -13 <(unset MLT_REPOSITORY MLT_DATA; melt -query transitions 2>/dev/null | sort) \
    <(melt -query transitions 2>/dev/null | sort) >added.txt
  comm -23 <(unset MLT_REPOSITORY MLT_DATA; melt -query filters 2>/dev/null | sort) \
    <(melt -query filters 2>/dev/null | sort) >lost.txt
  want_added="  - tilvane"
  (unset MLT_REPOSITORY MLT_DATA; melt -query transitions 2>/dev/null) | grep -qx '  - tilvane' && want_added=""
  [ "$(cat added.txt)" = "$want_added" ] || fail "melt with the installed folders adds \"$(tr -d '\n' <added.txt)\", not tilvane alone"
  [ ! -s lost.txt ] || fail "melt with the installed folders lost filters: $(tr -d '\n' <lost.txt)"
  [ -e "$MLT_DATA/profiles/dv_pal" ] || fail "MLT's profiles are not in $MLT_DATA"
  # The frei0r descriptions are read where they now are: titles and names, not indices.
  melt -query transition=frei0r.tilvane >frei0r.yml 2>/dev/null
  grep -q '^  - identifier: center_x$' frei0r.yml || fail "melt does not read the installed frei0r description"
  melt -query transition=tilvane 2>/dev/null | grep -q '^  - identifier: center_x$' || fail "melt does not read tilvane's description"
  echo "ok: installed for the user; melt knows MLT's services and tilvane, with both descriptions"
  # Again, after MLT dropped a module the first run linked: its link goes, nothing else changes.
  ln -s "$(dirname "$(readlink "$MLT_REPOSITORY/libmltcore.so")")/libmltgone.so" "$MLT_REPOSITORY/libmltgone.so"
  find "$HOME" | sort >before.txt
  HOME="$HOME" bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --build "$TILVANE_BUILD_DIR" >again.log 2>&1 ||
    { cat again.log >&2; fail "install.sh a second time"; }
  find "$HOME" | sort >after.txt
  [ "$(comm -3 before.txt after.txt | tr -d '\t')" = "$MLT_REPOSITORY/libmltgone.so" ] ||
    fail "installing again changed $(comm -3 before.txt after.txt | tr '\n\t' '  ')"
  echo "ok: installing again keeps the folders, without the link to a module MLT no longer has"
  # --uninstall takes away every file and link it put there, and the folders it left empty.
  echo mine >"$HOME/.frei0r-1/lib/other.so"
  HOME="$HOME" bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --uninstall >uninstall.log 2>&1 ||
    { cat uninstall.log >&2; fail "install.sh --uninstall"; }
  left=$(find "$HOME" -mindepth 1 \( -type f -o -type l \) -not -path "$HOME/.frei0r-1/lib/other.so")
  [ -z "$left" ] || fail "--uninstall left $left"
  [ -f "$HOME/.frei0r-1/lib/other.so" ] || fail "--uninstall removed a file it did not install"
  [ ! -e "$MLT_REPOSITORY" ] && [ ! -e "$MLT_DATA" ] || fail "--uninstall left the MLT folders"
  echo "ok: --uninstall removes what it installed and nothing else"
  # Another prefix than MLT's is a separate install too, with the folders to set.
  prefix="$work/opt dir"
  bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --prefix "$prefix" --build "$TILVANE_BUILD_DIR" >prefix.log 2>&1 ||
    { cat prefix.log >&2; fail "install.sh --prefix"; }
  grep -qxF "  export MLT_REPOSITORY=\"$prefix/lib/mlt-7\"" prefix.log || fail "--prefix: MLT_REPOSITORY not named"
  MLT_REPOSITORY="$prefix/lib/mlt-7" MLT_DATA="$prefix/share/mlt-7" melt -query transitions 2>/dev/null | grep -qx '  - tilvane' ||
    fail "melt does not find tilvane under --prefix"
  [ -f "$prefix/share/kdenlive/transitions/tilvane.xml" ] && [ -f "$prefix/lib/frei0r-1/tilvane.so" ] ||
    fail "--prefix: Kdenlive's description or the frei0r plug-ins not under the prefix"
  echo "ok: --prefix DIR, not MLT's own, installs folders of links and names them"
  # A build without the module is refused with the file named; so is an unknown argument.
  rc=0
  bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --build "$work/empty" --prefix "$work/p" >refused.log 2>&1 || rc=$?
  [ "$rc" = 1 ] && grep -q "$work/empty/bin/mlt/lib/libmlttilvane.so not found" refused.log ||
    fail "a build without the module: exit status $rc, $(cat refused.log)"
  [ ! -e "$work/p" ] || fail "a refused install made $work/p"
  rc=0
  bash "$TILVANE_SOURCE_DIR/scripts/install.sh" --frobnicate >refused.log 2>&1 || rc=$?
  [ "$rc" = 2 ] || fail "an unknown argument: exit status $rc"
  echo "ok: a build without the module and an unknown argument are refused"
  ;;
*)
  fail "no case $case_name"
  ;;
esac
