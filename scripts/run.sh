#!/usr/bin/env bash
# Installs what is missing, builds the tool alone, and starts it. The build
# prints only what it compiles: nothing when the tool is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh tarvex_tool | { grep -v -e 'Built target' -e 'Automatic MOC' || true; }
exec ./build/tarvex_tool "$@"
