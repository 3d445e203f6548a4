#!/usr/bin/env bash
# Whole-process wall time of ESH against node and against the floor (ESHFloor, a bare embedder of
# the same V8: platform, one isolate, one context, the script) in one run, on the same files: an
# empty script (start-up and shut-down) and a CPU-bound one (a few hundred milliseconds of plain
# JavaScript). Runs alternate between the three programs, in a turning order, so that all see the
# same machine load; the figures are medians. Usage: bench/shell/esh_vs_node.sh [path/to/ESH]
# (default: build/main/shell/ESH; ESHFloor is looked for in bench/shell of the same build tree,
# FLOOR overrides it); RUNS sets the number of runs of each program per script (default 21).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
esh=$(realpath "${1:-$here/build/main/shell/ESH}")
floor=$(realpath -m "${FLOOR:-$(dirname "$esh")/../bench/shell/ESHFloor}")
runs=${RUNS:-21}
[ -x "$esh" ] || { echo "no ESH at $esh: build it first (scripts/build.sh)" >&2; exit 2; }
[ -x "$floor" ] || { echo "no ESHFloor at $floor: build the benchmarks first" >&2; exit 2; }
command -v node >/dev/null || { echo "node is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty.js"
cp "$here/bench/shell/cpu.js" "$work/cpu.js"

now() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }  # microseconds
# Wall time of one run, in microseconds; the exit code is the script's business.
run_once() {
  local start end
  start=$(now)
  (cd "$work" && "$@" >/dev/null 2>&1) || true
  end=$(now)
  echo $((end - start))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# name, script, goal against the floor (empty: not compared), goal against node
measure() {
  local name=$1 script=$2 floor_goal=$3 node_goal=$4 esh_times=() floor_times=() node_times=()
  run_once "$esh" "$script" >/dev/null
  run_once "$floor" "$script" >/dev/null
  run_once node "$script" >/dev/null
  # The order turns each round: a run right after node's pays for the memory node's exit leaves
  # the kernel to free, and no program should always be the one that follows it.
  for ((i = 0; i < runs; ++i)); do
    for ((k = 0; k < 3; ++k)); do
      case $(((i + k) % 3)) in
        0) esh_times+=("$(run_once "$esh" "$script")") ;;
        1) floor_times+=("$(run_once "$floor" "$script")") ;;
        2) node_times+=("$(run_once node "$script")") ;;
      esac
    done
  done
  awk -v n="$name" -v e="$(median "${esh_times[@]}")" -v f="$(median "${floor_times[@]}")" \
      -v d="$(median "${node_times[@]}")" -v fg="$floor_goal" -v g="$node_goal" '
    function verdict(r, goal) { return goal == "" ? "" : sprintf("goal <= %.2f %s", goal, r <= goal ? "met" : "MISSED") }
    BEGIN {
      printf "%-10s ESH %8.1f ms   floor %8.1f ms   node %8.1f ms\n", n, e / 1000, f / 1000, d / 1000
      printf "%-10s ESH/floor %.3f %s   ESH/node %.3f %s\n", "", e / f, verdict(e / f, fg), e / d, verdict(e / d, g)
    }'
}

echo "ESH: $esh"
echo "floor: $floor"
echo "node: $(command -v node) $(node --version)"
echo "runs: $runs of each, alternating; medians of whole-process wall time"
measure empty empty.js 1.10 0.40
measure cpu-bound cpu.js "" 1.05
