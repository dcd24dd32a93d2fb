#!/usr/bin/env bash
# Drives Debian's Kdenlive 22.12 by mouse and keyboard under Xvfb, as an editor would, to make the
# projects in tests/kdenlive/data and to look at the composition:
#   scripts/kdenlive-gui.sh OUT_DIR [--pal] [--build BUILD_DIR]
# In a home folder of its own (OUT_DIR/home) with Tilvane installed from BUILD_DIR (default build/)
# by scripts/install.sh, Kdenlive is given two 2 s clips (OUT_DIR/clips, 160x90; with --pal
# OUT_DIR/palclips, 720x576 of 16:15 pixels) and takes the profile they ask for; clip A goes on V1
# and B on V2 a second later, the Tilvane composition is dropped on V2 over the overlap and trimmed
# to it, and its panel is shown half-way through the wipe (OUT_DIR/timeline.png). The project is
# saved (OUT_DIR/project.kdenlive) and the Render dialog writes its playlists for the presets
# "Alpha MOV" and "MP4-H264/AAC" (OUT_DIR/home/Videos/kdenlive-renderqueue/{alpha_mov,mp4}.mlt).
# The three, their folder and render target left as @ROOT@ and @TARGET@, are written to
# OUT_DIR/fixtures as tests/kdenlive/data holds them. Each step leaves a screenshot in OUT_DIR/steps.
# The positions clicked are those of Kdenlive 22.12.3's window on a 1600x1000 screen after its
# first start, which this script also makes.
set -euo pipefail

usage() { sed -n '2,15s/^# \{0,1\}//p' "$0"; }
die() {
  echo "kdenlive-gui: $1" >&2
  exit "${2:-1}"
}

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
out=""
pal=0
while [ $# -gt 0 ]; do
  case "$1" in
  --pal) pal=1; shift ;;
  --build)
    [ $# -ge 2 ] || die "--build needs a folder" 2
    build=$2
    shift 2
    ;;
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; exit 2 ;;
  *) out=$1; shift ;;
  esac
done
[ -n "$out" ] || { usage >&2; exit 2; }
for tool in Xvfb xdotool import kdenlive dbus-run-session ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed (scripts/setup.sh installs it)"
done
mkdir -p "$out/steps"
out=$(cd "$out" && pwd)
home="$out/home"
rm -rf "$home" "$out/steps"/*
mkdir -p "$home" "$out/run"
chmod 700 "$out/run"

# A display of our own.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$out/xvfb.log" 2>&1 &
xvfb=$!
session=""
# Kdenlive runs in a session (and process group) of its own with its D-Bus daemon, ended whole.
cleanup() {
  [ -z "$session" ] || kill -- "-$session" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

HOME="$home" XDG_DATA_HOME="" bash "$here/scripts/install.sh" --build "$build" >"$out/install.log" 2>&1 ||
  { cat "$out/install.log" >&2; die "install.sh failed"; }
export HOME="$home" XDG_RUNTIME_DIR="$out/run" MLT_REPOSITORY="$home/.local/lib/mlt-7" MLT_DATA="$home/.local/share/mlt-7"
unset XDG_DATA_HOME XDG_CONFIG_HOME FREI0R_PATH

if [ "$pal" = 1 ]; then
  clips="$out/palclips"
  mkdir -p "$clips"
  ffmpeg -nostdin -v error -f lavfi -i "color=c=white:s=720x576:r=25,setsar=16/15" -frames:v 50 -c:v ffv1 -pix_fmt yuv420p -y "$clips/a.mkv"
  ffmpeg -nostdin -v error -f lavfi -i "color=c=0x202060:s=720x576:r=25,setsar=16/15" -frames:v 50 -c:v ffv1 -pix_fmt yuv420p -y "$clips/b.mkv"
else
  clips="$out/clips"
  mkdir -p "$clips"
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=160x90:r=25" -frames:v 50 -c:v ffv1 -pix_fmt rgba -y "$clips/a.mkv"
  ffmpeg -nostdin -v error -f lavfi -i "rgbtestsrc=s=160x90:r=25" -frames:v 50 -c:v ffv1 -pix_fmt rgba -y "$clips/b.mkv"
fi

step=0
shot() {
  step=$((step + 1))
  import -window root "$out/steps/$(printf %02d $step)-$1.png"
}
wait_window() {
  for _ in $(seq 1 180); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && { sleep 2; return 0; }
    # After a start that did not end well Kdenlive offers to reset its settings: Continue.
    if [ "$1" != "^Question" ] && xdotool search --onlyvisible --name "^Question" >/dev/null 2>&1; then
      shot question
      click 934 488
    fi
    sleep 1
  done
  shot "no-window"
  die "no window \"$1\" after 3 minutes (see $out/steps)"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }
drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 i
  xdotool mousemove "$x1" "$y1"; sleep 0.2
  xdotool mousedown 1; sleep 0.2
  for i in $(seq 1 20); do
    xdotool mousemove $((x1 + (x2 - x1) * i / 20)) $((y1 + (y2 - y1) * i / 20)); sleep 0.05
  done
  sleep 0.3; xdotool mouseup 1; sleep 1.5
}
kdenlive_start() {
  setsid dbus-run-session -- kdenlive "$@" >>"$out/kdenlive.log" 2>&1 &
  session=$!
}
kdenlive_quit() {
  if [ "${1:-}" = first ]; then
    click 200 300 0.5 # the empty Project Bin, then Quit's shortcut
    xdotool key ctrl+q
  else
    click 21 14       # File
    click 46 326      # Quit
  fi
  wait "$session" 2>/dev/null || true
  session=""
}

# The first start lays out the window as every later one has it.
kdenlive_start
wait_window "^Untitled"
sleep 5
shot first-start
kdenlive_quit first

kdenlive_start -i "$clips/a.mkv,$clips/b.mkv"
wait_window "^Warning"
shot profile-question
click 731 430 2     # Continue: the clips' profile
# The timeline zoomed so that a frame is 6 pixels, frame 0 at x = 168.
click 169 600 0.5
for _ in $(seq 1 21); do xdotool key ctrl+plus; sleep 0.15; done
for _ in $(seq 1 11); do xdotool key ctrl+minus; sleep 0.15; done
click 169 600 0.5
for _ in $(seq 1 8); do xdotool key ctrl+plus; sleep 0.15; done
click 39 434        # the Project Bin
drag 69 150 171 672 # a.mkv on V1
drag 69 200 349 597 # b.mkv on V2, at 00:00:01.000
shot clips
click 121 434       # Compositions
click 200 72 0.5
xdotool type --delay 50 Tilvane
sleep 1.5
shot compositions-found
drag 60 97 335 597  # the first one found, onto V2 over the overlap
shot dropped
drag 765 617 473 617 # its end trimmed to A's end
click 400 617 2     # selected: its panel
click 390 541 2     # the playhead half-way through
shot timeline
cp "$out/steps/$(printf %02d $step)-timeline.png" "$out/timeline.png"
xdotool key ctrl+s
wait_window "^Save As"
xdotool key ctrl+a
xdotool type --delay 20 "$out/project.kdenlive"
xdotool key Return
sleep 3
shot saved
[ -s "$out/project.kdenlive" ] || die "Kdenlive saved no project (see $out/steps)"

# The Render dialog's playlists.
click 600 660 0.5
xdotool key ctrl+Return
wait_window "^Rendering"
click 439 228       # Video with Alpha
click 506 252       # Alpha MOV
click 589 705 2     # Generate Script
xdotool key ctrl+a; xdotool type alpha_mov; xdotool key Return; sleep 2
click 519 442       # MP4-H264/AAC
click 589 705 2
xdotool key ctrl+a; xdotool type mp4; xdotool key Return; sleep 2
shot render-scripts
click 873 705       # Close
click 600 660 0.5
xdotool key ctrl+s
sleep 2
kdenlive_quit
queue="$home/Videos/kdenlive-renderqueue"
[ -s "$queue/alpha_mov.mlt" ] && [ -s "$queue/mp4.mlt" ] || die "the Render dialog wrote no playlists (see $out/steps)"
# The files as tests/kdenlive/data holds them: the folder and the render target left to be filled.
name=trimmed_wipe
[ "$pal" = 1 ] && name=dv_pal_wipe
mkdir -p "$out/fixtures"
sed -e "s|root=\"$out\"|root=\"@ROOT@\"|" "$out/project.kdenlive" >"$out/fixtures/$name.kdenlive"
for preset in alpha_mov mp4; do
  sed -e "s|root=\"$out\"|root=\"@ROOT@\"|" -e 's|target="[^"]*"|target="@TARGET@"|' "$queue/$preset.mlt" >"$out/fixtures/${name}_$preset.mlt"
done
echo "kdenlive-gui: $out/timeline.png; the project and its render playlists in $out/fixtures"
