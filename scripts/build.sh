#!/usr/bin/env bash
# Sets up what is missing, then configures and builds into build/<name> (default: build/main).
# Usage: scripts/build.sh [name] [extra cmake arguments...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=${1:-main}
[ $# -gt 0 ] && shift
bash "$here/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$here/build/$name" -j"$jobs"
