#!/usr/bin/env bash
# A newcomer's first launch against a backend on 127.0.0.1: the welcome
# window shows the onboarding flow (no no-backend line), the account typed in
# signs in and turns "Continue" into "Get started", and Return then shows the
# second step. Screenshots of the three moments are kept among the artifacts
# (onboarding_newcomer*.png) for a person to look over. Skips (77) when the X
# or keyring tools are missing.
# Usage: onboarding_newcomer_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/onboarding_newcomer
logged() { echo "grep -qF '$1' \"\$XDG_CONFIG_HOME/velmo/defaults.json\" 2>/dev/null"; }

# The e-mail field has the focus; Tab leads to the password, past the
# password's eye button to "Sign In".
"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --newcomer \
  --window "Welcome to Velmo" \
  --until "$(logged 'Onboarding: Step 1 of 5')" \
  --screenshot "$artifacts/onboarding_newcomer.png" \
  --type ann@example.com --keys Tab --type dev-password --keys "Tab Tab space" \
  --until "$(logged 'Onboarding: signed in on the welcome step')" \
  --screenshot "$artifacts/onboarding_newcomer_get_started.png" \
  --keys Return \
  --until "$(logged 'Onboarding: Step 2 of 5')" \
  --screenshot "$artifacts/onboarding_newcomer_how_it_works.png"
status=$?
[ $status = 0 ] || exit $status

if grep -qF 'No backend is configured' "$records/debug.log"; then
  echo "FAIL: the program said no backend is configured"
  status=1
fi
if ! grep -qE '^backend POST /auth/v1/token' "$records/requests.log"; then
  echo "FAIL: the backend received no sign-in"
  status=1
fi
if grep -q '^recorder [A-Z]' "$records/requests.log"; then
  echo "FAIL: a host other than the backend was asked:"
  grep '^recorder [A-Z]' "$records/requests.log"
  status=1
fi
[ $status = 0 ] && echo "onboarding_newcomer: passed"
exit $status
