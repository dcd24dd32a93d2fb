#!/usr/bin/env bash
# Builds the Windows module and its package twice more, from two copies of the source tree at paths
# of different lengths (one built in the preset's tree inside its copy, one in a tree outside it),
# and checks that Tilvane.aex, Tilvane.aex.debug and the zip are the same bytes both times, that
# the module and debug file are those of the build under test, and that no path of either copy
# appears in them. Only the module target is built.
# Usage: reproducible_build.sh <source tree> <scratch dir> <module under test> <build type>
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 <source tree> <scratch dir> <module under test> <build type>" >&2; exit 2; }
source_dir=$1
scratch=$2
tested=$3
build_type=$4

# The package's dates come from the source's commit; the copies are not checkouts.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
	SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
first=$scratch/a/tilvane
second=$scratch/second-checkout/with/a/longer/path/src
second_build=$scratch/elsewhere/build-windows

# The files git knows (committed or not yet), as they are in the working tree.
copy_tree() {
	mkdir -p "$1"
	git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
		(cd "$source_dir" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
		(cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$1"
}
copy_tree "$first"
copy_tree "$second"

jobs=$(nproc)
options=(-DCMAKE_BUILD_TYPE="$build_type" -DTILVANE_BUILD_TESTS=OFF -DTILVANE_BUILD_TOOLS=OFF)
(cd "$first" && cmake --preset windows "${options[@]}" >/dev/null)
(cd "$second" && cmake --preset windows -B "$second_build" "${options[@]}" >/dev/null)
cmake --build "$first/build-win" --target tilvane_module -j "$jobs" >/dev/null
cmake --build "$second_build" --target tilvane_module -j "$jobs" >/dev/null
"$first/scripts/package.sh" --no-build --build-dir "$first/build-win" --dist-dir "$scratch/dist-a" >/dev/null
"$second/scripts/package.sh" --no-build --build-dir "$second_build" --dist-dir "$scratch/dist-b" >/dev/null

failures=0
fail() { echo "reproducible_build: $*" >&2; failures=$((failures + 1)); }
same() {
	if cmp -s "$1" "$2"; then
		echo "same: $(sha256sum "$1" | cut -d' ' -f1)  $(basename "$1")"
	else
		fail "$1 and $2 differ"
		cmp "$1" "$2" | head -1 >&2 || true
	fi
}
same "$first/build-win/bin/Tilvane.aex" "$second_build/bin/Tilvane.aex"
same "$first/build-win/bin/Tilvane.aex.debug" "$second_build/bin/Tilvane.aex.debug"
same "$scratch/dist-a/Tilvane-1.7.0-win64.zip" "$scratch/dist-b/Tilvane-1.7.0-win64.zip"
same "$tested" "$first/build-win/bin/Tilvane.aex"
same "$tested.debug" "$first/build-win/bin/Tilvane.aex.debug"

# Neither copy's path, nor the scratch folder's, in the module or the debug information.
for f in "$first/build-win/bin/Tilvane.aex" "$first/build-win/bin/Tilvane.aex.debug"; do
	if grep -aqF "$scratch" "$f"; then
		fail "$f holds a build path: $(grep -aoF "$scratch" "$f" | head -1)"
	fi
done

if [ "$failures" -gt 0 ]; then
	exit 1
fi
rm -rf "$scratch"
