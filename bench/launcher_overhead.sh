#!/usr/bin/env bash
# What ./brennvart adds to a call of the host when the build is up to date:
# `./brennvart --help` against `build/bin/brennvart --help`, alternating
# call by call so that each pair sees the same machine state. Prints the
# median and fastest time of each and the median of the pairs' differences;
# exits 1 when that is above the target. Both are started the same way (a
# fork of this shell), so what the start costs cancels in the difference.
#
#   bench/launcher_overhead.sh [pairs]      (default 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-300}
# Target: at most 20 ms added per call.
target_ms=20

cd "$root"
# Builds if need be, so that the timed calls see an up-to-date build.
./brennvart --version > /dev/null
for ((i = 0; i < 20; i++)); do
  ./brennvart --help > /dev/null
  build/bin/brennvart --help > /dev/null
done

# One line per pair: the launcher's and the host's time in microseconds.
times=$(mktemp)
trap 'rm -f "$times"' EXIT
for ((i = 0; i < pairs; i++)); do
  start=${EPOCHREALTIME/./}
  ./brennvart --help > /dev/null
  middle=${EPOCHREALTIME/./}
  build/bin/brennvart --help > /dev/null
  end=${EPOCHREALTIME/./}
  echo "$((middle - start)) $((end - middle))" >> "$times"
done

median() { sort -n | awk '{v[NR] = $1} END {printf "%.1f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e3}'; }
fastest() { sort -n | awk 'NR == 1 {printf "%.1f", $1 / 1e3}'; }
launcher_ms=$(awk '{print $1}' "$times" | median)
host_ms=$(awk '{print $2}' "$times" | median)
added_ms=$(awk '{print $1 - $2}' "$times" | median)
echo "--help, $pairs pairs alternating (median, fastest):"
echo "  ./brennvart:          $launcher_ms ms, $(awk '{print $1}' "$times" | fastest) ms"
echo "  build/bin/brennvart:  $host_ms ms, $(awk '{print $2}' "$times" | fastest) ms"
echo "  added per call: $added_ms ms (median of the pairs' differences; target <= $target_ms ms)"
if awk -v a="$added_ms" -v t="$target_ms" 'BEGIN {exit !(a > t)}'; then
  echo "MISSED: added time"
  exit 1
fi
echo "target met"
