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
  for file in "$dll" "$build"/bin/{brennvart,tvhdict}.exe "$build"/bin/{korvex,tvhdict,tvhdict_exchange}_tests.exe; do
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
  # The programs' manifest declares them long-path aware (cmake/Program.manifest).
  for file in "$build"/bin/{brennvart,tvhdict}.exe; do
    # grep reads to the end: with -q its early exit would fail strings on
    # SIGPIPE, and pipefail the check.
    strings -a "$file" | grep '<ws2:longPathAware>true</ws2:longPathAware>' > /dev/null \
      || fail "$file has no long-path-aware manifest"
  done
  echo "brennvart.exe, tvhdict.exe: long-path-aware manifest"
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

# The host's tests of names and dry runs start the host some 50 times, and
# the tool's suites take a quarter of an hour: they run once, in the Chinese
# folders below, not here as well.
run_windows_tests() {
  GTEST_FILTER='-HostDryRun.*:HostArguments.*' ctest --test-dir "$build" --output-on-failure --timeout 3600 \
    -E '^tvhdict(_exchange|_pomerge)?_tests$'
}

# ---- Chinese Windows ----

# As the DLL's users have it: the ANSI code page 936, the programs in a folder
# with a Chinese name, the work in another. Wine takes the code page from the
# locale; a zh_CN one is made into the build folder (LOCPATH) once, so the
# machine's own locales do not matter. Wine sets TMP itself: the tests take
# their work folder from KORVEX_TEST_TMP, the programs from
# KORVEX_TEST_BIN_DIR.
zh_bin="$root/$build/程序"
zh_work="$root/$build/工作"

zh_env=(env LOCPATH="$root/$build/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8)

windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

zh_setup() {
  if [ ! -f "$build/locale/zh_CN.UTF-8/LC_CTYPE" ]; then
    [ -d /usr/share/i18n/locales ] || fail "no locale sources in /usr/share/i18n/locales (see .ci/packages.txt)"
    mkdir -p "$build/locale"
    localedef -i zh_CN -f UTF-8 "$build/locale/zh_CN.UTF-8" || fail "localedef zh_CN.UTF-8"
  fi
  rm -rf "$zh_bin" "$zh_work"
  mkdir -p "$zh_bin" "$zh_work"
  cp "$build"/bin/*.exe "$build"/bin/*.dll "$zh_bin/"
}

# A test program run from and in those folders, its output left in
# $build/zh-<program>.log.
run_zh_tests() {
  local program=$1 status=0
  shift
  local log="$root/$build/zh-$program.log"
  (cd "$zh_work" && "${zh_env[@]}" KORVEX_TEST_BIN_DIR="$(windows_path "$zh_bin")" KORVEX_TEST_TMP="$(windows_path "$zh_work")" \
    wine "$zh_bin/$program.exe" --gtest_color=no "$@" < /dev/null) > "$log" 2>&1 || status=$?
  cat "$log"
  [ "$status" = 0 ] || fail "$program in Chinese folders"
}

# The host's tests of names and dry runs. The cases outside the code page
# are skipped unless it is 936: none may be.
run_zh_host_tests() {
  run_zh_tests korvex_tests --gtest_filter='HostDryRun.*:HostArguments.*'
  ! grep -q '^\[  SKIPPED \]' "$build/zh-korvex_tests.log" || fail "tests skipped: the ANSI code page under zh_CN is not 936"
}

# The tool's suites, whole. Some of their tests are skipped on Windows by
# nature (POSIX permissions, gettext's own programs); those of Chinese names
# are skipped unless the code page is 936, which must not happen here.
run_zh_tool_tests() {
  local program
  for program in tvhdict_exchange_tests tvhdict_pomerge_tests tvhdict_tests; do
    run_zh_tests "$program"
    ! grep -q -E 'not 936'$'\r''?$' "$build/zh-$program.log" || fail "$program skipped tests: the ANSI code page under zh_CN is not 936"
  done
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
  cp "$dir/src.bin" "$dir/资源.bin"
  cp "$dir/new.bin" "$dir/新数据.bin"
  mkdir -p "$dir/adir"
}

# Each line: a case name and the host's runs, ' ; ' between them, each given
# as the host's arguments. Success with the whole new file and with a sized
# range through a backslash path, the three range failures, a missing source
# that the write creates, a missing new data file, and a usage error; then
# the guards: dry runs (short and long ranges, a source to be created, a
# refusal), backups (made, then refused, then forced under another suffix),
# and patches recorded in an undo log and taken back (newest only, then the
# rest; a file that changed since is refused). A dry run on a folder, then
# the real run; an undo log that a refused run does not leave behind. Cases
# named zh-* give Chinese names, which each system writes in its own
# encoding (UTF-8 on Linux, code page 936 under Wine): their output is not
# compared, their statuses and files are.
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
dry-run-on-a-folder      --dry-run 8112 adir 0 10 new.bin 0 0 ; 8112 adir 0 10 new.bin 0 0
refused-run-leaves-no-log --undo-log p.undo 8112 src.bin 0 4 new.bin 0 0 ; --dry-run --undo-log p.undo 8112 src.bin 0 4 new.bin 0 0
zh-backup                --backup 8112 资源.bin 10 10 new.bin 0 0 ; --backup 8112 src.bin 10 10 新数据.bin 0 0
zh-dry-run               --dry-run 8112 资源.bin 40 10 新数据.bin 0 0 ; --dry-run --backup 8112 资源.bin 40 10 新数据.bin 0 0 ; --backup 8112 资源.bin 40 10 新数据.bin 0 0
zh-undo-log-then-undo    --undo-log 撤销.log 8112 资源.bin 10 20 新数据.bin 0 0 ; --dry-run --undo-log 撤销.log 8112 资源.bin 0 10 new.bin 0 0 ; undo 撤销.log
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
  [ -x "$linux_host" ] || cmake --build "$linux_build" --target brennvart korvex_module -j"$jobs"
  local work="$root/$build/e2e"
  rm -rf "$work"
  local name runs
  while read -r name runs; do
    run_host "$work/$name/linux" "$runs" "$linux_host"
    run_host "$work/$name/windows" "$runs" "${zh_env[@]}" wine "$zh_bin/brennvart.exe"
  done < <(e2e_cases)

  local failures=0
  while read -r name runs; do
    local problems=()
    cmp -s "$work/$name/linux/status" "$work/$name/windows/status" \
      || problems+=("exit status $(cat "$work/$name/linux/status") vs $(cat "$work/$name/windows/status")")
    case $name in
      zh-*) ;;
      *) cmp -s "$work/$name/linux/stdout" "$work/$name/windows/stdout" || problems+=("standard output differs") ;;
    esac
    # An undo log (*.undo, *.log) names its source as resolved, which names the folder: it
    # differs by nature; what undo made of it is compared in the files.
    diff -r -x '*.undo' -x '*.log' "$work/$name/linux/files" "$work/$name/windows/files" > /dev/null || problems+=("files differ")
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
  [ "$(cat "$work/dry-run-on-a-folder/linux/status")" = "1 1" ] || fail "the Linux host's dry run on a folder"
  [ ! -e "$work/refused-run-leaves-no-log/linux/files/p.undo" ] || fail "the Linux host left the log of a refused run"
  local zh
  for zh in zh-backup:"0 0" zh-dry-run:"0 0 0" zh-undo-log-then-undo:"0 0 0"; do
    [ "$(cat "$work/${zh%%:*}/linux/status")" = "${zh#*:}" ] || fail "the Linux host's ${zh%%:*}: $(cat "$work/${zh%%:*}/linux/status")"
  done
  cmp -s "$work/zh-undo-log-then-undo/linux/files/资源.bin" "$work/pristine/src.bin" || fail "the Linux host's undo did not restore 资源.bin"
  [ "$failures" -eq 0 ] || fail "$failures host case(s) differ between Linux and Windows"
}

# ---- the dictionary tool end to end ----

# Dictionaries in GBK with CR LF line ends, as the class writes them: d.txt
# sorted, unsorted.txt out of key order, broken.txt with a record that lacks
# its CHI_End line; a PO and a CSV in UTF-8; an image cut after its header
# (marker 1, five records, no table); random bytes, as a dictionary and as a
# PO; a folder; standard input for match.
tool_record() {  # number eng chi remark
  printf '\r\nzarvo_res_No.%08d\r\nzarvo_res_ENG_Start\r\n%s\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n%s\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n%s\r\nzarvo_res_Remark00_End\r\n' "$@"
}

tool_dictionary() {  # (eng chi remark)...
  printf 'Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2026-12-17 08:00:00\r\n\r\n\r\n'
  local number=0
  while [ $# -gt 0 ]; do
    tool_record "$number" "$1" "$2" "$3"
    shift 3
    number=$((number + 1))
  done
  printf '\r\n\r\n\r\nzarvo_res_All_End\r\n'
}

make_tool_files() {
  local dir=$1
  mkdir -p "$dir/folder"
  local open cancel file
  open=$(printf '\264\362\277\252')                         # 打开
  cancel=$(printf '\310\241\317\373')                       # 取消
  file=$(printf '\264\362\277\252\316\304\274\376(&F)...')  # 打开文件(&F)...
  tool_dictionary Cancel "$cancel" IDS_CANCEL Open "$open" "" "Open &File..." "$file" IDS_OPEN > "$dir/d.txt"
  tool_dictionary Open "$open" "" Cancel "$cancel" IDS_CANCEL > "$dir/unsorted.txt"
  tool_dictionary Cancel "$cancel" IDS_CANCEL Open "$open" "" | sed 's/^zarvo_res_CHI_End\r$/zarvo_res_CHI_Ended\r/' \
    > "$dir/broken.txt"
  printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n#. IDS_SAVE\nmsgid "Save"\nmsgstr "保存"\n\nmsgid "Quit"\nmsgstr "退出"\n\n#, fuzzy\nmsgid "Maybe"\nmsgstr "也许"\n' > "$dir/d.po"
  printf 'english,chinese,remark\r\nSave,保存,IDS_SAVE\r\n"Quit, now","退出\n立即",\r\n' > "$dir/d.csv"
  printf '\001\000\000\000\005\000\000\000' > "$dir/trunc.img"
  LC_ALL=C awk 'BEGIN { srand(8112); for (i = 0; i < 700; i++) printf "%c", int(rand() * 256) }' > "$dir/random.bin"
  cp "$dir/random.bin" "$dir/random.po"
  printf 'Open\nOpen &File...\nCancel nothing\n' > "$dir/stdin"
}

# Each line: a case name and the tool's runs, ' ; ' between them, each given
# as the tool's arguments; every run reads the file stdin. Every subcommand;
# PO and CSV both ways; check on broken and unsorted files; sort and convert
# both ways; get --raw and match; then missing files, a folder, a truncated
# image, random bytes and usage errors.
tool_cases() {
  cat << 'EOF'
info                 info d.txt ; info unsorted.txt
check                check d.txt ; check unsorted.txt ; check broken.txt
get-raw              --raw get d.txt Open Cancel ; get d.txt --remark Nope Open
get-prefix-utf8      --utf8 get d.txt --prefix Open --remark ; get d.txt --prefix Q
add                  add d.txt Save 保存 IDS_SAVE ; add d.txt Save X ; --raw get d.txt Save
set                  set d.txt Open --chi 开 --remark R ; set d.txt Cancel --eng Zap ; set d.txt Nope --chi x ; get d.txt Zap Open --remark
sort                 sort unsorted.txt sorted.txt ; sort unsorted.txt unsorted.img ; sort d.txt d.txt
convert-both-ways    convert d.txt d.img ; convert d.img back.txt ; info d.img ; convert d.img again.img ; convert d.txt plain.dat --to text
match                match d.txt ; match d.txt --words --output-size 3 ; --utf8 match d.txt
export-po-csv        export d.txt out.po --to po ; export d.txt out.csv --to csv --no-bom ; export d.txt bom.csv --to csv --bom
import-po-csv        import d.po from-po.txt ; import d.po fuzzy.img --keep-fuzzy ; import d.csv from-csv.txt ; info from-csv.txt
po-round-trip        export d.txt out.po --to po ; import out.po back.txt ; export back.txt again.csv --to csv --no-bom ; import again.csv back.img
missing-file         info absent.txt ; get absent.txt Open ; export absent.txt o.po --to po ; import absent.po o.txt ; sort absent.txt o.txt
a-folder             info folder ; check folder ; import folder o.txt ; sort d.txt folder ; export d.txt folder --to csv
truncated-image      info trunc.img ; get trunc.img Open ; check trunc.img ; convert trunc.img o.txt
random-bytes         info random.bin ; check random.bin ; match random.bin ; import random.po o.txt
usage                get ; frobnicate d.txt ; convert d.txt o.xyz ; --raw --utf8 info d.txt ; export d.txt o.xyz ; import d.po o.txt --keep-fuzz
EOF
}

# Runs one tool in a fresh copy of the case files, once per run of the case;
# leaves the runs' stdout, their exit statuses and the files in $out.
run_tool() {
  local out=$1 runs=$2
  shift 2
  make_tool_files "$out/files"
  : > "$out/stdout"
  : > "$out/stderr"
  local statuses="" status run number=0
  while read -r run; do
    status=0
    number=$((number + 1))
    # shellcheck disable=SC2086  # the arguments are words on purpose
    (cd "$out/files" && "$@" $run) > "$out/stdout.$number" 2>> "$out/stderr" < "$out/files/stdin" || status=$?
    cat "$out/stdout.$number" >> "$out/stdout"
    statuses="$statuses $status"
  done < <(echo "$runs" | sed 's/ ; /\n/g')
  echo "${statuses# }" > "$out/status"
}

# A file as compared: a dictionary text without its first line (the time of
# saving), a PO without its revision date; anything else as it is.
comparable() {
  case $1 in
    *.po) grep -a -v '^"PO-Revision-Date: ' "$1" ;;
    *) if head -c 40 "$1" | grep -q -a '^Tarvenholt TVHStringDict::SaveToTXTFileA'; then tail -n +2 "$1"; else cat "$1"; fi ;;
  esac
}

same_files() {
  local left=$1 right=$2 name
  [ "$(cd "$left" && find . | sort)" = "$(cd "$right" && find . | sort)" ] || return 1
  while read -r name; do
    cmp -s <(comparable "$left/$name") <(comparable "$right/$name") || return 1
  done < <(cd "$left" && find . -type f)
}

# Each run's standard output alike, but for line ends; where Linux follows
# its UTF-8 locale and Windows, writing to no console, gives the stored
# GBK, alike once converted.
same_output() {
  local linux=$1 windows=$2 run
  for run in "$linux"/stdout.*; do
    run=${run##*/}
    cmp -s <(sed 's/\r$//' "$linux/$run") <(sed 's/\r$//' "$windows/$run") && continue
    cmp -s <(sed 's/\r$//' "$linux/$run") <(iconv -f GBK -t UTF-8 "$windows/$run" 2> /dev/null | sed 's/\r$//') || return 1
  done
}

compare_tool_runs() {
  local linux_tool="$root/$linux_build/bin/tvhdict"
  local windows_tool="$root/$build/bin/tvhdict.exe"
  [ -x "$linux_tool" ] || cmake --build "$linux_build" --target tvhdict -j"$jobs"
  local work="$root/$build/tool-e2e"
  rm -rf "$work"
  local name runs
  # UTF-8 arguments in both: the Linux tool by its locale, Wine turning them
  # into the UTF-16 command line; one time zone for the dates written.
  while read -r name runs; do
    LC_ALL=C.UTF-8 TZ=UTC run_tool "$work/$name/linux" "$runs" "$linux_tool"
    LC_ALL=C.UTF-8 TZ=UTC run_tool "$work/$name/windows" "$runs" wine "$windows_tool"
  done < <(tool_cases)

  local failures=0
  while read -r name runs; do
    local problems=() linux="$work/$name/linux" windows="$work/$name/windows"
    cmp -s "$linux/status" "$windows/status" || problems+=("exit status $(cat "$linux/status") vs $(cat "$windows/status")")
    same_output "$linux" "$windows" || problems+=("standard output differs")
    same_files "$linux/files" "$windows/files" || problems+=("files differ")
    if [ ${#problems[@]} -eq 0 ]; then
      echo "ok   $name (exit $(cat "$linux/status"), $(wc -c < "$linux/stdout") bytes out)"
    else
      echo "FAIL $name: ${problems[*]}"
      echo "  linux stderr:   $(head -c 400 "$linux/stderr")"
      echo "  windows stderr: $(head -c 400 "$windows/stderr")"
      failures=$((failures + 1))
    fi
  done < <(tool_cases)
  # Equal to Linux is worth something only if Linux did the right thing.
  [ "$(cat "$work/check/linux/status")" = "0 1 1" ] || fail "the Linux tool's check: $(cat "$work/check/linux/status")"
  [ "$(cat "$work/add/linux/status")" = "0 1 0" ] || fail "the Linux tool's add: $(cat "$work/add/linux/status")"
  cmp -s <(tail -c 5 "$work/add/linux/stdout") <(printf '\261\243\264\346\n') || fail "the Linux tool did not store 保存 as GBK"
  cmp -s <(tail -n +2 "$work/convert-both-ways/linux/files/back.txt") <(tail -n +2 "$work/convert-both-ways/linux/files/d.txt") \
    || fail "the Linux tool's image did not convert back to the same text"
  local status
  for name in missing-file a-folder truncated-image random-bytes usage; do
    for status in $(cat "$work/$name/linux/status"); do
      [ "$status" != 0 ] || fail "the Linux tool accepted a case of $name: $(cat "$work/$name/linux/status")"
    done
  done
  [ "$failures" -eq 0 ] || fail "$failures tool case(s) differ between Linux and Windows"
}

# The gettext stage's real catalogues (scripts/test-gettext.sh's list, those
# installed here), imported and exported again by both tools: the same
# dictionaries, reports and PO files. Two Wine starts per catalogue.
# libgettextpo built without iconv (Windows) folds a few long lines of CJK
# text at another place, so the PO files are compared unfolded.
unwrapped() {
  msgcat --no-wrap "$1" 2> /dev/null | grep -a -v '^"PO-Revision-Date: '
}

compare_tool_catalogues() {
  local linux_tool="$root/$linux_build/bin/tvhdict"
  local windows_tool="$root/$build/bin/tvhdict.exe"
  local work="$root/$build/tool-gettext"
  rm -rf "$work"
  mkdir -p "$work"
  local packages
  packages=$(sed -n 's/^packages=(\(.*\))$/\1/p' scripts/test-gettext.sh)
  [ -n "$packages" ] || fail "no package list in scripts/test-gettext.sh"
  local package mo name side status count=0 failures=0
  local tool=()
  for package in $packages; do
    for mo in $(dpkg -L "$package" 2> /dev/null | grep -E '/locale/zh_CN/LC_MESSAGES/[^/]+\.mo$' || true); do
      name=$(basename "$mo" .mo)
      mkdir -p "$work/$name/linux" "$work/$name/windows"
      msgunfmt --no-wrap "$mo" -o "$work/$name/original.po" 2> /dev/null
      for side in linux windows; do
        if [ $side = linux ]; then tool=("$linux_tool"); else tool=(wine "$windows_tool"); fi
        status=0
        (cd "$work/$name/$side" && TZ=UTC "${tool[@]}" import ../original.po dict.txt --skip-unencodable > import.out 2>&1 &&
          TZ=UTC "${tool[@]}" export dict.txt round.po --to po > export.out 2>&1) < /dev/null || status=$?
        echo "$status" > "$work/$name/$side/status"
      done
      count=$((count + 1))
      local linux="$work/$name/linux" windows="$work/$name/windows"
      if [ "$(cat "$linux/status")" = 0 ] && cmp -s "$linux/status" "$windows/status" &&
        cmp -s <(tail -n +2 "$linux/dict.txt") <(tail -n +2 "$windows/dict.txt") &&
        cmp -s <(unwrapped "$linux/round.po") <(unwrapped "$windows/round.po") &&
        cmp -s <(sed 's/\r$//' "$linux/import.out") <(sed 's/\r$//' "$windows/import.out"); then
        echo "ok   $name ($(grep -c -a '^zarvo_res_No\.' "$linux/dict.txt") entries)"
      else
        echo "FAIL $name: exit $(cat "$linux/status") vs $(cat "$windows/status"), or the dictionaries, reports or PO files differ"
        failures=$((failures + 1))
      fi
    done
  done
  [ "$count" -gt 0 ] || fail "no zh_CN catalogue of scripts/test-gettext.sh's packages is installed"
  [ "$failures" -eq 0 ] || fail "$failures catalogue(s) differ between the Linux and the Windows tool"
}

release_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"
}

# A text file of the release as Windows users get it: UTF-8 with a byte
# order mark, every line ended by CR LF, otherwise the source as it is.
windows_text_of() {
  local file=$1 source=$2
  cmp -s <(head -c 3 "$file") <(printf '\357\273\277') || fail "$file has no UTF-8 byte order mark"
  if tail -c +4 "$file" | grep -q -a -v $'\r$'; then fail "$file has a line not ended by CR LF"; fi
  cmp -s <(tail -c +4 "$file" | sed 's/\r$//') "$source" || fail "$file is not $source"
}

# The README's own commands and CSV (those of its English half, the Chinese
# half has the same), run as a Chinese user types them: in a cmd on code
# page 936 after "call korvex-console.cmd", in a folder of their own. The
# patch must land at 0x1000 with a backup kept, the dictionary give back
# its text.
readme_run() {
  local folder=$1 work=$2
  mkdir -p "$work"
  head -c 8192 /dev/zero > "$work/game.dat"
  printf 'PATCHED-0123456789abcdefghijklm.' > "$work/patch.bin"
  cp "$work/game.dat" "$work/expected.dat"
  dd if="$work/patch.bin" of="$work/expected.dat" bs=1 seek=4096 conv=notrunc status=none
  local commands
  commands=$(tr -d '\r' < "$folder/README.txt" | sed -n '/^korvex .* Windows 版$/q; s/^  \(brennvart\|tvhdict\) /\1 /p')
  [ "$(grep -c . <<< "$commands")" -ge 5 ] || fail "README.txt: too few commands: $commands"
  # The CSV the README has the user write, saved as Notepad saves it.
  tr -d '\r' < "$folder/README.txt" | sed -n '/^korvex .* Windows 版$/q; /^  english,chinese$/,/^$/ s/^  //p' | sed 's/$/\r/' > "$work/words.csv"
  [ "$(wc -l < "$work/words.csv")" -ge 2 ] || fail "README.txt: no CSV to write"
  {
    printf '@echo off\r\ncall "%s\\korvex-console.cmd"\r\n' "$(windows_path "$folder")"
    while read -r line; do printf '%s\r\nif errorlevel 1 exit /b 1\r\n' "$line"; done <<< "$commands"
  } | iconv -f UTF-8 -t GBK > "$work/readme.bat"
  (cd "$work" && "${zh_env[@]}" wine cmd /c readme.bat < /dev/null) > "$work/out" 2> "$work/err" \
    || { cat "$work/out" "$work/err"; fail "README.txt's commands failed"; }
  cmp "$work/expected.dat" "$work/game.dat" || fail "README.txt's patch wrote other bytes"
  cmp -s <(head -c 8192 /dev/zero) "$work/game.dat.bak" || fail "README.txt's patch kept no backup"
  # The tool ends its lines in CR LF on a pipe, as Windows programs do.
  cmp -s <(tail -c 6 "$work/out") <(printf '\264\362\277\252\r\n') || { od -c "$work/out" | tail -5; fail "README.txt's dictionary gave no 打开"; }
  echo "ok   README.txt's $(grep -c . <<< "$commands") commands after korvex-console.cmd, on code page 936"
}

# The zip that CPack makes of the install folder: one folder
# korvex-<version>-win32/ with the host beside the DLL in bin/, README,
# LICENSE, CHANGELOG and docs/; unpacked into a fresh folder and run under
# Wine from another one: --help, a real overwrite, --version of every
# program in bin/, and the version resources of the programs and the module
# as Windows reads them.
zip_install_run() {
  (cd "$build" && cpack -G ZIP > cpack.log 2>&1) || { cat "$build/cpack.log"; fail "cpack -G ZIP"; }
  local version top zip
  version=$(release_version)
  top=korvex-$version-win32
  zip="$root/$build/packages/$top.zip"
  [ -f "$zip" ] || fail "cpack -G ZIP made no $zip"
  local listing outside
  listing=$(unzip -Z1 "$zip")
  outside=$(grep -v "^$top/" <<< "$listing" || true)
  [ -z "$outside" ] || fail "$zip holds files outside $top/: $(echo "$outside" | head -5 | tr '\n' ' ')"
  local file
  for file in bin/brennvart.exe bin/tvhdict.exe bin/korvex_8112.dll include/korvex/stringdict/TVHStringDict.h \
    lib/pkgconfig/korvex.pc README.txt LICENSE.txt CHANGELOG.txt; do
    grep -q -x -F "$top/$file" <<< "$listing" || fail "$zip lacks $top/$file"
  done
  local work="$root/$build/zip-run"
  rm -rf "$work"
  mkdir -p "$work/unpacked"
  unzip -q "$zip" -d "$work/unpacked"
  local unpacked="$work/unpacked/$top"
  # The README for Windows users, not the developers' README.md.
  sed "s/@PROJECT_VERSION@/$version/g" cmake/windows/README.txt.in > "$work/README.txt.in-configured"
  windows_text_of "$unpacked/README.txt" "$work/README.txt.in-configured"
  windows_text_of "$unpacked/LICENSE.txt" LICENSE
  windows_text_of "$unpacked/CHANGELOG.txt" CHANGELOG.md
  [ "$(cd docs && find . -name '*.md' | sort)" = "$(cd "$unpacked/docs" && find . -type f | sort)" ] \
    || fail "$top/docs/ does not hold the .md files of docs/"
  while read -r file; do
    windows_text_of "$unpacked/docs/$file" "docs/$file"
  done < <(cd docs && find . -name '*.md')
  # cmd would take a byte order mark for part of the first command.
  cmp -s "$unpacked/korvex-console.cmd" <(sed 's/$/\r/' cmake/windows/korvex-console.cmd) \
    || fail "$top/korvex-console.cmd is not cmake/windows/korvex-console.cmd with CR LF and no byte order mark"
  [ ! -e "$unpacked/share" ] || fail "$top/ holds the docs a second time: $(find "$unpacked/share" -type f | head -3 | tr '\n' ' ')"
  echo "ok   $top/: README.txt, LICENSE.txt, CHANGELOG.txt and $(find "$unpacked/docs" -type f | wc -l) docs, CR LF"
  readme_run "$unpacked" "$work/readme"

  make_case_files "$work/files"
  cp "$work/files/src.bin" "$work/expected.bin"
  printf 'NEWDATA-0123456.' | dd of="$work/expected.bin" bs=1 seek=16 conv=notrunc status=none
  (cd "$work/files" && wine "$unpacked/bin/brennvart.exe" --help < /dev/null) > "$work/help" 2>&1 || true
  grep -q '8112' "$work/help" || { cat "$work/help"; fail "the unzipped brennvart.exe lists no command 8112"; }
  (cd "$work/files" && wine "$unpacked/bin/brennvart.exe" 8112 src.bin 10 10 new.bin 0 0 < /dev/null) \
    > "$work/stdout" 2>&1 || { cat "$work/stdout"; fail "the unzipped brennvart.exe 8112 failed"; }
  cmp "$work/expected.bin" "$work/files/src.bin" || fail "the unzipped brennvart.exe wrote other bytes"
  # The tool from the zip, on a dictionary it converts and reads back.
  make_tool_files "$work/files"
  (cd "$work/files" && wine "$unpacked/bin/tvhdict.exe" convert d.txt d.img < /dev/null &&
    wine "$unpacked/bin/tvhdict.exe" --raw get d.img Open < /dev/null) > "$work/tool" 2>&1 \
    || { cat "$work/tool"; fail "the unzipped tvhdict.exe failed"; }
  cmp -s "$work/tool" <(printf '\264\362\277\252\r\n') || fail "the unzipped tvhdict.exe printed: $(od -c "$work/tool")"
  local program
  for program in "$unpacked"/bin/*.exe; do
    (cd "$work/files" && wine "$program" --version < /dev/null) > "$work/version" 2>&1 || true
    grep -q -F "$version" "$work/version" || fail "$(basename "$program") --version: $(cat "$work/version")"
    echo "ok   $(basename "$program") --version: $(head -1 "$work/version" | tr -d '\r')"
  done

  # Every program and the module: product, version and license, read by
  # GetFileVersionInfo in one Wine start.
  local dumper="$root/$build/bin/version_info_dump.exe" names=()
  for file in "$unpacked"/bin/*.exe "$unpacked"/bin/*.dll; do names+=("$(basename "$file")"); done
  (cd "$unpacked/bin" && wine "$dumper" "${names[@]}" < /dev/null) > "$work/resources" 2>&1 \
    || { cat "$work/resources"; fail "version resources"; }
  sed -i 's/\r$//' "$work/resources"
  local license copyright numbers name type line
  license=$(head -1 LICENSE)
  copyright=$(grep -m 1 '^Copyright (c) ' LICENSE)
  numbers=$(echo "$version.0.0.0" | cut -d . -f 1-4)
  for name in "${names[@]}"; do
    case $name in *.exe) type=1 ;; *) type=2 ;; esac  # VFT_APP, VFT_DLL
    for line in "signature=FEEF04BD" "file version=$numbers" "product version=$numbers" "file type=$type" \
      "translation=040904b0" "ProductName=korvex" "ProductVersion=$version" "FileVersion=$version" \
      "OriginalFilename=$name" "LegalCopyright=$copyright. $license: see LICENSE.txt"; do
      grep -q -x -F "$name: $line" "$work/resources" || { cat "$work/resources"; fail "$name: no version resource line $line"; }
    done
    # The programs show the icon the build drew, every size made by user32.
    case $name in *.exe) line="icon=16x16x32,32x32x32,48x48x32" ;; *) line="icon=none" ;; esac
    grep -q -x -F "$name: $line" "$work/resources" || { cat "$work/resources"; fail "$name: no $line"; }
    echo "ok   $name: $(grep -F "$name: FileDescription=" "$work/resources" | cut -d = -f 2-), $version, $license, $line"
  done
  echo "ok   $(basename "$zip") unzipped and run from a fresh folder"
}

# The installer that CPack's NSIS generator makes, run silently as an
# administrator (Wine's user is one) in this order: over the release that
# CPack's own template made (as 1.1.0 was), with bin\ put on the PATH of all
# users, twice; then of the current user, twice; then without the PATH,
# where korvex-console.cmd must put the programs on a console's PATH; then
# uninstalled. After each install both PATH values in the registry are
# compared with what they were before plus exactly one entry where asked
# for; after the uninstall drive C:, the PATHs and the registry's software
# keys are compared with what they were before anything was installed.
installer_environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
installer_uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\korvex'

# Everything on C: but the temporary files.
c_files() { (cd "$WINEPREFIX/drive_c" && find . -path './users/*/Temp' -prune -o -print | sort); }

# The registry's state into $1/: its software keys exported, and the two
# PATH values, each as "value:<text>" or "none". One Wine start.
registry_state() {
  local dir=$1
  mkdir -p "$dir"
  rm -f "$dir"/*.reg
  printf '%s\r\n' '@echo off' \
    'reg export "HKLM\Software" hklm.reg /y > nul' \
    'reg export "HKCU\Software" hkcu.reg /y > nul' \
    "reg export \"$installer_environment\" environment-all.reg /y > nul" \
    'reg export "HKCU\Environment" environment-user.reg /y > nul' \
    "reg query \"$installer_environment\" /v PATH > path-all.out 2>&1" \
    'reg query "HKCU\Environment" /v PATH > path-user.out 2>&1' > "$dir/state.bat"
  (cd "$dir" && wine cmd /c state.bat < /dev/null > /dev/null 2>&1) || true
  local file scope
  # Wine keeps a window's metrics under "Temporary System Parameters" once a
  # program with a window (the installer) has run: not ours, left out.
  for file in "$dir"/*.reg; do
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' |
      awk '/^\[/ {skip = index($0, "[HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters") == 1} !skip' \
        > "$file.txt"
  done
  for scope in all user; do
    if grep -q -E '^ +PATH +REG_' "$dir/path-$scope.out"; then
      echo "value:$(sed -n -E 's/^ +PATH +REG_[A-Z_]+ +//p' "$dir/path-$scope.out" | tr -d '\r')"
    else
      echo none
    fi > "$dir/path-$scope"
  done
}

# A PATH value as before (a state file's text) with bin\ appended, as the
# installer appends it.
path_with_bin() {
  local before=$1 bin='C:\Program Files\korvex\bin'
  case $before in
    none | value:) echo "value:$bin" ;;
    *\;) echo "$before$bin;" ;;
    *) echo "$before;$bin" ;;
  esac
}

# $1: the state's folder, $2: all, user or none: where bin\ must be.
expect_paths() {
  local dir=$1 where=$2 scope expected
  for scope in all user; do
    expected=$(cat "$installer_work/before/path-$scope")
    [ "$scope" = "$where" ] && expected=$(path_with_bin "$expected")
    [ "$(cat "$dir/path-$scope")" = "$expected" ] \
      || fail "$(basename "$dir"): the PATH of $scope: $(cat "$dir/path-$scope"), expected $expected"
  done
}

# Installs with the options given and checks the PATHs; the state is left
# in $installer_work/<name>/. The installer runs under $installer_env.
install_step() {
  local name=$1 installer=$2 where=$3
  shift 3
  "${installer_env[@]}" wine "$installer" /S "$@" < /dev/null > "$installer_work/$name.log" 2>&1 \
    || { cat "$installer_work/$name.log"; fail "$name: the silent install failed"; }
  registry_state "$installer_work/$name"
  expect_paths "$installer_work/$name" "$where"
  grep -q -x -F "\"DisplayVersion\"=\"$(release_version)\"" "$installer_work/$name/hklm.reg.txt" \
    || fail "$name: no korvex $(release_version) registered"
  echo "ok   $name: $(basename "$installer") /S $*: the PATH of all users $(cat "$installer_work/$name/path-all"), of the user $(cat "$installer_work/$name/path-user")"
}

# Both programs by name from a new cmd started elsewhere, after the lines
# given (for korvex-console.cmd).
run_by_name() {
  local name=$1 version
  shift
  version=$(release_version)
  printf '%s\r\n' '@echo off' "$@" 'brennvart.exe --version' 'if errorlevel 1 exit /b 1' 'tvhdict.exe --version' \
    'if errorlevel 1 exit /b 1' > "$installer_work/$name.bat"
  (cd "$installer_work" && wine cmd /c "$name.bat" < /dev/null) 2>&1 | tr -d '\r' > "$installer_work/$name.out" \
    || { cat "$installer_work/$name.out"; fail "$name: the installed programs did not run by name"; }
  for line in "brennvart $version.*" "tvhdict $version.*"; do
    grep -q -i -x -E "$line" "$installer_work/$name.out" || { cat "$installer_work/$name.out"; fail "$name: no line $line"; }
  done
  echo "ok   $name: $(grep -E '^(brennvart|tvhdict) ' "$installer_work/$name.out" | tr '\n' ';')"
}

installer_run() {
  (cd "$build" && cpack -G NSIS > cpack-nsis.log 2>&1) || { cat "$build/cpack-nsis.log"; fail "cpack -G NSIS"; }
  local version installer previous
  version=$(release_version)
  installer="$root/$build/packages/korvex-$version-win32.exe"
  [ -f "$installer" ] || fail "cpack -G NSIS made no $installer"
  # The release as CPack's own template makes it, which 1.1.0 was: its
  # uninstaller is the one an upgrade from it runs.
  (cd "$build" && cpack -G NSIS -D CPACK_MODULE_PATH="$root/$build/no-template-here" -D CPACK_NSIS_MODIFY_PATH=ON \
    -D CPACK_PACKAGE_FILE_NAME=korvex-cpack-template-win32 > cpack-nsis-previous.log 2>&1) \
    || { cat "$build/cpack-nsis-previous.log"; fail "cpack -G NSIS with CPack's template"; }
  previous="$root/$build/packages/korvex-cpack-template-win32.exe"
  local folder="$WINEPREFIX/drive_c/Program Files/korvex" file line
  installer_env=(env)
  installer_work="$root/$build/installer-run"
  rm -rf "$installer_work"
  mkdir -p "$installer_work"
  c_files > "$installer_work/files-before"
  registry_state "$installer_work/before"
  # Until the uninstall is checked the prefix is not clean: without its mark
  # the next run makes it anew.
  rm -f "$WINEPREFIX/korvex-ready"
  if [ -e "$folder" ] || grep -q -i korvex "$installer_work/before/"*.reg.txt; then
    fail "korvex is installed in $WINEPREFIX already (left by an interrupted run): the next run makes a new prefix"
  fi

  wine "$previous" /S < /dev/null > "$installer_work/previous.log" 2>&1 \
    || { cat "$installer_work/previous.log"; fail "the install made with CPack's template failed"; }
  [ -f "$folder/bin/brennvart.exe" ] || fail "the install made with CPack's template put nothing into $folder"
  install_step all-users-over-previous "$installer" all /ADD_TO_PATH_ALL_USERS
  install_step all-users-again "$installer" all /ADD_TO_PATH_ALL_USERS
  run_by_name all-users-by-name
  # What this install holds beside the programs: one README for Windows,
  # the console script, the docs once; the uninstall entry's icon is the
  # programs' own; the Start menu has a console besides the uninstaller.
  for file in bin/brennvart.exe bin/tvhdict.exe bin/korvex_8112.dll README.txt LICENSE.txt CHANGELOG.txt \
    korvex-console.cmd docs/windows.md Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "the installer put no $file into $folder"
  done
  [ ! -e "$folder/share" ] || fail "the docs are installed twice: $(find "$folder/share" -type f | head -3 | tr '\n' ' ')"
  local entry="$installer_work/all-users-again/uninstall-entry"
  sed -n "/^\\[HKEY_LOCAL_MACHINE\\\\${installer_uninstall//\\/\\\\}\\]\$/,/^\$/p" "$installer_work/all-users-again/hklm.reg.txt" > "$entry"
  for line in '"DisplayIcon"="C:\\Program Files\\korvex\\bin\\brennvart.exe,0"' \
    '"UninstallString"="\"C:\\Program Files\\korvex\\Uninstall.exe\""' "\"DisplayName\"=\"korvex $version\""; do
    grep -q -x -F "$line" "$entry" || { cat "$entry"; fail "the uninstall entry has no $line"; }
  done
  local menu
  menu=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/korvex' -type d)
  [ -n "$menu" ] || fail "no Start menu folder korvex"
  local entries
  entries=$(cd "$menu" && find . -mindepth 1 -printf '%P|' | tr '|' '\n' | LC_ALL=C sort | tr '\n' '|')
  # The console's name is in the installer's language, which follows Wine's.
  local console
  case $entries in
    "Uninstall.lnk|korvex console.lnk|") console="korvex console.lnk" ;;
    "Uninstall.lnk|korvex 命令提示符.lnk|") console="korvex 命令提示符.lnk" ;;
    *) fail "the Start menu folder holds: $entries" ;;
  esac
  # A shortcut's target and arguments are UTF-16 strings in the .lnk.
  local link
  link=$("$mingw-strings" -e l "$menu/$console" | tr '\n' '|')
  for line in 'cmd.exe' '/k "cd /d "%USERPROFILE%" & call "C:\Program Files\korvex\korvex-console.cmd""'; do
    grep -q -F "$line" <<< "$link" || fail "the console shortcut has no $line: $link"
  done
  echo "ok   installed: README.txt, korvex-console.cmd, the docs once; DisplayIcon brennvart.exe,0; Start menu: korvex console, Uninstall"

  install_step current-user "$installer" user /ADD_TO_PATH_CURRENT_USER
  install_step current-user-again "$installer" user /ADD_TO_PATH_CURRENT_USER
  run_by_name current-user-by-name
  # Taking the current user's entry off must remove the value the install
  # created, not leave it empty.
  # Under zh_CN the installer speaks Chinese and names the console so; the
  # uninstaller, in English, must remove it all the same.
  installer_env=("${zh_env[@]}")
  install_step no-path "$installer" none
  installer_env=(env)
  entries=$(cd "$menu" && find . -mindepth 1 -printf '%P|' | tr '|' '\n' | LC_ALL=C sort | tr '\n' '|')
  [ "$entries" = "Uninstall.lnk|korvex 命令提示符.lnk|" ] || fail "the Start menu folder after a Chinese install holds: $entries"
  run_by_name console-script "call \"C:\\Program Files\\korvex\\korvex-console.cmd\""

  # An entry the user put there by hand is neither doubled nor taken away.
  local bin='C:\Program Files\korvex\bin'
  wine reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d "$bin" /f < /dev/null > /dev/null 2>&1 \
    || fail "reg add HKCU\\Environment PATH"
  "${installer_env[@]}" wine "$installer" /S /ADD_TO_PATH_CURRENT_USER < /dev/null > "$installer_work/by-hand.log" 2>&1 \
    || { cat "$installer_work/by-hand.log"; fail "by-hand: the silent install failed"; }
  registry_state "$installer_work/by-hand"
  [ "$(cat "$installer_work/by-hand/path-user")" = "value:$bin" ] \
    || fail "by-hand: the PATH of the user: $(cat "$installer_work/by-hand/path-user")"

  # The uninstaller copies itself to %TEMP% and returns at once: wait for
  # the copy to finish.
  wine "$folder/Uninstall.exe" /S < /dev/null > "$installer_work/uninstall.log" 2>&1 \
    || { cat "$installer_work/uninstall.log"; fail "the silent uninstall failed"; }
  local tries=0
  while [ -e "$folder" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 30 ] || fail "the uninstaller left $(find "$folder" 2> /dev/null | tr '\n' ' ')"
    sleep 2
  done
  sleep 2
  registry_state "$installer_work/after-by-hand"
  [ "$(cat "$installer_work/after-by-hand/path-user")" = "value:$bin" ] \
    || fail "the uninstall took away the user's own PATH entry: $(cat "$installer_work/after-by-hand/path-user")"
  echo "ok   an entry put on the PATH by hand: neither doubled by an install nor taken away by the uninstall"
  wine reg delete 'HKCU\Environment' /v PATH /f < /dev/null > /dev/null 2>&1 || fail "reg delete HKCU\\Environment PATH"
  registry_state "$installer_work/after"
  for file in hklm hkcu environment-all environment-user; do
    diff "$installer_work/before/$file.reg.txt" "$installer_work/after/$file.reg.txt" > "$installer_work/$file.diff" \
      || { cat "$installer_work/$file.diff"; fail "the uninstall left the registry's $file keys changed"; }
  done
  expect_paths "$installer_work/after" none
  c_files > "$installer_work/files-after"
  diff "$installer_work/files-before" "$installer_work/files-after" > "$installer_work/files.diff" \
    || { cat "$installer_work/files.diff"; fail "the uninstall left files on C:"; }
  touch "$WINEPREFIX/korvex-ready"
  echo "ok   silent uninstall: drive C:, both PATHs and the software keys as before the first install"
}

# KORVEX_WINDOWS_STEPS=packages builds only what the packages hold (and
# the version resource reader), then runs the zip and installer steps alone:
# for work on the release, in minutes rather than the whole stage's hour.
if [ "${KORVEX_WINDOWS_STEPS:-all}" = packages ]; then
  build_packages() {
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
    cmake --build "$build" -j"$jobs" --target brennvart tvhdict korvex_module version_info_dump
  }
  step "build of the packages' programs (mingw-w64 i686)" build_packages
  trap stop_wine EXIT
  step "wine prefix and session" start_wine
  step "zh_CN locale" zh_setup
  step "zip of the install folder under wine" zip_install_run
  step "installer under wine" installer_run
  exit 0
fi
step "build (mingw-w64 i686)" build_windows
step "export and import check" check_binaries
if [ "${KORVEX_WINE:-1}" != 0 ]; then
  trap stop_wine EXIT
  step "wine prefix and session" start_wine
  step "test suite under wine" run_windows_tests
  step "zh_CN locale and Chinese folders" zh_setup
  step "host tests in Chinese folders under zh_CN (code page 936)" run_zh_host_tests
  step "tvhdict tests in Chinese folders under zh_CN (code page 936)" run_zh_tool_tests
  step "host end to end (wine vs linux)" compare_host_runs
  step "tvhdict end to end (wine vs linux)" compare_tool_runs
  step "tvhdict on real gettext catalogues (wine vs linux)" compare_tool_catalogues
  step "zip of the install folder under wine" zip_install_run
  step "installer under wine" installer_run
else
  echo "--- Wine steps skipped (KORVEX_WINE=0)"
fi
