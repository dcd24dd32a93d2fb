#!/usr/bin/env bash
# Installs the frei0r plug-ins and their descriptions for the editors:
#   tilvane.so, tilvane_alpha.so        -> ~/.frei0r-1/lib           (DIR/lib/frei0r-1 with --prefix)
#   MLT's descriptions (*.yml)          -> ~/.local/share/mlt-7/frei0r (DIR/share/mlt-7/frei0r)
#   Kdenlive's transition description   -> ~/.local/share/kdenlive/transitions
#                                          (DIR/share/kdenlive/transitions)
# Usage: scripts/install-frei0r.sh [--prefix DIR] [--build BUILD_DIR]
# The plug-ins are taken from BUILD_DIR/bin/frei0r (default: build/ beside this script's folder).
set -euo pipefail

usage() {
  sed -n '2,8s/^# \{0,1\}//p' "$0"
}

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
  --prefix)
    [ $# -ge 2 ] && [ -n "$2" ] || { echo "install-frei0r: --prefix needs a folder" >&2; exit 2; }
    prefix=$2
    shift 2
    ;;
  --build)
    [ $# -ge 2 ] && [ -n "$2" ] || { echo "install-frei0r: --build needs a folder" >&2; exit 2; }
    build=$2
    shift 2
    ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    echo "install-frei0r: unknown argument \"$1\"" >&2
    usage >&2
    exit 2
    ;;
  esac
done

plugins="$build/bin/frei0r"
for f in tilvane.so tilvane_alpha.so; do
  [ -f "$plugins/$f" ] || { echo "install-frei0r: $plugins/$f not found; build first (cmake --build build)" >&2; exit 1; }
done

if [ -n "$prefix" ]; then
  lib_dir="$prefix/lib/frei0r-1"
  mlt_dir="$prefix/share/mlt-7/frei0r"
  kdenlive_dir="$prefix/share/kdenlive/transitions"
else
  [ -n "${HOME:-}" ] || { echo "install-frei0r: HOME is not set; give --prefix DIR" >&2; exit 2; }
  data_home=${XDG_DATA_HOME:-$HOME/.local/share}
  lib_dir="$HOME/.frei0r-1/lib"
  mlt_dir="$data_home/mlt-7/frei0r"
  kdenlive_dir="$data_home/kdenlive/transitions"
fi

# Each file is copied beside its place under a temporary name and renamed into place, so a host
# never loads a half-written plug-in.
put() {
  local from=$1 dir=$2 mode=$3
  local name
  name=$(basename "$from")
  mkdir -p "$dir"
  install -m "$mode" "$from" "$dir/.$name.installing"
  mv -f "$dir/.$name.installing" "$dir/$name"
  echo "  $dir/$name"
}

echo "install-frei0r: installing"
put "$plugins/tilvane.so" "$lib_dir" 755
put "$plugins/tilvane_alpha.so" "$lib_dir" 755
for yml in "$here"/frei0r/data/mlt/*.yml; do
  put "$yml" "$mlt_dir" 644
done
put "$here/frei0r/data/kdenlive/frei0r_tilvane.xml" "$kdenlive_dir" 644

cat <<NOTE
melt, Kdenlive, ffmpeg and GStreamer look for plug-ins in ~/.frei0r-1/lib, /usr/local/lib/frei0r-1
and /usr/lib/frei0r-1, or in the folders of FREI0R_PATH instead (FREI0R_PATH="$lib_dir").
MLT reads the .yml descriptions (melt -query transition=frei0r.tilvane) from its own data folder
only (/usr/share/mlt-7/frei0r for Debian's MLT: --prefix /usr, as root); the plug-ins work without
them. Kdenlive lists "Tilvane" among its transitions after a restart.
NOTE
