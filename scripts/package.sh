#!/usr/bin/env bash
# Builds the Windows module and writes the release package: dist/Tilvane-<version>-win64.zip holding
# Tilvane.aex, INSTALL.txt, LICENSE.txt, CHANGES.txt and SHA256SUMS, in that order, every entry dated
# at the source's commit time; the module's debug file, Tilvane.aex.debug, goes beside the zip.
# The same commit gives the same bytes, wherever it is built.
set -euo pipefail

usage() {
	cat <<'EOF'
Usage: scripts/package.sh [--build-dir DIR] [--dist-dir DIR] [--no-build]

  --build-dir DIR  the Windows build tree (default build-win, the windows preset's)
  --dist-dir DIR   where the zip and the debug file are written (default dist)
  --no-build       package the module already built in the build tree, without set-up or build

Entries are dated at SOURCE_DATE_EPOCH if it is set, otherwise at the commit time of the source
tree's HEAD.
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$root/build-win
dist_dir=$root/dist
build=1
while [ $# -gt 0 ]; do
	case $1 in
		--build-dir) [ $# -ge 2 ] || { usage >&2; exit 2; }; build_dir=$(realpath -m -- "$2"); shift 2 ;;
		--dist-dir) [ $# -ge 2 ] || { usage >&2; exit 2; }; dist_dir=$(realpath -m -- "$2"); shift 2 ;;
		--no-build) build=0; shift ;;
		-h|--help) usage; exit 0 ;;
		*) echo "package: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
	esac
done
die() { echo "package: $*" >&2; exit 1; }

# The version is the module's own, from its identity.
identity=$root/module/resources/plugin_identity.h
part() {
	sed -n "s/^inline constexpr A_long EFFECT_$1_VERSION = \([0-9][0-9]*\);$/\1/p" "$identity"
}
version=$(part MAJOR).$(part MINOR).$(part BUG)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "cannot read the version from $identity"
name=Tilvane-$version-win64

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
	epoch=$SOURCE_DATE_EPOCH
elif epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
	:
else
	die "$root is not a git checkout; set SOURCE_DATE_EPOCH to the source's date (seconds since 1970)"
fi
# A zip entry's date is a DOS date: from 1980 on, in steps of two seconds.
[[ $epoch =~ ^[0-9]+$ ]] && [ "$epoch" -ge 315532800 ] || die "SOURCE_DATE_EPOCH '$epoch' is not a time from 1980 on"
epoch=$((epoch - epoch % 2))  # zip would round an odd second up

if [ "$build" -eq 1 ]; then
	"$root/scripts/setup.sh"
	(cd "$root" && cmake --preset windows -B "$build_dir")
	cmake --build "$build_dir" --target tilvane_module -j "$(nproc)"
fi
module=$build_dir/bin/Tilvane.aex
for f in "$module" "$module.debug"; do
	[ -f "$f" ] || die "$f is missing; build the windows preset first (or leave out --no-build)"
done
for tool in zip sha256sum; do
	command -v "$tool" >/dev/null || die "$tool is missing; run scripts/setup.sh"
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Text files in Windows' line ends, for every editor there.
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
cp "$module" "$stage/Tilvane.aex"
crlf "$root/docs/INSTALL-windows.txt" "$stage/INSTALL.txt"
crlf "$root/LICENSE" "$stage/LICENSE.txt"
crlf "$root/CHANGES.md" "$stage/CHANGES.txt"
files=(Tilvane.aex INSTALL.txt LICENSE.txt CHANGES.txt)
(cd "$stage" && sha256sum "${files[@]}" > SHA256SUMS)
files+=(SHA256SUMS)
# Only what the zip records of a file is fixed here: its mode and its date. Dates are local time in
# a zip, so the zip is written in UTC; -X leaves out owners and extra time fields, -D folder entries.
(cd "$stage" && chmod 0644 "${files[@]}" && TZ=UTC0 touch -d "@$epoch" "${files[@]}")

mkdir -p "$dist_dir"
zip_tmp=$dist_dir/.$name.zip.tmp
debug_tmp=$dist_dir/.Tilvane.aex.debug.tmp
trap 'rm -rf "$stage" "$zip_tmp" "$debug_tmp"' EXIT
rm -f "$zip_tmp"
(cd "$stage" && TZ=UTC0 zip -q -X -D -9 "$zip_tmp" "${files[@]}")
cp "$module.debug" "$debug_tmp"
chmod 0644 "$zip_tmp" "$debug_tmp"
mv -f "$zip_tmp" "$dist_dir/$name.zip"
mv -f "$debug_tmp" "$dist_dir/Tilvane.aex.debug"
echo "package: $dist_dir/$name.zip"
echo "package: $dist_dir/Tilvane.aex.debug (the module's debug information, for crash reports)"
