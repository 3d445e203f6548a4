#!/usr/bin/env bash
# Sets up, builds, and runs one script file. Usage: scripts/run.sh script.js [arguments...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: scripts/run.sh script.js [arguments...]" >&2; exit 2; }
bash "$here/scripts/build.sh" main >/dev/null
if [ -x "$here/build/main/shell/ESH" ]; then
  exec "$here/build/main/shell/ESH" "$@"
fi
exec "$here/build/main/examples/hello" "$@"
