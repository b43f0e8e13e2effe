#!/usr/bin/env bash
# Installs the npm modules a folder locks (its package.json and package-lock.json) into <dest>,
# "npm ci --omit=dev", again only when the lock file changed (npm's cache makes a repeat work
# offline). Prints nothing on success.
# Usage: scripts/install-npm-modules.sh <folder with the lock file> <dest>
set -euo pipefail
src="$(cd "${1:?usage: install-npm-modules.sh <folder> <dest>}" && pwd)"
dest="$(realpath -m "${2:?usage: install-npm-modules.sh <folder> <dest>}")"
mkdir -p "$dest"
if [ -d "$dest/node_modules" ] && cmp -s "$src/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
rm -rf "$dest/node_modules" "$dest/package-lock.json"
cp "$src/package.json" "$dest/package.json"
cp "$src/package-lock.json" "$dest/package-lock.json.new"
mv "$dest/package-lock.json.new" "$dest/package-lock.json"
if ! (cd "$dest" && npm ci --omit=dev --no-audit --no-fund --loglevel=error --prefer-offline >&2); then
  rm -f "$dest/package-lock.json"
  echo "install-npm-modules: npm ci failed in $dest" >&2
  exit 1
fi
