#!/usr/bin/env bash
# A signed-in user who asked for a password reset opens the e-mailed link:
# the running program takes it over, exchanges its code with the verifier
# this home kept and shows the reset screen in the main window, kept as
# password_reset.png among the artifacts for a person to look over.
# Skips (77) when the X or keyring tools are missing.
# Usage: password_reset_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/password_reset
exchanged='grep -q "^backend POST /auth/v1/token?grant_type=pkce" "$VELMO_REQUESTS"'

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --request-reset \
  --mailed-link recovery \
  --window Velmo \
  --until "$exchanged" \
  --screenshot "$artifacts/password_reset.png"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
if ! grep -q '^backend POST /auth/v1/recover' "$requests"; then
  echo "FAIL: the backend received no password-reset request"
  status=1
fi
# A link the program could not use ends the recovery with this code.
if grep -q 'password_reset_apply_failed' "$records/debug.log"; then
  echo "FAIL: the program could not use the reset link:"
  grep 'password_reset' "$records/debug.log"
  status=1
fi
if ! grep -qE '^ {5}0x[0-9a-f]+ "Velmo": \("velmo" "Velmo"\) +[0-9]{3,}x[0-9]{3,}' "$records/windows.txt"; then
  echo "FAIL: no main window on the screen"
  status=1
fi
[ $status = 0 ] && echo "password_reset: passed"
exit $status
