#!/usr/bin/env bash
# velmo_session.sh ends a run that outlives its deadline, counted from the
# program's launch, as it ends a failed step: a FAIL line that names the
# deadline, the program's debug log, and the run's records kept beside them.
# Skips (77) when the X or keyring tools are missing.
# Usage: session_deadline_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/session_deadline
rm -rf "$records" "$records.failed"

# The last step waits for what never comes true.
output=$("$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" \
  --out "$records" --deadline 5 --until false 2>&1)
status=$?
[ $status != 77 ] || { echo "$output"; exit 77; }

failed=0
check() {
  if ! eval "$1"; then
    echo "FAIL: $2"
    failed=1
  fi
}
check '[ $status = 1 ]' "the run ended with status $status, not 1"
check 'grep -q "^FAIL: .*deadline of 5s passed" <<<"$output"' "no FAIL line names the deadline"
check 'grep -q "^--- the program.s last debug-log lines:" <<<"$output"' "the debug log was not shown"
check '[ -s "$records.failed/debug.log" ] && [ -s "$records.failed/requests.log" ]' \
  "the records were not kept in $records.failed"
if [ $failed = 1 ]; then
  echo "--- the run said:"
  echo "$output"
  exit 1
fi
echo "session_deadline: passed"
