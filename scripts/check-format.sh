#!/usr/bin/env bash
# Fails when a C or C++ file of the repository is off the checked-in format
# (.clang-format). Usage: scripts/check-format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '^tests/fixtures/')
else
    mapfile -t files < <(find . -path ./tests/fixtures -prune -o -path './build*' -prune -o \
        -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
off=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        off+=("$file")
    fi
done
if [ ${#off[@]} -gt 0 ]; then
    echo "Off the format (run scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${off[@]}" >&2
    exit 1
fi
echo "Format: ${#files[@]} files checked"
