#!/usr/bin/env bash
# Installs the npm packages the build and the tests use into <build>/npm (default build/npm, or
# the folder given as the first argument): devtools-protocol, whose JSON description of the
# inspector protocol of V8 10.2's time (Chromium 102) the DevTools endpoint serves at
# /json/protocol; chrome-remote-interface, a DevTools client the tests drive as its users do; the
# TypeScript compiler, which checks the declarations a world writes. Idempotent. Without npm or its
# registry it says so and exits 77 (the endpoint then answers /json/protocol with 404, the tests
# that need a package report themselves skipped).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-${ES_NPM_DIR:-$here/build/npm}}
# The last devtools-protocol published before Chromium 102 branched (V8 10.2).
packages=(devtools-protocol@0.0.1001819 chrome-remote-interface@0.33.3 typescript@5)

say() { printf 'npm-test-tools: %s\n' "$*" >&2; }

have_all() {
  for p in "${packages[@]}"; do
    name=${p%@*} version=${p##*@}
    installed=$(node -p "try{require('$dir/node_modules/$name/package.json').version}catch(e){''}" 2>/dev/null)
    case "$installed" in "$version"|"$version".*) ;; *) return 1 ;; esac
  done
}

if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  say "npm is not installed: skipping ${packages[*]}"
  exit 77
fi
if have_all; then exit 0; fi
mkdir -p "$dir"
[ -f "$dir/package.json" ] || printf '{ "private": true }\n' > "$dir/package.json"
if ! (cd "$dir" && timeout 300 npm install --no-audit --no-fund --loglevel=error "${packages[@]}" >"$dir/install.log" 2>&1); then
  say "npm could not install ${packages[*]} (no registry? see $dir/install.log): skipping them"
  exit 77
fi
say "installed ${packages[*]} into $dir"
