#!/usr/bin/env bash
# Packs the analysis service into a runtime package: bin/activate, server.js, lib/, model/ (the
# trained tagger with its attribution and licences), package.json and node_modules/ at the
# archive's root. Prints the package's SHA-256 digest.
# Usage: scripts/pack-analysis-service.sh <output.zip>
set -euo pipefail
out="$(realpath -m "${1:?usage: pack-analysis-service.sh <output.zip>}")"
cd "$(dirname "$0")/../analysis-service"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error >&2
fi
# A service without packages of its own gets no folder from npm.
mkdir -p node_modules
# One package serves every processor: the modules must be plain JavaScript.
if find node_modules -name '*.node' | grep -q .; then
  echo "pack-analysis-service: native module found; the runtime package must be pure JavaScript" >&2
  exit 1
fi
rm -f "$out"
mkdir -p "$(dirname "$out")"
# Fixed times and order, so unchanged content gives the same digest.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp -r bin lib model server.js package.json package-lock.json node_modules "$tmp/"
find "$tmp" -exec touch -h -d '2020-01-01 00:00:00' {} +
(cd "$tmp" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' | zip -q -X -D -@ "$out")
sha256sum "$out" | cut -d' ' -f1
