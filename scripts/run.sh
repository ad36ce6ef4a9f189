#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the demo program, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The demo is a window: without a display Qt would abort it, and only after
# the build. Say so before anything is installed or built.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat >&2 <<'EOF'
scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), and
kestrunedemo opens a window. Run it from a desktop session, or on a virtual
X display:
  sudo apt-get install xvfb xauth
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" scripts/run.sh
EOF
  exit 1
fi
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target kestrunedemo
exec build/app/kestrunedemo
