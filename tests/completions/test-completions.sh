#!/usr/bin/env bash
# The bash completions of completions/, driven as bash drives them on a TAB
# (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT), against a table of what
# each command line should offer; then against the programs' own --help, so
# that an option added to a program or dropped from it cannot go unnoticed.
#   test-completions.sh COMPLETIONS_DIR BIN_DIR
# BIN_DIR holds the built brennvart (with its module) and tvhdict.
set -uo pipefail
completions=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
export PATH="$bin:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || { echo "FAILED: no bash-completion"; exit 1; }
# shellcheck source=/dev/null
source "$completions/brennvart"
# shellcheck source=/dev/null
source "$completions/tvhdict"
[ "$(command -v brennvart)" = "$bin/brennvart" ] || { echo "FAILED: no brennvart in $bin"; exit 1; }
[ "$(command -v tvhdict)" = "$bin/tvhdict" ] || { echo "FAILED: no tvhdict in $bin"; exit 1; }

# Outside a real completion compopt refuses to run; what the functions ask
# of it does not change what they offer.
compopt() { :; }

# Prints, sorted and a word a line, what the completion function of the
# command that begins line $1 offers with the cursor at the line's end.
offered() {
  local line=$1 word
  local -a parts words=()
  # Words as bash splits them: at blanks, with each '=' a word of its own.
  read -r -a parts <<< "$line"
  for word in "${parts[@]}"; do
    while [[ $word == *=* ]]; do
      [ -n "${word%%=*}" ] && words+=("${word%%=*}")
      words+=("=")
      word=${word#*=}
    done
    [ -n "$word" ] && words+=("$word")
  done
  [[ $line == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function current=${words[COMP_CWORD]}
  function=$(complete -p "$(basename "${words[0]}")" | sed -E 's/.* -F ([^ ]+) .*/\1/')
  # The word being completed, as bash passes it: the text after a '='.
  [ "$current" = "=" ] && current=""
  "$function" "${words[0]}" "$current" "${words[COMP_CWORD - 1]}"
  [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# A folder of a few files and a folder, where the file positions offer them.
mkdir -p "$work/files/sub" "$work/alone"
touch "$work/files/strings.txt" "$work/files/strings.img" "$work/files/notes.po" "$work/files/undo.log"
files="notes.po strings.img strings.txt sub undo.log"
# The host without its module lists no command.
cp "$bin/brennvart" "$work/alone/brennvart"

# Command line (up to the cursor) | what it offers, FILES for the folder's
# files; an empty right side: nothing.
cases=$(cat << EOF
tvhdict |add check convert diff export get import info lint match merge set sort stats
tvhdict s|set sort stats
tvhdict --|--help --lf --raw --utf8 --version
tvhdict --raw |add check convert diff export get import info lint match merge set sort stats
tvhdict --utf8 m|match merge
tvhdict nosuch |
tvhdict info |FILES
tvhdict info str|strings.img strings.txt
tvhdict info strings.txt |
tvhdict --raw check |FILES
tvhdict get |FILES
tvhdict get strings.txt |
tvhdict get strings.txt Close |
tvhdict get --|--help --lf --prefix --raw --remark --utf8
tvhdict get strings.txt --prefix |
tvhdict get --prefix O |FILES
tvhdict get --prefix=O |FILES
tvhdict get --remark |FILES
tvhdict add |FILES
tvhdict add strings.txt Close |
tvhdict set --|--chi --eng --help --lf --raw --remark --utf8
tvhdict set strings.txt Close --eng |
tvhdict set strings.txt Close --remark=|
tvhdict set --chi x |FILES
tvhdict set --remark x |FILES
tvhdict sort |FILES
tvhdict sort strings.txt |FILES
tvhdict sort strings.txt out.txt |
tvhdict sort strings.txt out.img --to |image text
tvhdict convert --to |image text
tvhdict convert --to=i|image
tvhdict convert --to image strings.txt |FILES
tvhdict convert --to=image strings.txt |FILES
tvhdict convert -|--help --lf --raw --to --utf8
tvhdict export strings.txt out.po --to |csv po
tvhdict export strings.txt out.csv --to=c|csv
tvhdict export --|--bom --help --lf --no-bom --raw --to --utf8
tvhdict export strings.txt |FILES
tvhdict export strings.txt out.po |
tvhdict import --to |image text
tvhdict import --|--help --keep-bad-formats --keep-fuzzy --lf --raw --skip-unencodable --to --utf8
tvhdict import notes.po |FILES
tvhdict match |FILES
tvhdict match --output-size |
tvhdict match --output-size 64 |FILES
tvhdict match --words |FILES
tvhdict match --|--help --lf --output-size --raw --utf8 --words
tvhdict merge |FILES
tvhdict merge --no-fuzzy old.txt keys.po |FILES
tvhdict merge old.txt keys.po out.po |
tvhdict merge --|--compendium --help --keep-obsolete --lf --no-fuzzy --raw --update --utf8
tvhdict diff old.txt |FILES
tvhdict diff old.txt new.txt |
tvhdict diff --s|--stat
tvhdict stats |FILES
tvhdict stats a.txt b.txt c.img |FILES
tvhdict stats --j|--json
tvhdict info -- |FILES
tvhdict stats -- -|
tvhdict l|lint
tvhdict lint |FILES
tvhdict lint a.po b.txt |FILES
tvhdict lint a.po --check |accelerators blanks brackets breaks characters consistency escapes format glossary length numbers placeholders punctuation untranslated
tvhdict lint --ignore p|placeholders punctuation
tvhdict lint --check=u|untranslated
tvhdict lint --glossary |FILES
tvhdict lint --max-bytes |
tvhdict lint --max-bytes 24 |FILES
tvhdict lint --|--check --glossary --help --ignore --json --lf --max-bytes --max-growth --placeholder --placeholders --raw --utf8
tvhdict lint --placeholders b|bbcode braces
brennvart |8112 undo
brennvart 8|8112
brennvart u|undo
brennvart --|--backup --backup= --dry-run --force-backup --help --raw --undo-log --utf8 --version
brennvart --ba|--backup --backup=
brennvart --backup=|
brennvart --backup=.orig |8112 undo
brennvart --dry-run --raw |8112 undo
brennvart --undo-log |FILES
brennvart --undo-log=st|strings.img strings.txt
brennvart --undo-log undo.log |8112 undo
brennvart 8112 |FILES
brennvart 8112 str|strings.img strings.txt
brennvart 8112 strings.img |
brennvart 8112 strings.img 16 |
brennvart 8112 strings.img 16 16 |FILES
brennvart 8112 strings.img 16 16 notes.po |
brennvart 8112 strings.img 16 16 notes.po 0 |
brennvart 8112 strings.img 16 16 notes.po 0 16 |
brennvart --backup --undo-log undo.log 8112 |FILES
brennvart --undo-log=undo.log 8112 strings.img 16 16 |FILES
brennvart 9999 |
brennvart undo |FILES
brennvart undo undo.log |--last
brennvart undo undo.log --last |
brennvart undo undo.log --last 2 |
$work/alone/brennvart |undo
$work/alone/brennvart 8112 |
EOF
)

cd "$work/files" || exit 1
count=0
while IFS='|' read -r line expected; do
  [ "$expected" = FILES ] && expected=$files
  got=$(offered "$line" | tr '\n' ' ')
  got=${got% }
  [ "$got" = "$expected" ] || fail "'$line' offers '$got', not '$expected'"
  count=$((count + 1))
done <<< "$cases"
[ "$failures" -eq 0 ] && echo "ok   $count command lines offer what they should"
before=$failures

# The long options a --help text lists (brennvart's and CLI11's layouts).
help_options() {
  grep -o -E '^ +(-[a-zA-Z], ?)?--[a-z0-9-]+' | grep -o -E -- '--[a-z0-9-]+' | LC_ALL=C sort -u
}
same_options() {
  local what=$1 from_help=$2 from_completion=$3
  [ -n "$from_help" ] || fail "$what: --help lists no options"
  [ "$from_help" = "$from_completion" ] \
    || fail "$what: --help and the completion differ (< help, > completion):
$(diff <(echo "$from_help") <(echo "$from_completion") | grep '^[<>]')"
}

# tvhdict: the subcommands, the global options, and each subcommand's own
# options, which follow it with the global text options.
tvhdict --help > "$work/tvhdict.help" || fail "tvhdict --help"
subcommands=$(sed -n '/^Subcommands:/,$p' "$work/tvhdict.help" | sed -n -E 's/^  ([a-z]+) .*/\1/p' | LC_ALL=C sort)
[ -n "$subcommands" ] || fail "tvhdict --help lists no subcommands"
same_options "tvhdict's subcommands" "$subcommands" "$(offered 'tvhdict ')"
globals=$(sed '/^Subcommands:/,$d' "$work/tvhdict.help" | help_options)
same_options "tvhdict" "$globals" "$(offered 'tvhdict --')"
for sub in $subcommands; do
  own=$( { tvhdict "$sub" --help | help_options; printf '%s\n' --raw --utf8 --lf; } | LC_ALL=C sort -u)
  same_options "tvhdict $sub" "$own" "$(offered "tvhdict $sub --")"
  # A fixed set of values, which CLI11 lists as {name->value,...}.
  values=$(tvhdict "$sub" --help | sed -n -E 's/^ +--to [^{]*\{([^}]*)\}.*/\1/p' | tr ',' '\n' \
    | sed 's/->.*//' | LC_ALL=C sort)
  [ -z "$values" ] || same_options "tvhdict $sub --to's values" "$values" "$(offered "tvhdict $sub --to ")"
done
[ "$failures" -eq "$before" ] && echo "ok   tvhdict: $(echo "$subcommands" | wc -l) subcommands and their options as --help lists them"
before=$failures

# brennvart: the options before the command, and undo's after its log.
host=$(brennvart --help | help_options)
completed=$( { offered 'brennvart --'; offered 'brennvart undo undo.log --'; } | sed 's/=$//' | LC_ALL=C sort -u)
same_options "brennvart" "$host" "$completed"
[ "$failures" -eq "$before" ] && echo "ok   brennvart: its options as --help lists them"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
