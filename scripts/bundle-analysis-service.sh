#!/usr/bin/env bash
# Puts the analysis service where the program finds it: <dest> (the build's bin/analysis-service,
# beside OrvanEng). The service's own files are copied as they stand in analysis-service/ (its
# tests, training scripts and launcher left out; the launcher goes beside OrvanEng). Should the
# service ever lock modules of its own, they come from "npm ci --omit=dev" in <dest>.modules,
# which runs again only when the lock file changed (npm's cache makes a repeat work offline).
# Usage: scripts/bundle-analysis-service.sh <dest>
set -euo pipefail
dest="$(realpath -m "${1:?usage: bundle-analysis-service.sh <dest>}")"
src="$(cd "$(dirname "$0")/../analysis-service" && pwd)"
modules="$dest.modules"
needs_modules=0
if node -e 'const p=require(process.argv[1]); process.exit(Object.keys(p.dependencies||{}).length ? 0 : 1)' \
     "$src/package.json" 2>/dev/null; then
  needs_modules=1
fi
if [ "$needs_modules" = 1 ]; then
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
fi
staging="$dest.staging"
rm -rf "$staging"
mkdir -p "$staging"
(cd "$src" && find . -mindepth 1 -maxdepth 1 ! -name node_modules ! -name test ! -name train \
  ! -name launcher.sh ! -name ".*" -exec cp -r {} "$staging/" \;)
if [ "$needs_modules" = 1 ]; then
  cp -r "$modules/node_modules" "$staging/node_modules"
fi
rm -rf "$dest"
mv "$staging" "$dest"
