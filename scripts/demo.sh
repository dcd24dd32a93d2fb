#!/usr/bin/env bash
# The demo: sets up, builds tilvane-render and the module, and renders the built-in test card
# through a 48-frame transition of each shape into out/demo/, with a contact sheet per shape, and
# joins two moving clips made from the card with each shape into out/demo/clips/.
# TILVANE_BUILD_DIR names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${TILVANE_BUILD_DIR:-build}
jobs=$(nproc)
if [ "$jobs" -gt 4 ]; then jobs=4; fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target tilvane-render

render=$build/bin/tilvane-render
for shape in doors radial rectangular; do
  mkdir -p "out/demo/$shape"
  "$render" --shape "$shape" --frames 48 --completion 0..1 \
    --output "out/demo/$shape/frame_####.png" --contact-sheet "out/demo/$shape-sheet.png"
  echo "demo: out/demo/$shape/frame_0000.png .. frame_0047.png, out/demo/$shape-sheet.png"
done

# The clip demo: two moving clips made from the card (a pan across it with a 440 Hz tone, and a
# hue-turned pan the other way with an 880 Hz tone) by the ffmpeg command, joined by a 24-frame
# transition of each shape into an .mp4 whose sound crossfades under the transition, with a
# contact sheet of the transition frames.
clips=out/demo/clips
mkdir -p "$clips"
"$render" --size 1280x720 --output "$clips/card.png"
ffmpeg -hide_banner -loglevel error -nostdin -y -loop 1 -framerate 24 -i "$clips/card.png" \
  -f lavfi -i "sine=f=440:r=48000" -t 3 \
  -vf "crop=640:360:x='80+t*160':y='60+t*40',format=yuv420p" -c:v libx264 -crf 18 -c:a aac -ac 2 "$clips/a.mp4"
ffmpeg -hide_banner -loglevel error -nostdin -y -loop 1 -framerate 24 -i "$clips/card.png" \
  -f lavfi -i "sine=f=880:r=48000" -t 3 \
  -vf "crop=640:360:x='560-t*160':y='300-t*40',hue=h=150,format=yuv420p" -c:v libx264 -crf 18 -c:a aac -ac 2 "$clips/b.mp4"
for shape in doors radial rectangular; do
  "$render" --input "$clips/a.mp4" --under "$clips/b.mp4" --frames 24 --shape "$shape" --output "$clips/$shape.mp4"
  "$render" --input "$clips/a.mp4" --under "$clips/b.mp4" --frames 24 --shape "$shape" --transition-only \
    --contact-sheet "$clips/$shape-sheet.png"
  echo "demo: $clips/$shape.mp4 (A, 24 transition frames, B, with their sound), $clips/$shape-sheet.png"
done
