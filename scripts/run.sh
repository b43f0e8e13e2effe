#!/usr/bin/env bash
# Builds what changed and starts OrvanEng.
#   scripts/run.sh            first run: installs missing packages and compiles (several minutes);
#                             later runs: no apt-get, ninja finds nothing to do, the window opens
#   scripts/run.sh --debug    the same, with the detailed console lines (ORVAN_LOG=debug)
# While no server address is configured (neither the ORVAN_API_URL environment variable nor the
# build's ORVAN_API_URL cache value), it starts the local stand-in server and points the
# application at it; any phone number and password sign in there.
set -euo pipefail
cd "$(dirname "$0")/.."
for arg in "$@"; do
  case "$arg" in
    --debug) export ORVAN_LOG=debug ;;
    *) echo "未知参数: $arg（可用: --debug）" >&2; exit 2 ;;
  esac
done
./scripts/install-deps.sh
if [ ! -f build-release/build.ninja ]; then
  echo "首次运行：正在配置并编译（需要几分钟，之后再次运行会直接启动）..."
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_BUILD_TESTS=OFF -DORVAN_BUILD_BENCH=OFF
fi
# Once built, ninja only checks the files (well under a second) and rebuilds what changed.
ninja -C build-release OrvanEng app orvan-standin analysis_service_bundle

configured="$(sed -n 's/^ORVAN_API_URL:STRING=//p' build-release/CMakeCache.txt)"
standin_pid=""
cleanup() { if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${ORVAN_API_URL:-}" ] && [ -z "$configured" ]; then
  # The stand-in also serves the phrase and word-couplet packages the build made from WordNet,
  # answers the dictionary from WordNet and speaks with espeak-ng. The speech requests carry an
  # application key made for this run, which the stand-in and the application both read.
  ORVAN_TTS_APP_KEY="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  export ORVAN_TTS_APP_KEY
  fifo="$(mktemp -u)"; mkfifo "$fifo"
  ./build-release/bin/orvan-standin > "$fifo" &
  standin_pid=$!
  read -r url < "$fifo"; rm -f "$fifo"
  export ORVAN_API_URL="$url"
  export ORVAN_OSS_BASE_URL="$url/oss/"
  export ORVAN_OSS_HOSTS="127.0.0.1"
  export ORVAN_TTS_ENDPOINT="$url"
  echo "未配置服务器地址：已启动本地模拟服务器 $url，应用将连接到它（任意手机号和密码均可登录）。"
fi
./build-release/bin/OrvanEng
