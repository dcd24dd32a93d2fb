# Sourced by the host test scripts (frei0r hosts, melt, Kdenlive): how a case stops.

# need TOOL...: each tool on PATH, or the case skipped (exit 77); on CI (CI=true), where
# scripts/setup.sh installs every host, a missing tool fails it.
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    if [ "${CI:-}" = true ]; then
      echo "FAIL: $tool is not on PATH (scripts/setup.sh installs it)"
      exit 1
    fi
    echo "SKIP: $tool is not on PATH (scripts/setup.sh installs it)"
    exit 77
  done
}

# fail MESSAGE...: the case fails with the message on stderr.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
