#!/usr/bin/env bash
# Runs the threading and kernel tests under ThreadSanitizer.
# Tests that end a thread with TerminateThread are left out: ThreadSanitizer
# stops following a thread's locks once it has been cancelled inside a
# blocking call, and then reports races on data only touched under a lock.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=thread -DTORVANE_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$(nproc)" --target test_threading_ui test_threading_utility test_kernel
for test in threading/test_threading_ui threading/test_threading_utility kernel/test_kernel; do
    TSAN_OPTIONS=halt_on_error=1 "$build/tests/$test" --gtest_filter='-*Terminate*'
done
