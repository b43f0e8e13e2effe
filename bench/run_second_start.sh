#!/usr/bin/env bash
# The run command's later start: from starting scripts/run.sh to OrvanEng's first painted frame
# (the sign-in page), with everything already installed and built, the median of
# ORVAN_BENCH_ROUNDS starts (default 5). The baseline, measured in the same run: OrvanEng started
# directly against an already running stand-in, so the difference is what run.sh itself adds
# (package check, build check, stand-in start). Each start is ended with SIGTERM to run.sh, which
# must end the application and the stand-in with it.
# A first, unmeasured start builds what is missing (several minutes on a fresh tree).
# Runs under its own virtual X server, session bus and temporary home. With
# ORVAN_RUN_BENCH_TRACE=<folder>, run.sh runs traced (each command with its start time) and every
# start's console is kept in that folder, to see where the time goes.
# Usage: bench/run_second_start.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
if [ -z "${ORVAN_RUN_BENCH_TMP:-}" ]; then
  # The home is set before the bus starts: services it starts (the keyring) write there too.
  ORVAN_RUN_BENCH_TMP="$(mktemp -d "${TMPDIR:-/tmp}/orvan-run-bench.XXXXXX")"
  export ORVAN_RUN_BENCH_TMP
  export HOME="$ORVAN_RUN_BENCH_TMP/home"
  export XDG_RUNTIME_DIR="$ORVAN_RUN_BENCH_TMP/run" XDG_CONFIG_HOME="$HOME/.config"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
  status=0
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$ORVAN_RUN_BENCH_TMP"
  exit "$status"
fi
rounds="${ORVAN_BENCH_ROUNDS:-5}"
tmp="$ORVAN_RUN_BENCH_TMP"
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
export ORVAN_REPORT_FIRST_FRAME=loginButton
unset ORVAN_API_URL ORVAN_OSS_BASE_URL ORVAN_OSS_HOSTS ORVAN_TTS_ENDPOINT ORVAN_TTS_APP_KEY

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Starts a command with its standard output on a pipe and waits for the line "first-frame";
# leaves the microseconds it took in $took_us and the command's pid in $started_pid.
started_pid=""
took_us=""
time_to_first_frame() {
  local log="$1"
  shift
  local fifo="$tmp/out.fifo" t0 line
  rm -f "$fifo"
  mkfifo "$fifo"
  t0="$(now_us)"
  "$@" > "$fifo" 2>> "$log" &
  started_pid=$!
  children+=("$started_pid")
  exec 3< "$fifo"
  while IFS= read -r -t 60 line <&3; do
    if [ "$line" = "first-frame" ]; then
      took_us=$(($(now_us) - t0))
      echo "first-frame seen after ${took_us} us" >> "$log"
      # Keep draining the pipe so the program never blocks on a full one.
      cat <&3 > /dev/null &
      exec 3<&-
      return 0
    fi
  done
  exec 3<&-
  echo "no first frame; its console:" >&2
  tail -n 20 "$log" >&2
  return 1
}

# Ends run.sh with SIGTERM and checks that the application and the stand-in ended with it.
stop_run() {
  local pid="$1" kids kid
  kids="$(pgrep -P "$pid" || true)"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  for kid in $kids; do
    for _ in $(seq 1 100); do kill -0 "$kid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$kid" 2>/dev/null; then
      echo "run.sh ended but its child $kid ($(tr '\0' ' ' < "/proc/$kid/cmdline")) still runs" >&2
      return 1
    fi
  done
}

echo "first start (unmeasured: builds what is missing, makes the stand-in's files)..."
time_to_first_frame "$tmp/first.log" ./scripts/run.sh
us="$took_us"
# The stand-in makes the reading texts' speech beside its serving, once; a stand-in ended before
# that would start it again at every later start. Waited for, at most ten minutes.
for _ in $(seq 1 6000); do
  grep -q "阅读文章的朗读" "$tmp/first.log" && break
  sleep 0.1
done
stop_run "$started_pid"
echo "  first start to the first frame: $(awk -v u="$us" 'BEGIN { printf "%.2f", u / 1e6 }') s"

run_cmd=(./scripts/run.sh)
if [ -n "${ORVAN_RUN_BENCH_TRACE:-}" ]; then
  mkdir -p "$ORVAN_RUN_BENCH_TRACE"
  # Through BASH_ENV: bash takes no PS4 from the environment when it runs as root.
  printf 'PS4="+ \\${EPOCHREALTIME} "\nset -x\n' > "$tmp/trace.bash"
  run_cmd=(env "BASH_ENV=$tmp/trace.bash" bash ./scripts/run.sh)
fi
runs=()
for i in $(seq 1 "$rounds"); do
  echo "start $(now_us)" > "$tmp/run$i.log"
  time_to_first_frame "$tmp/run$i.log" "${run_cmd[@]}"
  us="$took_us"
  stop_run "$started_pid"
  runs+=("$us")
  echo "  run.sh start $i: $(awk -v u="$us" 'BEGIN { printf "%.2f", u / 1e6 }') s"
done

# Baseline: the program alone, against a stand-in already running.
fifo="$tmp/standin.fifo"
mkfifo "$fifo"
./build-release/bin/orvan-standin > "$fifo" 2> "$tmp/standin.log" &
children+=("$!")
read -r url < "$fifo"
export ORVAN_API_URL="$url" ORVAN_OSS_BASE_URL="$url/oss/" ORVAN_OSS_HOSTS=127.0.0.1 ORVAN_TTS_ENDPOINT="$url"
export ORVAN_TTS_APP_KEY=bench
bare=()
for i in $(seq 1 "$rounds"); do
  time_to_first_frame "$tmp/bare$i.log" ./build-release/bin/OrvanEng
  us="$took_us"
  kill -TERM "$started_pid"
  wait "$started_pid" 2>/dev/null || true
  bare+=("$us")
  echo "  OrvanEng alone $i: $(awk -v u="$us" 'BEGIN { printf "%.2f", u / 1e6 }') s"
done

if [ -n "${ORVAN_RUN_BENCH_TRACE:-}" ]; then cp "$tmp"/*.log "$ORVAN_RUN_BENCH_TRACE/"; fi
run_median="$(median "${runs[@]}")"
bare_median="$(median "${bare[@]}")"
echo "later start to the first frame, medians of $rounds (nproc $(nproc), load $(cut -d' ' -f1 /proc/loadavg)):"
awk -v r="$run_median" -v b="$bare_median" 'BEGIN {
  printf "  run.sh        : %.2f s\n  OrvanEng alone: %.2f s\n  run.sh adds   : %.2f s\n", r / 1e6, b / 1e6, (r - b) / 1e6
  printf "GOAL run_second_start_s %.2f <= 1.5\n", r / 1e6 }'
