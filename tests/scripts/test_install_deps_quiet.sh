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

# The stamp of a later start: no dpkg query while the package database is older than the stamp
# and the list is the same; a changed database or list asks dpkg again.
real_dpkg_query="$(command -v dpkg-query)"
printf '#!/bin/sh\necho "dpkg-query" >> "%s/queries"\nexec "%s" "$@"\n' "$stubs" "$real_dpkg_query" > "$stubs/dpkg-query"
chmod +x "$stubs/dpkg-query"
status="$stubs/status"
touch -d '2020-01-01' "$status"
queries() { if [ -e "$stubs/queries" ]; then wc -l < "$stubs/queries"; else echo 0; fi; }
deps() { PATH="$stubs:$PATH" ORVAN_DEPS_STAMP="$stubs/stamp/deps" ORVAN_DPKG_STATUS="$status" bash "$script" > "$stubs/out" 2>&1; }
expect_queries() {
  if [ "$(queries)" != "$1" ]; then
    echo "after $2: $(queries) dpkg queries, expected $1"; cat "$stubs/out"
    exit 1
  fi
}
deps; expect_queries 1 "the first start"
[ -s "$stubs/stamp/deps" ] || { echo "no stamp written"; exit 1; }
deps; expect_queries 1 "a later start"
touch "$status"; deps; expect_queries 2 "a change of the package database"
deps; expect_queries 2 "the start after it"
echo "an older list" > "$stubs/stamp/deps"; touch -d '2030-01-01' "$stubs/stamp/deps"; deps
expect_queries 3 "a change of the list"
[ -e "$stubs/calls" ] && { echo "package manager called:"; cat "$stubs/calls"; exit 1; }
echo "later starts ask dpkg only after a change"
