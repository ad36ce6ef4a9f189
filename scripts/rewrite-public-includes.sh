#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rewrites the include lines of tracked C++ files that still name a public
# header by its place in the source tree ("net/NetworkTCP.h",
# "platform/components/Event.h") to its installed name
# (<kestrune/net/NetworkTCP.h>, <kestrune/components/Event.h>). The public
# headers are those under include/kestrune/; everything else stays as it is.
# Usage: scripts/rewrite-public-includes.sh
set -euo pipefail
cd "$(dirname "$0")/.."

expressions=()
while IFS= read -r header; do
  installed=${header#include/}
  relative=${installed#kestrune/}
  case "$relative" in
    net/* | testing/*) old=$relative ;;
    *) old=platform/$relative ;;
  esac
  expressions+=(-e "s|#include \"${old//./\\.}\"|#include <${installed}>|")
done < <(git ls-files --cached --others --exclude-standard 'include/kestrune/*.h')

mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.md' '*.in')
sed -i "${expressions[@]}" "${files[@]}"
