#!/usr/bin/env bash
# Sets up, builds ESH (and only what it needs), and runs one script file.
# Usage: scripts/run.sh script.js [arguments...]
# The build speaks on standard error only, so the script's own output stays its own.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: scripts/run.sh script.js [arguments...]" >&2; exit 2; }
esh=$here/build/main/shell/ESH
build() { ES_BUILD_TARGETS=ESH bash "$here/scripts/build.sh" main; }
if [ ! -x "$esh" ]; then
  # A first run sets up and builds, which takes minutes: show it happening.
  echo "run.sh: first run: setting up and building ESH into build/main (this takes a few minutes)..." >&2
  build >&2
  echo "run.sh: built; running $1" >&2
else
  # Later runs only bring ESH up to date: quiet, unless it fails.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! build >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the build failed" >&2
    exit 1
  fi
fi
exec "$esh" "$@"
