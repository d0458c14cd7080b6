#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on top of its
# seed corpus, two at a time. Any finding (crash, sanitizer report, failed
# check, leak, timeout, out of memory) fails the stage; its reproducer is
# kept in the build directory and named in the output.
#   KORVEX_FUZZ_SECONDS   time per target (default 60)
#   KORVEX_FUZZ_TARGETS   space-separated targets to run (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVEX_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${KORVEX_FUZZ_SECONDS:-60}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_FUZZ=ON \
  -DKORVEX_BUILD_TESTS=OFF -DKORVEX_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target fuzzers -j"$(nproc)"

targets=${KORVEX_FUZZ_TARGETS:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}

run_one() {
  local name=$1 work="$build/fuzz-runs/$1"
  rm -rf "$work" && mkdir -p "$work/corpus"
  local flags=()
  if [ -f "fuzz/$name.flags" ]; then read -r -a flags < "fuzz/$name.flags" || true; fi
  # New inputs go to the scratch corpus; the seeds in the tree stay as they are.
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "${flags[@]}" "$work/corpus" "fuzz/corpus/$name" > "$work/log" 2>&1; then
    printf '%-18s ok    %s runs, %s exec/s, %s new inputs, peak %s MB\n' "$name" \
      "$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")" \
      "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")" \
      "$(sed -n 's/^stat::new_units_added: *//p' "$work/log")" \
      "$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/log")"
  else
    printf '%-18s FOUND a failure; reproducer: %s\n' "$name" "$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* \
      "$work"/oom-* 2>/dev/null | head -1)"
    grep -v -E '^#[0-9]+' "$work/log" | tail -60
    return 1
  fi
}

pids=()
names=()
failed=0
for name in $targets; do
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  if [ "${#pids[@]}" -ge 2 ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
