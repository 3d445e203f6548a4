#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; then installs the package, builds the example
# host against the installed copy and runs it and the installed ESH; then (unless
# ES_TEST_SANITIZERS=0) builds once with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the suite there; then (unless ES_TEST_TSAN=0) runs the concurrency tests under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash "$here/scripts/build.sh" main
echo "== tests"
(cd "$here/build/main" && ctest -j"$jobs" --output-on-failure --timeout 300)

echo "== installed package"
stage=$here/build/stage
rm -rf "$stage" "$here/build/installed-example"
cmake --install "$here/build/main" --prefix "$stage" >/dev/null
cmake -S "$here/examples" -B "$here/build/installed-example" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$here/build/installed-example" -j"$jobs" >/dev/null
out=$(cd /tmp && env -u MOXInstallPath "$here/build/installed-example/hello" "$here/examples/hello.js")
case "$out" in
  "Hello from a world"*) echo "installed example host: $out" ;;
  *) echo "installed example host printed: $out" >&2; exit 1 ;;
esac
geometry=$(cd /tmp && env -u MOXInstallPath "$here/build/installed-example/geometry")
case "$geometry" in
  5$'\n'*) echo "installed geometry host: $(echo "$geometry" | tr '\n' '|')" ;;
  *) echo "installed geometry host printed: $geometry" >&2; exit 1 ;;
esac
code=0
(cd "$here/examples" && env -u MOXInstallPath "$stage/bin/ESH" primes.js 100) || code=$?
[ "$code" = 25 ] || { echo "installed ESH on examples/primes.js exited $code, expected 25" >&2; exit 1; }
echo "installed ESH: examples/primes.js 100 exited $code"

echo "== short fuzz run of the debug frame reader and request parser"
bash "$here/scripts/fuzz.sh" "${ES_FUZZ_SECONDS:-20}"

if [ "${ES_TEST_SANITIZERS:-1}" != 0 ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  bash "$here/scripts/build.sh" sanitize -DES_SANITIZE=ON -DES_BUILD_BENCH=OFF
  (cd "$here/build/sanitize" && \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -j"$jobs" --output-on-failure --timeout 600)
fi

if [ "${ES_TEST_TSAN:-1}" != 0 ]; then
  echo "== concurrency tests under ThreadSanitizer"
  bash "$here/scripts/setup.sh"
  cmake -S "$here" -B "$here/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DES_SANITIZE_THREAD=ON \
    -DES_BUILD_BENCH=OFF >/dev/null
  cmake --build "$here/build/tsan" -j"$jobs" --target engine_tests debugger_remote_tests debugger_tests \
    debugger_server_tests debugger_devtools_tests
  (cd "$here/build/tsan" && \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" ./tests/engine/engine_tests \
    --gtest_filter='Concurrency*:*Thread*:*Racing*:*TakeTurns*:*Batch*:*WhileTheirWorld*:-*ThreadKeys*' && \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" ./tests/debugger/debugger_remote_tests \
    --gtest_filter='CannedMessages.ListenerCallsNeverOverlap:ClientLifecycle.*:NodeMode.*' && \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" ./tests/debugger/debugger_tests && \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" ./tests/debugger/debugger_server_tests && \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" ./tests/debugger/debugger_devtools_tests)
fi
