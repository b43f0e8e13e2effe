#!/usr/bin/env bash
# Runs one test program the way every test of the suite runs (orvan_add_test and the other test
# helpers start their programs through it):
#   - in a fresh temporary home, removed when the program ends whatever the outcome, so no test
#     reads or writes the caller's files;
#   - on a session bus of its own (never the caller's), with --keyring an unlocked credential
#     store on it, so nothing reaches the caller's keyring;
#   - with --x11, under a virtual X server of its own (the display number is chosen by the server,
#     so tests running in parallel never race for one);
#   - when ORVAN_TEST_LOG_DIR is set, the program's whole output is also kept there as
#     <name>.try<N>.log, one file per try, ending with its exit status (ORVAN_TEST_TRY_LOG tells
#     the test that path, for files of its own beside it).
#
#   run_test.sh [--x11] [--keyring] [--name <name>] [--] <program> [args...]
set -uo pipefail

x11=0
keyring=0
name=""
while [ $# -gt 0 ]; do
  case "$1" in
    --x11) x11=1; shift ;;
    --keyring) keyring=1; shift ;;
    --name) name="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "run_test.sh: no program given" >&2; exit 2; }
[ -n "$name" ] || name="$(basename "$1")"

if [ -z "${ORVAN_TEST_INSIDE:-}" ]; then
  home="$(mktemp -d "${TMPDIR:-/tmp}/orvan-test-$name.XXXXXX")" || exit 1
  # The X server and the bus are children of this shell: they end before the home goes.
  cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$home"
  }
  trap cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  export HOME="$home"
  export XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  export XDG_CACHE_HOME="$home/.cache"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  if [ "$x11" = 1 ]; then
    unset DISPLAY WAYLAND_DISPLAY
    exec 8> "$home/display"
    # -noreset: by default the server resets whenever its last client leaves, and a client that
    # connects during that reset is turned away ("could not connect to display"). A test that polls
    # with xdotool while its program is still starting makes exactly that happen under load.
    Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp -noreset >"$home/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 8>&-
    for _ in $(seq 1 600); do
      [ -s "$home/display" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ ! -s "$home/display" ]; then
      echo "run_test.sh: the virtual X server did not start:" >&2
      cat "$home/xvfb.log" >&2
      exit 1
    fi
    export DISPLAY=":$(head -1 "$home/display")"
  fi
  export ORVAN_TEST_INSIDE=1
  args=()
  [ "$keyring" = 1 ] && args+=(--keyring)
  dbus-run-session -- "$0" "${args[@]}" --name "$name" -- "$@"
  exit $?
fi

# Inside the test's own session bus.
unset ORVAN_TEST_INSIDE
if [ "$keyring" = 1 ]; then
  eval "$(printf orvan-test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  export GNOME_KEYRING_CONTROL
fi
if [ -z "${ORVAN_TEST_LOG_DIR:-}" ]; then
  "$@"
  exit $?
fi
mkdir -p "$ORVAN_TEST_LOG_DIR"
try=1
while [ -e "$ORVAN_TEST_LOG_DIR/$name.try$try.log" ]; do try=$((try + 1)); done
log="$ORVAN_TEST_LOG_DIR/$name.try$try.log"
export ORVAN_TEST_TRY_LOG="$log"
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
echo "exit status: $status" >> "$log"
exit "$status"
