#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file (C++ sources and headers, CMake files, shell scripts)
# names its licence in its first line, or in its second after a shebang.
# Fails and lists the files that do not; with --add, adds the line to them.
# Usage: scripts/check-licence-lines.sh [--add]
set -euo pipefail
cd "$(dirname "$0")/.."

cpp_line='// SPDX-License-Identifier: MIT'
hash_line='# SPDX-License-Identifier: MIT'

listed=$(scripts/source-files.sh '*.h' '*.cpp' '*.cmake' '*.cmake.in' CMakeLists.txt '*.sh' .ci/run)
mapfile -t files <<<"$listed"

expected_line() {
  case "$1" in
    *.h | *.cpp) echo "$cpp_line" ;;
    *) echo "$hash_line" ;;
  esac
}

missing=()
for file in "${files[@]}"; do
  [[ -f "$file" ]] || continue
  line=$(expected_line "$file")
  first=$(head -n 1 "$file")
  if [[ "$first" == '#!'* ]]; then
    [[ "$(sed -n 2p "$file")" == "$line" ]] && continue
    if [[ "${1:-}" == --add ]]; then
      sed -i "1a $line" "$file"
      continue
    fi
  else
    [[ "$first" == "$line" ]] && continue
    if [[ "${1:-}" == --add ]]; then
      sed -i "1i $line" "$file"
      continue
    fi
  fi
  missing+=("$file")
done

if [[ ${#missing[@]} -gt 0 ]]; then
  printf 'No SPDX licence line: %s\n' "${missing[@]}" >&2
  echo "Add it with scripts/check-licence-lines.sh --add" >&2
  exit 1
fi
echo "Licence lines: ${#files[@]} files name the MIT licence"
