#!/usr/bin/env bash
# Builds both configurations with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test. Usage: scripts/test.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
"$root/scripts/deps.sh"
# A file off the checked-in format fails the run before anything is built.
"$root/scripts/check-format.sh"
jobs=$(nproc)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=address,undefined
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# Texts longer than 4 GiB are digested too (about a minute under the sanitizers).
export TORVANE_LONG_TESTS=${TORVANE_LONG_TESTS:-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
