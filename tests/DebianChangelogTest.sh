#!/usr/bin/env bash
# cmake/debian/changelog.awk: CHANGELOG.md to the Debian changelog.
#   DebianChangelogTest.sh <changelog.awk> <tests/data/changelog>
set -euo pipefail
script=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

problem() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

convert() {
  awk -v package=korvex -v maintainer='Korvex Developers <dev@example.org>' -v release="$work/release.cmake" \
    -f "$script" "$@"
}

# The fixture: skipped Unreleased section and link references, subsections,
# wrapping, a word longer than a line, both bullet marks, a release heading
# without brackets, two releases of one day (the newer one later, as Debian
# wants). Its CR LF form gives the same bytes.
convert "$data/CHANGELOG.md" > "$work/out" || problem "the fixture did not convert"
cmp "$data/changelog" "$work/out" || { diff "$data/changelog" "$work/out"; problem "the fixture's changelog differs"; }
printf 'set(KORVEX_RELEASE_VERSION "2.0.0")\nset(KORVEX_RELEASE_EPOCH 1709208000)\n' | cmp - "$work/release.cmake" \
  || problem "release.cmake: $(cat "$work/release.cmake")"
sed 's/$/\r/' "$data/CHANGELOG.md" > "$work/crlf.md"
convert "$work/crlf.md" | cmp - "$data/changelog" || problem "the CR LF fixture's changelog differs"
if ! dpkg-parsechangelog -l "$work/out" --all > /dev/null 2> "$work/err" || [ -s "$work/err" ]; then
  problem "dpkg-parsechangelog: $(cat "$work/err")"
fi

# Weekday and epoch of a release date (at noon) against date(1): leap days,
# centuries.
for day in 1970-01-01 1999-12-31 2000-02-29 2000-03-01 2024-01-31 2026-12-17 2100-02-28 2100-03-01; do
  printf '## [1.0.0] - %s\n\n- Released.\n' "$day" > "$work/one.md"
  convert "$work/one.md" > "$work/one" || { problem "$day did not convert"; continue; }
  expected=" -- Korvex Developers <dev@example.org>  $(LC_ALL=C date -u -d "$day 12:00" -R)"
  [ "$(tail -1 "$work/one")" = "$expected" ] || problem "$day: $(tail -1 "$work/one")"
  grep -q -x -F "set(KORVEX_RELEASE_EPOCH $(date -u -d "$day 12:00" +%s))" "$work/release.cmake" \
    || problem "$day: $(cat "$work/release.cmake")"
done

# What the converter refuses, with the line it names.
while IFS='|' read -r name text message; do
  printf '%b' "$text" > "$work/bad.md"
  if convert "$work/bad.md" > /dev/null 2> "$work/err"; then
    problem "$name: converted"
  elif ! grep -q -F "$message" "$work/err"; then
    problem "$name: $(cat "$work/err")"
  fi
done << 'CASES'
no date|## [1.0.0]\n\n- A change.\n|bad.md:1: not a release heading
no such month|## [1.0.0] - 2026-13-01\n\n- A change.\n|bad.md:1: no such date
loose text|## [1.0.0] - 2026-12-10\n\nSome words.\n|bad.md:3: neither a heading, a bullet
dates out of order|## [1.1.0] - 2026-12-10\n\n- A change.\n\n## [1.0.0] - 2026-12-17\n\n- A change.\n|release 1.0.0 is dated after the release above it
no change|## [1.1.0] - 2026-12-17\n\n## [1.0.0] - 2026-12-10\n\n- A change.\n|release 1.1.0 lists no change
no release|# Changelog\n\n## [Unreleased]\n\n- Soon.\n|names no release
CASES

[ "$failures" -eq 0 ] || exit 1
echo "ok   changelog.awk"
