#!/usr/bin/env bash
# Installs Tilvane for melt and Kdenlive (the native MLT transition `tilvane`) and for the frei0r
# hosts (ffmpeg, GStreamer, melt scripts), with the descriptions MLT and Kdenlive read:
#   the MLT module libmlttilvane.so, the frei0r plug-ins tilvane.so and tilvane_alpha.so,
#   MLT's descriptions (tilvane/transition_tilvane.yml, frei0r/*tilvane*.yml) and Kdenlive's
#   (kdenlive/transitions/tilvane.xml, frei0r_tilvane.xml).
# Usage: scripts/install.sh [--prefix DIR] [--build BUILD_DIR] [--uninstall]
#   without --prefix, for this user: MLT reads one module folder and one data folder, which
#     MLT_REPOSITORY and MLT_DATA replace whole, so ~/.local/lib/mlt-7 and ~/.local/share/mlt-7
#     are made to hold links to all of MLT's own files beside Tilvane's; melt and Kdenlive must then
#     be started with MLT_REPOSITORY and MLT_DATA set to them (the script prints how). Run it again
#     after MLT itself is upgraded.
#   --prefix DIR, for the system (--prefix /usr, as root, for Debian's MLT and Kdenlive): into MLT's
#     own folders when DIR is MLT's prefix, nothing to set; any other DIR gets folders of links as
#     a user install does.
#   --uninstall removes what the same command installed (and the links it made).
# The built files are taken from BUILD_DIR/bin (default: build/ beside this script's folder).
set -euo pipefail

usage() {
  sed -n '2,19s/^# \{0,1\}//p' "$0"
}

say() { echo "install: $*" >&2; }
die() {
  say "$1"
  exit "${2:-1}"
}

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
prefix=""
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
  --prefix)
    [ $# -ge 2 ] && [ -n "$2" ] || die "--prefix needs a folder" 2
    prefix=$2
    shift 2
    ;;
  --build)
    [ $# -ge 2 ] && [ -n "$2" ] || die "--build needs a folder" 2
    build=$2
    shift 2
    ;;
  --uninstall)
    uninstall=1
    shift
    ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    say "unknown argument \"$1\""
    usage >&2
    exit 2
    ;;
  esac
done

# MLT's own folders: the module folder holds libmltcore.so, the data folder profiles/.
mlt_modules=""
mlt_data=""
candidates=()
if command -v pkg-config >/dev/null 2>&1 && pkg-config --exists mlt-framework-7 2>/dev/null; then
  candidates+=("$(pkg-config --variable=moduledir mlt-framework-7)|$(pkg-config --variable=mltdatadir mlt-framework-7)")
fi
for d in /usr/lib/*/mlt-7 /usr/lib/mlt-7 /usr/lib64/mlt-7; do
  candidates+=("$d|/usr/share/mlt-7")
done
for d in /usr/local/lib/*/mlt-7 /usr/local/lib/mlt-7; do
  candidates+=("$d|/usr/local/share/mlt-7")
done
for c in "${candidates[@]}"; do
  if [ -f "${c%%|*}/libmltcore.so" ] && [ -d "${c#*|}/profiles" ]; then
    mlt_modules=${c%%|*}
    mlt_data=${c#*|}
    break
  fi
done
[ -n "$mlt_modules" ] || die "MLT 7 is not installed (no libmltcore.so in /usr/lib/*/mlt-7): install melt first"
mlt_prefix=${mlt_data%/share/mlt-7}

# Where each part goes. A separate install (a user's, or a prefix that is not MLT's) mirrors MLT's
# folders with links, since MLT_REPOSITORY and MLT_DATA replace them whole.
if [ -n "$prefix" ]; then
  case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
  prefix=$(cd "$prefix" 2>/dev/null && pwd || echo "$prefix")
  frei0r_dir="$prefix/lib/frei0r-1"
  kdenlive_dir="$prefix/share/kdenlive/transitions"
  if [ "$prefix" = "$mlt_prefix" ]; then
    separate=0
    modules_dir=$mlt_modules
    data_dir=$mlt_data
  else
    separate=1
    modules_dir="$prefix/lib/mlt-7"
    data_dir="$prefix/share/mlt-7"
  fi
else
  [ -n "${HOME:-}" ] || die "HOME is not set; give --prefix DIR" 2
  data_home=${XDG_DATA_HOME:-$HOME/.local/share}
  separate=1
  frei0r_dir="$HOME/.frei0r-1/lib"
  modules_dir="$HOME/.local/lib/mlt-7"
  data_dir="$data_home/mlt-7"
  kdenlive_dir="$data_home/kdenlive/transitions"
fi

# What is installed: source|folder|mode, the frei0r descriptions as they are in the source tree.
files=(
  "$build/bin/mlt/lib/libmlttilvane.so|$modules_dir|755"
  "$build/bin/mlt/data/tilvane/transition_tilvane.yml|$data_dir/tilvane|644"
  "$build/bin/frei0r/tilvane.so|$frei0r_dir|755"
  "$build/bin/frei0r/tilvane_alpha.so|$frei0r_dir|755"
  "$build/bin/kdenlive/transitions/tilvane.xml|$kdenlive_dir|644"
  "$here/frei0r/data/kdenlive/frei0r_tilvane.xml|$kdenlive_dir|644"
)
for yml in "$here"/frei0r/data/mlt/*.yml; do
  files+=("$yml|$data_dir/frei0r|644")
done

# Each file is copied beside its place under a temporary name and renamed into place, so a host
# never loads a half-written module.
put() {
  local from=$1 dir=$2 mode=$3 name
  name=$(basename "$from")
  mkdir -p "$dir"
  install -m "$mode" "$from" "$dir/.$name.installing"
  mv -f "$dir/.$name.installing" "$dir/$name"
  echo "  $dir/$name"
}

# Links in DEST to every entry of MLT's folder SRC (a real folder in DEST is filled the same way,
# as are the folders named after SRC, which receive files of ours); links of an earlier run to
# entries MLT no longer has are removed.
mirror() {
  local src=$1 dest=$2
  shift 2
  local entry name
  mkdir -p "$dest"
  for entry in "$src"/*; do
    [ -e "$entry" ] || continue
    name=$(basename "$entry")
    if [ -d "$entry" ] && { [ -d "$dest/$name" ] && [ ! -L "$dest/$name" ] || [[ " $* " == *" $name "* ]]; }; then
      [ -L "$dest/$name" ] && rm -f "$dest/$name"
      mirror "$entry" "$dest/$name"
    elif [ ! -e "$dest/$name" ] || [ -L "$dest/$name" ]; then
      ln -sfn "$entry" "$dest/$name"
    fi
  done
  unmirror "$src" "$dest" stale
}

# Removes DEST's links into SRC (all of them, or with `stale` only those whose target is gone),
# and the folders that are left empty.
unmirror() {
  local src=$1 dest=$2 which=${3:-all} link target
  [ -d "$dest" ] || return 0
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case "$target" in "$src"/*) ;; *) continue ;; esac
    if [ "$which" = all ] || [ ! -e "$link" ]; then rm -f "$link"; fi
  done < <(find "$dest" -type l -print0)
  [ "$which" = all ] && find "$dest" -depth -type d -empty -delete
  return 0
}

if [ "$uninstall" = 1 ]; then
  say "removing"
  for f in "${files[@]}"; do
    IFS='|' read -r from dir _ <<<"$f"
    if [ -e "$dir/$(basename "$from")" ]; then
      rm -f "$dir/$(basename "$from")"
      echo "  $dir/$(basename "$from")"
    fi
  done
  rmdir "$data_dir/tilvane" 2>/dev/null || true
  if [ "$separate" = 1 ]; then
    unmirror "$mlt_modules" "$modules_dir"
    unmirror "$mlt_data" "$data_dir"
    rmdir "$frei0r_dir" "$kdenlive_dir" 2>/dev/null || true
  fi
  exit 0
fi

for f in "${files[@]}"; do
  from=${f%%|*}
  [ -f "$from" ] || die "$from not found; build first (cmake -S . -B build && cmake --build build; the MLT module needs libmlt-dev)"
done

say "installing"
if [ "$separate" = 1 ]; then
  mirror "$mlt_modules" "$modules_dir"
  mirror "$mlt_data" "$data_dir" frei0r
fi
for f in "${files[@]}"; do
  IFS='|' read -r from dir mode <<<"$f"
  put "$from" "$dir" "$mode"
done

if [ "$separate" = 1 ]; then
  cat <<NOTE
MLT reads one module folder and one data folder. $modules_dir and $data_dir
now hold links to all of MLT's ($mlt_modules, $mlt_data) beside Tilvane's; start melt and
Kdenlive with them, for instance by adding these lines to ~/.profile and logging in again:
  export MLT_REPOSITORY="$modules_dir"
  export MLT_DATA="$data_dir"
Run this script again after an upgrade of MLT. Check with: melt -query transition=tilvane
NOTE
else
  echo "MLT finds the transition in its own folders: melt -query transition=tilvane"
fi
# Kdenlive reads compositions from kdenlive/transitions in the user's data folder and in those of
# XDG_DATA_DIRS (by default /usr/local/share and /usr/share); the frei0r hosts search
# ~/.frei0r-1/lib, /usr/local/lib/frei0r-1 and /usr/lib/frei0r-1, or FREI0R_PATH instead.
share=${kdenlive_dir%/kdenlive/transitions}
case ":${XDG_DATA_DIRS:-/usr/local/share:/usr/share}:${XDG_DATA_HOME:-${HOME:-}/.local/share}:" in
*":$share:"*) echo "Kdenlive lists \"Tilvane\" among its compositions after a restart." ;;
*) echo "Kdenlive lists \"Tilvane\" among its compositions when started with XDG_DATA_DIRS=\"$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\"." ;;
esac
case "$frei0r_dir" in
"${HOME:-}/.frei0r-1/lib" | /usr/lib/frei0r-1 | /usr/local/lib/frei0r-1) echo "ffmpeg and GStreamer find the frei0r plug-ins in $frei0r_dir." ;;
*) echo "ffmpeg and GStreamer find the frei0r plug-ins with FREI0R_PATH=\"$frei0r_dir\"." ;;
esac
