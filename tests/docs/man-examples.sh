#!/usr/bin/env bash
# Runs the EXAMPLES sections of manual page sources (docs/man/*.h2m) as the
# documentation's examples run (run-examples.sh), so that the pages stay
# true; with --every-subcommand, first checks that each subcommand
# `tvhdict --help` lists has a page with examples.
#
#   tests/docs/man-examples.sh --bin DIR [--every-subcommand] PAGE.h2m...
#
# An example is an .nf ... .fi block of the section, written as a console
# block is: "$ " commands, "> " continued lines, then the output. Roff's
# escapes are read back as a reader pastes them (\- as -, \e as \, \& as
# nothing). A page whose EXAMPLES section has no example fails.
set -uo pipefail

[ "${1-}" = --bin ] && [ $# -ge 3 ] || { echo "usage: $0 --bin DIR [--every-subcommand] PAGE.h2m..." >&2; exit 2; }
bin=$2
shift 2
every=0
if [ "$1" = --every-subcommand ]; then
  every=1
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
if [ "$every" = 1 ]; then
  subcommands=$("$bin/tvhdict" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
  [ -n "$subcommands" ] || { echo "tvhdict --help lists no subcommands" >&2; exit 1; }
  for subcommand in $subcommands; do
    found=0
    for page in "$@"; do
      [ "$(basename "$page")" = "tvhdict-$subcommand.h2m" ] && grep -q '^\[EXAMPLES\]' "$page" && found=1
    done
    [ "$found" = 1 ] || { echo "tvhdict $subcommand: no page with an EXAMPLES section among the pages given"; failed=1; }
  done
fi

for page in "$@"; do
  markdown="$work/$(basename "$page" .h2m).md"
  awk '
    /^\[/ { section = $0; next }
    section != "[EXAMPLES]" { next }
    /^\.nf$/ { inside = 1; blocks++; print "```console"; next }
    /^\.fi$/ { inside = 0; print "```"; next }
    inside {
      line = $0
      gsub(/\\-/, "-", line)
      gsub(/\\&/, "", line)
      gsub(/\\e/, "\\", line)
      print line
    }
    END { exit blocks == 0 }
  ' "$page" > "$markdown" || { echo "$page: no example in an EXAMPLES section"; failed=1; continue; }
  "$here/run-examples.sh" --bin "$bin" "$markdown" || { echo "(in $page)"; failed=1; }
done
exit "$failed"
