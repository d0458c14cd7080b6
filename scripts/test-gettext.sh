#!/usr/bin/env bash
# tvhdict against real gettext catalogues that nobody here wrote: the zh_CN
# .mo files of the Debian packages below. Each is turned into PO with
# msgunfmt, imported (--skip-unencodable), exported to PO again, which
# msgfmt --check must pass but for the entries export names (a key trimmed
# by the import whose text then disagrees with it on an edge line break);
# then the msgid/msgstr pairs of both
# (msgunfmt's and msgcat's, so that both are written alike) must
# agree: every pair of the original comes back identical, or the import
# reported it (left out as not GBK or for a blank msgid, key trimmed,
# duplicate key dropped, a msgid repeated under another msgctxt or with a
# line break hidden).
# Then `tvhdict merge` of that dictionary with a generated update of its
# keys (every 33rd removed, every 33rd edited, every 50th followed by a new
# one) against msgmerge of the exported PO with the same POT: without fuzzy
# matching, the translations both carry over must be identical; with it,
# the table shows how many of msgmerge's fuzzy entries merge proposes, how
# many with the same previous msgid, and how many proposals merge made; and
# in both modes (with --keep-obsolete) the whole files must be the same,
# through msgcat --no-wrap, but for the revision date (the POT carries the
# exported catalogue's header, as a translator's PO would).
# Then `tvhdict stats` against translate-toolkit's pocount on the same
# files. Last, `tvhdict lint` against translate-toolkit's pofilter on the
# same catalogues, and a fixture of each kind of difference between them.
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
totals=(0 0 0 0 0 0 0 0 0 0)
merges=()
merge_totals=(0 0 0 0 0 0)
identical_files=0
printf '%-18s %6s %9s %8s %5s %7s %5s %7s %7s %5s\n' catalogue pairs identical "not GBK" blank trimmed dupl msgctxt plural edge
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
    # msgfmt --check refuses only the entries export named: a key trimmed by
    # the import whose text now disagrees with it on an edge line break.
    msgfmt --check "$dir/round.po" -o /dev/null > "$dir/check.log" 2>&1 || true
    edges=$(count -e ': key and text disagree on a line break at an edge' "$dir/export.log")
    if [ "$(count -e "entries do not both" "$dir/check.log")" -ne "$edges" ] ||
       grep -q -v -e "entries do not both" -e '^msgfmt: found [0-9]* fatal error' "$dir/check.log"; then
      echo "$name: export named $edges entries; msgfmt --check on the exported PO:"; head -20 "$dir/check.log"
      failed=1; continue
    fi
    # msgfmt compiles no file with such an entry: msgcat writes it as msgunfmt would.
    msgcat --no-wrap "$dir/round.po" -o "$dir/round.canonical.po" 2> /dev/null
    awk -f "$pairs" "$dir/original.po" | LC_ALL=C sort > "$dir/original.pairs"
    awk -f "$pairs" "$dir/round.canonical.po" | LC_ALL=C sort > "$dir/round.pairs"

    all=$(wc -l < "$dir/original.pairs")
    missing=$(LC_ALL=C comm -23 "$dir/original.pairs" "$dir/round.pairs" | wc -l)
    changed=$(LC_ALL=C comm -13 "$dir/original.pairs" "$dir/round.pairs" | wc -l)
    notGbk=$(count -e ': left out: ' "$dir/import.log")
    blank=$(count -e 'has a blank English text, left out' "$dir/import.log")
    trimmed=$(count -e ' trimmed to ' "$dir/import.log")
    duplicates=$(count -e ': dropped: duplicate key' "$dir/import.log")
    contexts=$(count -e 'under another msgctxt' -e 'the same key as' "$dir/import.log")
    plurals=$(count -e 'plural entry' "$dir/import.log")
    # A trimmed key comes back as a new pair; everything else missing was left out.
    if [ "$changed" -ne "$trimmed" ] || [ "$missing" -ne $((notGbk + blank + trimmed + duplicates + contexts)) ]; then
      echo "$name: $missing pairs missing and $changed changed, but the import reported" \
        "$notGbk not GBK, $blank blank, $trimmed trimmed, $duplicates duplicates, $contexts msgctxt repeats:"
      LC_ALL=C comm -3 "$dir/original.pairs" "$dir/round.pairs" | head -10
      failed=1
    fi
    identical=$((all - missing))
    printf '%-18s %6d %9d %8d %5d %7d %5d %7d %7d %5d\n' "$name" "$all" "$identical" "$notGbk" "$blank" "$trimmed" \
      "$duplicates" "$contexts" "$plurals" "$edges"
    row=("$all" "$identical" "$notGbk" "$blank" "$trimmed" "$duplicates" "$contexts" "$plurals")
    for i in "${!row[@]}"; do totals[i]=$((totals[i] + row[i])); done
    totals[8]=$((totals[8] + 1))
    totals[9]=$((totals[9] + edges))

    # The update: the exported catalogue's header, then its msgids joined onto one line each.
    msgcat --no-wrap "$dir/round.po" 2> /dev/null | sed -n '1,/^$/p' > "$dir/new.pot"
    msgcat --no-wrap "$dir/round.po" 2> /dev/null | awk -v new="$dir/new.pot" '
      function emit(   key) {
          if (id == "") return
          n++
          if (n % 33 == 5) return
          key = id
          if (n % 33 == 17) { sub(/ /, " really ", key); if (key == id) key = key " again" }
          print "msgid \"" key "\"\nmsgstr \"\"\n" >> new
          if (n % 50 == 0) print "msgid \"Brand new message " n "\"\nmsgstr \"\"\n" >> new
      }
      /^msgid "/ { inId = 1; id = substr($0, 8, length($0) - 8); next }
      /^"/ && inId { id = id substr($0, 2, length($0) - 2); next }
      /^msgstr/ { inId = 0; emit(); id = "" }'
    for mode in exact fuzzy; do
      if [ "$mode" = exact ]; then ours=(--no-fuzzy); theirs=(--no-fuzzy-matching); else ours=(); theirs=(--previous); fi
      if ! "$tool" merge --keep-obsolete "${ours[@]}" "$dir/dict.txt" "$dir/new.pot" "$dir/merged-$mode.po" > "$dir/merge.log" 2>&1 ||
         ! msgmerge --quiet --no-wrap "${theirs[@]}" "$dir/round.po" "$dir/new.pot" -o "$dir/msgmerged-$mode.po" \
           2>> "$dir/merge.log" ||
         ! msgcat --no-wrap "$dir/merged-$mode.po" -o "$dir/merged-$mode.po" 2>> "$dir/merge.log"; then
        echo "$name: the $mode merge failed:"; cat "$dir/merge.log"; failed=1; continue 2
      fi
      whole() { msgcat --no-wrap "$1" 2> /dev/null | grep -v '^"PO-Revision-Date: '; }
      if ! cmp -s <(whole "$dir/merged-$mode.po") <(whole "$dir/msgmerged-$mode.po"); then
        echo "$name: the $mode merge and msgmerge's differ:"
        diff <(whole "$dir/merged-$mode.po") <(whole "$dir/msgmerged-$mode.po") | head -20
        failed=1
      else
        identical_files=$((identical_files + 1))
      fi
    done
    carried() { msgattrib --no-fuzzy --no-obsolete --no-wrap "$1" 2> /dev/null | awk -f "$pairs" | LC_ALL=C sort; }
    if ! cmp -s <(carried "$dir/merged-exact.po") <(carried "$dir/msgmerged-exact.po"); then
      echo "$name: merge --no-fuzzy and msgmerge --no-fuzzy-matching carry over different translations:"
      LC_ALL=C comm -3 <(carried "$dir/merged-exact.po") <(carried "$dir/msgmerged-exact.po") | head -10
      failed=1
    fi
    previous() {  # msgid TAB previous msgid, for each fuzzy entry
      awk '/^#\| msgid / { p = $0; field = "prev"; next }
           /^#\| "/ { if (field == "prev") p = p $0; next }
           /^msgid / { id = $0; field = "id"; next }
           /^"/ { if (field == "id") id = id $0; next }
           /^msgstr/ { if (p != "") print id "\t" p; p = ""; field = "" }' "$1" | LC_ALL=C sort
    }
    previous "$dir/msgmerged-fuzzy.po" > "$dir/msgmerge.previous"
    previous "$dir/merged-fuzzy.po" > "$dir/merge.previous"
    row=("$(grep -c '^msgid ' "$dir/new.pot")" "$(carried "$dir/merged-exact.po" | wc -l)"
         "$(wc -l < "$dir/msgmerge.previous")"
         "$(LC_ALL=C join -t $'\t' "$dir/msgmerge.previous" "$dir/merge.previous" | wc -l)"
         "$(LC_ALL=C comm -12 "$dir/msgmerge.previous" "$dir/merge.previous" | wc -l)"
         "$(wc -l < "$dir/merge.previous")")
    row[0]=$((row[0] - 1))
    merges+=("$(printf '%-18s %6d %8d %9d %8d %9d %9d' "$name" "${row[@]}")")
    for i in "${!row[@]}"; do merge_totals[i]=$((merge_totals[i] + row[i])); done
  done
done
printf '%-18s %6d %9d %8d %5d %7d %5d %7d %7d %5d\n' "all ${totals[8]}" "${totals[@]:0:8}" "${totals[9]}"
echo
printf '%-18s %6s %8s %9s %8s %9s %9s\n' "merged update" keys carried "msgmerge" proposed "same prev" "all ours"
printf '%s\n' "${merges[@]}"
printf '%-18s %6d %8d %9d %8d %9d %9d\n' "all" "${merge_totals[@]}"
echo "whole merged files identical to msgmerge's: $identical_files of $((2 * totals[8]))"

# tvhdict stats against translate-toolkit's pocount: the real catalogues
# (plural and msgctxt entries included), their exports, and the
# dictionaries (against their exports' counts) must count alike.
echo
counted=()
for dir in "$work"/*/; do
  [ -f "$dir/round.po" ] && counted+=("$dir/original.po" "$dir/round.po" "$dir/dict.txt=$dir/round.po")
done
scripts/gettext/stats-vs-pocount.py "$tool" "${counted[@]}" || failed=1

# tvhdict lint against translate-toolkit's pofilter on the same catalogues,
# for the checks both have (docs/tvhdict.md explains each kind of
# difference); then a fixture of each kind, found by the tools it names.
echo
msgcat --use-first "$work"/*/original.po -o "$work/all.po" 2> /dev/null
scripts/gettext/lint-vs-pofilter.py compare "$tool" "$work/all.po" || failed=1
scripts/gettext/lint-vs-pofilter.py cases "$tool" || failed=1
exit "$failed"
