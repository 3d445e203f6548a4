#!/usr/bin/env bash
# Sets up, builds (warnings are errors) and runs the whole test suite; then installs the package,
# builds the example hosts against the installed copy (CMake and pkg-config) and runs them and
# the installed ESH; fuzzes the debugger's frame reader and request parser briefly; then (unless
# ES_TEST_SANITIZERS=0) builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# suite there; then (unless ES_TEST_TSAN=0) runs the concurrency tests (CTest label
# "concurrency") under ThreadSanitizer.
#
# One line per step: its name, what it counted, its time and its result. A step's whole output
# goes to build/logs/<step>.log; a failing step prints its failures, and the script goes on with
# the steps that do not need it, then exits non-zero. A new step is a function step_<name> that
# writes its count with `count`, and a line in the list at the end.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${ES_JOBS:-$(nproc 2>/dev/null || echo 2)}
export ES_JOBS=$jobs
logs=$here/build/logs
mkdir -p "$logs"
failed=()

# What the step counted (tests, files, runs), shown on its line.
count() { echo "$*" >"$logs/$current.count"; }

# The number of tests CTest ran, from its summary line.
ctest_count() { sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1 tests/p' "$1" | tail -n 1; }

# What a failing step shows: the failed tests with their output, compiler errors, or the log's end.
show_failures() {
  local log=$1
  if grep -q "The following tests FAILED" "$log"; then
    awk '/\*\*\*(Failed|Timeout|Exception)|\*\*\*Not Run/ { show = 1; print; next }
         /^ *[0-9]+\/[0-9]+ Test +#/ || /^ *Start +[0-9]+:/ { show = 0 }
         show' "$log" | head -n 400
    sed -n '/The following tests FAILED/,$p' "$log"
  elif grep -qE "error:|Error [0-9]+" "$log"; then
    grep -E -B2 -A8 "error:|\*\*\* \[" "$log" | head -n 200
  else
    tail -n 60 "$log"
  fi
}

# step <name> <function>: runs the function (in a subshell that stops at its first failing
# command) with its output in the step's log, and prints the step's line.
step() {
  current=$1
  local run=$2 log=$logs/$1.log start=$SECONDS result=ok
  rm -f "$logs/$current.count"
  if ! (set -e; "$run") >"$log" 2>&1; then
    result=FAILED
    failed+=("$current")
  fi
  local counted=""
  [ -f "$logs/$current.count" ] && counted=$(cat "$logs/$current.count")
  printf '%-10s %-24s %6ss  %s\n' "$current" "$counted" "$((SECONDS - start))" "$result"
  if [ "$result" = FAILED ]; then
    show_failures "$log" | sed 's/^/    /'
    echo "    (whole output: ${log#"$here"/})"
  fi
}

step_build() {
  bash "$here/scripts/setup.sh"
  (cd "$here" && cmake --preset main -DES_WERROR=ON)
  cmake --build "$here/build/main" -j"$jobs"
  count "$(grep -c 'Building CXX object' "$logs/build.log" || true) compiled"
}

step_tests() {
  local code=0
  (cd "$here" && ctest --preset main -j"$jobs") || code=$?
  count "$(ctest_count "$logs/tests.log")"
  return "$code"
}

step_installed() {
  local stage=$here/build/stage out geometry code=0
  rm -rf "$stage" "$here/build/installed-example" "$here/build/installed-pkgconfig"
  cmake --install "$here/build/main" --prefix "$stage" --strip
  cmake -S "$here/examples" -B "$here/build/installed-example" -DCMAKE_PREFIX_PATH="$stage"
  cmake --build "$here/build/installed-example" -j"$jobs"
  out=$(cd /tmp && env -u MOXInstallPath "$here/build/installed-example/hello" "$here/examples/hello.js")
  case "$out" in
    "Hello from a world"*) echo "installed example host: $out" ;;
    *) echo "installed example host printed: $out"; return 1 ;;
  esac
  geometry=$(cd /tmp && env -u MOXInstallPath "$here/build/installed-example/geometry")
  case "$geometry" in
    5$'\n'*) echo "installed geometry host: $(echo "$geometry" | tr '\n' '|')" ;;
    *) echo "installed geometry host printed: $geometry"; return 1 ;;
  esac
  (cd "$here/examples" && env -u MOXInstallPath "$stage/bin/ESH" primes.js 100) || code=$?
  [ "$code" = 25 ] || { echo "installed ESH on examples/primes.js exited $code, expected 25"; return 1; }
  echo "installed ESH: examples/primes.js 100 exited $code"
  # A host built with the flags es.pc gives, as a Makefile would.
  mkdir -p "$here/build/installed-pkgconfig"
  local flags
  flags=$(PKG_CONFIG_PATH=$stage/lib/pkgconfig pkg-config --cflags --libs es)
  c++ -std=c++17 -DES_DEFAULT_INSTALL_PATH="\"$stage/share/ES\"" "$here/examples/hello.cpp" -o \
    "$here/build/installed-pkgconfig/hello" $flags -Wl,-rpath,"$stage/lib"
  out=$(cd /tmp && env -u MOXInstallPath "$here/build/installed-pkgconfig/hello" "$here/examples/hello.js")
  case "$out" in
    "Hello from a world"*) echo "pkg-config host: $out" ;;
    *) echo "pkg-config host printed: $out"; return 1 ;;
  esac
  count "4 hosts"
}

step_fuzz() {
  bash "$here/scripts/fuzz.sh" "${ES_FUZZ_SECONDS:-20}"
  count "$(awk '/stat::number_of_executed_units/ { n += $2 } END { print n + 0 }' "$logs/fuzz.log") inputs"
}

step_sanitize() {
  local code=0
  bash "$here/scripts/build.sh" sanitize
  (cd "$here" && ctest --preset sanitize -j"$jobs") || code=$?
  count "$(ctest_count "$logs/sanitize.log")"
  return "$code"
}

step_tsan() {
  local code=0
  bash "$here/scripts/setup.sh"
  (cd "$here" && cmake --preset tsan && cmake --build --preset tsan -j"$jobs")
  (cd "$here" && ctest --preset tsan -j"$jobs") || code=$?
  count "$(ctest_count "$logs/tsan.log")"
  return "$code"
}

step build step_build
if [ ${#failed[@]} -eq 0 ]; then
  step tests step_tests
  step installed step_installed
fi
step fuzz step_fuzz
[ "${ES_TEST_SANITIZERS:-1}" != 0 ] && step sanitize step_sanitize
[ "${ES_TEST_TSAN:-1}" != 0 ] && step tsan step_tsan

# The suite's closing line, in the plain form CI reads: the main run's tests.
if [ -f "$logs/tests.log" ]; then
  sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$logs/tests.log" | tail -n 1 |
    while read -r total failing; do echo "tests: $((total - failing)) passed, $failing failed"; done
fi
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all steps passed (logs in ${logs#"$here"/})"
