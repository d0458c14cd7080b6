#!/usr/bin/env bash
# Command 8112 through the host against dd doing the same overwrite: a
# 256 MiB new data file copied over the start of a 256 MiB source file.
# Runs alternate, so both see the same machine state; prints the median time
# ratio and the peak memory (resident set) of each.
#
#   bench/command_vs_dd.sh [rounds]      (default 5)
#
# KORVEX_BUILD_DIR picks the build (default: build, as ./brennvart uses);
# BENCH_DIR picks where the two files go (default: a fresh temporary
# directory). Exits 1 when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEX_BUILD_DIR:-$root/build}
rounds=${1:-5}
size_mib=256
size=$((size_mib << 20))
size_hex=$(printf '%X' "$size")
# Targets: time at most 1.2 times dd's, memory at most N + 8 MiB.
ratio_target=1.2
memory_target_kib=$(((size_mib + 8) * 1024))

gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true > /dev/null 2>&1; then
  echo "needs GNU time at $gnu_time (Debian package: time)" >&2
  exit 2
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build.log" 2>&1 || { cat "$build.log" >&2; exit 2; }
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  echo "$build is not a Release build" >&2
  exit 2
fi
cmake --build "$build" --target brennvart korvex_module -j"$(nproc)" > "$build.log" 2>&1 || { cat "$build.log" >&2; exit 2; }
host="$build/bin/brennvart"

work=${BENCH_DIR:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
source_file="$work/source.bin"
new_file="$work/new.bin"
head -c "$size" /dev/urandom > "$new_file"
head -c "$size" /dev/zero > "$source_file"

now_ns() { date +%s%N; }

# run <name> <command...>: appends "<nanoseconds> <peak KiB>" to $work/<name>.
run() {
  local name=$1
  shift
  local start end
  start=$(now_ns)
  "$gnu_time" -f %M -o "$work/$name.rss" "$@" > /dev/null
  end=$(now_ns)
  echo "$((end - start)) $(tail -n 1 "$work/$name.rss")" >> "$work/$name.runs"
}

rm -f "$work/command.runs" "$work/dd.runs"
# One untimed run each: the files' pages are then in the page cache for all
# timed runs, as after the first real use.
"$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0 > /dev/null
cmp -s "$source_file" "$new_file" || { echo "the command did not copy the data" >&2; exit 1; }
dd if="$new_file" of="$source_file" bs=64M conv=notrunc status=none

for ((i = 0; i < rounds; i++)); do
  run command "$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0
  run dd dd if="$new_file" of="$source_file" bs=64M conv=notrunc status=none
done

median_ms() { awk '{print $1}' "$1" | sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1e6}'; }
peak_kib() { awk '$2 > m {m = $2} END {print m}' "$1"; }

command_ms=$(median_ms "$work/command.runs")
dd_ms=$(median_ms "$work/dd.runs")
command_kib=$(peak_kib "$work/command.runs")
dd_kib=$(peak_kib "$work/dd.runs")
ratio=$(awk -v c="$command_ms" -v d="$dd_ms" 'BEGIN {printf "%.2f", c / d}')

echo "overwrite of $size_mib MiB, $rounds rounds alternating (median time, peak resident memory):"
printf '  command 8112: %8.1f ms  %7d KiB\n' "$command_ms" "$command_kib"
printf '  dd bs=64M:    %8.1f ms  %7d KiB\n' "$dd_ms" "$dd_kib"
echo "  time ratio command/dd: $ratio (target <= $ratio_target)"
echo "  command peak memory: $((command_kib / 1024)) MiB (target <= $((memory_target_kib / 1024)) MiB)"

missed=0
awk -v r="$ratio" -v t="$ratio_target" 'BEGIN {exit !(r <= t)}' || { echo "MISSED: time ratio"; missed=1; }
[ "$command_kib" -le "$memory_target_kib" ] || { echo "MISSED: peak memory"; missed=1; }
[ "$missed" -eq 0 ] && echo "targets met"
exit "$missed"
