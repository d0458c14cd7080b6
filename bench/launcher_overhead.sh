#!/usr/bin/env bash
# What ./brennvart adds to a call of the host when the build is up to date:
# `./brennvart --help` against `build/bin/brennvart --help`, with hyperfine
# (no shell in between, warm-up runs first). Prints both medians and the
# difference; exits 1 when the difference is above the target.
#
#   bench/launcher_overhead.sh [runs]      (default 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-200}
# Target: at most 20 ms added per call.
target_ms=20

command -v hyperfine > /dev/null || { echo "needs hyperfine (Debian package: hyperfine)" >&2; exit 2; }
cd "$root"
# Builds if need be, so that the timed runs see an up-to-date build.
./brennvart --version > /dev/null

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
hyperfine --shell=none --warmup 20 --runs "$runs" --style none --export-csv "$csv" \
  './brennvart --help' 'build/bin/brennvart --help' > /dev/null

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds).
awk -F, -v target="$target_ms" -v runs="$runs" '
  NR == 2 { launcher = $4 * 1e3; launcher_min = $7 * 1e3 }
  NR == 3 { host = $4 * 1e3; host_min = $7 * 1e3 }
  END {
    added = launcher - host
    printf "--help, %d runs each (median, fastest):\n", runs
    printf "  ./brennvart:          %6.1f ms  %6.1f ms\n", launcher, launcher_min
    printf "  build/bin/brennvart:  %6.1f ms  %6.1f ms\n", host, host_min
    printf "  added per call: %.1f ms (target <= %d ms)\n", added, target
    if (added > target) { print "MISSED: added time"; exit 1 }
    print "target met"
  }' "$csv"
