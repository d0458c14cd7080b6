#!/usr/bin/env bash
# Static analysis of our sources with the checked-in configuration: clang-tidy
# (.clang-tidy) and cppcheck (.cppcheck-suppressions). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVEX_ANALYSIS_BUILD_DIR:-build-analysis}
jobs=$(nproc)

# Only the compile database is needed, not a build.
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$build.configure.log" 2>&1 || {
  cat "$build.configure.log"; exit 1; }

status=0
echo "--- clang-tidy"
run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/(command|fileio|stringdict|platform|text|guard|host|tools|tests|bench)/" \
  > "$build/clang-tidy.log" 2>&1 || status=1
# The fuzz targets are clang-only and not in the database: same flags by hand
# (the public headers, and the exchange layer's for the importers), as many
# at a time as there are processors, each into its own log.
rm -f "$build"/fuzz_*.tidy.log
# shellcheck disable=SC2016  # the inner shell expands them
printf '%s\0' fuzz/*.cpp | xargs -0 -P "$jobs" -I{} sh -c \
  'clang-tidy --quiet "$1" -- -std=c++17 -I. -Iinclude -Itools/tvhdict/exchange > "$2/$(basename "$1" .cpp).tidy.log" 2>&1' \
  sh {} "$build" || status=1
cat "$build"/fuzz_*.tidy.log >> "$build/clang-tidy.log"
if [ "$status" -ne 0 ]; then
  grep -E -A3 '(warning|error):' "$build/clang-tidy.log" | grep -v -- '-warnings-as-errors\]$' || cat "$build/clang-tidy.log"
  echo "clang-tidy: findings (full log: $build/clang-tidy.log)"
else
  echo "clang-tidy: no findings"
fi

echo "--- cppcheck"
if cppcheck --quiet --std=c++17 --language=c++ --library=googletest --enable=warning,performance,portability \
    --inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1 \
    -D__linux__ -U_WIN32 -I. -Iinclude -j "$jobs" --template='{file}:{line}: {severity} [{id}] {message}' \
    command fileio stringdict platform text guard include host tools tests fuzz bench 2> "$build/cppcheck.log"; then
  echo "cppcheck: no findings"
else
  cat "$build/cppcheck.log"
  echo "cppcheck: findings"
  status=1
fi
exit "$status"
