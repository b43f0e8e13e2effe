#!/bin/sh
# Runs a program with a fresh home, an unlocked credential store on the session bus (start it
# under dbus-run-session) and a virtual X server.
[ -n "$XDG_RUNTIME_DIR" ] && chmod 700 "$XDG_RUNTIME_DIR"
HOME=$(mktemp -d)
export HOME
eval "$(printf test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
