#!/usr/bin/env bash
# Builds Velmo and starts it: the tray application with no arguments, or a
# batch job (--export-audit <out.xlsx>, --replay-outbound <days> <out.json>)
# whose exit status this script passes on. The application needs a display;
# without one, run this script under xvfb-run. It also (re)writes the user's
# desktop entry, so "velmo:" links open this build.
# It builds only the program, in the tree test.sh's shipped run uses, so
# either command reuses what the other built.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset shipped >/dev/null
cmake --build --preset run
./scripts/install-desktop-entry.sh ./build/shipped/src/shell/velmo >/dev/null
exec ./build/shipped/src/shell/velmo "$@"
