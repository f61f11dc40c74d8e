#!/usr/bin/env bash
# Formats every C++ file of the project with its .clang-format:
#
#   scripts/format.sh            rewrites the files that differ
#   scripts/format.sh --check    lists them and fails, changing nothing (CI runs this)
#
# One clang-format version for everyone (the one scripts/setup.sh --format installs), since
# versions format the same file differently.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/format.sh [--check]"
check=false
case "${1-}" in
  "") ;;
  --check) check=true ;;
  -h | --help)
    echo "$usage"
    exit 0
    ;;
  *)
    echo "format: unknown option $1 ($usage)" >&2
    exit 2
    ;;
esac

scripts/setup.sh --format
formatter=clang-format-14

# The project's own C++ sources, as git knows them (generated and build files are not among them).
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')

if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$formatter" -i --style=file
  exit 0
fi

# Lists each file whose formatted text differs from the file.
differs() {
  local formatter=$1
  shift
  for file; do
    "$formatter" --style=file "$file" | cmp -s - "$file" || echo "$file"
  done
}
export -f differs
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 32 -P "$(nproc)" bash -c 'differs "$0" "$@"' "$formatter" | sort)
if ((${#unformatted[@]} > 0)); then
  echo "format: ${#unformatted[@]} files differ from .clang-format (scripts/format.sh fixes them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
