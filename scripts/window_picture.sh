#!/usr/bin/env bash
# Makes docs/main-window.png again: builds the picture program and runs it on the
# offscreen platform with the home folder given, or the caller's own, which the
# Location box shows (bash scripts/window_picture.sh /home/operator). The log
# files it makes there are removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
home="${1:-$HOME}"
if [ ! -d "$home" ]; then
  echo "no folder $home" >&2
  exit 2
fi
bash scripts/setup.sh
bash scripts/build.sh tarvex_window_picture >/dev/null
HOME="$home" ./build/tests/tarvex_window_picture docs/main-window.png
