#!/usr/bin/env bash
# Builds the library and runs the demo hosts. Usage: scripts/demo.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVANE_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
"$build/examples/workers/torvane_workers"
# The drawing effects on one sheet: every background effect, the border
# styles and the image effects with their shadows, each named under it.
"$build/examples/effects/torvane_effects_sheet" "$build/effects_sheet.png"
# Tooltip texts drawn by the HTML renderer, each under its source text.
"$build/examples/html/torvane_html_gallery" "$build/html_gallery.png"
