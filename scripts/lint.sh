#!/bin/sh
# The house checks on the tree: clang-format (no change wanted) on every
# C++ file, clang-tidy (.clang-tidy; findings are errors) on the POSIX
# build's sources, and every setting documented where a user looks. The Windows files are checked by the cross build's
# warnings only: clang-tidy here has no Windows headers.
set -eu
cd "$(dirname "$0")/.."
# The tree's own files: from git where this is a checkout, else (a release
# tarball) every file outside the build folders.
tracked() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files "$@"
  else
    for pattern in "$@"; do
      find . -path ./build -prune -o -path "./$pattern" -type f -print | sed 's|^\./||'
    done | sort -u
  fi
}
files=$(tracked '*.cpp' '*.h')
clang-format --dry-run --Werror $files
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null
sources=$(tracked 'public/*.cpp' 'collector/*.cpp' | grep -v -e '_win32\.cpp$' -e 'winhttp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# One clang-tidy per file, as many at once as there are processors.
jobs=$(nproc 2>/dev/null || echo 2)
echo $sources | tr ' ' '\n' |
  xargs -P "$jobs" -n 1 clang-tidy -p build/release --quiet --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1 ||
  status=$?
grep -v -E '^[0-9]+ warnings? generated\.$' "$log" || true
[ "$status" -eq 0 ] || exit "$status"
# Every setting in the README, the man page and the service's settings file.
python3 tests/lint/check_settings_docs.py
echo "lint: clang-format and clang-tidy clean, the settings documented"
