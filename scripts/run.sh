#!/usr/bin/env bash
# Builds Velmo and starts it: the tray application with no arguments, or a
# batch job (--export-audit <out.xlsx>, --replay-outbound <days> <out.json>)
# whose exit status this script passes on. The application needs a display;
# without one, run this script under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec ./build/default/src/shell/velmo "$@"
