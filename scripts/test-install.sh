#!/usr/bin/env bash
# What a user gets: `cmake --install` into a fresh prefix, the programs run
# from there, their manual pages through man --warnings, the consumer project
# (tests/consumer/) built against the tree with find_package and with
# pkg-config, the dictionary tool (tools/tvhdict/) built on its own against
# the tree; then the Debian package: lintian, its manual pages, changelog and
# copyright, dpkg -i, the programs and the consumer against /usr, dpkg -r
# leaving nothing behind (that part needs root: it installs into /usr).
#   KORVEX_PACKAGE_INSTALL=0   leaves out dpkg -i / -r
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVEX_BUILD_DIR:-build}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

step() {
  local name=$1 start
  shift
  start=$(date +%s)
  echo "--- $name"
  "$@"
  echo "--- $name: $(($(date +%s) - start))s"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2> /dev/null || true)

build_tree() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j"$jobs"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
}

# A small dictionary (GBK texts, CR LF lines) in $1; its keys, in order,
# are Close and Open.
write_dictionary() {
  local record='\r\nzarvo_res_No.%08u\r\nzarvo_res_ENG_Start\r\n%s\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n%b\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n%s\r\nzarvo_res_Remark00_End\r\n'
  {
    printf 'Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2024-05-06 15:08:09\r\n\r\n\r\n'
    # shellcheck disable=SC2059  # the record layout is the format
    printf "$record" 0 Close '\xb9\xd8\xb1\xd5' IDS_CLOSE
    # shellcheck disable=SC2059
    printf "$record" 1 'Open &File...' '\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe(&F)...' IDS_OPEN
    printf '\r\n\r\nzarvo_res_All_End\r\n'
  } > "$1"
}

# Runs a consumer build of lookup.cpp ($1) on the dictionary; the Chinese
# text and remark must come out byte for byte.
check_lookup() {
  local program=$1
  write_dictionary "$work/strings.txt"
  printf '\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe(&F)...\nIDS_OPEN\n' > "$work/expected"
  (cd "$work" && "$program" strings.txt '  Open &File... ') > "$work/found" || fail "$program did not find the key"
  cmp "$work/expected" "$work/found" || fail "$program printed other bytes"
  if (cd "$work" && "$program" strings.txt Save) > /dev/null 2>&1; then fail "$program found a key that is not there"; fi
  echo "ok   $program"
}

# Source bytes 0..255 and 16 new bytes; command 8112 copies the new bytes
# over source bytes 0x10..0x1F. $1 runs the host, in a fresh folder.
check_overwrite() {
  local host=$1 dir="$work/overwrite-$RANDOM"
  mkdir -p "$dir"
  local i
  # shellcheck disable=SC2059  # each byte is an octal escape in the format
  for ((i = 0; i < 256; i++)); do printf "\\$(printf '%03o' "$i")"; done > "$dir/src.bin"
  printf 'NEWDATA-0123456.' > "$dir/new.bin"
  cp "$dir/src.bin" "$dir/expected.bin"
  printf 'NEWDATA-0123456.' | dd of="$dir/expected.bin" bs=1 seek=16 conv=notrunc status=none
  (cd "$dir" && "$host" 8112 src.bin 10 10 new.bin 0 0 > stdout) || fail "$host 8112 failed"
  cmp "$dir/expected.bin" "$dir/src.bin" || fail "$host 8112 wrote other bytes"
  echo "ok   $host 8112 ($(wc -c < "$dir/stdout") bytes of output)"
}

# Every program in a bin/ folder prints the project's version.
check_programs() {
  local program
  for program in "$@"; do
    (cd "$work" && "$program" --version) > "$work/version" || fail "$program --version failed"
    grep -q -F "$version" "$work/version" || fail "$program --version: $(cat "$work/version")"
    echo "ok   $program --version: $(head -1 "$work/version")"
  done
}

install_tree() {
  local prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
  local file
  for file in bin/brennvart lib/korvex/korvex_8112.so include/korvex/Version.h \
      include/korvex/stringdict/TVHStringDict.h include/korvex/fileio/FileRange.h \
      lib/cmake/korvex/korvexConfig.cmake lib/cmake/korvex/korvexConfigVersion.cmake lib/pkgconfig/korvex.pc; do
    [ -e "$prefix/$file" ] || fail "the install tree lacks $file"
  done
  # Our folder names stay under include/korvex/.
  [ "$(ls "$prefix/include")" = korvex ] || fail "include/ holds more than korvex/: $(ls "$prefix/include")"
  if grep -r -n '#include "' "$prefix/include"; then fail "an installed header includes by our tree's spelling"; fi
  (cd "$work" && "$prefix/bin/brennvart" --help) | grep -q '^ *8112 ' || fail "the installed host lists no command 8112"
  check_overwrite "$prefix/bin/brennvart"
  check_programs "$prefix"/bin/*
}

# Each installed header compiles on its own and defines no macro but
# KORVEX_-prefixed ones (its include guard is #pragma once): a consumer's
# code means what it says after including any of them.
check_headers() {
  local prefix=$1 header name macros count=0
  # The baseline: the standard headers that ours include define what they
  # define either way.
  grep -h '^#include <' -r "$prefix/include" | grep -v -e '<korvex/' -e '<windows.h>' | sort -u > "$work/system.cpp"
  # Names only: a glibc macro may be defined one way by one header and
  # redefined by another (sys/cdefs.h's empty __attr_dealloc_fclose, which
  # stdio.h fills in), and what matters is which names a header adds.
  g++ -std=c++17 -dM -E -x c++ "$work/system.cpp" | awk '{print $2}' | sed 's/(.*//' | sort -u > "$work/macros.base"
  while read -r header; do
    name=${header#"$prefix/include/"}
    printf '#include <%s>\n' "$name" > "$work/header.cpp"
    g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/header.cpp" \
      || fail "$name does not compile on its own"
    g++ -std=c++17 -dM -E -I"$prefix/include" "$work/header.cpp" | awk '{print $2}' | sed 's/(.*//' | sort -u \
      > "$work/macros.with"
    macros=$(comm -13 "$work/macros.base" "$work/macros.with" | grep -v '^KORVEX_' | tr '\n' ' ' || true)
    [ -z "$macros" ] || fail "$name defines macros: $macros"
    count=$((count + 1))
  done < <(find "$prefix/include" -name '*.h' | sort)
  echo "ok   $count installed headers compile alone and define only KORVEX_ macros"
}

# The POSIX stand-ins of the Win32 functions are the library's own
# (korvex::win32): no installed archive or module defines a global function
# of a system name, which would clash with a program's or another library's.
# That nm sees them at all is checked by their namespaced names.
check_global_symbols() {
  local prefix=$1 names='CreateFileA|ReadFile|WriteFile|CloseHandle|GetFileSize|SetFilePointer|SetFileAttributesA|GetCurrentDirectoryA|GetSystemTime|wsprintfA'
  local files=("$prefix"/lib/libkorvex_*.a "$prefix/lib/korvex/korvex_8112.so")
  nm -C --defined-only "${files[@]}" > "$work/symbols" 2> /dev/null || fail "nm on ${files[*]}"
  grep -q -E " T korvex::win32::CreateFileA\(" "$work/symbols" || fail "nm shows no korvex::win32::CreateFileA"
  if grep -E " [A-TV-Z] ($names)(\(|$)" "$work/symbols"; then
    fail "the library defines global functions of Win32 names"
  fi
  echo "ok   no global Win32 names in ${#files[@]} archives and modules"
  # Every other name the library defines is in korvex::, but for the
  # dictionary's and the file functions' published ones and the C exports.
  nm -C -g --defined-only "${files[@]}" 2> /dev/null | awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' \
    | sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for) //' \
    | grep -v -E '^(korvex::|std::|__gnu_cxx::|TVHStringDict::|(TrimSpaces|ReadFileRange|WriteFileRange|ParseHexDword)\(|korvex_[A-Za-z0-9_]+$)' \
    | sort -u > "$work/outside" || true
  if [ -s "$work/outside" ]; then cat "$work/outside"; fail "the library defines names outside korvex::"; fi
  echo "ok   every other name they define is in korvex:: or published"
}

# The consumer built with find_package and with pkg-config against the tree
# under $1 (the fresh prefix, or /usr with the package installed), in $2.
consumer_cmake() {
  local prefix=$1 out=$2
  cmake -S tests/consumer -B "$out" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    > "$out.log" 2>&1 || { cat "$out.log"; fail "consumer configure"; }
  cmake --build "$out" > "$out.log" 2>&1 || { cat "$out.log"; fail "consumer build"; }
  check_lookup "$out/lookup"
}

consumer_pkg_config() {
  local prefix=$1 out=$2 flags
  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs korvex) || fail "pkg-config korvex"
  echo "pkg-config --cflags --libs korvex: $flags"
  # shellcheck disable=SC2086  # the flags are words on purpose
  g++ -std=c++17 -Wall -Wextra -o "$out" tests/consumer/lookup.cpp $flags || fail "g++ with pkg-config"
  check_lookup "$out"
}

# The dictionary tool $1 run in the folder $2 through its subcommands on a
# small dictionary; what each printed and its exit status go to $2.log.
tool_transcript() {
  local tool=$1 dir=$2
  mkdir -p "$dir"
  write_dictionary "$dir/strings.txt"
  (
    cd "$dir"
    run() {
      local status=0
      echo "\$ tvhdict $*"
      "$tool" "$@" 2>&1 || status=$?
      echo "exit $status"
    }
    run --version
    run info strings.txt
    run check strings.txt
    run --raw get strings.txt Close '  Open &File... ' Save --remark
    run --raw get strings.txt --prefix O
    run convert strings.txt strings.img
    run info strings.img
    run export strings.img strings.csv --to csv
    run import strings.csv imported.img
    run --raw get imported.img Close
    printf 'Open\n&File...\n' | run --raw match strings.img
    run gett strings.txt Close
    run get
  ) > "$dir.log"
}

# tools/tvhdict/ is a project of its own too: configured and built against
# the install tree alone (its compile lines name no folder of the source
# tree's but the tool's own), it prints the installed version and does what
# the tree's build of it does, byte for byte.
tool_against_install() {
  local prefix=$1 out=$2
  cmake -S tools/tvhdict -B "$out" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$out.log" 2>&1 || { cat "$out.log"; fail "tvhdict configure"; }
  cmake --build "$out" -j"$jobs" > "$out.log" 2>&1 || { cat "$out.log"; fail "tvhdict build"; }
  local folders
  folders=$(grep -o -E -- '-(I|isystem) ?[^ "]+' "$out/compile_commands.json" | sed -E 's/^-(I|isystem) ?//' | sort -u)
  echo "$folders" | grep -q -x -F "$prefix/include" || fail "tvhdict was not compiled against $prefix/include"
  if echo "$folders" | grep -v -F -e "$prefix/" -e "$PWD/tools/tvhdict/" | grep -v -x -F "$PWD/tools/tvhdict" |
    grep -F "$PWD"; then
    fail "tvhdict built against the install tree includes from the source tree"
  fi
  tool_transcript "$out/tvhdict" "$work/tool-installed"
  # The build folder may be given as an absolute path or one relative to here.
  tool_transcript "$(cd "$build" && pwd)/bin/tvhdict" "$work/tool-tree"
  grep -q -x -F "tvhdict $version" "$work/tool-installed.log" || fail "tvhdict against the install tree: no version $version"
  grep -q -x -F "strings.txt: no problems in 2 entries" "$work/tool-installed.log" \
    || { cat "$work/tool-installed.log"; fail "tvhdict against the install tree did not check the dictionary"; }
  cmp "$work/tool-tree.log" "$work/tool-installed.log" \
    || { diff "$work/tool-tree.log" "$work/tool-installed.log"; fail "the two builds of tvhdict printed other bytes"; }
  local file
  for file in strings.img strings.csv imported.img; do
    cmp "$work/tool-tree/$file" "$work/tool-installed/$file" || fail "the two builds of tvhdict wrote other $file"
  done
  echo "ok   $out/tvhdict: $(grep -c '^\$ ' "$work/tool-installed.log") runs, the same output and files as the tree's build"
}

deb_file=
make_deb() {
  (cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log"; fail "cpack"; }
  deb_file=$(ls "$build"/packages/korvex_"$version"_*.deb)
  dpkg-deb --field "$deb_file"
  # Errors fail the stage; the warnings that remain are listed, with their reasons, in docs/library.md.
  lintian --fail-on error --tag-display-limit 0 "$deb_file" > "$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log"; fail "lintian reports errors"; }
  cat "$work/lintian.log"
}

# The manual pages under $1/share/man/man1: one for each program and each
# subcommand that `tvhdict --help` lists, each read by man without a warning
# (groff's included) at the usual 80 columns.
check_manual_pages() {
  local prefix=$1 dir="$1/share/man/man1" subcommand page warnings count=0
  local pages=(brennvart tvhdict)
  for subcommand in $("$prefix/bin/tvhdict" --help | sed -n '/^Subcommands:$/,$s/^  \([a-z][a-z-]*\)  .*/\1/p'); do
    pages+=("tvhdict-$subcommand")
  done
  [ "${#pages[@]}" -gt 2 ] || fail "tvhdict --help lists no subcommands"
  for page in "${pages[@]}"; do
    [ -f "$dir/$page.1.gz" ] || fail "no manual page $page(1) in $dir"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$dir/$page.1.gz" 2>&1 > /dev/null) \
      || fail "man -l $page.1.gz failed: $warnings"
    [ -z "$warnings" ] || fail "man --warnings on $page(1): $warnings"
    count=$((count + 1))
  done
  [ "$(find "$dir" -name '*.1.gz' | wc -l)" -eq "$count" ] || fail "$dir holds pages of no program or subcommand: $(ls "$dir")"
  # The pages are made in the build folder; none may say where.
  if zcat "$dir"/*.1.gz | sed 's/\\-/-/g' | grep -n -F "$(cd "$build" && pwd)"; then
    fail "a manual page names the build folder"
  fi
  echo "ok   $count manual pages, man --warnings silent on each"
}

# What lintian said of the package's documents (make_deb's log): no tag
# about manual pages, the changelog or the copyright file; the changelog's
# newest entry is this version, the copyright file holds LICENSE's terms.
check_package_docs() {
  local tags
  tags=$(grep -E '^[EWI]: korvex: ([a-z-]*manual-page|[a-z-]*manpage[a-z-]*|[a-z-]*changelog[a-z-]*|[a-z-]*copyright[a-z-]*)' \
    "$work/lintian.log" || true)
  [ -z "$tags" ] || fail "lintian on the package's documents: $tags"
  local unpacked="$work/deb-docs"
  dpkg-deb -x "$deb_file" "$unpacked"
  local newest
  newest=$(zcat "$unpacked/usr/share/doc/korvex/changelog.gz" | dpkg-parsechangelog -l - -S Version)
  [ "$newest" = "$version" ] || fail "the package's changelog begins with $newest, not $version"
  # The license's last line, as the copyright file indents it.
  grep -q -x -F " $(grep -v '^$' LICENSE | tail -1)" "$unpacked/usr/share/doc/korvex/copyright" \
    || fail "the package's copyright file lacks LICENSE's terms"
  check_manual_pages "$unpacked/usr"
  local page
  for page in tvhdict.md brennvart.md formats; do
    [ -e "$unpacked/usr/share/doc/korvex/$page" ] || fail "the package lacks /usr/share/doc/korvex/$page"
  done
  [ ! -e "$unpacked/usr/share/doc/korvex/man" ] || fail "the package holds the manual pages' sources"
  echo "ok   lintian silent on the manual pages, changelog ($newest) and copyright; docs/ in /usr/share/doc/korvex"
}

# The bash completions in the install tree under $1 and in the .deb, each
# defining the completion of its program when bash-completion loads it.
check_completions() {
  local prefix=$1 name file contents
  contents=$(dpkg-deb --contents "$deb_file")
  for name in brennvart tvhdict; do
    file=share/bash-completion/completions/$name
    [ -f "$prefix/$file" ] || fail "the install tree lacks $file"
    grep -q -E " \./usr/$file\$" <<< "$contents" || fail "$(basename "$deb_file") lacks /usr/$file"
    bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p "$2"' \
      _ "$prefix/$file" "$name" > /dev/null || fail "$file defines no completion for $name"
  done
  echo "ok   bash completions of brennvart and tvhdict installed and packaged"
}

deb_install_run_remove() {
  [ "$(id -u)" = 0 ] || fail "dpkg -i needs root (KORVEX_PACKAGE_INSTALL=0 leaves it out)"
  dpkg -i "$deb_file" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
  local files
  files=$(dpkg -L korvex)
  hash -r
  [ "$(command -v brennvart)" = /usr/bin/brennvart ] || fail "brennvart is not on the PATH from the package"
  (cd "$work" && brennvart --help) | grep -q '^ *8112 ' || fail "brennvart --help lists no command 8112"
  check_overwrite brennvart
  mapfile -t programs < <(grep '^/usr/bin/.' <<< "$files" | xargs -n1 basename)
  check_programs "${programs[@]}"
  consumer_cmake /usr "$work/consumer-deb"
  consumer_pkg_config /usr "$work/lookup-pkg-config-deb"
  dpkg -r korvex > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
  local left=0 path
  while read -r path; do
    # Directories the system shares (/usr/bin, ...) stay; ours must go.
    if [ -e "$path" ] && ! { [ -d "$path" ] && dpkg -S "$path" > /dev/null 2>&1; }; then
      echo "left behind: $path"
      left=1
    fi
  done <<< "$files"
  [ "$left" -eq 0 ] || fail "dpkg -r left files of the package"
  # What dpkg keeps after -r is its own record and the maintainer scripts
  # (CPack's ldconfig calls, for the module under /usr/lib); a purge drops them.
  dpkg --purge korvex > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
  if dpkg-query -W -f='${db:Status-Status}\n' korvex 2> /dev/null | grep -q -v '^not-installed$'; then
    fail "dpkg still knows korvex: $(dpkg-query -W -f='${db:Status-Status}' korvex)"
  fi
  echo "ok   installed, ran and removed $(basename "$deb_file"); nothing left"
}

step "build" build_tree
step "install into a fresh prefix" install_tree
step "installed manual pages" check_manual_pages "$work/prefix"
step "installed headers on their own" check_headers "$work/prefix"
step "no global Win32 names" check_global_symbols "$work/prefix"
step "consumer with find_package" consumer_cmake "$work/prefix" "$work/consumer"
step "consumer with pkg-config" consumer_pkg_config "$work/prefix" "$work/lookup-pkg-config"
step "tvhdict against the install tree" tool_against_install "$work/prefix" "$work/tvhdict"
step "Debian package and lintian" make_deb
step "the package's manual pages, changelog and copyright" check_package_docs
step "bash completions in the tree and the package" check_completions "$work/prefix"
if [ "${KORVEX_PACKAGE_INSTALL:-1}" != 0 ]; then
  step "dpkg -i, run from the PATH, dpkg -r" deb_install_run_remove
else
  echo "--- dpkg steps skipped (KORVEX_PACKAGE_INSTALL=0)"
fi
