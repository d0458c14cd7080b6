#!/usr/bin/env bash
# Installs, as root, every Debian package that building and testing need
# (.ci/packages.txt), adding the i386 architecture and any further suite
# those lines name, and unpacks the source packages named there (src:<name>)
# into /usr/src/korvex/<name>. CI runs it before ./run-tests; so can a new
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)
packages=$(grep -v -e '^#' -e '^src:' .ci/packages.txt)
source_packages=$(sed -n 's/^src://p' .ci/packages.txt)
# cmake/WindowsThirdParty.cmake looks here by default.
source_root=/usr/src/korvex

apt_sources=/etc/apt/sources.list.d

# Prints "<URI> <Signed-By or nothing>" of every enabled source of type $2
# (deb, the default, or deb-src) that the machine's apt configuration has for
# suite $1: deb822 stanzas in sources.list.d/*.sources and one-line entries
# in sources.list and sources.list.d/*.list.
sources_of_suite() {
  local suite=$1 type=${2:-deb} file deb822=() one_line=()
  # Only the files that are there: mawk stops at the first it cannot open.
  for file in "$apt_sources"/*.sources; do [ -f "$file" ] && deb822+=("$file"); done
  for file in /etc/apt/sources.list "$apt_sources"/*.list; do [ -f "$file" ] && one_line+=("$file"); done
  awk -v suite="$suite" -v type="$type" '
    function flush() {
      if ((" " types " ") ~ (" " type " ") && (" " suites " ") ~ (" " suite " ") && enabled != "no")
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
  awk -v suite="$suite" -v type="$type" '
    /^[ \t]*#/ { next }
    $1 == type {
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

# A package written "name/<suite>" comes from that suite (bookworm-backports),
# a source package from the machine's release (deb-src of bookworm): unless
# apt already has it, it is added on the mirror that the machine uses for its
# base release (bookworm), with the same key.
add_suite() {
  local suite=$1 type=${2:-deb} base=${1%%-*} uri signed file
  if [ -n "$(sources_of_suite "$suite" "$type")" ]; then return 0; fi
  read -r uri signed < <(sources_of_suite "$base" | head -1) || true
  if [ -z "${uri:-}" ]; then
    echo "apt has no source for $base to take a mirror from for $suite" >&2
    exit 1
  fi
  file=$apt_sources/korvex-$suite.sources
  [ "$type" = deb ] || file=$apt_sources/korvex-$suite-$type.sources
  {
    echo "Types: $type"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    # A keyring file is carried over; a key written inline is not.
    if [[ ${signed:-} == /* ]]; then echo "Signed-By: $signed"; fi
  } > "$file"
  echo "added $type $suite from $uri"
}

# Unpacks source package $1 (with Debian's patches) into $source_root/$1.
# The folder appears only once complete, so one that is there is kept.
unpack_source() {
  local name=$1 work dir
  rm -rf "$source_root/.$name".*
  work=$(mktemp -d "$source_root/.$name.XXXXXX")
  # apt downloads as _apt where it can write.
  chown _apt "$work" 2> /dev/null || true
  if ! (cd "$work" && apt-get source -q "$name" > unpack.log 2>&1); then
    cat "$work/unpack.log" >&2
    rm -rf "$work"
    exit 1
  fi
  dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
  mv "$dir" "$source_root/$name"
  rm -rf "$work"
  echo "unpacked $name: $(head -1 "$source_root/$name/debian/changelog")"
}

if grep -q ':i386$' <<< "$packages"; then
  dpkg --add-architecture i386
fi
for suite in $(grep -o '/[a-z-]*$' <<< "$packages" | tr -d / | sort -u); do
  add_suite "$suite"
done
missing_sources=()
for name in $source_packages; do
  [ -d "$source_root/$name" ] || missing_sources+=("$name")
done
if [ ${#missing_sources[@]} -gt 0 ]; then
  add_suite "$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d \"\')" deb-src
fi
apt-get update -q
xargs apt-get install -y -q --no-install-recommends <<< "$packages"
if [ ${#missing_sources[@]} -gt 0 ]; then
  mkdir -p "$source_root"
  for name in "${missing_sources[@]}"; do unpack_source "$name"; done
fi
echo "install: $(( $(date +%s) - start ))s"
