#!/usr/bin/env bash
# Installs the npm tools some tests check against (the TypeScript compiler) into a folder of the
# build, when they are not there yet. Usage: scripts/npm-test-tools.sh [prefix] (default
# build/npm). Exits 77 with a message when npm is missing or its registry cannot be reached, so
# the tests that need the tools report themselves skipped.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:-$here/build/npm}
typescript_version=5

if [ -x "$prefix/node_modules/.bin/tsc" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "npm-test-tools: npm is not installed (apt-get install npm); the TypeScript checks are skipped" >&2
  exit 77
fi
mkdir -p "$prefix"
if ! timeout 300 npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error \
    "typescript@$typescript_version" >"$prefix/install.log" 2>&1; then
  echo "npm-test-tools: npm could not install typescript (see $prefix/install.log); the TypeScript checks are skipped" >&2
  exit 77
fi
