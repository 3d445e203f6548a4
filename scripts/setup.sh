#!/usr/bin/env bash
# Installs what building and testing this project needs, and finds the V8 to build against.
# Idempotent: a second run changes nothing. Writes <deps>/v8.cmake for CMake to include.
#
# V8 is the one Debian 12 ships inside libnode108 / libnode-dev (V8 10.2). Where Debian's
# libnode-dev cannot be installed (the machine's Node.js comes from another package source),
# the two packages are downloaded and unpacked into <deps>/root instead. The inspector headers
# come with libnode-dev; where they are missing they are taken from the nodejs source package of
# the same version, checked against the installed v8-version.h.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${ES_DEPS_DIR:-$here/build/deps}
want_major=10
want_minor=2

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 && sudo_cmd=(sudo) || sudo_cmd=()
fi

apt_updated=0
apt_update() {
  if [ $apt_updated -eq 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq || die "apt-get update failed; Debian's package lists are needed"
    apt_updated=1
  fi
}
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
ensure_pkgs() {
  local missing=()
  for p in "$@"; do have_pkg "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null \
    || die "could not install ${missing[*]}"
}

version_of() { # v8-version.h -> "major.minor.build.patch"
  awk '/define V8_MAJOR_VERSION/{a=$3}/define V8_MINOR_VERSION/{b=$3}/define V8_BUILD_NUMBER/{c=$3}/define V8_PATCH_LEVEL/{d=$3}END{print a"."b"."c"."d}' "$1"
}
is_wanted_v8() { [ -f "$1" ] && case "$(version_of "$1")" in "$want_major.$want_minor".*) return 0;; *) return 1;; esac; }

command -v apt-get >/dev/null 2>&1 || die "this set-up needs Debian's apt-get"
ensure_pkgs cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev xz-utils
# The debugger: JSON for the inspector's and the legacy protocol's messages, Boost.Beast over Asio
# for WebSocket and HTTP, clang's libFuzzer for the fuzz targets.
ensure_pkgs nlohmann-json3-dev libboost-dev clang libclang-rt-14-dev
mkdir -p "$deps"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
root=""
# Route 1: Debian's libnode-dev installed (or installable) system-wide.
if have_pkg libnode-dev && is_wanted_v8 /usr/include/node/v8-version.h; then
  root=/usr
elif [ ! -f "$deps/root/usr/include/node/v8-version.h" ]; then
  apt_update
  if DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq libnode-dev >/dev/null 2>&1 \
     && is_wanted_v8 /usr/include/node/v8-version.h; then
    say "installed Debian's libnode-dev"
    root=/usr
  fi
fi
# Route 2: unpack the two packages into the build's own folder.
if [ -z "$root" ]; then
  if [ ! -f "$deps/root/usr/include/node/v8-version.h" ]; then
    say "Debian's libnode-dev cannot be installed here; unpacking libnode108 and libnode-dev into $deps/root"
    mkdir -p "$deps/pkgs" && rm -f "$deps/pkgs"/*.deb
    (cd "$deps/pkgs" && apt-get download libnode108 libnode-dev >/dev/null 2>&1) \
      || die "apt-get download libnode108 libnode-dev failed"
    for f in "$deps/pkgs"/*.deb; do dpkg -x "$f" "$deps/root"; done
  fi
  root=$deps/root/usr
fi
v8_version_h=$root/include/node/v8-version.h
is_wanted_v8 "$v8_version_h" || die "V8 at $root is $(version_of "$v8_version_h"), expected $want_major.$want_minor"
libnode=$root/lib/$multiarch/libnode.so.108
[ -f "$libnode" ] || die "$libnode is missing"
if ldd "$libnode" | grep -q 'not found'; then
  die "libnode.so.108 needs libraries this machine lacks: $(ldd "$libnode" | grep 'not found' | tr '\n' ' ')"
fi
v8_version=$(version_of "$v8_version_h")

# Inspector headers: shipped with libnode-dev under include/nodejs/deps/v8/include on Debian 12;
# otherwise extracted from the nodejs source package of the same version.
inspector_dir=""
for d in "$root/include/nodejs/deps/v8/include" "$deps/inspector/include"; do
  if [ -f "$d/v8-inspector.h" ] && [ -f "$d/v8-version.h" ] && [ "$(version_of "$d/v8-version.h")" = "$v8_version" ]; then
    inspector_dir=$d; break
  fi
done
if [ -z "$inspector_dir" ]; then
  say "fetching the inspector headers from Debian's nodejs source package"
  src=$deps/src; mkdir -p "$src/lists/partial" "$src/parts" "$src/dl"
  : > "$src/sources.list"
  for f in /etc/apt/sources.list.d/debian.sources; do
    [ -f "$f" ] || continue
    awk '/^URIs:/{u=$2}/^Suites:/{for(i=2;i<=NF;i++)s[n++]=$i}/^$/{for(i=0;i<n;i++)print "deb-src "u" "s[i]" main";n=0}END{for(i=0;i<n;i++)print "deb-src "u" "s[i]" main"}' "$f" >> "$src/sources.list"
  done
  grep -h -E '^deb +http' /etc/apt/sources.list 2>/dev/null | grep -i debian | sed 's/^deb /deb-src /' >> "$src/sources.list" || true
  [ -s "$src/sources.list" ] || die "no Debian package source found to fetch nodejs's source from"
  opts=(-o Dir::Etc::SourceList="$src/sources.list" -o Dir::Etc::SourceParts="$src/parts" -o Dir::State::Lists="$src/lists")
  apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || die "could not read Debian's source lists"
  node_version=$(dpkg-deb -f "$(ls "$deps"/pkgs/libnode108_*.deb 2>/dev/null | head -1)" Version 2>/dev/null || dpkg-query -W -f='${Version}' libnode108)
  (cd "$src/dl" && apt-get "${opts[@]}" source --download-only "nodejs=$node_version" >/dev/null 2>&1 || true)
  orig=$(ls "$src/dl"/nodejs_*.orig.tar.xz 2>/dev/null | head -1)
  [ -n "$orig" ] || die "could not download the nodejs source package $node_version"
  mkdir -p "$deps/inspector/include"
  tar -xJf "$orig" -C "$deps/inspector" --wildcards --strip-components=3 \
    '*/deps/v8/include/v8-inspector.h' '*/deps/v8/include/v8-inspector-protocol.h' '*/deps/v8/include/v8-version.h' \
    || die "the nodejs source package holds no inspector headers"
  mv "$deps/inspector"/v8-*.h "$deps/inspector/include/" 2>/dev/null || true
  d=$deps/inspector/include
  [ "$(version_of "$d/v8-version.h")" = "$v8_version" ] || die "inspector headers are V8 $(version_of "$d/v8-version.h"), the library is $v8_version"
  inspector_dir=$d
fi

cat > "$deps/v8.cmake.new" <<CMAKE
# Written by scripts/setup.sh
set(ES_V8_VERSION "$v8_version")
set(ES_V8_INCLUDE_DIR "$root/include/node")
set(ES_V8_INSPECTOR_INCLUDE_DIR "$inspector_dir")
set(ES_V8_LIBRARY "$libnode")
set(ES_V8_LIBRARY_DIR "$root/lib/$multiarch")
CMAKE
if ! cmp -s "$deps/v8.cmake.new" "$deps/v8.cmake" 2>/dev/null; then mv "$deps/v8.cmake.new" "$deps/v8.cmake"; else rm -f "$deps/v8.cmake.new"; fi
say "V8 $v8_version from $root"
# npm packages for the build and the tests (skipped with a message where npm cannot reach them).
bash "$here/scripts/npm-test-tools.sh" || true
