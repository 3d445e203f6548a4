#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (the "fuzz" CMake preset, into build/fuzz) and
# runs each for the given number of seconds (default 20) on a copy of its seed corpus. A crash
# leaves its input in build/fuzz/ and fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
out=$here/build/fuzz
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
(cd "$here" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"${ES_JOBS:-$(nproc 2>/dev/null || echo 2)}")
run() {
  local name=$1 corpus=$2
  rm -rf "$out/$corpus" && cp -r "$here/fuzz/corpus/$corpus" "$out/$corpus"
  (cd "$out" && "./fuzzers/$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus")
}
run FrameReaderFuzz frames
run RequestParserFuzz requests
