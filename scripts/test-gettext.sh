#!/usr/bin/env bash
# tvhdict against real gettext catalogues that nobody here wrote: the zh_CN
# .mo files of the Debian packages below. Each is turned into PO with
# msgunfmt, imported (--skip-unencodable), exported to PO again, which must
# pass msgfmt --check without a word; then the msgid/msgstr pairs of both
# (each through msgfmt and msgunfmt, so that both are written alike) must
# agree: every pair of the original comes back identical, or the import
# reported it (left out as not GBK, key trimmed, duplicate key dropped, a
# msgid repeated under another msgctxt or with a line break hidden).
#   KORVEX_GETTEXT_FROM_DEBS=1  take the catalogues from the packages' .deb
#                               files (apt-get download) even when installed;
#                               that is done anyway for a package whose
#                               locale files dpkg was told to leave out
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVEX_BUILD_DIR:-build}
packages=(apt bash binutils-common coreutils diffutils dpkg findutils gettext grep make sed tar)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target tvhdict
tool=$PWD/$build/bin/tvhdict
pairs=$PWD/scripts/gettext/po-pairs.awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

catalogues() {  # the zh_CN .mo files package $1 brings
  local installed
  installed=$(dpkg -L "$1" 2>/dev/null | grep -E '/locale/zh_CN/LC_MESSAGES/[^/]+\.mo$' || true)
  if [ -n "$installed" ] && [ "${KORVEX_GETTEXT_FROM_DEBS:-0}" != 1 ]; then
    echo "$installed"
    return
  fi
  mkdir -p "$work/debs/$1"
  (cd "$work/debs/$1" && apt-get download -q "$1" > /dev/null 2>&1 && dpkg-deb -x ./*.deb root) ||
    { echo "cannot get the package $1" >&2; return 1; }
  find "$work/debs/$1/root" -path '*/locale/zh_CN/LC_MESSAGES/*.mo' | sort
}

count() { grep -c "$@" || true; }  # count [-e] PATTERN... FILE

failed=0
totals=(0 0 0 0 0 0 0 0)
printf '%-18s %6s %9s %8s %7s %5s %7s %7s\n' catalogue pairs identical "not GBK" trimmed dupl msgctxt plural
for package in "${packages[@]}"; do
  files=$(catalogues "$package") || { failed=1; continue; }
  [ -n "$files" ] || { echo "$package: no zh_CN catalogue"; failed=1; continue; }
  for mo in $files; do
    name=$(basename "$mo" .mo)
    dir="$work/$name" && mkdir -p "$dir"
    msgunfmt --no-wrap "$mo" -o "$dir/original.po" 2> /dev/null
    if ! "$tool" import "$dir/original.po" "$dir/dict.txt" --skip-unencodable > "$dir/import.log" 2>&1 ||
       ! "$tool" export "$dir/dict.txt" "$dir/round.po" --to po > "$dir/export.log" 2>&1; then
      echo "$name: the tool failed:"; cat "$dir/import.log" "$dir/export.log"; failed=1; continue
    fi
    if ! msgfmt --check "$dir/round.po" -o "$dir/round.mo" > "$dir/check.log" 2>&1 || [ -s "$dir/check.log" ]; then
      echo "$name: msgfmt --check on the exported PO:"; head -20 "$dir/check.log"; failed=1; continue
    fi
    msgunfmt --no-wrap "$dir/round.mo" -o "$dir/round.canonical.po" 2> /dev/null
    awk -f "$pairs" "$dir/original.po" | LC_ALL=C sort > "$dir/original.pairs"
    awk -f "$pairs" "$dir/round.canonical.po" | LC_ALL=C sort > "$dir/round.pairs"

    all=$(wc -l < "$dir/original.pairs")
    missing=$(LC_ALL=C comm -23 "$dir/original.pairs" "$dir/round.pairs" | wc -l)
    changed=$(LC_ALL=C comm -13 "$dir/original.pairs" "$dir/round.pairs" | wc -l)
    notGbk=$(count -e ': left out: ' "$dir/import.log")
    trimmed=$(count -e ' trimmed to ' "$dir/import.log")
    duplicates=$(count -e ': dropped: duplicate key' "$dir/import.log")
    contexts=$(count -e 'under another msgctxt' -e 'the same key as' "$dir/import.log")
    plurals=$(count -e 'plural entry' "$dir/import.log")
    # A trimmed key comes back as a new pair; everything else missing was left out.
    if [ "$changed" -ne "$trimmed" ] || [ "$missing" -ne $((notGbk + trimmed + duplicates + contexts)) ]; then
      echo "$name: $missing pairs missing and $changed changed, but the import reported" \
        "$notGbk not GBK, $trimmed trimmed, $duplicates duplicates, $contexts msgctxt repeats:"
      LC_ALL=C comm -3 "$dir/original.pairs" "$dir/round.pairs" | head -10
      failed=1
    fi
    identical=$((all - missing))
    printf '%-18s %6d %9d %8d %7d %5d %7d %7d\n' "$name" "$all" "$identical" "$notGbk" "$trimmed" "$duplicates" \
      "$contexts" "$plurals"
    row=("$all" "$identical" "$notGbk" "$trimmed" "$duplicates" "$contexts" "$plurals")
    for i in "${!row[@]}"; do totals[i]=$((totals[i] + row[i])); done
    totals[7]=$((totals[7] + 1))
  done
done
printf '%-18s %6d %9d %8d %7d %5d %7d %7d\n' "all ${totals[7]}" "${totals[@]:0:7}"
exit "$failed"
