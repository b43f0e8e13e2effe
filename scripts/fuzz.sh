#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-30}"
source scripts/build-env.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_BUILD_FUZZ=ON \
  -DORVAN_BUILD_TESTS=OFF -DORVAN_BUILD_BENCH=OFF
ninja -C build-fuzz fuzz_srt fuzz_file_server_request
for target in fuzz_srt fuzz_file_server_request; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  "build-fuzz/bin/$target" -max_total_time="$SECONDS_EACH" -max_len=8192 "$corpus" 2>&1 | tail -n 3
done
