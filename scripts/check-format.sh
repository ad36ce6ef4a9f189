#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when clang-format would change any C++ file of the repository.
# Usage: scripts/check-format.sh [--fix]
#
# One formatter version decides, the one the code is formatted with:
# clang-format's output changes from version to version for the same
# .clang-format (later ones space `Class::* member` and `name{}` otherwise,
# indent `requires` clauses, and misread a class whose name follows an export
# macro), so another version would report correctly formatted code. Where the
# pinned version is not installed (Debian 12 has it as clang-format-14, later
# releases do not), the check says so and is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
pinned=14

formatter=
for candidate in "clang-format-$pinned" clang-format; do
  if command -v "$candidate" >/dev/null &&
    [[ "$("$candidate" --version)" =~ version\ $pinned\. ]]; then
    formatter=$candidate
    break
  fi
done
if [[ -z "$formatter" ]]; then
  found=$(clang-format --version 2>/dev/null || echo "none")
  echo "Formatting: not checked: the house style is clang-format $pinned's, which is not installed" \
    "(clang-format here: $found)" >&2
  exit 0
fi

listed=$(scripts/source-files.sh '*.cpp' '*.h')
mapfile -t files <<<"$listed"
if [[ "${1:-}" == --fix ]]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
  echo "Formatting differs from .clang-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} files match .clang-format ($formatter, version $pinned)"
