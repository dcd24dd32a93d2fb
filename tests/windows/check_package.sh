#!/usr/bin/env bash
# Writes the release package from the Windows build tree with scripts/package.sh and checks it: the
# zip's entries, their order, dates and modes; its integrity; SHA256SUMS against the unpacked files;
# the unpacked Tilvane.aex is byte for byte the module the other Windows tests check; the debug file
# is beside the zip, not in it, and is the build's (to which the module's debug link points).
# Usage: check_package.sh <source tree> <build tree> <scratch dir>
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <source tree> <build tree> <scratch dir>" >&2; exit 2; }
source_dir=$1
build_dir=$2
scratch=$3

failures=0
fail() { echo "check_package: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
dist=$scratch/dist
"$source_dir/scripts/package.sh" --no-build --build-dir "$build_dir" --dist-dir "$dist"

zip=$dist/Tilvane-1.7.0-win64.zip
[ -f "$zip" ] || { echo "check_package: $zip was not written" >&2; exit 1; }
listing=$(ls -A "$dist")
[ "$listing" = $'Tilvane-1.7.0-win64.zip\nTilvane.aex.debug' ] ||
	fail "the dist folder holds [$listing], expected the zip and Tilvane.aex.debug only"

# Entries in this order, nothing else (no folders); each one a regular file, mode 0644, dated at the
# source's time (zip dates are local time: read in UTC, as written).
expected=$'Tilvane.aex\nINSTALL.txt\nLICENSE.txt\nCHANGES.txt\nSHA256SUMS'
names=$(unzip -Z1 "$zip")
[ "$names" = "$expected" ] || fail "zip entries are [$names], expected [$expected]"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then epoch=$SOURCE_DATE_EPOCH; else epoch=$(git -C "$source_dir" log -1 --format=%ct); fi
# DOS dates step by two seconds; the package takes the even second at or before the source time.
when=$(TZ=UTC0 date -d "@$((epoch - epoch % 2))" +%Y%m%d.%H%M%S)
details=$(TZ=UTC0 unzip -Z -T "$zip" | grep -E '^[-d]')
while read -r mode _ _ _ _ _ stamp entry; do
	[ "$mode" = "-rw-r--r--" ] || fail "$entry has mode $mode"
	[ "$stamp" = "$when" ] || fail "$entry is dated $stamp, expected $when"
done <<< "$details"
unzip -tq "$zip" >/dev/null || fail "unzip -t finds the zip damaged"

unpacked=$scratch/unpacked
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
(cd "$unpacked" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
sums=$(cut -d' ' -f3- "$unpacked/SHA256SUMS")
[ "$sums" = $'Tilvane.aex\nINSTALL.txt\nLICENSE.txt\nCHANGES.txt' ] || fail "SHA256SUMS covers [$sums]"
grep -Eqv '^[0-9a-f]{64}  [A-Za-z0-9.]+$' "$unpacked/SHA256SUMS" && fail "SHA256SUMS has a line not in sha256sum's form"

cmp -s "$unpacked/Tilvane.aex" "$build_dir/bin/Tilvane.aex" ||
	fail "the packaged Tilvane.aex is not $build_dir/bin/Tilvane.aex, the module the Windows tests check"
cmp -s "$dist/Tilvane.aex.debug" "$build_dir/bin/Tilvane.aex.debug" ||
	fail "the debug file beside the zip is not $build_dir/bin/Tilvane.aex.debug"

# The texts: Windows line ends; the licence carries the identity's copyright line; the guide names
# the folder, the category and the removal.
for f in INSTALL.txt LICENSE.txt CHANGES.txt; do
	[ -s "$unpacked/$f" ] || fail "$f is empty"
	grep -qv $'\r$' "$unpacked/$f" && fail "$f has lines without a CR LF end"
done
copyright=$(sed -n 's/^inline constexpr char EFFECT_COPYRIGHT\[\] = "\(.*\)";$/\1/p' \
	"$source_dir/module/resources/plugin_identity.h")
[ -n "$copyright" ] && grep -qF "$copyright" "$unpacked/LICENSE.txt" ||
	fail "LICENSE.txt lacks the copyright line '$copyright'"
for text in 'Support Files\Plug-ins\Effects' 'Transition category' 'Removing' '1.7.0'; do
	grep -qF "$text" "$unpacked/INSTALL.txt" "$unpacked/CHANGES.txt" || fail "the guide and history never say '$text'"
done

if [ "$failures" -gt 0 ]; then
	echo "check_package: $failures failure(s) in $zip" >&2
	exit 1
fi
echo "check_package: $zip"
unzip -Z "$zip"
