#!/usr/bin/env bash
# The formatter and the linters: clang-format (Debian's clang-format-14, with .clang-format)
# over every C++ file of the tree, product and tests alike, and Prettier and ESLint over the
# page's JavaScript and the scripts and tests around it (pinned by tests/web/package-lock.json,
# with their settings in tests/web/.prettierrc.json and tests/web/eslint.config.js).
#
#   bash scripts/format.sh [--check]   reports every file that differs and every finding,
#                                      and fails if there is one (the default)
#   bash scripts/format.sh --fix       rewrites the files in place, and fixes what ESLint can
#
# Installs what is missing first (scripts/deps.sh; the npm packages with npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

mode=check
case ${1:-} in
  ''|--check) ;;
  --fix) mode=fix ;;
  *) echo "usage: bash scripts/format.sh [--check|--fix]" >&2; exit 2 ;;
esac

ensure_packages clang-format-14
command -v node >/dev/null || ensure_packages nodejs
command -v npm >/dev/null || ensure_packages npm

# The files: those git knows, so that nothing built or fetched is looked at.
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format.sh: not a git checkout; it formats the files git knows" >&2
  exit 2
fi
mapfile -t cxx < <(git ls-files '*.cpp' '*.h')
mapfile -t js < <(git ls-files 'web/*.js' 'tests/web/*.mjs' 'tests/web/*.js' 'scripts/*.mjs' 'bench/*.mjs')

status=0
if [ $mode = fix ]; then
  clang-format-14 -i "${cxx[@]}"
else
  # One line per file that differs, then the count.
  differ=0
  for f in "${cxx[@]}"; do
    if ! clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1; then
      echo "clang-format-14: $f differs (bash scripts/format.sh --fix formats it)"
      differ=$((differ + 1))
    fi
  done
  echo "-- clang-format-14: $differ of ${#cxx[@]} C++ files differ"
  [ $differ -eq 0 ] || status=1
fi

(cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
bin=tests/web/node_modules/.bin
if [ $mode = fix ]; then
  "$bin/prettier" --config tests/web/.prettierrc.json --log-level warn --write "${js[@]}"
  "$bin/eslint" --config tests/web/eslint.config.js --fix "${js[@]}" || status=1
else
  "$bin/prettier" --config tests/web/.prettierrc.json --log-level warn --check "${js[@]}" || status=1
  "$bin/eslint" --config tests/web/eslint.config.js "${js[@]}" || status=1
  echo "-- Prettier and ESLint: ${#js[@]} JavaScript files"
fi
exit $status
