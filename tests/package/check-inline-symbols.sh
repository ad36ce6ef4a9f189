#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the installed headers compile into a program links against the
# installed libraries alone. One translation unit includes every installed
# header (found in the installed tree, so a new header is covered without a
# change here) and reads the description of every class the headers publish;
# it is compiled with -fkeep-inline-functions, so that every inline function
# is emitted whether or not it is called, and linked with --no-undefined
# against the shared library and the whole testing kit. A call that the
# library does not export fails the link.
#
# Then no function-local static is constructed twice: a program that keeps a
# guard of its own for an object that the library exports would build and
# destroy that object a second time (a double free at exit), unless the
# library exports the guard too.
# Usage: check-inline-symbols.sh INCLUDE_DIR LIBRARY_DIR
set -euo pipefail
include_dir=$1
library_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

library=$(find "$library_dir" -maxdepth 1 -name 'libkestrune-net.so.[0-9]*' | sort | head -n 1)
mapfile -t headers < <(cd "$include_dir" && find kestrune -name '*.h' | sort)
# The adapters to other event loops include Qt's and GLib's headers: they are
# checked with those libraries' flags, and left out (saying so) where either
# is not installed.
adapter_cflags=()
adapter_libs=()
if pkg-config --exists Qt6Core glib-2.0; then
  read -ra adapter_cflags < <(pkg-config --cflags Qt6Core glib-2.0)
  read -ra adapter_libs < <(pkg-config --libs Qt6Core glib-2.0)
  adapter_cflags+=(-fPIC)
else
  echo "leaving out kestrune/adapters: Qt6Core or glib-2.0 is not installed"
  mapfile -t headers < <(printf '%s\n' "${headers[@]}" | grep -v '^kestrune/adapters/')
fi
# The classes derived from Published in code (not in comments).
mapfile -t published < <(cd "$include_dir" && grep -rh --include='*.h' -v '^\s*//' kestrune |
  sed -n 's/.*class KESTRUNE_API \([A-Za-z0-9_]*\) *: *public Published<.*/\1/p' | sort -u)
if [[ -z $library || ${#headers[@]} -eq 0 || ${#published[@]} -eq 0 ]]; then
  echo "nothing to check: no library, headers or published classes under $include_dir and $library_dir" >&2
  exit 1
fi

{
  printf '#include <%s>\n' "${headers[@]}"
  echo 'void ReadEveryDescription();'
  echo 'void ReadEveryDescription() {'
  printf '    (void)kestrune::%s::StaticClassInfo();\n' "${published[@]}"
  echo '}'
  echo 'int main() { return 0; }'
} >"$work/headers.cpp"

g++ -std=c++20 -O0 -fkeep-inline-functions -Wall -Wextra -Werror -I"$include_dir" "${adapter_cflags[@]}" \
  -c "$work/headers.cpp" -o "$work/headers.o"
g++ "$work/headers.o" -o "$work/headers" -L"$library_dir" -Wl,--no-undefined \
  -Wl,--whole-archive -lkestrune-testing -Wl,--no-whole-archive -lkestrune-net "${adapter_libs[@]}"
inline_count=$(nm --defined-only "$work/headers.o" | grep -c ' W ' || true)
echo "${#headers[@]} headers, ${#published[@]} published classes, $inline_count inline functions:" \
  "every call they make is exported by $(basename "$library")"

nm -D --defined-only "$library" | awk '{ print $NF }' | sort -u >"$work/exported"
nm --defined-only "$work/headers" | awk '$NF ~ /^_ZGV/ { print $NF }' | sort -u >"$work/guards"
status=0
while read -r guard; do
  object=_Z${guard#_ZGV}
  if grep -qxF "$object" "$work/exported" && ! grep -qxF "$guard" "$work/exported"; then
    echo "constructed twice: $(c++filt "$object") (the program has its own guard; the library's is not exported)"
    status=1
  fi
done <"$work/guards"
((status == 0)) && echo "$(wc -l <"$work/guards") guards in the program, none for an object the library constructs"
exit "$status"
