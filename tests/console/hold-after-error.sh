#!/usr/bin/env bash
# A program with a console of its own (as Explorer starts it) keeps the
# console after an error until a key is pressed; from cmd, with a
# redirection, or after success it ends at once. Wine's console host runs on
# a pseudo-terminal (script), where the program is the console's only
# process, as from Explorer; keys typed there reach its console input.
# Usage: hold-after-error.sh WINE PROGRAM.exe...
set -u
wine=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
prompt='Press a key to close this window.'

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The program on a console of its own, with `arguments`; the key is typed
# only once the question shows, as a user would.
holds() {
  local program=$1 arguments=$2
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in"
  timeout 300 script -qec "'$wine' '$program' $arguments" /dev/null < "$work/in" > "$work/out" 2>&1 &
  local pid=$! i
  exec 3> "$work/in"
  for ((i = 0; i < 240; i++)); do
    grep -q "$prompt" "$work/out" && break
    sleep 0.5
  done
  grep -q "$prompt" "$work/out" || fail "$program $arguments: no question after the error: $(cat "$work/out")"
  printf x >&3
  wait "$pid"
  local status=$?
  exec 3>&-
  [ "$status" = 2 ] || fail "$program $arguments: status $status, not 2, after the key"
}

# Ends without asking (stdin is no terminal: a question would wait forever,
# which the timeout turns into a failure).
ends() {
  local what=$1 command=$2 expected=$3
  timeout 300 script -qec "$command" /dev/null < /dev/null > "$work/out" 2>&1
  local status=$?
  [ "$status" = "$expected" ] || fail "$what: status $status, not $expected: $(cat "$work/out")"
  if grep -q "$prompt" "$work/out"; then fail "$what: asked for a key"; fi
}

for program in "$@"; do
  holds "$program" "--no-such-option"
  ends "$program with output redirected" "'$wine' '$program' --no-such-option > '$work/redirected'" 2
  ends "$program from cmd" "'$wine' cmd /c 'Z:${program//\//\\}' --no-such-option" 2
  ends "$program after success" "'$wine' '$program' --version" 0
done
[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
