#!/usr/bin/env bash
# Installs the npm packages the build and the tests use into <build>/npm (default build/npm):
# devtools-protocol, whose JSON description of the inspector protocol of V8 10.2's time (Chromium
# 102) the DevTools endpoint serves at /json/protocol, and chrome-remote-interface, a DevTools
# client the tests drive as its users do. Idempotent. Without npm or its registry it says so and
# leaves the build without them (the endpoint then answers /json/protocol with 404, the tests
# that need a package skip).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${ES_NPM_DIR:-$here/build/npm}
# The last devtools-protocol published before Chromium 102 branched (V8 10.2).
packages=(devtools-protocol@0.0.1001819 chrome-remote-interface@0.33.3)

say() { printf 'npm-test-tools: %s\n' "$*"; }

have_all() {
  for p in "${packages[@]}"; do
    name=${p%@*} version=${p##*@}
    [ "$(node -p "try{require('$dir/node_modules/$name/package.json').version}catch(e){''}" 2>/dev/null)" = "$version" ] || return 1
  done
}

if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  say "npm is not installed: skipping ${packages[*]}"
  exit 0
fi
if have_all; then exit 0; fi
mkdir -p "$dir"
[ -f "$dir/package.json" ] || printf '{ "private": true }\n' > "$dir/package.json"
if ! (cd "$dir" && timeout 300 npm install --no-audit --no-fund --loglevel=error "${packages[@]}" >/dev/null 2>&1); then
  say "npm could not install ${packages[*]} (no registry?): skipping them"
  exit 0
fi
say "installed ${packages[*]} into $dir"
