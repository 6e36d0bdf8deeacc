#!/usr/bin/env bash
# Runs the threading, kernel, handle and GDI tests under ThreadSanitizer,
# those that end a thread with TerminateThread included: the platform's
# waits and sleeps are condition waits, which ThreadSanitizer follows
# through a cancellation (it loses a thread's locks when the thread is
# cancelled inside other blocking calls, such as nanosleep or read, so a
# test must not terminate a thread there). The GDI tests hold the area to
# its locking rule (platform/win32/gdi/Internal.h).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=thread -DTORVANE_BUILD_EXAMPLES=OFF
tests=(threading/test_threading_ui threading/test_threading_utility kernel/test_kernel handles/test_handles
    gdi/test_gdi)
cmake --build "$build" -j "$(nproc)" --target "${tests[@]##*/}"
for test in "${tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "$build/tests/$test"
done
