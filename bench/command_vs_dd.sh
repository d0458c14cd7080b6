#!/usr/bin/env bash
# Command 8112 through the host against dd doing the same overwrite: a
# 256 MiB new data file copied over the start of a 256 MiB source file.
# Beside them the host's guards on the same overwrite: --undo-log (a fresh
# log each time: N more bytes read and written, and flushed to disk) and
# --backup (a copy of the source, flushed to disk) against cp making the same
# copy. Runs alternate, so all see the same machine state; prints the median
# times, their ratios and the peak memory (resident set) of each.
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
# Targets: time at most 1.2 times dd's, memory at most N + 8 MiB; with an
# undo log at most 1.5 times the plain command.
ratio_target=1.2
undo_target=1.5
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

log_file="$work/patch.undo"
copy_file="$work/copy.bin"
rm -f "$work"/*.runs
# One untimed run each: the files' pages are then in the page cache for all
# timed runs, as after the first real use.
"$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0 > /dev/null
cmp -s "$source_file" "$new_file" || { echo "the command did not copy the data" >&2; exit 1; }
dd if="$new_file" of="$source_file" bs=64M conv=notrunc status=none

for ((i = 0; i < rounds; i++)); do
  run command "$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0
  run dd dd if="$new_file" of="$source_file" bs=64M conv=notrunc status=none
  rm -f "$log_file"
  run undo_log "$host" --undo-log "$log_file" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0
  rm -f "$source_file.bak"
  run backup "$host" --backup 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0
  rm -f "$copy_file"
  run cp cp "$source_file" "$copy_file"
done
[ "$(stat -c %s "$log_file")" -gt "$size" ] || { echo "the undo log holds less than the old bytes" >&2; exit 1; }
cmp -s "$source_file.bak" "$source_file" || { echo "the backup is no copy of the source" >&2; exit 1; }

median_ms() { awk '{print $1}' "$1" | sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1e6}'; }
peak_kib() { awk '$2 > m {m = $2} END {print m}' "$1"; }

command_ms=$(median_ms "$work/command.runs")
dd_ms=$(median_ms "$work/dd.runs")
undo_ms=$(median_ms "$work/undo_log.runs")
backup_ms=$(median_ms "$work/backup.runs")
cp_ms=$(median_ms "$work/cp.runs")
command_kib=$(peak_kib "$work/command.runs")
dd_kib=$(peak_kib "$work/dd.runs")
ratio=$(awk -v c="$command_ms" -v d="$dd_ms" 'BEGIN {printf "%.2f", c / d}')
undo_ratio=$(awk -v u="$undo_ms" -v c="$command_ms" 'BEGIN {printf "%.2f", u / c}')
backup_extra=$(awk -v b="$backup_ms" -v c="$command_ms" 'BEGIN {printf "%.1f", b - c}')

echo "overwrite of $size_mib MiB, $rounds rounds alternating (median time, peak resident memory):"
printf '  command 8112:            %8.1f ms  %7d KiB\n' "$command_ms" "$command_kib"
printf '  dd bs=64M:               %8.1f ms  %7d KiB\n' "$dd_ms" "$dd_kib"
printf '  command --undo-log:      %8.1f ms  %7d KiB\n' "$undo_ms" "$(peak_kib "$work/undo_log.runs")"
printf '  command --backup:        %8.1f ms  %7d KiB\n' "$backup_ms" "$(peak_kib "$work/backup.runs")"
printf '  cp of the source:        %8.1f ms  %7d KiB\n' "$cp_ms" "$(peak_kib "$work/cp.runs")"
echo "  time ratio command/dd: $ratio (target <= $ratio_target)"
echo "  command peak memory: $((command_kib / 1024)) MiB (target <= $((memory_target_kib / 1024)) MiB)"
echo "  time ratio --undo-log/command: $undo_ratio (target <= $undo_target)"
echo "  --backup costs $backup_extra ms over the command; cp takes $cp_ms ms (the backup is flushed to disk, cp's copy is not)"
echo "  file system of $work: $(stat -f -c %T "$work")"

missed=0
awk -v r="$ratio" -v t="$ratio_target" 'BEGIN {exit !(r <= t)}' || { echo "MISSED: time ratio"; missed=1; }
awk -v r="$undo_ratio" -v t="$undo_target" 'BEGIN {exit !(r <= t)}' || { echo "MISSED: undo log ratio"; missed=1; }
[ "$command_kib" -le "$memory_target_kib" ] || { echo "MISSED: peak memory"; missed=1; }
[ "$missed" -eq 0 ] && echo "targets met"
exit "$missed"
