#!/usr/bin/env bash
# Installs, as root, every Debian package that building and testing need
# (.ci/packages.txt), adding the i386 architecture and any further suite
# those lines name. CI runs it before ./run-tests; so can a new machine.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)
packages=$(grep -v '^#' .ci/packages.txt)

apt_sources=/etc/apt/sources.list.d

# Prints "<URI> <Signed-By or nothing>" of every enabled deb source the
# machine's apt configuration has for suite $1: deb822 stanzas in
# sources.list.d/*.sources and one-line entries in sources.list and
# sources.list.d/*.list.
sources_of_suite() {
  local suite=$1 file deb822=() one_line=()
  # Only the files that are there: mawk stops at the first it cannot open.
  for file in "$apt_sources"/*.sources; do [ -f "$file" ] && deb822+=("$file"); done
  for file in /etc/apt/sources.list "$apt_sources"/*.list; do [ -f "$file" ] && one_line+=("$file"); done
  awk -v suite="$suite" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no")
        print uris, signed
      types = suites = uris = signed = enabled = ""
    }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      field = tolower($1); sub(/:$/, "", field)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "types") types = value
      else if (field == "suites") suites = value
      else if (field == "uris") { split(value, first, /[ \t]+/); uris = first[1] }
      else if (field == "signed-by") signed = value
      else if (field == "enabled") enabled = tolower(value)
    }
    END { flush() }' "${deb822[@]}" /dev/null
  awk -v suite="$suite" '
    /^[ \t]*#/ { next }
    $1 == "deb" {
      line = $0; signed = ""
      if (match(line, /\[[^]]*\]/)) {
        options = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
        if (match(options, /signed-by=[^ \t]+/)) signed = substr(options, RSTART + 10, RLENGTH - 10)
      }
      split(line, word, /[ \t]+/)
      if (word[3] == suite) print word[2], signed
    }' "${one_line[@]}" /dev/null
}

# A package written "name/<suite>" comes from that suite (bookworm-backports):
# unless apt already has it, it is added on the mirror that the machine uses
# for its base release (bookworm), with the same key.
add_suite() {
  local suite=$1 base=${1%%-*} uri signed
  if [ -n "$(sources_of_suite "$suite")" ]; then return 0; fi
  read -r uri signed < <(sources_of_suite "$base" | head -1) || true
  if [ -z "${uri:-}" ]; then
    echo "apt has no source for $base to take a mirror from for $suite" >&2
    exit 1
  fi
  {
    echo "Types: deb"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    # A keyring file is carried over; a key written inline is not.
    if [[ ${signed:-} == /* ]]; then echo "Signed-By: $signed"; fi
  } > "$apt_sources/korvex-$suite.sources"
  echo "added $suite from $uri"
}

if grep -q ':i386$' <<< "$packages"; then
  dpkg --add-architecture i386
fi
for suite in $(grep -o '/[a-z-]*$' <<< "$packages" | tr -d / | sort -u); do
  add_suite "$suite"
done
apt-get update -q
xargs apt-get install -y -q --no-install-recommends <<< "$packages"
echo "install: $(( $(date +%s) - start ))s"
