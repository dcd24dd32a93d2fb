#!/bin/sh
# Runs a Windows program under Wine in a prefix of the build tree's own, with no display, no
# input and no debug output. Usage: wine-run.sh <prefix dir> <program.exe> [arguments...]
# The prefix is created on first use (or alone, with --init as the program); a lock keeps parallel
# first runs from racing to create it.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: a fresh prefix would otherwise offer to install them, which needs a user.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=${TILVANE_WINE:-wine}

if [ ! -f "$prefix/system.reg" ]; then
	mkdir -p "$(dirname "$prefix")"
	(
		flock 9
		if [ ! -f "$prefix/system.reg" ]; then
			"$wine" wineboot --init >/dev/null 2>&1 || true
			wineserver -w 2>/dev/null || true
		fi
	) 9>"$prefix.lock"
	[ -f "$prefix/system.reg" ] || { echo "wine-run: cannot create the Wine prefix $prefix" >&2; exit 125; }
fi
[ "${1:-}" = "--init" ] && exit 0
exec "$wine" "$@"
