#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, running and testing need, when
# any of them is missing. Usage: scripts/install-deps.sh [run|test]
set -euo pipefail

build_packages=(g++ make cmake ninja-build pkg-config qt6-base-dev libgl-dev libssl-dev libc-ares-dev)
# Its headers tell memcheck what the kernel wrote into the ring's buffers;
# the tests run the client's suites under it.
build_packages+=(valgrind)
run_packages=(fonts-dejavu-core fonts-dejavu-extra)

test_packages=(libgtest-dev libgmock-dev openssl redis-server mosquitto xvfb xauth xdotool openbox x11-utils clang-format)
# Building the Debian packages and checking them (scripts/package-check.sh).
test_packages+=(dpkg-dev lintian desktop-file-utils man-db file)
# The shared library's ABI check (scripts/check-abi.sh).
test_packages+=(abigail-tools)
# The API reference (the docs target).
test_packages+=(doxygen)
# Peers of the benchmark only (tcp_bench), never linked by the library.
test_packages+=(libuv1-dev libboost-dev)
# The GLib adapter's tests, its benchmark rows and its example (the library ships
# the adapter as a header and links no GLib itself).
test_packages+=(libglib2.0-dev)
# The fuzz targets (scripts/fuzz.sh): clang with its sanitizer and fuzzer runtimes.
test_packages+=(clang libclang-rt-14-dev libfuzzer-14-dev)

packages=("${build_packages[@]}" "${run_packages[@]}")
if [[ "${1:-test}" == test ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
