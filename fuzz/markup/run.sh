#!/usr/bin/env bash
# Builds CMarkup's libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each in turn, starting from the kept
# corpus in tests/fixtures/markup-corpus. A finding is written to the build
# folder as crash-*; replay it with MARKUP_PROBE_TRACE=1 <target> <file>.
# Usage: bash fuzz/markup/run.sh [seconds per target (600)] [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
build=${2:-$root/build-fuzz}
bash "$root/scripts/deps.sh" "$root/scripts/packages.txt"
bash "$root/scripts/deps.sh" "$root/fuzz/packages.txt"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVANE_SANITIZE=address,undefined -DTORVANE_BUILD_FUZZ=ON \
    -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_EXAMPLES=OFF -DTORVANE_INSTALL=OFF
cmake --build "$build" -j2 --target fuzz_markup_parse fuzz_markup_edit fuzz_markup_load
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for probe in parse edit load; do
    corpus="$build/markup-corpus/$probe"
    mkdir -p "$corpus"
    cp -n "$root/tests/fixtures/markup-corpus/$probe/"* "$corpus/"
    (cd "$build" && "$build/fuzz/markup/fuzz_markup_$probe" -max_total_time="$seconds" -max_len=4096 \
        -print_final_stats=1 "$corpus")
done
