#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what .clang-format makes of it.
# Fix with: scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT="${CLANG_FORMAT:-clang-format-14}"
command -v "$FORMAT" >/dev/null || FORMAT=clang-format

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | while read -r f; do
    [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find app abi host tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null)
fi

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" "$FORMAT" -i
  exit 0
fi

# Only a check: nothing is rewritten. Many files per clang-format process, one process per core.
set +e
report="$(printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" "$FORMAT" --dry-run -Werror 2>&1 >/dev/null)"
status=$?
set -e
mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$report" |
  cut -d: -f1 | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted with .clang-format (run scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
if [ "$status" != 0 ]; then
  echo "$report" >&2
  echo "format: $FORMAT failed (exit $status)" >&2
  exit 1
fi
echo "format: ${#files[@]} files checked"
