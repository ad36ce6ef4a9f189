#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (ASan+UBSan, no Qt) and runs each for
# a bounded time on its committed corpus. A crash, a failed check, a leak or a
# hang fails the run; the input is left in build-fuzz/findings/TARGET/.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${KESTRUNE_FUZZ_SECONDS:-60}}
targets=(form_reader client inet_addr command_line tls_server tls_client proxy_handshake)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRUNE_FUZZ=ON -DKESTRUNE_WITH_GUI=OFF -DBUILD_TESTING=OFF -DKESTRUNE_WERROR=ON
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
  findings=build-fuzz/findings/$target
  grown=build-fuzz/corpus/$target  # what this run adds; the committed corpus stays as it is
  mkdir -p "$findings" "$grown"
  log=build-fuzz/findings/$target.log
  echo "== fuzz_$target for ${seconds} s"
  if build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$grown" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "   $runs inputs, $coverage, nothing found"
  else
    status=1
    grep -E '^\*\*\*|ERROR|SUMMARY|runtime error' "$log" | head -5 || true
    echo "   FAILED: see $log and $findings/"
  fi
done
exit $status
