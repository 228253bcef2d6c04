#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and ASan+UBSan and runs every
# harness in parallel for SECONDS (default 300), each on a scratch copy of
# its corpus. Crashes, hangs and sanitizer reports land in WORK/art_<name>/;
# copy each into tests/fuzz/regressions/<name>/ once it is fixed.
#   tests/fuzz/run.sh [SECONDS] [WORK]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-300}
work=${2:-$(mktemp -d /tmp/fuzz-XXXXXX)}
build=${BUILD_FUZZ_DIR:-$root/build-fuzz}
harnesses=(parse config input_proth input_twin)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSANITIZE=address,undefined -DBUILD_FUZZ=ON -DBUILD_BENCH=OFF -DBUILD_BOINC=OFF > "$work/configure.log"
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/#/fuzz_}" > "$work/build.log"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1
pids=()
for h in "${harnesses[@]}"; do
  mkdir -p "$work/$h" "$work/art_$h"
  cp "$root/tests/fuzz/corpus/$h/"* "$work/$h/"
  "$build/tests/fuzz_$h" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -close_fd_mask=3 \
    -artifact_prefix="$work/art_$h/" "$work/$h" > "$work/$h.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!harnesses[@]}"; do
  wait "${pids[$i]}" || status=1
  h=${harnesses[$i]}
  echo "$h: $(grep -E '^Done [0-9]+ runs' "$work/$h.log" || echo 'stopped early, see '"$work/$h.log")"
done
ls "$work"/art_*/ 2>/dev/null | grep -v '^$' || true
exit $status
