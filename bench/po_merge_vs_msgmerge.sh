#!/usr/bin/env bash
# tvhdict merge from PO to PO against msgmerge --previous, in processor time
# (user + system), on real updates: the zh_CN.po of a Debian source package
# of one release merged with the template of the same package's next
# release (bookworm to trixie by default).
#   tvhdict merge old/zh_CN.po new/PACKAGE.pot out.po
#   msgmerge --previous -o out.po old/zh_CN.po new/PACKAGE.pot
# The sources come through apt-get source with deb-src lines for both
# releases made from the machine's own apt mirror (the first URIs of its
# Deb822 sources, or the first deb line of sources.list), kept in the work
# folder: the system's apt configuration is not touched. Each command runs
# `rounds` times in a row under one /usr/bin/time (whose unit, 10 ms, is
# too coarse for one run of a small catalogue); the figure is the mean
# processor time of a run, start-up included. Also
# whether both outputs are equal through msgcat --no-wrap (header dates and
# X-Generator aside). Prints a line per catalogue and the sums.
#
#   bench/po_merge_vs_msgmerge.sh [rounds] [package...]
#       (default 3; grep tar wget diffutils coreutils findutils)
#
# KORVEX_BUILD_DIR picks the build (default: build); BENCH_DIR picks where
# the files go (default: a fresh temporary directory); OLD_SUITE and
# NEW_SUITE the releases.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rounds=${1:-3}
shift || true
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(grep tar wget diffutils coreutils findutils)
old_suite=${OLD_SUITE:-bookworm}
new_suite=${NEW_SUITE:-trixie}

bench_need msgmerge gettext
bench_need apt-get apt
bench_release_tvhdict
bench_workdir

# The machine's mirror, as its apt configuration names it.
mirror=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | head -n 1 | awk '{ print $2 }')
if [ -z "$mirror" ]; then
  mirror=$(grep -hs '^deb ' /etc/apt/sources.list | head -n 1 | awk '{ for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }')
fi
[ -n "$mirror" ] || { echo "no apt mirror in the machine's configuration" >&2; exit 2; }

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
{
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $old_suite main"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $new_suite main"
} > "$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" -qq update > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 2; }

# fetch PACKAGE SUITE: unpacks the package's po/ folders into $work/SUITE/PACKAGE.
fetch() {
  local dest="$work/$2/$1"
  mkdir -p "$dest"
  # Only the upstream tarball is needed: a missing signature or Debian
  # tarball is no failure.
  (cd "$dest" && apt-get "${apt_options[@]}" -qq source --download-only "$1/$2" > fetch.log 2>&1) || true
  local tarball found=1
  for tarball in "$dest"/*.orig.tar.?z "$dest"/*[0-9].tar.?z; do
    [ -f "$tarball" ] || continue
    found=0
    tar -xf "$tarball" -C "$dest" --wildcards '*/po/*.po' '*/po/*.pot' 2> /dev/null || true
  done
  return $found
}

# cpu COMMAND...: the mean user + system time of a run, in ms.
cpu() {
  # shellcheck disable=SC2016  # the inner shell expands them
  /usr/bin/time -f '%U %S' -o "$work/time" bash -c 'for _ in $(seq "$0"); do "$@" > /dev/null 2>&1; done' "$rounds" "$@"
  awk -v n="$rounds" '{ printf "%.1f", ($1 + $2) * 1000 / n }' "$work/time"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

canonical() {
  [ -s "$1" ] || return 0
  msgcat --no-wrap -t UTF-8 "$1" | grep -v -e '^"PO-Revision-Date: ' -e '^"X-Generator: '
}

printf '%-12s %8s %8s %10s %10s %6s %s\n' package entries template "merge ms" "msgmerge ms" ratio equal
sum_ours=0
sum_theirs=0
for package in "${packages[@]}"; do
  if ! fetch "$package" "$old_suite" || ! fetch "$package" "$new_suite"; then
    echo "$package: cannot fetch both releases' sources" >&2
    continue
  fi
  old_po=$(find "$work/$old_suite/$package" -path '*/po/zh_CN.po' | head -n 1)
  pot=$(find "$work/$new_suite/$package" -path '*/po/*.pot' | head -n 1)
  if [ -z "$old_po" ] || [ -z "$pot" ]; then
    echo "$package: no zh_CN.po in $old_suite or no template in $new_suite" >&2
    continue
  fi
  ours=$(cpu "$tool" merge "$old_po" "$pot" "$work/ours-$package.po")
  theirs=$(cpu msgmerge --quiet --previous -o "$work/theirs-$package.po" "$old_po" "$pot")
  if [ "$(canonical "$work/ours-$package.po" 2> /dev/null)" = "$(canonical "$work/theirs-$package.po" 2> /dev/null)" ]; then equal=yes; else equal=no; fi
  entries=$(grep -c '^msgid ' "$old_po" || true)
  keys=$(grep -c '^msgid ' "$pot" || true)
  printf '%-12s %8s %8s %10s %10s %6s %s\n' "$package" "$entries" "$keys" "$ours" "$theirs" "$(ratio "$ours" "$theirs")" "$equal"
  sum_ours=$(awk -v a="$sum_ours" -v b="$ours" 'BEGIN { print a + b }')
  sum_theirs=$(awk -v a="$sum_theirs" -v b="$theirs" 'BEGIN { print a + b }')
done
printf '%-12s %8s %8s %10s %10s %6s\n' total "" "" "$sum_ours" "$sum_theirs" "$(ratio "$sum_ours" "$sum_theirs")"
