#!/usr/bin/env bash
# The 32-bit Windows build (mingw-w64), run under Wine: its export table and
# imports, the whole test suite, and the host end to end against the Linux
# build's results for the same cases. Installs nothing; needs the packages in
# .ci/packages.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVEX_WINDOWS_BUILD_DIR:-build-windows}
linux_build=${KORVEX_BUILD_DIR:-build}
mingw=i686-w64-mingw32
jobs=$(nproc)

export WINEPREFIX="$root/$build/wineprefix"
export WINEDEBUG=-all
# No .NET or HTML engine: nothing here needs them, and their installers
# would only slow the prefix's creation.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

step() {
  local name=$1
  shift
  local start
  start=$(date +%s)
  echo "--- $name"
  "$@"
  echo "--- $name: $(($(date +%s) - start))s"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

build_windows() {
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j"$jobs"
}

# Names between the "[Ordinal/Name Pointer] Table" line and the next blank.
export_names() {
  "$mingw-objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                                  on && NF == 0 {on = 0; done = 1}
                                  on && !done {print $NF}'
}

# The DLL exports the command under its plain name and nothing else; the DLL
# and the programs import only what every Windows has.
check_binaries() {
  local dll="$build/bin/korvex_8112.dll"
  local names
  names=$(export_names "$dll")
  [ "$names" = korvex_function_8112_win32_A ] || fail "exports of $dll: $(echo "$names" | tr '\n' ' ')"
  "$mingw-objdump" -p "$dll" | grep -E $'^\tExport Address Table[ \t]+0*1$' > /dev/null \
    || fail "$dll has exports without a name"
  "$mingw-objdump" -f "$dll" | grep 'file format pei-i386' > /dev/null || fail "$dll is not a 32-bit module"
  local file dlls name
  for file in "$dll" "$build/bin/brennvart.exe" "$build/bin/korvex_tests.exe"; do
    dlls=$("$mingw-objdump" -p "$file" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
    for name in $dlls; do
      case $name in
        kernel32.dll | user32.dll | msvcrt.dll | advapi32.dll | ntdll.dll) ;;
        *) fail "$file needs $name" ;;
      esac
    done
    echo "$file imports: $(echo "$dlls" | tr '\n' ' ')"
  done
  echo "$dll exports: $names"
}

# Some kernels run no 32-bit x86 programs at all (no IA-32 emulation, as in
# some virtual machines); qemu's user-mode emulator then runs Wine's 32-bit
# loader, through a binfmt_misc entry. Elsewhere this does nothing. With
# qemu 7.2 Wine's address-space reservations cost minutes per program, with
# qemu 10 about 3 seconds; the CI installs the latter.
enable_32bit_programs() {
  /lib/ld-linux.so.2 --version > /dev/null 2>&1 && return 0
  local qemu binfmt=/proc/sys/fs/binfmt_misc
  qemu=$(command -v qemu-i386 || command -v qemu-i386-static) || fail "this kernel runs no 32-bit programs, and qemu-i386 is missing"
  echo "this kernel runs no 32-bit programs: running them through $qemu ($("$qemu" --version | head -1))"
  echo "CHANGING A SYSTEM SETTING: registering $qemu for 32-bit x86 programs with the kernel's binfmt_misc"
  echo "  (for the whole machine, until reboot; undo with: echo -1 > $binfmt/qemu-i386)"
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" \
    || fail "cannot mount $binfmt (needs root)"
  # An entry left from an emulator since replaced points at nothing useful.
  [ -e "$binfmt/qemu-i386" ] && { echo -1 > "$binfmt/qemu-i386" || fail "cannot replace $binfmt/qemu-i386"; }
  local magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:$qemu:F" > "$binfmt/register" || fail "cannot register $qemu (needs root)"
  /lib/ld-linux.so.2 --version > /dev/null 2>&1 || fail "32-bit programs still do not run"
}

# The prefix is made once per build directory. Wine starts its server and
# services with the first program of a session, and they inherit that
# program's standard streams: started under ctest, they would hold its
# output pipe open and ctest would wait for them forever. So the server
# starts first, with nothing of ours open, and a program kept waiting through
# the whole stage keeps the services up.
start_wine() {
  command -v wine > /dev/null || fail "wine is missing (see .ci/packages.txt)"
  enable_32bit_programs
  # The mark says the prefix was finished: an interrupted set-up leaves a
  # half-made one behind, which is made anew.
  if [ ! -f "$WINEPREFIX/korvex-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i > "$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; fail "wineboot"; }
    wineserver -w
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || { cat "$build/wineboot.log"; fail "wine prefix"; }
    touch "$WINEPREFIX/korvex-ready"
  fi
  wineserver -k > /dev/null 2>&1 || true
  wineserver -p < /dev/null > /dev/null 2>&1
  rm -f "$build/wine-keeper"
  mkfifo "$build/wine-keeper"
  wine cmd.exe < "$build/wine-keeper" > /dev/null 2>&1 &
  exec 9> "$build/wine-keeper"
  rm -f "$build/wine-keeper"
  # Returns once the services are up.
  wine cmd.exe /c ver < /dev/null > /dev/null 2>&1 || fail "wine cannot start a program"
  wine --version
}

stop_wine() {
  exec 9>&-
  wineserver -k 2> /dev/null || true
}

run_windows_tests() {
  ctest --test-dir "$build" --output-on-failure --timeout 3600
}

# ---- the host end to end ----

# Source: bytes 0..255; new data: 16 printable bytes; sub\new.bin for the
# backslash case.
make_case_files() {
  local dir=$1
  mkdir -p "$dir/sub"
  local i
  for ((i = 0; i < 256; i++)); do printf "\\$(printf '%03o' "$i")"; done > "$dir/src.bin"
  printf 'NEWDATA-0123456.' > "$dir/new.bin"
  printf 'sub-directory!!!' > "$dir/sub/new.bin"
}

# Each line: a case name and the host's runs, ' ; ' between them, each given
# as the host's arguments. Success with the whole new file and with a sized
# range through a backslash path, the three range failures, a missing source
# that the write creates, a missing new data file, and a usage error; then
# the guards: dry runs (short and long ranges, a source to be created, a
# refusal), backups (made, then refused, then forced under another suffix),
# and patches recorded in an undo log and taken back (newest only, then the
# rest; a file that changed since is refused).
e2e_cases() {
  cat << 'EOF'
copies-whole-new-file    8112 src.bin 10 20 new.bin 0 0
copies-a-sized-range     8112 src.bin 0 8 sub\new.bin 4 8
source-range-too-long    8112 src.bin F0 20 new.bin 0 0
new-range-too-long       8112 src.bin 0 20 new.bin 8 10
new-data-larger          8112 src.bin 0 4 new.bin 0 0
missing-source-created   8112 fresh.bin 0 10 new.bin 0 0
missing-new-data         8112 src.bin 0 10 absent.bin 0 0
too-few-arguments        8112 src.bin 0 10
dry-run-short-range      --dry-run 8112 src.bin 10 20 new.bin 2 0
dry-run-long-range       --dry-run --backup --undo-log p.undo 8112 src.bin 8 80 src.bin 80 50
dry-run-would-create     --dry-run --backup --undo-log p.undo 8112 fresh.bin 4 10 new.bin 0 0
dry-run-would-fail       --dry-run 8112 src.bin F0 20 new.bin 0 0
backup-made-refused-forced --backup 8112 src.bin 10 20 new.bin 0 0 ; --backup 8112 src.bin 0 4 new.bin 0 4 ; --backup=.orig --force-backup 8112 src.bin 0 4 new.bin 0 4
undo-log-then-undo       --undo-log p.undo 8112 src.bin 10 20 new.bin 0 0 ; --undo-log p.undo 8112 src.bin 18 8 sub\new.bin 0 8 ; --undo-log p.undo 8112 fresh.bin 4 10 new.bin 0 0 ; undo p.undo --last 1 ; undo p.undo ; undo p.undo
undo-refuses-changed     --undo-log p.undo 8112 src.bin 10 20 new.bin 0 0 ; 8112 src.bin 14 4 sub\new.bin 0 4 ; undo p.undo
EOF
}

# Runs one host in a fresh copy of the case files, once per run of the case;
# leaves the runs' stdout, their exit statuses and the files in $out.
run_host() {
  local out=$1 runs=$2
  shift 2
  make_case_files "$out/files"
  : > "$out/stdout"
  : > "$out/stderr"
  local statuses="" status run
  while read -r run; do
    status=0
    # shellcheck disable=SC2086  # the arguments are words on purpose
    (cd "$out/files" && "$@" $run) >> "$out/stdout" 2>> "$out/stderr" < /dev/null || status=$?
    statuses="$statuses $status"
  done < <(echo "$runs" | sed 's/ ; /\n/g')
  echo "${statuses# }" > "$out/status"
}

compare_host_runs() {
  local linux_host="$root/$linux_build/bin/brennvart"
  local windows_host="$root/$build/bin/brennvart.exe"
  [ -x "$linux_host" ] || cmake --build "$linux_build" --target brennvart korvex_module -j"$jobs"
  local work="$root/$build/e2e"
  rm -rf "$work"
  local name runs
  while read -r name runs; do
    run_host "$work/$name/linux" "$runs" "$linux_host"
    run_host "$work/$name/windows" "$runs" wine "$windows_host"
  done < <(e2e_cases)

  local failures=0
  while read -r name runs; do
    local problems=()
    cmp -s "$work/$name/linux/status" "$work/$name/windows/status" \
      || problems+=("exit status $(cat "$work/$name/linux/status") vs $(cat "$work/$name/windows/status")")
    cmp -s "$work/$name/linux/stdout" "$work/$name/windows/stdout" || problems+=("standard output differs")
    # An undo log names its source as resolved, which names the folder: it
    # differs by nature; what undo made of it is compared in the files.
    diff -r -x '*.undo' "$work/$name/linux/files" "$work/$name/windows/files" > /dev/null || problems+=("files differ")
    if [ ${#problems[@]} -eq 0 ]; then
      echo "ok   $name (exit $(cat "$work/$name/linux/status"), $(wc -c < "$work/$name/linux/stdout") bytes out)"
    else
      echo "FAIL $name: ${problems[*]}"
      echo "  linux stderr:   $(head -c 300 "$work/$name/linux/stderr")"
      echo "  windows stderr: $(head -c 300 "$work/$name/windows/stderr")"
      failures=$((failures + 1))
    fi
  done < <(e2e_cases)
  # Equal to Linux is only worth something if Linux did the right thing: the
  # first case copied the new data over source bytes 0x10..0x1F and said so,
  # and the undo cases gave the source back (and removed the file a patch
  # created) or refused.
  local first="$work/copies-whole-new-file/linux"
  [ "$(cat "$first/status")" = 0 ] || fail "the Linux host did not succeed"
  cmp -s <(tail -c +17 "$first/files/src.bin" | head -c 16) "$first/files/new.bin" || fail "the Linux host did not copy"
  local undone="$work/undo-log-then-undo/linux"
  [ "$(cat "$undone/status")" = "0 0 0 0 0 0" ] || fail "the Linux host's undo case: $(cat "$undone/status")"
  make_case_files "$work/pristine"
  cmp -s "$undone/files/src.bin" "$work/pristine/src.bin" || fail "the Linux host's undo did not restore the source"
  [ ! -e "$undone/files/fresh.bin" ] || fail "the Linux host's undo left the file a patch created"
  [ "$(cat "$work/undo-refuses-changed/linux/status")" = "0 0 1" ] || fail "the Linux host undid a changed file"
  [ "$failures" -eq 0 ] || fail "$failures host case(s) differ between Linux and Windows"
}

# The zip that CPack makes of the install folder: the host beside the DLL
# in bin/, unpacked into a fresh folder and run under Wine from another one:
# --help, a real overwrite, and --version of every program in bin/.
zip_install_run() {
  (cd "$build" && cpack -G ZIP > cpack.log 2>&1) || { cat "$build/cpack.log"; fail "cpack -G ZIP"; }
  local zip
  zip=$(ls "$root/$build"/packages/korvex-*-win32.zip)
  local listing
  listing=$(unzip -Z1 "$zip")
  local file
  for file in bin/brennvart.exe bin/korvex_8112.dll include/korvex/stringdict/TVHStringDict.h lib/pkgconfig/korvex.pc; do
    grep -q -x -F "$file" <<< "$listing" || fail "$zip lacks $file"
  done
  local work="$root/$build/zip-run"
  rm -rf "$work"
  mkdir -p "$work/unpacked"
  unzip -q "$zip" -d "$work/unpacked"
  make_case_files "$work/files"
  cp "$work/files/src.bin" "$work/expected.bin"
  printf 'NEWDATA-0123456.' | dd of="$work/expected.bin" bs=1 seek=16 conv=notrunc status=none
  (cd "$work/files" && wine "$work/unpacked/bin/brennvart.exe" --help < /dev/null) > "$work/help" 2>&1 || true
  grep -q '8112' "$work/help" || { cat "$work/help"; fail "the unzipped brennvart.exe lists no command 8112"; }
  (cd "$work/files" && wine "$work/unpacked/bin/brennvart.exe" 8112 src.bin 10 10 new.bin 0 0 < /dev/null) \
    > "$work/stdout" 2>&1 || { cat "$work/stdout"; fail "the unzipped brennvart.exe 8112 failed"; }
  cmp "$work/expected.bin" "$work/files/src.bin" || fail "the unzipped brennvart.exe wrote other bytes"
  local version program
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  for program in "$work"/unpacked/bin/*.exe; do
    (cd "$work/files" && wine "$program" --version < /dev/null) > "$work/version" 2>&1 || true
    grep -q -F "$version" "$work/version" || fail "$(basename "$program") --version: $(cat "$work/version")"
    echo "ok   $(basename "$program") --version: $(head -1 "$work/version" | tr -d '\r')"
  done
  echo "ok   $(basename "$zip") unzipped and run from a fresh folder"
}

step "build (mingw-w64 i686)" build_windows
step "export and import check" check_binaries
if [ "${KORVEX_WINE:-1}" != 0 ]; then
  trap stop_wine EXIT
  step "wine prefix and session" start_wine
  step "test suite under wine" run_windows_tests
  step "host end to end (wine vs linux)" compare_host_runs
  step "zip of the install folder under wine" zip_install_run
else
  echo "--- Wine steps skipped (KORVEX_WINE=0)"
fi
