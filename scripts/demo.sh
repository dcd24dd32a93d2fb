#!/usr/bin/env bash
# The demo: sets up, builds tilvane-render and the module, and renders the built-in test card
# through a 48-frame transition of each shape into out/demo/, with a contact sheet per shape.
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
