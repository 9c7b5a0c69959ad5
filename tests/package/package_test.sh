#!/usr/bin/env bash
# Builds the Debian package from the build tree with cpack and checks it as a user gets it:
# its control fields, that it holds exactly the programs, the desktop entry, the icons, the
# manual pages, the copyright file and the changelog, that lintian finds no error in it, that
# the batch runner taken out of it runs as the one in the build tree does, that the
# experiment runner runs an experiment, and that each manual page renders without a warning
# and covers every option and command of its program's usage. WINDOW is the build's
# TRELVASH_BUILD_GUI: without the window the package holds the headless programs and says so.
# A build with the window also configures one without it, to see that package's description.
#
#   package_test.sh CPACK CPACK_CONFIG VERSION BUILT_BATCH WINDOW SOURCE_DIR CMAKE
set -euo pipefail

cpack=$1
config=$2
version=$3
built_batch=$4
window=$5
source_dir=$6
cmake=$7

tmp=$(mktemp -d "${TMPDIR:-/tmp}/trelvash-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- the package -----------------------------------------------------------------------------

if ! "$cpack" -G DEB --config "$config" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$tmp/out/trelvash_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: no trelvash_${version}_${arch}.deb; cpack made: $(ls "$tmp/out")" >&2
  exit 1
fi
echo "built $(basename "$deb")"

# --- control fields --------------------------------------------------------------------------

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = trelvash ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -z "$(field Homepage)" ] || fail "a Homepage field: '$(field Homepage)'"
[ -n "$(field Description)" ] || fail "no Description"
# The package says what it holds: the headless build's promises no window.
description=$(field Description)
summary=$(head -n 1 <<<"$description")
if [ "$window" = ON ]; then
  [ "$summary" = "simulation of trail formation by simple agents" ] ||
    fail "the summary is '$summary'"
  grep -q "^ The window shows" <<<"$description" || fail "the description names no window"
else
  [ "$summary" = "simulation of trail formation by simple agents (headless programs)" ] ||
    fail "the headless package's summary is '$summary'"
  if grep -qi "window shows\|mouse" <<<"$description"; then
    fail "the headless package's description promises a window: $description"
  fi
fi
# dpkg-shlibdeps worked the dependencies out from the programs: the C library for all, Qt's
# widgets for the window (and only with it), toml++ for the experiments of trelvash-sweep.
depends=$(field Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | sed -e 's/(.*//' -e 's/[[:space:]]//g')
needed=(libc6 libstdc++6 libtomlplusplus3)
[ "$window" = ON ] && needed+=(libqt6widgets6)
for lib in "${needed[@]}"; do
  grep -Fxq "$lib" <<<"$depends_names" || fail "Depends lacks $lib: '$depends'"
done
if [ "$window" != ON ] && grep -q '^libqt6' <<<"$depends_names"; then
  fail "the headless package depends on Qt: '$depends'"
fi

# --- contents --------------------------------------------------------------------------------

# Every entry with its mode and owner; the files must be exactly these, and every folder one
# that holds them.
dpkg-deb --contents "$deb" >"$tmp/contents"
# The window's files are marked "window:"; a headless package has none of them.
expected_files=$(
  if [ "$window" = ON ]; then window_files=(sed 's/^window://'); else window_files=(grep -v '^window:'); fi
  "${window_files[@]}" <<'EOF'
window:./usr/bin/trelvash -rwxr-xr-x root/root
./usr/bin/trelvash-batch -rwxr-xr-x root/root
./usr/bin/trelvash-sweep -rwxr-xr-x root/root
window:./usr/share/applications/trelvash.desktop -rw-r--r-- root/root
./usr/share/doc/trelvash/changelog.gz -rw-r--r-- root/root
./usr/share/doc/trelvash/copyright -rw-r--r-- root/root
window:./usr/share/icons/hicolor/128x128/apps/trelvash.png -rw-r--r-- root/root
window:./usr/share/icons/hicolor/scalable/apps/trelvash.svg -rw-r--r-- root/root
./usr/share/man/man1/trelvash-batch.1.gz -rw-r--r-- root/root
./usr/share/man/man1/trelvash-sweep.1.gz -rw-r--r-- root/root
EOF
)
actual_files=$(awk '$1 !~ /^d/ { print $6, $1, $2 }' "$tmp/contents" | LC_ALL=C sort)
if [ "$actual_files" != "$expected_files" ]; then
  fail "the package's files differ from the expected ones:"
  diff <(echo "$expected_files") <(echo "$actual_files") >&2 || true
fi
while read -r mode owner dir; do
  if [ "$mode" != drwxr-xr-x ] || [ "$owner" != root/root ]; then
    fail "folder $dir is $mode $owner"
  fi
  [ "$dir" = ./ ] && continue
  grep -Fq "$dir" <<<"$expected_files" || fail "a folder that holds nothing expected: $dir"
done < <(awk '$1 ~ /^d/ { print $1, $2, $6 }' "$tmp/contents")

# --- the copyright file, the changelog and lintian -------------------------------------------

root="$tmp/root"
dpkg-deb -x "$deb" "$root"

# Debian's machine-readable format, naming the MIT licence by Debian's name for it (Expat),
# with the licence's whole text as LICENSE has it.
copyright="$root/usr/share/doc/trelvash/copyright"
[ "$(head -n 1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not start with the Format line: $(head -n 1 "$copyright")"
for line in "Files: *" "Copyright: 2026 The Trelvash developers" "License: Expat"; do
  grep -Fxq "$line" "$copyright" || fail "the copyright file lacks the line '$line'"
done
# The text of the stand-alone "License: Expat" paragraph (the last one): its lines without
# their leading space, " ." as an empty line.
awk '/^License: Expat$/ { last = NR } { line[NR] = $0 }
     END { for (i = last + 1; i <= NR; i++) print line[i] }' "$copyright" |
  sed -e 's/^ //' -e 's/^\.$//' >"$tmp/copyright-licence"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$tmp/licence"
if [ ! -s "$tmp/licence" ] || ! cmp -s "$tmp/licence" "$tmp/copyright-licence"; then
  fail "the copyright file's licence text is not LICENSE's:"
  diff "$tmp/licence" "$tmp/copyright-licence" >&2 || true
fi
grep -q '^MIT License$' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence"
grep -q '^Copyright (c) 2026 The Trelvash developers$' "$source_dir/LICENSE" ||
  fail "LICENSE does not name the Trelvash developers as the copyright holder"

changelog="$root/usr/share/doc/trelvash/changelog.gz"
if gzip -t "$changelog"; then
  first=$(zcat "$changelog" | sed -n 1p)
  [ "$first" = "trelvash ($version) unstable; urgency=medium" ] ||
    fail "the changelog's first entry is not of version $version: $first"
else
  fail "the changelog is no valid gzip file"
fi

# lintian, Debian's package checker: no error; its warnings are shown, not failed.
if command -v lintian >/dev/null; then
  lintian_status=0
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 ||
    lintian_status=$?
  sed 's/^/lintian: /' "$tmp/lintian.txt"
  if [ "$lintian_status" != 0 ] || grep -q '^E: ' "$tmp/lintian.txt"; then
    fail "lintian finds errors in the package (status $lintian_status)"
  fi
else
  echo "lintian is not installed, so the package is not checked with it" \
    "(scripts/deps.sh installs it for the tests)"
fi

# --- the programs taken out of it ------------------------------------------------------------
batch="$root/usr/bin/trelvash-batch"

"$batch" --steps 5 --seed 1 >"$tmp/run.csv" || fail "trelvash-batch --steps 5 --seed 1: status $?"
[ "$(head -n 1 "$tmp/run.csv")" = step,marked ] || fail "no CSV header: $(head -n 1 "$tmp/run.csv")"
rows=$(tail -n +2 "$tmp/run.csv")
if [ "$(grep -Ec '^[0-9]+,[0-9]+$' <<<"$rows")" != 5 ] || [ "$(wc -l <<<"$rows")" != 5 ]; then
  fail "not 5 rows of step,marked: $rows"
fi
[ "$(cut -d, -f1 <<<"$rows" | tr '\n' ' ')" = "0 1 2 3 4 " ] || fail "steps not 0..4: $rows"
# The packaged program is the built one, stripped: the same seed gives the same counts.
"$built_batch" --steps 5 --seed 1 >"$tmp/built.csv"
cmp -s "$tmp/run.csv" "$tmp/built.csv" || fail "the packaged and the built program differ"

"$batch" --help >"$tmp/help.txt" || fail "trelvash-batch --help: status $?"
[ "$(head -n 1 "$tmp/help.txt")" = "Usage: trelvash-batch [OPTIONS]" ] ||
  fail "--help does not start with the usage line"
"$built_batch" --help >"$tmp/built-help.txt"
cmp -s "$tmp/help.txt" "$tmp/built-help.txt" || fail "the packaged program's --help differs"
status=0
"$batch" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "an unknown option gives status $status, not 2"

# The experiments: a small one runs and leaves its tables; the packaged program makes the
# runs the packaged batch runner makes.
sweep="$root/usr/bin/trelvash-sweep"
printf 'steps = 5\nrepetitions = 2\nrecord-every = 2\n[vary]\nagents = [10, 20]\n' >"$tmp/exp.toml"
if "$sweep" run "$tmp/exp.toml" --out "$tmp/sweep" --jobs 2 2>"$tmp/sweep.err"; then
  [ "$(head -n 1 "$tmp/sweep/steps.csv")" = run,step,marked,trails,largest,on_trail ] ||
    fail "trelvash-sweep: no steps.csv header: $(head -n 1 "$tmp/sweep/steps.csv")"
  [ "$(wc -l <"$tmp/sweep/runs.csv")" = 5 ] || fail "trelvash-sweep: runs.csv has not 4 rows"
  [ "$(wc -l <"$tmp/sweep/steps.csv")" = 13 ] || fail "trelvash-sweep: steps.csv has not 12 rows"
  "$batch" --agents 20 --seed 4 --steps 5 >"$tmp/run4.csv"
  [ "$(sed -n 6p "$tmp/run4.csv")" = "4,$(grep '^3,4,' "$tmp/sweep/steps.csv" | cut -d, -f3)" ] ||
    fail "trelvash-sweep's run 3 differs from trelvash-batch's"
else
  fail "trelvash-sweep run: status $?: $(cat "$tmp/sweep.err")"
fi
"$sweep" --help >"$tmp/sweep-help.txt" || fail "trelvash-sweep --help: status $?"
grep -q '^Usage: trelvash-sweep run' "$tmp/sweep-help.txt" ||
  fail "trelvash-sweep --help does not start with the usage line"

programs=(trelvash-batch trelvash-sweep)
[ "$window" = ON ] && programs+=(trelvash)
for program in "${programs[@]}"; do
  sections=$(readelf -S "$root/usr/bin/$program")
  if grep -q '\.debug_info' <<<"$sections"; then fail "$program is not stripped"; fi
  libraries=$(ldd "$root/usr/bin/$program")
  if grep -q 'not found' <<<"$libraries"; then
    fail "$program misses libraries: $(grep 'not found' <<<"$libraries")"
  fi
done

# The desktop entry starts a program of the package and names its icon.
if [ "$window" = ON ]; then
  desktop="$root/usr/share/applications/trelvash.desktop"
  exec_line=$(grep -m1 '^Exec=' "$desktop" | cut -d= -f2 | cut -d' ' -f1)
  [ -x "$root/usr/bin/$exec_line" ] || fail "Exec=$exec_line is no program of the package"
  icon=$(grep -m1 '^Icon=' "$desktop" | cut -d= -f2)
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "Icon=$icon has no icon in the package"
fi

# --- the package of a build without the window -----------------------------------------------

# Only configured (building it would take as long as this build did): CPack's settings there
# hold the headless summary and description that its control file gets.
if [ "$window" = ON ]; then
  if "$cmake" -S "$source_dir" -B "$tmp/headless" -DTRELVASH_BUILD_GUI=OFF \
    -DTRELVASH_BUILD_TESTS=OFF >"$tmp/headless.log" 2>&1; then
    headless_config="$tmp/headless/CPackConfig.cmake"
    headless_summary=$(sed -n 's/^set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "\(.*\)")$/\1/p' \
      "$headless_config")
    [ "$headless_summary" = "simulation of trail formation by simple agents (headless programs)" ] ||
      fail "a build without the window has the summary '$headless_summary'"
    sed -n '/^set(CPACK_PACKAGE_DESCRIPTION "/,/")$/p' "$headless_config" >"$tmp/headless.txt"
    grep -q "headless programs only" "$tmp/headless.txt" ||
      fail "a build without the window does not say so: $(cat "$tmp/headless.txt")"
    if grep -qi "window shows\|mouse" "$tmp/headless.txt"; then
      fail "a build without the window promises one: $(cat "$tmp/headless.txt")"
    fi
  else
    fail "configuring a build without the window failed: $(tail -n 5 "$tmp/headless.log")"
  fi
fi

# --- the manual pages ------------------------------------------------------------------------

# Each program's page, with the usage texts whose options and commands it must cover and the
# least number of them those texts list (so that a usage text that cannot be read is noticed).
"$sweep" plot --help >"$tmp/sweep-plot-help.txt" || fail "trelvash-sweep plot --help: status $?"
for program in trelvash-batch trelvash-sweep; do
  case $program in
    trelvash-batch) usage=("$tmp/help.txt") least=15 ;;
    trelvash-sweep) usage=("$tmp/sweep-help.txt" "$tmp/sweep-plot-help.txt") least=10 ;;
  esac
  page="$root/usr/share/man/man1/$program.1.gz"
  rendered="$tmp/$program.man"
  gzip -t "$page" || fail "the manual page $program.1.gz is no valid gzip file"
  if command -v man >/dev/null; then
    renderer=(env MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l "$page")
  else
    # shellcheck disable=SC2016 # $1 is the inner shell's
    renderer=(sh -c 'zcat "$1" | groff -man -Tutf8 -ww -P-cbou' sh "$page")
  fi
  if ! "${renderer[@]}" >"$rendered.txt" 2>"$rendered.err"; then
    fail "the manual page of $program does not render: $(cat "$rendered.err")"
  fi
  if [ -s "$rendered.err" ]; then
    fail "rendering the manual page of $program warns:"
    cat "$rendered.err" >&2
  fi
  # Plain text for the checks below: no overstriking, ASCII hyphens and minus signs.
  sed -e 's/.\x08//g' -e 's/\xe2\x80\x90/-/g' -e 's/\xe2\x88\x92/-/g' \
    "$rendered.txt" >"$rendered.plain"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT "EXIT STATUS" EXAMPLES; do
    grep -q "^$section\$" "$rendered.plain" ||
      fail "the manual page of $program lacks the section $section"
  done
  grep -q "Trelvash $version" "$rendered.plain" ||
    fail "the manual page of $program does not name version $version"
  # Every option and command the usage texts list has its own entry in the page.
  entries=$({ grep -Eho '^  (--)?[a-z][a-z-]*' "${usage[@]}" || true; } |
    tr -d ' ' | LC_ALL=C sort -u)
  [ "$(wc -l <<<"$entries")" -ge "$least" ] ||
    fail "too few options and commands read from $program's usage: $entries"
  for entry in $entries; do
    grep -Eq "^ {7}$entry( |\$)" "$rendered.plain" ||
      fail "the manual page of $program has no entry for $entry"
  done
  # Every exit status the program uses is explained.
  for status in 0 1 2 130; do
    grep -Eq "^ {7}$status( |\$)" "$rendered.plain" ||
      fail "the manual page of $program lacks exit status $status"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checked: fields, $(wc -l <<<"$expected_files") files, programs, manual pages"
