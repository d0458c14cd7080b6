#!/usr/bin/env bash
# Runs the shell examples of Markdown pages and compares what they print with
# what the page shows.
#
#   tests/docs/run-examples.sh [--bin DIR] PAGE.md...
#
# An example is a fenced block tagged `console`. A line starting with "$ " is
# a command; the lines after it starting with "> " (or a lone ">") continue
# it, as after a shell's PS2 prompt (continued lines, here-document bodies).
# Every other line up to the next command is that command's expected output,
# standard output and standard error together. Output and expectation are
# compared byte for byte, less one trailing newline each. A command that
# exits non-zero fails its example: a page that means it says so in the
# command (`... || echo "exit $?"`).
#
# All blocks of one page run in order in one bash session, in a fresh
# temporary folder, so files and variables carry from block to block; DIR
# (the build's bin/, with brennvart and tvhdict) comes first on the PATH, and
# the locale is C.UTF-8. Exit status 0 when every example of every page
# printed what its page shows, 1 otherwise, 2 on a usage error.
set -uo pipefail

bin=
if [ "${1-}" = --bin ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--bin DIR] PAGE.md..." >&2; exit 2; }
  bin=$(cd "$2" && pwd) || exit 2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--bin DIR] PAGE.md..." >&2; exit 2; }

# Per page: a driver script for bash, and for command i the files i.exp
# (expected output), i.line (its line in the page), i.text (the command as
# shown). Each command runs as a group in the session's own shell, so that
# what it sets stays set; $? at its start is the previous command's status.
split_page() {
  LC_ALL=C awk -v dir="$2" '
    function finish_command() {
      if (n == 0 || !open) return
      printf "__korvex_status \"$__korvex_rc\"\n{\n%s\n} > \"$__korvex_dir/%d.out\" 2>&1 < /dev/null\n", command, n >> driver
      printf "__korvex_rc=$?\nprintf \"%%s\\n\" \"$__korvex_rc\" > \"$__korvex_dir/%d.rc\"\n", n >> driver
      printf "%s", expected > (dir "/" n ".exp")
      close(dir "/" n ".exp")
      open = 0
    }
    BEGIN { driver = dir "/driver.sh"; n = 0; open = 0; inblock = 0; printf "" > driver }
    {
      if (!inblock) {
        if ($0 ~ /^```console[ \t]*$/) inblock = 1
        next
      }
      if ($0 ~ /^```[ \t]*$/) { finish_command(); inblock = 0; next }
      if (substr($0, 1, 2) == "$ ") {
        finish_command()
        n++
        open = 1; continuing = 1
        command = substr($0, 3)
        if (command ~ /^[ \t]*$/) command = ":"
        expected = ""
        print NR > (dir "/" n ".line"); close(dir "/" n ".line")
        text[n] = $0
        next
      }
      if (open && continuing && (substr($0, 1, 2) == "> " || $0 == ">")) {
        command = command "\n" substr($0, 3)
        next
      }
      continuing = 0
      if (open) expected = expected $0 "\n"
    }
    END {
      finish_command()
      for (i = 1; i <= n; i++) { print text[i] > (dir "/" i ".text"); close(dir "/" i ".text") }
      print n > (dir "/count")
      if (inblock) print "unterminated console block" > (dir "/error")
    }
  ' "$1"
}

# The text with one trailing newline taken off.
without_last_newline() {
  local file=$1
  if [ -s "$file" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ]; then
    head -c -1 "$file"
  else
    cat "$file"
  fi
}

failures=0
for page in "$@"; do
  if [ ! -r "$page" ]; then
    echo "$page: cannot be read"
    failures=$((failures + 1))
    continue
  fi
  work=$(mktemp -d)
  mkdir "$work/parts" "$work/run"
  split_page "$page" "$work/parts"
  if [ -e "$work/parts/error" ]; then
    echo "$page: $(cat "$work/parts/error")"
    failures=$((failures + 1))
    rm -rf "$work"
    continue
  fi
  count=$(cat "$work/parts/count")
  (
    cd "$work/run" || exit 1
    export LC_ALL=C.UTF-8 __korvex_dir="$work/parts"
    [ -z "$bin" ] || export PATH="$bin:$PATH"
    {
      # shellcheck disable=SC2016  # for the session to expand
      printf '__korvex_status() { return "$1"; }\n__korvex_rc=0\n'
      cat "$work/parts/driver.sh"
    } | timeout 600 bash --noprofile --norc -s
  ) > "$work/session.log" 2>&1 < /dev/null
  page_failures=0
  for ((i = 1; i <= count; i++)); do
    line=$(cat "$work/parts/$i.line")
    where="$page:$line"
    if [ ! -e "$work/parts/$i.rc" ]; then
      echo "$where: did not run (the session ended before it): $(cat "$work/parts/$i.text")"
      page_failures=$((page_failures + 1))
      continue
    fi
    # One newline put back on both, for a diff without "no newline" notes.
    { without_last_newline "$work/parts/$i.exp"; echo; } > "$work/expected"
    { without_last_newline "$work/parts/$i.out"; echo; } > "$work/actual"
    status=$(cat "$work/parts/$i.rc")
    if ! cmp -s "$work/expected" "$work/actual"; then
      echo "$where: output differs: $(cat "$work/parts/$i.text")"
      diff -u --label "$where (the page)" --label "$where (printed)" "$work/expected" "$work/actual"
      page_failures=$((page_failures + 1))
    elif [ "$status" != 0 ]; then
      echo "$where: exit status $status: $(cat "$work/parts/$i.text")"
      page_failures=$((page_failures + 1))
    fi
  done
  if [ -s "$work/session.log" ]; then
    echo "$page: the session itself printed:"
    sed 's/^/  /' "$work/session.log"
    page_failures=$((page_failures + 1))
  fi
  echo "$page: $count commands, $page_failures failed"
  failures=$((failures + page_failures))
  rm -rf "$work"
done
[ "$failures" -eq 0 ]
