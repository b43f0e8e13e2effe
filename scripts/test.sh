#!/usr/bin/env bash
# Installs every dependency, builds, and runs every test: a normal build (warnings are errors)
# and a second build with AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers.
#
# CI stops a run at 90 minutes. The normal tree's build and whole suite always run; what follows
# runs when the time left (ORVAN_CI_BUDGET_MINUTES, default 85, counted from the start) is enough
# for it by an estimate from what this run has measured so far, in this order of importance:
# the sanitizer tree with its whole suite, then without its real-program runs (label smoke), then
# the fuzzers. What was left out is said at the end, with the reason.
#
# Switches (environment): ORVAN_SKIP_FUZZ=1, ORVAN_SKIP_SANITIZERS=1, ORVAN_DETECT_LEAKS=0 (no
# LeakSanitizer), ORVAN_CI_BUDGET_MINUTES=<n>.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
started=$SECONDS
budget=$((${ORVAN_CI_BUDGET_MINUTES:-85} * 60))
JOBS="$(nproc)"

# Everything temporary of the run (the tests' homes included) goes into one folder, removed
# when the run ends, whatever the outcome.
work="$(mktemp -d "${TMPDIR:-/tmp}/orvan-test-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

./scripts/install-deps.sh
source scripts/build-env.sh
# The analysis service's modules, exactly as locked (npm's registry: the one package source
# besides Debian's).
(cd analysis-service && npm ci --no-audit --no-fund --loglevel=error)

# Every C++ file follows .clang-format.
./scripts/check-format.sh

note() { echo "test.sh: $*"; }
elapsed() { echo $((SECONDS - started)); }
left() { echo $((budget - (SECONDS - started))); }
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

second_tries=()
dropped=()

# Runs a tree's tests. A test that fails is run once more (the real-engine tests can miss a
# deadline on a loaded machine; a fault that repeats still fails). Every try's whole output is
# kept in <tree>/test-logs/<test>.try<N>.log, so a failing first try stays beside the passing
# second one.
run_ctest() {
  local dir="$1"
  shift
  rm -rf "$dir/test-logs"
  mkdir -p "$dir/test-logs"
  local status=0
  ORVAN_TEST_LOG_DIR="$dir/test-logs" HOME="$work" \
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 --repeat until-pass:2 "$@" ||
    status=$?
  local log
  for log in "$dir"/test-logs/*.try2.log; do
    [ -e "$log" ] || continue
    if [ "$(tail -n 1 "$log")" = "exit status: 0" ]; then
      second_tries+=("$(basename "$dir")/$(basename "$log" .try2.log)")
    fi
  done
  return $status
}

# The normal tree: never left out. Both trees keep line tables only for debug information
# (ORVAN_LINE_TABLES_ONLY): every stack a failing test or a sanitizer prints still names its
# functions, inlined calls and lines, and the compile steps take about a quarter less time.
t0=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_BUILD_TESTS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DORVAN_LINE_TABLES_ONLY=ON
ninja -C build
normal_build=$((SECONDS - t0))
t0=$SECONDS
normal_status=0
run_ctest "$root/build" || normal_status=$?
normal_tests=$((SECONDS - t0))
note "normal tree: build $(minutes $normal_build), tests $(minutes $normal_tests)"

# libFuzzer targets, each run for a short bounded time (a small clang build, half a minute of
# runs, the targets side by side). On four cores or more they run beside the sanitizer suite,
# whose last minute or two is one long real-program test with the other cores idle; on fewer
# they run after it, so that they take no core from its tests.
fuzz_pid=""
fuzz_status=0
fuzz_wanted() { [ "${ORVAN_SKIP_FUZZ:-0}" != "1" ] && [ "$(left)" -ge 300 ]; }
start_fuzz_beside() {
  if [ "$JOBS" -ge 4 ] && fuzz_wanted; then
    ./scripts/fuzz.sh 30 >"$work/fuzz.log" 2>&1 &
    fuzz_pid=$!
  fi
}

# The sanitizer tree costs about 1.3 times the normal tree's build and 2.5 times its tests (the
# ratios measured on this project); its real-program runs (label smoke) are about half of that.
sanitizer_status=0
if [ "${ORVAN_SKIP_SANITIZERS:-0}" = "1" ]; then
  dropped+=("sanitizer tree (ORVAN_SKIP_SANITIZERS=1)")
else
  need_full=$((normal_build * 13 / 10 + normal_tests * 25 / 10))
  need_part=$((normal_build * 13 / 10 + normal_tests * 12 / 10))
  smoke_args=()
  if [ "$need_full" -le "$(left)" ]; then
    :
  elif [ "$need_part" -le "$(left)" ]; then
    smoke_args=(-LE smoke)
    dropped+=("the sanitizer tree's real-program runs (label smoke): about $(minutes "$need_full") needed, $(minutes "$(left)") left")
  else
    dropped+=("sanitizer tree: about $(minutes "$need_part") needed, $(minutes "$(left)") left")
  fi
  if [ "$need_part" -le "$(left)" ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON -DORVAN_BUILD_TESTS=ON \
      -DORVAN_BUILD_BENCH=OFF -DORVAN_LINE_TABLES_ONLY=ON
    ninja -C build-asan
    # LeakSanitizer is on: every program (tests and the real program they start) is checked for
    # leaks when it ends, with the third-party leaks of scripts/lsan.supp suppressed.
    # ORVAN_DETECT_LEAKS=0 turns the check off (to look at another fault first).
    # intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that happens to start
    # 16 bytes into a page for one carrying the header glibc 2.19-2.24 put before it, reads the
    # two words before it as the block's start and size, and LeakSanitizer's tracer then dies
    # scanning that garbage range as the program ends ("Tracer caught signal 11"): a failure
    # with no leak and no fault of ours, about once in a few hundred runs. The cost: blocks of
    # libraries opened later (GL drivers, plugins) are not scanned for roots; the suite shows
    # no leak from that.
    start_fuzz_beside
    ASAN_OPTIONS="detect_leaks=${ORVAN_DETECT_LEAKS:-1}:abort_on_error=1:intercept_tls_get_addr=0" \
      LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      run_ctest "$root/build-asan" "${smoke_args[@]}" || sanitizer_status=$?
  fi
fi

if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$work/fuzz.log"
elif [ "${ORVAN_SKIP_FUZZ:-0}" = "1" ]; then
  dropped+=("fuzzers (ORVAN_SKIP_FUZZ=1)")
elif fuzz_wanted; then
  ./scripts/fuzz.sh 30 || fuzz_status=$?
else
  dropped+=("fuzzers: $(minutes "$(left)") left")
fi

note "whole run $(minutes "$(elapsed)") on $JOBS cores (budget $(minutes "$budget"))"
for d in "${dropped[@]}"; do note "left out: $d"; done
if [ $normal_status -ne 0 ] || [ $sanitizer_status -ne 0 ] || [ $fuzz_status -ne 0 ]; then
  note "FAILED (normal tree: exit $normal_status, sanitizer tree: exit $sanitizer_status, fuzzers: exit $fuzz_status)"
fi
echo "Passed only on their second try: ${second_tries[*]:-}"
[ $normal_status -eq 0 ] && [ $sanitizer_status -eq 0 ] && [ $fuzz_status -eq 0 ]
