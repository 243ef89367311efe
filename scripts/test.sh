#!/usr/bin/env bash
# Builds Velmo with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset test
cmake --build --preset test
ctest --preset test "$@"
