#!/usr/bin/env bash
# Runs a Windows test program under Wine with a console: Wine serves one only
# to a program started on a terminal, so script(1) gives it a
# pseudo-terminal. The program's own output goes to a file, shown after, so
# that the console host's drawing does not garble it.
# Usage: run-on-console.sh WINE PROGRAM.exe [ARGUMENT...]
set -u
wine=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
command="'$wine'"
for word in "$@"; do command+=" '$word'"; done
timeout 1800 script -qec "$command > '$log' 2>&1" /dev/null < /dev/null > /dev/null 2>&1
status=$?
cat "$log"
exit "$status"
