#!/bin/bash
# Starts the local text-analysis service of the runtime at $PYTHON_VENV_PATH on $HOST:$PORT.
# Run by the application as "/bin/bash <this file>" with the six variables set.
set -u
runtime="${PYTHON_VENV_PATH:-}"
if [ -z "$runtime" ] || [ ! -f "$runtime/server.js" ]; then
  echo "analysis launcher: no analysis service found under '${runtime}'" >&2
  exit 3
fi
node_bin="$(command -v node || true)"
if [ -z "$node_bin" ]; then
  echo "analysis launcher: node is not installed (Debian package nodejs)" >&2
  exit 4
fi
if [ -f "$runtime/bin/activate" ]; then
  # shellcheck disable=SC1091
  . "$runtime/bin/activate"
fi
exec "$node_bin" "$runtime/server.js"
