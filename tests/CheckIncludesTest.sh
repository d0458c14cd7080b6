#!/usr/bin/env bash
# scripts/check-includes.py: the tree as it stands passes; a copy of it with
# one bad include fails and names the include; small made-up trees show each
# rule. The order of the checker's lines is not compared.
#   CheckIncludesTest.sh <check-includes.py> <source root>
set -euo pipefail
checker=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

problem() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# expect <status> <expected output, or - for none> <checker arguments...>
expect() {
  local status=$1 wanted=$2 got=0
  shift 2
  python3 "$checker" "$@" > "$work/out" 2>&1 || got=$?
  if [ "$got" != "$status" ]; then
    problem "$* gave status $got, not $status: $(cat "$work/out")"
  elif [ "$wanted" = - ]; then
    [ -s "$work/out" ] && problem "$* printed: $(cat "$work/out")"
  else
    sort "$work/out" | cmp -s - <(printf '%s\n' "$wanted") || problem "$* printed: $(cat "$work/out")"
  fi
  return 0
}

expect 0 - --root "$root"

# The tree, with text/ made to include the guard layer.
copy=$work/tree
mkdir -p "$copy/docs" "$copy/tools"
cp -r "$root/platform" "$root/text" "$root/fileio" "$root/command" "$root/stringdict" \
  "$root/guard" "$root/host" "$root/include" "$copy/"
cp -r "$root/tools/tvhdict" "$copy/tools/"
cp "$root/docs/layers.txt" "$copy/docs/"
expect 0 - --root "$copy"
printf '#include "guard/Undo.h"\n' >> "$copy/text/Encoding.cpp"
line=$(wc -l < "$copy/text/Encoding.cpp")
expect 1 "text/Encoding.cpp:$line: text includes guard: #include \"guard/Undo.h\"" --root "$copy"

# One made-up tree, one file a case: the file, its include, and what the
# checker prints of it (- nothing). The checker walks the tree in order.
tree=$work/made
mkdir -p "$tree/low" "$tree/mid" "$tree/top/tool"
printf 'low:\nmid: low\ntop/tool: mid\ntop/tool/Old.cpp: low\n' > "$tree/layers.txt"
: > "$work/wanted"
while IFS='|' read -r file include wanted; do
  mkdir -p "$(dirname "$tree/$file")"
  printf '// made up\n%s\n' "$include" > "$tree/$file"
  [ "$wanted" = - ] || printf '%s\n' "$wanted" >> "$work/wanted"
done <<'CASES'
mid/A.cpp|#include <korvex/low/L.h>|-
mid/B.cpp|#include "low/L.h"|-
mid/C.cpp|#include "Local.h"|-
mid/D.cpp|#include <korvex/Version.h>|-
mid/sub/E.cpp|#include <korvex/mid/M.h>|-
low/A.cpp|#include <korvex/mid/M.h>|low/A.cpp:2: low includes mid: #include <korvex/mid/M.h>
low/B.cpp|  #  include "mid/M.h"|low/B.cpp:2: low includes mid: #  include "mid/M.h"
include/korvex/low/L.h|#include <korvex/mid/M.h>|include/korvex/low/L.h:2: low includes mid: #include <korvex/mid/M.h>
mid/F.cpp|#include "tests/T.h"|mid/F.cpp:2: mid includes tests: #include "tests/T.h"
mid/G.cpp|#include "top/tool/T.h"|mid/G.cpp:2: mid includes top/tool: #include "top/tool/T.h"
top/tool/Old.cpp|#include <korvex/low/L.h>|-
top/tool/New.cpp|#include <korvex/low/L.h>|top/tool/New.cpp:2: top/tool includes low: #include <korvex/low/L.h>
CASES
expect 1 "$(sort "$work/wanted")" --root "$tree" --table "$tree/layers.txt"

# A table line whose file has gone.
tree=$work/gone
mkdir -p "$tree/low"
printf 'low:\nlow/Gone.cpp: mid\n' > "$tree/layers.txt"
expect 1 "low/Gone.cpp: listed in the table but not in the tree" --root "$tree" --table "$tree/layers.txt"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
