#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the built shared library's ABI with the baseline committed in abi/
# (libabigail's abidiff). An incompatible change fails, and so does a public
# type whose size or members' layout changed, unless it comes with a new
# SONAME (KESTRUNE_SOVERSION), which needs a new baseline anyway; compatible
# additions are listed and pass.
# Usage: scripts/check-abi.sh [BUILD_DIR]    (default: build)
#        scripts/check-abi.sh --update [BUILD_DIR]   writes a new baseline
#
# The comparison reads the debug information that the compiler wrote, so it
# is only sound between libraries of one toolchain: GCC 12 describes every
# destructor with a hidden int parameter that GCC 14 leaves out, and abidiff
# calls each of them changed. The baseline therefore names the compiler and
# libabigail that made it (abi/SONAME.toolchain), and the library is
# compared only when it was built with the same; elsewhere the check says so
# and passes. One toolchain is enough: the ABI is the source's, on the one
# C++ ABI that both compilers follow, so a change in the source shows on
# either, and CI runs on the baseline's (Debian 12). A baseline per compiler
# would have to be made from the released source on each toolchain and kept
# in step by every update, and one made from later source would take in the
# very changes it is there to catch; a baseline built from the last release
# tag needs the history, which an unpacked source tree does not have.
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
baseline_toolchain=abi/$soname.toolchain

# "GCC 12, libabigail 2.2": the compiler's name and major version from the
# library's .comment section, and abidw's version.
toolchain() {
  local comment compiler
  comment=$(readelf -p .comment "$library")
  if [[ "$comment" =~ clang\ version\ ([0-9]+) ]]; then
    compiler="clang ${BASH_REMATCH[1]}"
  elif [[ "$comment" =~ GCC:\ \([^\)]*\)\ ([0-9]+) ]]; then
    compiler="GCC ${BASH_REMATCH[1]}"
  else
    compiler="an unknown compiler"
  fi
  echo "$compiler, libabigail $(abidw --version | sed -n 's/^abidw: *\([0-9]*\.[0-9]*\).*/\1/p')"
}
# Types that only the library's own sources see are not its ABI.
abi_options=(--no-show-locs --drop-private-types)

if $update; then
  abidw --no-corpus-path "${abi_options[@]}" --headers-dir include/kestrune "$library" >"$baseline"
  toolchain >"$baseline_toolchain"
  echo "ABI baseline written: $baseline ($(cat "$baseline_toolchain"))"
  exit 0
fi

if [[ ! -f "$baseline" ]]; then
  echo "No ABI baseline for $soname: a new SONAME needs one (scripts/check-abi.sh --update)" >&2
  exit 1
fi

made_with=$(cat "$baseline_toolchain" 2>/dev/null || echo "an unrecorded toolchain")
built_with=$(toolchain)
if [[ "$made_with" != "$built_with" ]]; then
  echo "ABI of $soname: not compared: $baseline was made with $made_with, this library with $built_with;" \
    "their debug information differs, so abidiff would report the compilers' differences (see this script)"
  exit 0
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
# abidiff calls a public class that grew or moved its members a compatible
# change, but a program built against the old headers allocates the old size
# and reads the old offsets in the headers' inline code: for this library that
# is a break, which needs a new SONAME. abidiff's filter of private types
# hides such changes too (the baseline keeps no source locations), so every
# changed type is listed and those that an installed header defines count.
layout_break=false
while IFS= read -r changed_type; do
  name=${changed_type##*::}
  if grep -rqE "(class|struct)( KESTRUNE_API)? $name( final)? *(:|\{|$)" include/kestrune; then
    echo "$changed_type: its size or layout changed" >&2
    layout_break=true
  fi
done < <(abidiff --no-show-locs --leaf-changes-only "$baseline" "$library" |
  awk "/^'(class|struct|union) [^']*' changed:/ { type = \$0; sub(/^'[a-z]+ /, \"\", type); sub(/' changed:.*/, \"\", type) }
       /type size changed|offset changed/ { if (type != \"\") { print type; type = \"\" } }")
if $layout_break; then
  echo "Public types changed their layout without a new SONAME ($soname): raise KESTRUNE_SOVERSION" >&2
  exit 1
fi
echo "ABI of $soname: compatible with $baseline$( ((status & 4)) && echo ' (additions listed above)')"
