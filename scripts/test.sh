#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything, and runs every test twice: in an
# optimised build, then in an address- and undefined-behaviour-sanitizer build;
# then fuzzes each libFuzzer target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/check-format.sh
scripts/check-licence-lines.sh

jobs=$(nproc)
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96")

# The optimised build is the one the packages are made from, so it gets
# Debian's hardening flags: fortified functions, a stack protector, and
# read-only relocations bound at start-up (the programs are PIE already).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build -j"$jobs"
# The API reference; fails on a Doxygen warning for the network components' headers.
cmake --build build --target docs
(cd build && "${xvfb[@]}" ctest --output-on-failure -j"$jobs" --timeout 300)
# The shared library's ABI against the committed baseline.
scripts/check-abi.sh build
scripts/package-check.sh build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON -DKESTRUNE_WERROR=ON
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && "${xvfb[@]}" ctest --output-on-failure -j"$jobs" --timeout 600)

scripts/fuzz.sh
