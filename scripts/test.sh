#!/usr/bin/env bash
# Builds and runs every test twice: with AddressSanitizer and
# UndefinedBehaviorSanitizer, then at the build type that ships with no
# sanitizer (a fault only the optimiser shows still fails; the backend suite
# also runs there under valgrind). Arguments go to ctest.
# Fails when any run fails; every run is attempted.
#
# --stress N (first argument) instead repeats both suites N times with twice
# as many tests at once as the machine has cores, stopping a test at its
# first failure: the load under which CI and a busy developer machine run.
# The program checks' waits grow with it (VELMO_CHECK_LOAD_SLOWDOWN, which a
# busy machine may set for a plain run too).
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh || exit 1

ctest_load=()
if [ "${1:-}" = "--stress" ]; then
  rounds=${2:-}
  case $rounds in
    ''|*[!0-9]*|0) echo "test.sh: --stress needs a positive number of rounds" >&2; exit 2 ;;
  esac
  shift 2
  ctest_load=(-j "$(( $(nproc) * 2 ))" --repeat "until-fail:$rounds")
  export VELMO_CHECK_LOAD_SLOWDOWN=${VELMO_CHECK_LOAD_SLOWDOWN:-2}
fi

failed=()
run() {
  local name=$1; shift
  echo "== $name"
  "$@" || failed+=("$name")
}

for preset in test shipped; do
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    run "$preset suite" ctest --preset "$preset" "${ctest_load[@]}" "$@"
  else
    failed+=("$preset build")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: every run passed"
