#!/usr/bin/env bash
# Puts the analysis service, with the modules its package-lock.json locks, where the program
# finds it: <dest> (the build's bin/analysis-service, beside OrvanEng). The service's own files are
# copied as they stand in analysis-service/ (its tests and launcher left out; the launcher goes
# beside OrvanEng); the modules come from "npm ci --omit=dev" in <dest>.modules, which runs again
# only when the lock file changed (npm's cache makes a repeat work offline).
# Usage: scripts/bundle-analysis-service.sh <dest>
set -euo pipefail
dest="$(realpath -m "${1:?usage: bundle-analysis-service.sh <dest>}")"
src="$(cd "$(dirname "$0")/../analysis-service" && pwd)"
modules="$dest.modules"
mkdir -p "$modules"
if [ ! -d "$modules/node_modules" ] || ! cmp -s "$src/package-lock.json" "$modules/package-lock.json"; then
  rm -rf "$modules/node_modules" "$modules/package-lock.json"
  cp "$src/package.json" "$modules/package.json"
  cp "$src/package-lock.json" "$modules/package-lock.json.new"
  mv "$modules/package-lock.json.new" "$modules/package-lock.json"
  if ! (cd "$modules" && npm ci --omit=dev --no-audit --no-fund --loglevel=error --prefer-offline >&2); then
    rm -f "$modules/package-lock.json"
    echo "bundle-analysis-service: npm ci failed" >&2
    exit 1
  fi
fi
staging="$dest.staging"
rm -rf "$staging"
mkdir -p "$staging"
(cd "$src" && find . -mindepth 1 -maxdepth 1 ! -name node_modules ! -name test ! -name launcher.sh ! -name ".*" \
  -exec cp -r {} "$staging/" \;)
cp -r "$modules/node_modules" "$staging/node_modules"
rm -rf "$dest"
mv "$staging" "$dest"
