#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (LeakSanitizer comes with the first), then the native test binary under
# valgrind's memcheck, its tests split over as many processes as processors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

build=${KORVEX_SANITIZE_BUILD_DIR:-build-sanitize}
# -O1, as the sanitizers' own documentation advises, and line tables only
# (-g1), which is all a report's stack needs: half the compile time of -O2 -g
# over the suite, which is most of this stage.
optimise="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise" \
  -DKORVEX_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j"$jobs" --output-on-failure
unset ASAN_OPTIONS UBSAN_OPTIONS

# valgrind sees what the sanitizers do not instrument (uninitialised reads
# among them), on the binary that ships. Left out, because under valgrind
# each takes one to several minutes (all of them run under the sanitizers
# above): the random edit model checks, the loads at the 200,000,000-byte
# limit, the loader's random comparison with plain substring searches, and
# the test that kills hosts at random moments of a large overwrite (its
# memory work is in the hosts it starts, which valgrind does not follow).
#   KORVEX_VALGRIND_SKIP   gtest patterns left out (default: the list below)
#   KORVEX_VALGRIND_JOBS   processes the tests are split over (default: nproc)
native=${KORVEX_BUILD_DIR:-build}
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release > "$native.configure.log" 2>&1 || { cat "$native.configure.log"; exit 1; }
cmake --build "$native" -j"$jobs" --target korvex_tests
skip=${KORVEX_VALGRIND_SKIP-DictEditModel.*:DictTextLoadFailure.TextAboveTheSizeLimitKeepsContents:DictTextLoadFailure.SizeLimitIsTwoHundredMillionBytesExactly:DictImage.LoadLimit:DictTextLoadSearch.AgreesWithPlainSubstringSearchesFromMemory:GuardCrash.HostKilledAtRandomMomentsOfALargeOverwrite}
filter='*'
[ -n "$skip" ] && filter="*-$skip"
shards=${KORVEX_VALGRIND_JOBS:-$jobs}
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || { echo "KORVEX_VALGRIND_JOBS: a number of processes, 1 or more, not '$shards'"; exit 1; }
# nouserintercepts: the tests replace operator new (tests/support/FailingAllocator.cpp)
# and forward to the runtime's, which valgrind then tracks; by default
# valgrind would replace the tests' own and every injected fault would vanish.
memcheck() {  # shard extra-valgrind-options...
  local shard=$1
  shift
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --soname-synonyms=somalloc=nouserintercepts \
    --show-leak-kinds=definite,indirect --num-callers=30 --quiet "$@" \
    "$native/bin/korvex_tests" --gtest_filter="$filter" --gtest_brief=1
}
# valgrind runs one thread at a time: the tests are split over processes,
# gtest's sharding giving each every Nth. Origins of uninitialised values
# make memcheck far slower and only explain a report, so they are tracked
# only when a shard is run again to show its errors.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for ((shard = 0; shard < shards; shard++)); do
  memcheck "$shard" > "$logs/$shard.log" 2>&1 &
  pids+=($!)
done
status=0
for ((shard = 0; shard < shards; shard++)); do
  failed=0
  wait "${pids[shard]}" || failed=1
  cat "$logs/$shard.log"
  if [ "$failed" = 1 ]; then
    echo "--- valgrind: shard $((shard + 1)) of $shards failed; again with --track-origins=yes"
    memcheck "$shard" --track-origins=yes || true
    status=1
  fi
done
exit "$status"
