#!/usr/bin/env bash
# Command 8112 against dd doing the same overwrite: a 256 MiB new data file
# copied over the start of a 256 MiB source file, side by side in columns:
# the built host, the same through ./brennvart (the README's command), the
# host followed by an fsync of the source (a durable plain write), the
# host's guards on the same overwrite (--undo-log: a fresh log each time, N
# more bytes read and written and flushed to disk, set against both the
# plain and the durable write; --backup: a copy of the source, flushed to
# disk), cp making the same copy, and dd. Runs alternate, so all see the
# same machine state; prints each column's median time, its ratio to its
# baselines and its peak memory (resident set). Then what the undo log's
# lock adds to each guarded overwrite (bench/guard_lock_bench.cpp, target
# at most 1 ms).
#
#   bench/command_vs_dd.sh [rounds]      (default 5)
#
# KORVEX_BUILD_DIR picks the host's build (default: build, the one that
# ./brennvart always uses);
# BENCH_DIR picks where the two files go (default: a fresh temporary
# directory). Exits 1 when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEX_BUILD_DIR:-$root/build}
rounds=${1:-5}
size_mib=256
size=$((size_mib << 20))
size_hex=$(printf '%X' "$size")
# Memory target of every command column: at most N + 8 MiB.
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
cmake --build "$build" --target brennvart korvex_module guard_lock_bench -j"$(nproc)" > "$build.log" 2>&1 || { cat "$build.log" >&2; exit 2; }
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

# The columns: a name, the columns its time is measured against and the
# targets for those ratios (comma-separated, "-" for none), a command run
# untimed before each run, and the command, both run by bash -c with $host,
# $launcher, $source_file, $new_file, $work and $size_hex in their
# environment. dd, the last, is the baseline of the plain commands.
names=()
baselines=()
ratio_targets=()
prepares=()
commands=()
column() {
  names+=("$1")
  baselines+=("$2")
  ratio_targets+=("$3")
  prepares+=("$4")
  commands+=("$5")
}
# shellcheck disable=SC2016  # expanded by bash -c, from the environment
column "host" "dd bs=64M" 1.2 : '"$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0'
# shellcheck disable=SC2016
column "./brennvart" "dd bs=64M" 1.0 : '"$launcher" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0'
# coreutils' sync with a file fsyncs that file.
# shellcheck disable=SC2016
column "host+fsync" "host" - : '"$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0 && sync "$source_file"'
# shellcheck disable=SC2016
column "--undo-log" "host,host+fsync" 1.5,- 'rm -f "$work/patch.undo"' \
  '"$host" --undo-log "$work/patch.undo" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0'
# shellcheck disable=SC2016
column "--backup" "cp" - 'rm -f "$source_file.bak"' \
  '"$host" --backup 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0'
# shellcheck disable=SC2016
column "cp" - - 'rm -f "$work/copy.bin"' 'cp "$source_file" "$work/copy.bin"'
# shellcheck disable=SC2016
column "dd bs=64M" - - : 'dd if="$new_file" of="$source_file" bs=64M conv=notrunc status=none'
launcher="$root/brennvart"
export host launcher source_file new_file work size_hex

now_ns() { date +%s%N; }

# run <column>: appends "<nanoseconds> <peak KiB>" to $work/<column>.runs.
# bash -c execs a single command, so GNU time measures that command.
run() {
  local column=$1 start end
  bash -c "${prepares[$column]}"
  start=$(now_ns)
  "$gnu_time" -f %M -o "$work/$column.rss" bash -c "${commands[$column]}" > /dev/null
  end=$(now_ns)
  echo "$((end - start)) $(tail -n 1 "$work/$column.rss")" >> "$work/$column.runs"
}

# One untimed run of each: the files' pages are then in the page cache for
# all timed runs, as after the first real use; the launcher's build check
# sees an up-to-date build.
"$host" 8112 "$source_file" 0 "$size_hex" "$new_file" 0 0 > /dev/null
cmp -s "$source_file" "$new_file" || { echo "the command did not copy the data" >&2; exit 1; }
for column in "${!names[@]}"; do
  rm -f "$work/$column.runs"
  bash -c "${prepares[$column]}"
  bash -c "${commands[$column]}" > /dev/null
done

for ((i = 0; i < rounds; i++)); do
  for column in "${!names[@]}"; do run "$column"; done
done

median_ms() { awk '{print $1}' "$1" | sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1e6}'; }
peak_kib() { awk '$2 > m {m = $2} END {print m}' "$1"; }

[ "$(stat -c %s "$work/patch.undo")" -gt "$size" ] || { echo "the undo log holds less than the old bytes" >&2; exit 1; }
cmp -s "$source_file.bak" "$source_file" || { echo "the backup is no copy of the source" >&2; exit 1; }

column_of() {
  local column
  for column in "${!names[@]}"; do [ "${names[$column]}" = "$1" ] && echo "$column"; done
}

echo "overwrite of $size_mib MiB, $rounds rounds alternating on $(stat -f -c %T "$work")"
echo "(median time, ratio to the columns named, peak resident memory):"
missed=0
for column in "${!names[@]}"; do
  ms=$(median_ms "$work/$column.runs")
  kib=$(peak_kib "$work/$column.runs")
  ratio=
  note=
  IFS=, read -r -a bases <<< "${baselines[$column]}"
  IFS=, read -r -a targets <<< "${ratio_targets[$column]}"
  for i in "${!bases[@]}"; do
    base=${bases[$i]}
    [ "$base" != - ] || continue
    base_ms=$(median_ms "$work/$(column_of "$base").runs")
    one=$(awk -v c="$ms" -v d="$base_ms" 'BEGIN {printf "%.2f", c / d}')
    ratio+="${ratio:+, }$one x $base"
    target=${targets[$i]:--}
    if [ "$target" != - ]; then
      note+="  (target <= $target x $base)"
      awk -v r="$one" -v t="$target" 'BEGIN {exit !(r <= t)}' || { note+=" MISSED: time ratio"; missed=1; }
    fi
  done
  case ${names[$column]} in
    host | ./brennvart)
      note+="  (memory <= $((memory_target_kib / 1024)) MiB)"
      [ "$kib" -le "$memory_target_kib" ] || { note+=" MISSED: peak memory"; missed=1; }
      ;;
  esac
  printf '  %-12s %8.1f ms  %-32s %7d KiB%s\n' "${names[$column]}" "$ms" "$ratio" "$kib" "$note"
done

# The lock, on the same file system.
"$build/bin/guard_lock_bench" "$work" || missed=1
[ "$missed" -eq 0 ] && echo "targets met"
exit "$missed"
