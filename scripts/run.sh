#!/usr/bin/env bash
# Builds what changed and starts OrvanEng.
#   scripts/run.sh            first run: installs missing packages and compiles (several minutes);
#                             later runs: no apt-get, ninja finds nothing to do, the window opens
#   scripts/run.sh --debug    the same, with the detailed console lines (ORVAN_LOG=debug)
# While no server address is configured (neither the ORVAN_API_URL environment variable nor the
# build's ORVAN_API_URL cache value), it starts the local stand-in server and points the
# application at it; the first sign-in of a phone number makes its account there.
set -euo pipefail
# Every command below costs a process start, tens of milliseconds on a busy machine: the later
# start uses the shell's own means where it can (no dirname, sed, od, mktemp or fifo).
case "$0" in */*) cd "${0%/*}/.." ;; *) cd .. ;; esac
for arg in "$@"; do
  case "$arg" in
    --debug) export ORVAN_LOG=debug ;;
    *) echo "未知参数: $arg（可用: --debug）" >&2; exit 2 ;;
  esac
done
ORVAN_DEPS_STAMP=build-release/deps-checked ./scripts/install-deps.sh
source scripts/build-env.sh
if [ ! -f build-release/build.ninja ]; then
  echo "首次运行：正在配置并编译（需要几分钟，之后再次运行会直接启动）..."
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_BUILD_TESTS=OFF -DORVAN_BUILD_BENCH=OFF
fi
# Once built, ninja only checks the files (well under a second) and rebuilds what changed.
ninja -C build-release OrvanEng app appwebview orvan-standin analysis_service_bundle

configured=""
while IFS= read -r line; do
  if [[ "$line" == ORVAN_API_URL:STRING=* ]]; then configured="${line#*=}"; fi
done < build-release/CMakeCache.txt
app_pid=""
standin_pid=""
# SIGTERM, SIGINT (Ctrl+C) and SIGHUP end the application first (it closes its window the normal
# way, saving what it saves then), then the stand-in.
stop() {
  trap - TERM INT HUP
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$standin_pid" ]; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}
trap stop EXIT
trap 'stop; exit 143' TERM
trap 'stop; exit 130' INT
trap 'stop; exit 129' HUP
if [ -z "${ORVAN_API_URL:-}" ] && [ -z "$configured" ]; then
  # The stand-in also serves the phrase and word-couplet packages the build made from WordNet,
  # answers the dictionary from WordNet and speaks with espeak-ng. The speech requests carry an
  # application key made for this run, which the stand-in and the application both read.
  # 128 bits from the system's random source (bash's SRANDOM).
  printf -v ORVAN_TTS_APP_KEY '%08x%08x%08x%08x' "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM"
  export ORVAN_TTS_APP_KEY
  # It prints its address as soon as it accepts connections (on the port it had last time when
  # that one is free); its data is read and its media are made meanwhile.
  coproc STANDIN { exec ./build-release/bin/orvan-standin; }
  standin_pid=$STANDIN_PID
  read -r url <&"${STANDIN[0]}"
  export ORVAN_API_URL="$url"
  export ORVAN_OSS_BASE_URL="$url/oss/"
  export ORVAN_OSS_HOSTS="127.0.0.1"
  export ORVAN_TTS_ENDPOINT="$url"
  # The stand-in's typing-practice site, unless one is configured.
  if [ -z "${ORVAN_TYPING_SITE_URL:-}" ] && [ -z "$(sed -n 's/^ORVAN_TYPING_SITE_URL:STRING=//p' build-release/CMakeCache.txt)" ]; then
    export ORVAN_TYPING_SITE_URL="$url/typing"
  fi
  echo "未配置服务器地址：已启动本地模拟服务器 $url，应用将连接到它（手机号首次登录即自动注册，验证码为 123456）。"
fi
# The web engine refuses to start as root with its sandbox on (it would end the program); as
# root only, its sandbox is switched off (the README says what that weakens).
if [ "$(id -u)" = "0" ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# In the background, so that a signal to this script reaches the trap above while the
# application runs; its exit status is this script's.
./build-release/bin/OrvanEng &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
