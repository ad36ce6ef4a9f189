#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything, and runs every test twice: in an
# optimised build, then in an address- and undefined-behaviour-sanitizer build;
# runs the thread suites under the thread sanitizer; then fuzzes each libFuzzer
# target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/check-format.sh
scripts/check-licence-lines.sh

jobs=$(nproc)
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96")

# The optimised build is the one the packages are made from. Debian's
# hardening flags come with every build of the project
# (cmake/KestruneHardening.cmake), so these packages are those of the
# README's plain `cmake -S . -B build`, and package-check.sh checks them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON
cmake --build build -j"$jobs"
# The API reference; fails on a Doxygen warning for the network components' headers.
cmake --build build --target docs
(cd build && "${xvfb[@]}" ctest --output-on-failure -j"$jobs" --timeout 300)
# The shared library's ABI against the committed baseline.
scripts/check-abi.sh build
scripts/package-check.sh build
# The client's suites under memcheck, with the ring: the bytes the kernel
# wrote must not look uninitialised to it. Valgrind runs one thread at a
# time, and (3.19) keeps its lock through io_uring_enter: while the loop
# waits in the ring no other thread runs, until a timer ends the wait. So
# the one test whose loop waits in the ring for a peer writing from a thread
# of its own cannot run under it; the hang-up test, whose loop only looks,
# yields to its sender, and runs.
export KESTRUNE_IO_URING=1
valgrind -q --error-exitcode=1 build/tests/net/net_tests --gtest_brief=1
valgrind -q --error-exitcode=1 build/tests/winsock/winsock_tests --gtest_brief=1 \
  --gtest_filter=-LoopReceiveTest.BytesKeepTheirOrderWhateverReadsThem
# Each suite whole in one process, with the ring and without: ctest's one
# process per test would hide state one test leaves for the next.
for ring in 1 0; do
  for suite in messages/messages_tests winsock/winsock_tests resolver/resolver_tests net/net_tests threads/threads_tests; do
    KESTRUNE_IO_URING=$ring "build/tests/$suite" --gtest_brief=1
  done
done
unset KESTRUNE_IO_URING

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON -DKESTRUNE_WERROR=ON
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && "${xvfb[@]}" ctest --output-on-failure -j"$jobs" --timeout 600)

# The suites where loops and sockets meet across threads, under the thread
# sanitizer, each binary whole in one process, with the ring and without;
# sockets closed on another thread while their loop receives, for a minute each way.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TSAN=ON -DKESTRUNE_WERROR=ON \
  -DKESTRUNE_WITH_GUI=OFF
cmake --build build-tsan -j"$jobs" --target threads_tests winsock_tests net_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for ring in 1 0; do
  for suite in threads/threads_tests winsock/winsock_tests net/net_tests; do
    KESTRUNE_IO_URING=$ring "build-tsan/tests/$suite" --gtest_brief=1
  done
  KESTRUNE_IO_URING=$ring KESTRUNE_STRESS_SECONDS=60 build-tsan/tests/threads/threads_tests \
    --gtest_brief=1 --gtest_filter='CrossThreadCloseTest.*'
done

scripts/fuzz.sh
