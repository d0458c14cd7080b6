#!/usr/bin/env bash
# The example runner on a fixture page: the passing examples pass, and the
# failing ones are reported with their lines, so that the runner cannot pass
# a page without having compared it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$here/run-examples.sh" "$here/selftest.md" > "$out" 2>&1 || status=$?
failures=0
expect() {
  if ! grep -q -F -x -- "$1" "$out"; then
    echo "FAIL missing from the runner's report: $1"
    failures=$((failures + 1))
  fi
}
[ "$status" = 1 ] || { echo "FAIL the runner exited $status, expected 1"; failures=$((failures + 1)); }
page="$here/selftest.md"
expect "$page:37: output differs: \$ echo actual"
expect "-expected"
expect "+actual"
expect "$page:44: exit status 2: \$ ls missing-file 2> /dev/null"
expect "$page: 8 commands, 2 failed"
if [ "$failures" -ne 0 ]; then
  echo "the runner printed:"
  cat "$out"
  exit 1
fi
echo "ok: the fixture's 6 passing commands passed, its 2 failing ones were reported"
