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

# A disk that fills up mid-run fails tests and builds with errors that do not say so (a database
# write refused, a build file missing), so the free space is said at the start and the end.
free_gb() { df -P -BG . | awk 'NR == 2 { sub("G", "", $4); print $4 }'; }
free_at_start="$(free_gb)"
note "free disk: $free_at_start GB (the two trees, the fuzzers and the compiler cache take about 6 GB)"
if [ "$free_at_start" -lt 8 ]; then
  note "WARNING: less free disk than this run needs; builds and tests may fail for want of space"
fi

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

configure_sanitizer_tree() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON -DORVAN_BUILD_TESTS=ON \
    -DORVAN_BUILD_BENCH=OFF -DORVAN_LINE_TABLES_ONLY=ON
}

# On four cores or more the sanitizer tree is built while the normal suite runs, at the lowest
# priority: the suite's tests come first on every core they want, and its last minute, when one
# long real-program test is left, leaves most cores to the build. Once the suite has ended the
# build gets the normal priority back: at the lowest it would get almost no processor on a machine
# that other work keeps busy. On fewer cores the build waits for the suite, so that its tests keep
# both cores, and the budget rule below decides first.
asan_build_pid=""
# A process and everything it started, to the normal priority (the parent first, so that what it
# starts meanwhile inherits it). Raising a priority takes root; elsewhere the build stays low.
renice_tree() {
  renice -n 0 -p "$1" >/dev/null 2>&1 || true
  local child
  for child in $(pgrep -P "$1"); do renice_tree "$child"; done
}
if [ "${ORVAN_SKIP_SANITIZERS:-0}" != "1" ] && [ "$JOBS" -ge 4 ]; then
  configure_sanitizer_tree >"$work/asan-configure.log" 2>&1 || {
    cat "$work/asan-configure.log"
    exit 1
  }
  nice -n 19 ninja -C build-asan >"$work/asan-build.log" 2>&1 &
  asan_build_pid=$!
fi

t0=$SECONDS
normal_status=0
run_ctest "$root/build" || normal_status=$?
normal_tests=$((SECONDS - t0))
note "normal tree: build $(minutes $normal_build), tests $(minutes $normal_tests)"
if [ -n "$asan_build_pid" ]; then renice_tree "$asan_build_pid"; fi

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
# A build already under way counts as a third done.
sanitizer_status=0
if [ "${ORVAN_SKIP_SANITIZERS:-0}" = "1" ]; then
  dropped+=("sanitizer tree (ORVAN_SKIP_SANITIZERS=1)")
else
  build_need=$((normal_build * 13 / 10))
  [ -n "$asan_build_pid" ] && build_need=$((build_need * 2 / 3))
  need_full=$((build_need + normal_tests * 25 / 10))
  need_part=$((build_need + normal_tests * 12 / 10))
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
    t0=$SECONDS
    if [ -n "$asan_build_pid" ]; then
      asan_build_status=0
      wait "$asan_build_pid" || asan_build_status=$?
      tail -n 5 "$work/asan-build.log"
      if [ $asan_build_status -ne 0 ]; then
        cat "$work/asan-build.log"
        exit $asan_build_status
      fi
    else
      configure_sanitizer_tree
      ninja -C build-asan
    fi
    note "sanitizer tree: build done $(minutes $((SECONDS - t0))) after the normal suite"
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
    t0=$SECONDS
    ASAN_OPTIONS="detect_leaks=${ORVAN_DETECT_LEAKS:-1}:abort_on_error=1:intercept_tls_get_addr=0" \
      LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      run_ctest "$root/build-asan" "${smoke_args[@]}" || sanitizer_status=$?
    note "sanitizer tree: tests $(minutes $((SECONDS - t0)))"
  elif [ -n "$asan_build_pid" ]; then
    kill "$asan_build_pid" 2>/dev/null || true
    wait "$asan_build_pid" 2>/dev/null || true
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
note "free disk at the end: $(free_gb) GB"
for d in "${dropped[@]}"; do note "left out: $d"; done
if [ $normal_status -ne 0 ] || [ $sanitizer_status -ne 0 ] || [ $fuzz_status -ne 0 ]; then
  note "FAILED (normal tree: exit $normal_status, sanitizer tree: exit $sanitizer_status, fuzzers: exit $fuzz_status)"
fi
echo "Passed only on their second try: ${second_tries[*]:-}"
[ $normal_status -eq 0 ] && [ $sanitizer_status -eq 0 ] && [ $fuzz_status -eq 0 ]
