#!/usr/bin/env bash
# Checks the geometry host's TypeScript declarations with the TypeScript compiler itself: a script
# that uses every declaration correctly compiles under --strict, and a script of misuses has an
# error on each of its lines. Usage: typescript_check.sh GEOMETRY SOURCE_DIR. Exits 77 (skipped)
# when the compiler cannot be installed.
set -euo pipefail
geometry=$1
source_dir=$2
fixtures=$source_dir/tests/fixtures/declarations

status=0
bash "$source_dir/scripts/npm-test-tools.sh" || status=$?
[ "$status" = 0 ] || exit "$status"
tsc=$source_dir/build/npm/node_modules/.bin/tsc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$geometry" --typescript "$work/geometry.d.ts"
cp "$fixtures/geometry-usage.ts" "$fixtures/geometry-misuse.ts" "$work/"
cd "$work"
options=(--noEmit --strict --target es2020 --lib es2020 --pretty false)

if ! "$tsc" "${options[@]}" geometry.d.ts geometry-usage.ts >usage.out 2>&1; then
  echo "tsc refused the correct usage:" >&2
  cat usage.out geometry.d.ts >&2
  exit 1
fi

"$tsc" "${options[@]}" geometry.d.ts geometry-misuse.ts >misuse.out 2>&1 && true
# The lines tsc reports, and the lines that are code (not comments).
reported=$(grep -o '^geometry-misuse\.ts([0-9]*' misuse.out | sed 's/.*(//' | sort -un)
expected=$(grep -n -v '^//' geometry-misuse.ts | cut -d: -f1 | sort -un)
if [ "$reported" != "$expected" ]; then
  echo "tsc reported errors on lines $(echo $reported), expected on each of $(echo $expected):" >&2
  cat misuse.out >&2
  exit 1
fi
if grep -q '^geometry\.d\.ts' misuse.out; then
  echo "tsc found errors in the declarations themselves:" >&2
  cat misuse.out >&2
  exit 1
fi
echo "tsc $("$tsc" --version): the usage compiles, each of the $(echo "$expected" | wc -l) misuses is an error"
