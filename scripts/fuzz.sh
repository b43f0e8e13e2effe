#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-30}"
source scripts/build-env.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_BUILD_FUZZ=ON \
  -DORVAN_BUILD_TESTS=OFF -DORVAN_BUILD_BENCH=OFF
ninja -C build-fuzz fuzz_srt fuzz_file_server_request
# The targets run side by side (each is one process on one core), each output kept whole in
# build-fuzz/<target>.log and its last lines printed; any target's failure fails the script.
targets=(fuzz_srt fuzz_file_server_request)
pids=()
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  "build-fuzz/bin/$target" -max_total_time="$SECONDS_EACH" -max_len=8192 "$corpus" >"build-fuzz/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || { status=$?; echo "fuzz.sh: ${targets[$i]} failed (exit $status)"; }
  tail -n 3 "build-fuzz/${targets[$i]}.log"
done
exit $status
