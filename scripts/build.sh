#!/usr/bin/env bash
# Sets up what is missing, then configures and builds into build/<name> (default: build/main),
# through the CMake preset of that name when there is one (CMakePresets.json: main, sanitize,
# tsan, fuzz). Usage: scripts/build.sh [name] [extra cmake arguments...]
# ES_JOBS sets the build's parallelism (default: every core); ES_BUILD_TARGETS builds only the
# targets it lists.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=${1:-main}
[ $# -gt 0 ] && shift
bash "$here/scripts/setup.sh"
jobs=${ES_JOBS:-$(nproc 2>/dev/null || echo 2)}
if (cd "$here" && cmake --list-presets 2>/dev/null | grep -q "\"$name\""); then
  (cd "$here" && cmake --preset "$name" "$@" >/dev/null)
else
  cmake -S "$here" -B "$here/build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
targets=()
for target in ${ES_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$here/build/$name" -j"$jobs" "${targets[@]}"
