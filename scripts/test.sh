#!/usr/bin/env bash
# Installs every dependency, builds, and runs every test: a normal build and a second build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The analysis service's modules, exactly as locked.
(cd analysis-service && npm ci --no-audit --no-fund --loglevel=error)
JOBS="$(nproc)"

# Every C++ file follows .clang-format.
./scripts/check-format.sh

export ORVAN_TEST_HOME="$(mktemp -d)"
# A test that fails is run once more: the real-engine tests (libmpv timing, the analysis
# service's start) can miss a deadline on a loaded machine. A fault that repeats still fails.
run_ctest() {
  local dir="$1"
  # The credential store needs a session bus and an unlocked keyring.
  HOME="$ORVAN_TEST_HOME" dbus-run-session -- bash -c "
    echo -n orvan-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    cd '$dir' && ctest --output-on-failure -j '$JOBS' --timeout 600 --repeat until-pass:2
  "
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_BUILD_TESTS=ON
ninja -C build
run_ctest "$PWD/build"

# libFuzzer targets, each run for a short bounded time.
if [ "${ORVAN_SKIP_FUZZ:-0}" != "1" ]; then
  ./scripts/fuzz.sh 30
fi

if [ "${ORVAN_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON -DORVAN_BUILD_TESTS=ON -DORVAN_BUILD_BENCH=OFF
  ninja -C build-asan
  # LeakSanitizer is on: every program (tests and the real program they start) is checked for
  # leaks when it ends, with the third-party leaks of scripts/lsan.supp suppressed.
  # ORVAN_DETECT_LEAKS=0 turns the check off (to look at another fault first).
  export ASAN_OPTIONS="detect_leaks=${ORVAN_DETECT_LEAKS:-1}:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_ctest "$PWD/build-asan"
fi
