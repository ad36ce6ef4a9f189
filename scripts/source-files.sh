#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists the repository's files whose names match any of the given patterns
# (shell patterns on the file's name, or on its path when they hold a "/"),
# one path a line, relative to the repository's root, sorted. In a git work
# tree these are the tracked files and the untracked ones that .gitignore
# lets through; elsewhere (an unpacked source tree, a machine without git)
# every file under the root, without the folders and names that .gitignore
# leaves out. Fails when nothing matches: a check with nothing to check
# would otherwise pass.
# Usage: scripts/source-files.sh PATTERN...
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -gt 0 ]] || { echo "usage: scripts/source-files.sh PATTERN..." >&2; exit 2; }

all_files() {
  if command -v git >/dev/null && [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$PWD" ]]; then
    git ls-files --cached --others --exclude-standard
    return
  fi
  # The forms .gitignore uses here: "/name*/" is a folder at the root,
  # anything else a file name anywhere.
  local prune=(-path ./.git) names=() line
  if [[ -f .gitignore ]]; then
    while IFS= read -r line; do
      [[ -z "$line" || "$line" == '#'* ]] && continue
      if [[ "$line" == /* ]]; then
        line=${line#/}
        prune+=(-o -path "./${line%/}")
      else
        names+=(! -name "$line")
      fi
    done <.gitignore
  fi
  find . \( "${prune[@]}" \) -prune -o -type f "${names[@]}" -print | sed 's|^\./||'
}

matches() {
  local file=$1 pattern
  for pattern in "${patterns[@]}"; do
    if [[ "$pattern" == */* ]]; then
      # shellcheck disable=SC2053  # the pattern is meant to match as a pattern
      [[ "$file" == $pattern ]] && return 0
    else
      # shellcheck disable=SC2053
      [[ "${file##*/}" == $pattern ]] && return 0
    fi
  done
  return 1
}

patterns=("$@")
found=0
while IFS= read -r file; do
  if [[ -f "$file" ]] && matches "$file"; then
    printf '%s\n' "$file"
    found=$((found + 1))
  fi
done < <(all_files | LC_ALL=C sort -u)
if ((found == 0)); then
  echo "source-files.sh: no file matches ${patterns[*]} under $PWD" >&2
  exit 1
fi
