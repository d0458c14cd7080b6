#!/usr/bin/env bash
# `tvhdict --utf8 get --prefix` on a dictionary near the load limit, with two
# builds of the tool side by side: what converting a large listing to UTF-8
# costs in each (for example before and after a change to the text layer).
# The dictionary (750,000 entries, about 193 MB) is made by importing a
# generated PO; the prefix selects 100,000 of them. hyperfine alternates
# the two commands; output goes to /dev/null.
#
#   bench/get_prefix_utf8.sh OTHER_TVHDICT [runs]      (default 5)
#
# KORVEX_BUILD_DIR picks this tree's build (default: build); BENCH_DIR where
# the files go (default: a fresh temporary directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEX_BUILD_DIR:-$root/build}
other=${1:?usage: $0 OTHER_TVHDICT [runs]}
runs=${2:-5}
tool=$build/bin/tvhdict
command -v hyperfine > /dev/null || { echo "needs hyperfine (Debian package: hyperfine)" >&2; exit 2; }
[ -x "$tool" ] || cmake --build "$build" --target tvhdict > /dev/null
dir=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$dir"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$dir"' EXIT

awk 'BEGIN {
  print "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
  for (i = 0; i < 750000; i++)
    printf "msgid \"Key %07d open the file and save the document %d\"\nmsgstr \"打开文件并保存文档第%d号，然后关闭窗口\"\n\n", i, i * 7, i
}' > "$dir/big.po"
"$tool" import "$dir/big.po" "$dir/dict.txt" > /dev/null
rm "$dir/big.po"
lines=$("$tool" --utf8 get --prefix 'Key 01' "$dir/dict.txt" | wc -l)
cmp <("$tool" --utf8 get --prefix 'Key 01' "$dir/dict.txt") <("$other" --utf8 get --prefix 'Key 01' "$dir/dict.txt") \
  || { echo "the two tools list different bytes" >&2; exit 1; }
echo "$(stat -c %s "$dir/dict.txt") bytes, $lines lines listed, the same bytes from both tools"
hyperfine --warmup 1 --runs "$runs" -N \
  -n "this tree" "$tool --utf8 get --prefix 'Key 01' $dir/dict.txt" \
  -n "other" "$other --utf8 get --prefix 'Key 01' $dir/dict.txt" --output=null
