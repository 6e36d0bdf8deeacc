#!/usr/bin/env bash
# Builds the markup benchmarks in Release, makes their inputs and runs them,
# then prints the result tables (Markdown) that bench/README.md shows.
# Usage: bash bench/markup/run.sh [build folder] [inputs folder]
# REPS sets the repetitions (default 9), which run interleaved in random order
# so that a change in the machine's load falls on every parser alike;
# REALWORLD names another real XML file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
inputs=${2:-$build/markup-inputs}
realworld=${REALWORLD:-/usr/share/mime/packages/freedesktop.org.xml}
bash "$root/scripts/deps.sh" "$root/scripts/packages.txt"
bash "$root/scripts/deps.sh" "$root/bench/packages.txt"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_BENCH=ON \
    -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_EXAMPLES=OFF
cmake --build "$build" -j2 --target bench_markup bench_markup_memory
if [ ! -f "$inputs/realistic.xml" ] || [ ! -f "$inputs/tiny.xml" ]; then
    python3 "$root/bench/markup/make_inputs.py" "$inputs" 40
fi
"$build/bench/markup/bench_markup" --inputs="$inputs" --realworld="$realworld" \
    --benchmark_repetitions="${REPS:-9}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$build/markup-bench.json" --benchmark_out_format=json
"$build/bench/markup/bench_markup_memory" "$inputs/realistic.xml" "$inputs/tiny.xml" "$realworld" \
    | tee "$build/markup-memory.txt"
python3 "$root/bench/markup/report.py" "$build/markup-bench.json" "$build/markup-memory.txt"
