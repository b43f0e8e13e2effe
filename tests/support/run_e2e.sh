#!/bin/sh
# Runs a program with a fresh home, an unlocked credential store on the session bus (start it
# under dbus-run-session) and a virtual X server. The home, with the keyring files the run
# wrote into it, is removed when the program ends.
[ -n "$XDG_RUNTIME_DIR" ] && chmod 700 "$XDG_RUNTIME_DIR"
HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT
eval "$(printf test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
xvfb-run -a -s "-screen 0 1280x800x24" "$@"
