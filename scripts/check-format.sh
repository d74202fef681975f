#!/usr/bin/env bash
# Fails when a C++ source differs from the project's .clang-format, and lists the files. Fix
# with: clang-format -i FILE... (the same clang-format major version as here: Debian's).
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "check-format: clang-format not found (Debian: clang-format)" >&2; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cc' '*.h' '*.cpp' '*.hpp')
else
  mapfile -t files < <(find src tools tests bench fuzz examples java -type f \
                         \( -name '*.cc' -o -name '*.h' \) 2>/dev/null | sort)
fi
if ! "$format" --dry-run --Werror "${files[@]}" 2>/dev/null; then
  "$format" --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error)' |
    cut -d: -f1 | sort | uniq -c | sed 's/^/check-format: differs: /' >&2
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
