#!/usr/bin/env bash
# ./brennvart's build check, in a copy of the tree with a stand-in for cmake
# on the PATH (it records its calls and "builds" a host that prints its
# arguments), so that no real build runs; the list of folders to watch is the
# one a real configure of the copy writes: the first call configures and
# builds; an up-to-date call builds nothing; a newer source, a new file or a
# newer build file builds again, a newer README does not; a failed build
# exits with 3 and runs no host.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree" "$work/fake"
git ls-files -z | xargs -0 cp --parents -t "$tree"

# The real configure, once, for the list the launcher reads.
cmake -S "$tree" -B "$work/configured" -DKORVEX_BUILD_BENCH=OFF > "$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
export KORVEX_WATCH_LIST="$work/configured/brennvart.watch"

cat > "$work/fake/cmake" << 'FAKE'
#!/bin/sh
echo "cmake $*" >> "$KORVEX_FAKE_LOG"
[ -e "$KORVEX_FAKE_FAIL" ] && { echo "stand-in build failed" >&2; exit 1; }
case $1 in
  -S) mkdir -p "$4" && touch "$4/CMakeCache.txt" && cp "$KORVEX_WATCH_LIST" "$4/brennvart.watch" ;;
  --build)
    mkdir -p "$2/bin"
    printf '#!/bin/sh\necho "host $*"\nexit 7\n' > "$2/bin/brennvart"
    chmod +x "$2/bin/brennvart" ;;
esac
FAKE
chmod +x "$work/fake/cmake"
export PATH="$work/fake:$PATH" KORVEX_FAKE_LOG="$work/calls" KORVEX_FAKE_FAIL="$work/fail"

failures=0
# check <name> <expected cmake calls> <expected exit status> [files to make newer...]
check() {
  local name=$1 calls=$2 expected_status=$3
  shift 3
  local file
  # Past the file system's clock step, so that the files are newer than the
  # stamp of the last build.
  [ $# -eq 0 ] || sleep 0.05
  for file in "$@"; do
    touch "$tree/$file"
  done
  : > "$work/calls"
  local status=0
  (cd "$work" && tree/brennvart 8112 a b) > "$work/out" 2> "$work/err" || status=$?
  local made
  made=$(awk '{print $2}' "$work/calls" | tr '\n' ' ')
  if [ "$made" = "$calls" ] && [ "$status" = "$expected_status" ]; then
    echo "ok   $name (cmake: ${made:-none}; exit $status)"
  else
    echo "FAIL $name: cmake calls '${made}', expected '$calls'; exit $status, expected $expected_status"
    sed 's/^/  /' "$work/err"
    failures=$((failures + 1))
  fi
}

check "first call configures and builds" "-S --build " 7
grep -q -x 'host 8112 a b' "$work/out" || { echo "FAIL the host did not get the arguments"; failures=$((failures + 1)); }
check "up to date: runs the host at once" "" 7
check "a newer source builds" "--build " 7 fileio/FileRange.cpp
check "a newer internal header builds" "--build " 7 platform/Memory.h
check "a newer public header builds" "--build " 7 include/korvex/command/Command8112.h
check "a new file in a layer builds" "--build " 7 command/NewPart.cpp
check "a file beside the sources' root does not" "" 7 src.bin
check "the dictionary, which the host does not use, does not" "" 7 stringdict/Lookup.cpp
check "a newer build file builds" "--build " 7 tests/CMakeLists.txt
check "a newer README does not" "" 7 README.md
touch "$work/fail"
check "a failed build exits with 3" "--build " 3 host/brennvart.cpp
grep -q 'exit status 3' "$work/err" || { echo "FAIL no message for the failed build"; failures=$((failures + 1)); }
[ ! -s "$work/out" ] || { echo "FAIL the host ran after a failed build"; failures=$((failures + 1)); }
rm "$work/fail"
check "after a failed build, the next call builds again" "--build " 7
[ "$failures" -eq 0 ]
