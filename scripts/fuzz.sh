#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for the given number of seconds
# (default 20) on a copy of its seed corpus. A crash leaves its input in build/fuzz/ and fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
out=$here/build/fuzz
mkdir -p "$out"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$here/src" -I"$here/include")
build() {
  local name=$1; shift
  clang++ "${flags[@]}" "$here/fuzz/$name.cpp" "$@" -o "$out/$name"
}
build FrameReaderFuzz "$here/src/debugger/transport/DebugFrames.cpp"
build RequestParserFuzz "$here/src/debugger/legacy/LegacyRequest.cpp"
run() {
  local name=$1 corpus=$2
  rm -rf "$out/$corpus" && cp -r "$here/fuzz/corpus/$corpus" "$out/$corpus"
  (cd "$out" && "./$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus")
}
run FrameReaderFuzz frames
run RequestParserFuzz requests
