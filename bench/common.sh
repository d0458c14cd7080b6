# shellcheck shell=bash
# What the tool benchmarks share; sourced, with `root` set to the tree.
#   KORVEX_BUILD_DIR picks the build (default: build); BENCH_DIR picks where
#   the files go (default: a fresh temporary directory, removed at exit).

# bench_need COMMAND PACKAGE: stops (status 2) unless COMMAND is installed.
bench_need() {
  command -v "$1" > /dev/null || { echo "needs $1 (Debian package: $2)" >&2; exit 2; }
}

# Sets `tool` to tvhdict of a Release build, configured and built as needed:
# timings of another build type would mislead.
bench_release_tvhdict() {
  build=${KORVEX_BUILD_DIR:-$root/build}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build.log" 2>&1 || { cat "$build.log" >&2; exit 2; }
  fi
  if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
    echo "$build is not a Release build" >&2
    exit 2
  fi
  cmake --build "$build" --target tvhdict -j"$(nproc)" > "$build.log" 2>&1 || { cat "$build.log" >&2; exit 2; }
  # shellcheck disable=SC2034  # for the script that sources this
  tool="$build/bin/tvhdict"
}

# Sets `work` to BENCH_DIR, or to a fresh temporary directory.
bench_workdir() {
  work=${BENCH_DIR:-}
  if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
}

# The rounds' timings are hyperfine's CSV files "$work"/round*.csv, a line
# per command: its name, its median time in the round (column 4) and its user
# and system times (columns 5 and 6), in seconds.
# bench_median NAME: the median over the rounds of the command's time, in ms.
bench_median() {
  awk -F, -v name="$1" '$1 == name { print $4 * 1000 }' "$work"/round*.csv | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.0f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_cpu NAME: the mean user + system time of the command over the rounds,
# in ms.
bench_cpu() { awk -F, -v name="$1" '$1 == name { t += $5 + $6; n++ } END { printf "%.0f", t / n * 1000 }' "$work"/round*.csv; }
