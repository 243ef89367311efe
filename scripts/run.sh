#!/usr/bin/env bash
# Builds Velmo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec ./build/default/src/shell/velmo "$@"
