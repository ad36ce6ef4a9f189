#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from an existing build folder, checks them with
# lintian, installs them, uses them as a user and a developer would (programs,
# manual page, menu entry and icon, a CMake and a pkg-config consumer, the
# consumer suite that calls what every installed header declares, the check
# that the headers' inline code links against the installed library alone,
# the testing-kit example), and removes them again, also when a step fails.
# Each step says how long the one before it took.
# Usage: scripts/package-check.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath "${1:-build}")
work=$(mktemp -d)
installed=()
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo env DEBIAN_FRONTEND=noninteractive)
fi

step_started=
step() {
  step_timing
  step_started=$(date +%s%3N)
  printf '\n== %s\n' "$*"
}
step_timing() {
  if [[ -n $step_started ]]; then
    local elapsed=$(($(date +%s%3N) - step_started))
    printf '(%d.%d s)\n' $((elapsed / 1000)) $((elapsed % 1000 / 100))
  fi
  step_started=
}

cleanup() {
  if [[ ${#installed[@]} -gt 0 ]]; then
    step "removing ${installed[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq --purge "${installed[@]}" >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the packages"
rm -f "$build_dir"/packages/*.deb
cmake --build "$build_dir" --target package >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
mapfile -t debs < <(ls "$build_dir"/packages/*.deb)
for deb in "${debs[@]}"; do
  printf '%-45s %8d bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done

step "lintian (fails on any error or warning; no overrides)"
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}"

step "installing"
for deb in "${debs[@]}"; do
  installed+=("$(dpkg-deb -f "$deb" Package)")
done
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
dpkg-query -W "${installed[@]}"

# Nothing below may come from the build or source tree: the consumers are
# copied away and see only what the packages installed.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
cp -r "$source_dir/tests/package/consumer" "$work/consumer"

step "the shared library"
library=$(ls /usr/lib/*/libkestrune-net.so.[0-9]*.*.*)
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
readelf -d "$library" | grep SONAME
echo "$(nm -D --defined-only "$library" | wc -l) exported symbols"

step "the installed headers' inline code calls only what the library exports"
cp "$source_dir/tests/package/check-inline-symbols.sh" "$work/"
"$work/check-inline-symbols.sh" /usr/include "$(dirname "$library")"

step "a consumer built with find_package(Kestrune)"
cmake -S "$work/consumer" -B "$work/consumer-cmake" -G Ninja -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/consumer-cmake" >"$work/consumer-build.log" || { cat "$work/consumer-build.log"; exit 1; }
grep -q '/usr/lib/[a-z0-9_-]*/cmake/Kestrune' "$work/consumer-cmake/CMakeCache.txt"
"$work/consumer-cmake/consumer"

step "the consumer suite: every installed header's functions, every published property, a clean exit"
# The installed library, not one from a build tree, is what it runs on.
soname_pattern=${soname//./\\.}
ldd "$work/consumer-cmake/consumer_suite" | grep -E "^\s*$soname_pattern => (/usr)?/lib/[a-z0-9_-]+/$soname_pattern "
suite_status=0
timeout 120 "$work/consumer-cmake/consumer_suite" --gtest_brief=1 || suite_status=$?
if ((suite_status != 0)); then
  echo "the consumer suite ended with status $suite_status" >&2
  exit 1
fi

step "a consumer built with pkg-config"
pkg-config --cflags --libs kestrune-net
# shellcheck disable=SC2046  # the flags are meant to split into words
g++ -std=c++20 "$work/consumer/main.cpp" -o "$work/consumer-pc" $(pkg-config --cflags --libs kestrune-net)
"$work/consumer-pc"


step "hardening: relocations read-only and bound at start-up, programs position-independent"
programs=("$(command -v kestrune-tcp)")
if dpkg-query -W kestrunedemo >/dev/null 2>&1; then
  programs+=("$(command -v kestrunedemo)")
fi
for binary in "$library" "${programs[@]}"; do
  flags=$(readelf -d "$binary" | sed -n 's/.*(FLAGS_1) *Flags: *//p')
  readelf -lW "$binary" | grep -q GNU_RELRO && readelf -d "$binary" | grep -q '(FLAGS) *BIND_NOW' ||
    { echo "no full RELRO with BIND_NOW: $binary"; exit 1; }
  if [[ "$binary" != "$library" && " $flags " != *" PIE "* ]]; then
    echo "not position-independent: $binary"
    exit 1
  fi
  echo "$binary: GNU_RELRO, BIND_NOW, FLAGS_1 $flags"
done

step "every installed header compiles alone"
mapfile -t headers < <(cd /usr/include && find kestrune -name '*.h' | sort)
# The adapters to other event loops include Qt's and GLib's headers, which
# a program that uses them builds with.
read -ra adapter_flags < <(pkg-config --cflags Qt6Core glib-2.0)
for header in "${headers[@]}"; do
  flags=()
  [[ $header == kestrune/adapters/* ]] && flags=("${adapter_flags[@]}" -fPIC)
  printf '#include <%s>\n' "$header" | g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror "${flags[@]}" -x c++ - ||
    { echo "does not compile alone: $header"; exit 1; }
done
echo "${#headers[@]} headers"

if dpkg-query -W libkestrune-doc >/dev/null 2>&1; then
  step "the API reference"
  index=/usr/share/doc/libkestrune-doc/html/index.html
  grep -q 'href="testing.html"' "$index"
  grep -q 'href="classkestrune_1_1TSimpleTCPClient.html"' "$index"
  echo "$index links to the testing guide and the client's page"
fi

step "kestrune-tcp"
command -v kestrune-tcp
kestrune-tcp --version
man -w kestrune-tcp

if dpkg-query -W kestrunedemo >/dev/null 2>&1; then
  step "the demo's menu entry and icon"
  entry=/usr/share/applications/kestrunedemo.desktop
  desktop-file-validate "$entry"
  man -w kestrunedemo
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon_name=$(sed -n 's/^Icon=//p' "$entry")
  command -v "$exec_name"
  for size in 16 22 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/$icon_name.png
    file -b "$icon" | grep -q "PNG image data, $size x $size" || {
      echo "not a ${size}x${size} PNG: $icon"
      exit 1
    }
  done
  echo "$entry: Exec=$exec_name Icon=$icon_name, 8 PNG sizes in hicolor"
fi

step "the testing-kit example against the installed package"
cp -r "$source_dir/examples/testing-kit" "$work/testing-kit"
cmake -S "$work/testing-kit" -B "$work/testing-kit-build" -G Ninja -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/testing-kit-build" >/dev/null
(cd "$work/testing-kit-build" && ctest --output-on-failure)

step "the testing-kit example built with pkg-config"
pkg-config --cflags --libs kestrune-testing
# shellcheck disable=SC2046  # the flags are meant to split into words
g++ -std=c++20 -I"$work/testing-kit" "$work"/testing-kit/{LineClient,LineClientTest}.cpp -o "$work/testing-kit-pc" \
  $(pkg-config --cflags --libs kestrune-testing gtest_main)
"$work/testing-kit-pc" --gtest_brief=1

step_timing
printf '\n== all package checks passed\n'
