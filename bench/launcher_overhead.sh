#!/usr/bin/env bash
# What ./brennvart adds to a call of the host when the build is up to date:
# `./brennvart --help` against `build/bin/brennvart --help`, with hyperfine
# (no shell in between, warm-up runs first). The two alternate in rounds, so
# that both see the same machine state; per round the difference of their
# medians. Prints the median of those differences and the difference of the
# fastest runs; exits 1 when the median difference is above the target.
#
#   bench/launcher_overhead.sh [rounds] [runs per round]      (default 5, 50)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
runs=${2:-50}
# Target: at most 20 ms added per call.
target_ms=20

command -v hyperfine > /dev/null || { echo "needs hyperfine (Debian package: hyperfine)" >&2; exit 2; }
cd "$root"
# Builds if need be, so that the timed runs see an up-to-date build.
./brennvart --version > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
csvs=()
for ((round = 0; round < rounds; round++)); do
  csvs+=("$work/$round.csv")
  hyperfine --shell=none --warmup 10 --runs "$runs" --style none --export-csv "$work/$round.csv" \
    './brennvart --help' 'build/bin/brennvart --help' > /dev/null 2>&1
done

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds);
# row 2 the launcher, row 3 the host.
awk -F, -v target="$target_ms" -v rounds="$rounds" -v runs="$runs" '
  FNR == 2 { launcher[++n] = $4 * 1e3; if (n == 1 || $7 * 1e3 < launcher_min) launcher_min = $7 * 1e3 }
  FNR == 3 { host[n] = $4 * 1e3; added[n] = launcher[n] - host[n]; if (n == 1 || $7 * 1e3 < host_min) host_min = $7 * 1e3 }
  function median(values, count,    i, j, t) {
    for (i = 2; i <= count; i++) for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
      t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
    }
    return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
  }
  END {
    printf "--help, %d rounds of %d runs each:\n", rounds, runs
    printf "  median of the rounds: ./brennvart %.1f ms, build/bin/brennvart %.1f ms\n", median(launcher, n), median(host, n)
    printf "  fastest:              ./brennvart %.1f ms, build/bin/brennvart %.1f ms\n", launcher_min, host_min
    m = median(added, n)
    printf "  added per call: %.1f ms (median of the rounds), %.1f ms (fastest); target <= %d ms\n",
      m, launcher_min - host_min, target
    if (m > target) { print "MISSED: added time"; exit 1 }
    print "target met"
  }' "${csvs[@]}"
