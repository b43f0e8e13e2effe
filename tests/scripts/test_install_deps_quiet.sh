#!/usr/bin/env bash
# Runs install-deps.sh with apt-get and sudo replaced by stand-ins that record being called.
# The suite runs after install-deps.sh has installed everything, so any call means a package
# name that dpkg never reports as installed (for example a virtual package).
set -euo pipefail
script="$1"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$stubs" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done
if ! PATH="$stubs:$PATH" bash "$script" > "$stubs/out" 2>&1; then
  echo "install-deps.sh failed:"; cat "$stubs/out"; cat "$stubs/calls" 2>/dev/null || true
  exit 1
fi
if [ -e "$stubs/calls" ]; then
  echo "install-deps.sh called the package manager although every package is installed:"
  cat "$stubs/calls"; cat "$stubs/out"
  exit 1
fi
echo "no package manager call"
