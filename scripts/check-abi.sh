#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the built shared library's ABI with the baseline committed in abi/
# (libabigail's abidiff). An incompatible change fails, unless it comes with
# a new SONAME (a new major version), which needs a new baseline anyway;
# compatible additions are listed and pass.
# Usage: scripts/check-abi.sh [BUILD_DIR]    (default: build)
#        scripts/check-abi.sh --update [BUILD_DIR]   writes a new baseline
set -euo pipefail
cd "$(dirname "$0")/.."
update=false
if [[ "${1:-}" == --update ]]; then
  update=true
  shift
fi
build_dir=${1:-build}
library=$(realpath "$build_dir"/libkestrune-net.so.*.*.*)
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
baseline=abi/$soname.abi
# Types that only the library's own sources see are not its ABI.
abi_options=(--no-show-locs --drop-private-types)

if $update; then
  abidw --no-corpus-path "${abi_options[@]}" --headers-dir include/kestrune "$library" >"$baseline"
  echo "ABI baseline written: $baseline"
  exit 0
fi

if [[ ! -f "$baseline" ]]; then
  echo "No ABI baseline for $soname: a new SONAME needs one (scripts/check-abi.sh --update)" >&2
  exit 1
fi

status=0
abidiff "${abi_options[@]}" --headers-dir2 include/kestrune "$baseline" "$library" || status=$?
# abidiff's status is a bit field: 1 tool error, 2 usage error, 4 ABI change,
# 8 incompatible ABI change.
if ((status & 3)); then
  echo "abidiff failed ($status)" >&2
  exit 1
fi
if ((status & 8)); then
  echo "Incompatible ABI change without a new SONAME ($soname): see above" >&2
  exit 1
fi
echo "ABI of $soname: compatible with $baseline$( ((status & 4)) && echo ' (additions listed above)')"
