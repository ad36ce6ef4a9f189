#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, running and testing need, when
# any of them is missing. Usage: scripts/install-deps.sh [run|test]
set -euo pipefail

# The LLVM version of the release's `clang` package: the one installed, else
# the one each Debian release has, else whatever apt says `clang` depends on.
clang_version() {
  if command -v clang >/dev/null; then
    clang -dumpversion | cut -d. -f1
    return
  fi
  local release
  release=$(. /etc/os-release && echo "${VERSION_ID:-}")
  case "$release" in
    12) echo 14 ;;
    13) echo 19 ;;
    *)
      apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | grep . ||
        { echo "install-deps.sh: cannot tell which clang Debian $release has (apt-get update first?)" >&2; exit 1; } ;;
  esac
}

build_packages=(g++ make cmake ninja-build pkg-config qt6-base-dev libgl-dev libssl-dev libc-ares-dev)
# Its headers tell memcheck what the kernel wrote into the ring's buffers;
# the tests run the client's suites under it.
build_packages+=(valgrind)
run_packages=(fonts-dejavu-core fonts-dejavu-extra)

test_packages=(libgtest-dev libgmock-dev openssl redis-server mosquitto xvfb xauth xdotool openbox x11-utils)
# The formatter that scripts/check-format.sh pins, where the release has it.
optional_test_packages=(clang-format-14)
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
# Real proxies that the client's proxy tests start on loopback: SOCKS5 (dante,
# microsocks) and HTTP CONNECT (tinyproxy). Their packages may start system
# services on the default ports; the tests use ports and configurations of
# their own. Debian 13 has no dante-server: its cases skip there and say so.
test_packages+=(microsocks tinyproxy)
# ss, which the TCP_INFO test reads the kernel's figures with.
test_packages+=(iproute2)
optional_test_packages+=(dante-server)
packages=("${build_packages[@]}" "${run_packages[@]}")
optional=()
if [[ "${1:-test}" == test ]]; then
  # The fuzz targets (scripts/fuzz.sh): clang with its sanitizer and fuzzer
  # runtimes, which Debian packages per LLVM version: those of the version
  # that the release's `clang` stands for.
  clang_major=$(clang_version)
  packages+=("${test_packages[@]}" clang "libclang-rt-$clang_major-dev" "libfuzzer-$clang_major-dev")
  optional+=("${optional_test_packages[@]}")
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
for package in "${optional[@]}"; do
  if ! installed "$package" && apt-cache show "$package" >/dev/null 2>&1; then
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
