#!/usr/bin/env bash
# Builds and runs every test twice: with AddressSanitizer and
# UndefinedBehaviorSanitizer, then at the build type that ships with no
# sanitizer (a fault only the optimiser shows still fails; the backend suite
# also runs there under valgrind). Arguments go to ctest.
# Fails when any run fails; every run is attempted.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh || exit 1

failed=()
run() {
  local name=$1; shift
  echo "== $name"
  "$@" || failed+=("$name")
}

for preset in test shipped; do
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    run "$preset suite" ctest --preset "$preset" "$@"
  else
    failed+=("$preset build")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: every run passed"
