#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test on the offscreen platform.
#
#   bash scripts/test.sh              into ./build
#   bash scripts/test.sh --sanitize   into ./build-sanitize, under AddressSanitizer and
#                                     UndefinedBehaviorSanitizer: a test fails at the first
#                                     report, with its stack on the test's output
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=false
case "${1:-}" in
  "") ;;
  --sanitize) sanitize=true ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
if ! $sanitize; then
  bash scripts/build.sh
  cd build
  ctest --output-on-failure -j"$(nproc)"
  exit
fi

# GCC leaves float-cast-overflow out of "undefined": a float out of an integer's range, cast
# to it, is undefined all the same.
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_TEST_TIMEOUT=900 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
# A process stops at its first report, with exit code 86: a test program, and the tool
# process that some tests start (it inherits these), whose test then fails too. Leaks
# are looked for as well: only two system libraries are excused, for what they keep
# when Qt's xcb plugin ends the tool at a lost display (lsan_suppressions.txt).
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:print_stacktrace=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"
cd build-sanitize
ctest --output-on-failure -j"$(nproc)"
