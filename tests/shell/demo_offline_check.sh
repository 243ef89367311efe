#!/usr/bin/env bash
# A newcomer tries the demonstration account with VELMO_DEMO=1 and no backend
# (every other host at one recorder): the welcome window offers demo mode, the
# demonstration address signs in with any password and the keys walk the
# onboarding to the main window; velmo://review shows the five made-up items;
# the first goes to the own list (routing "velmo" in the fresh settings) with
# Space; velmo://tasks lists it among the eight own tasks; velmo://velmo shows
# the digest that greets Jules. Nothing reaches the recorder or the unused
# backend. Screenshots of each moment are kept among the artifacts
# (demo_offline*.png). Skips (77) when the X or keyring tools are missing.
# Usage: demo_offline_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/demo_offline
logged() { echo "grep -qF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
snapshot() { echo "grep -qE '$1' \"\$VELMO_DATA/velmo-snapshot.json\" 2>/dev/null"; }
# The main window shows the tab it keeps as the last one.
on_tab() { echo "grep -qE '\"mac.lastTab\": *\"$1\"' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }

# Fresh settings whose approved items go to Velmo's own lists.
defaults=$(mktemp "${TMPDIR:-/tmp}/velmo-demo-defaults-XXXXXX") || exit 1
trap 'rm -f "$defaults"' EXIT
settings=$(printf '{"routingMode":"velmo"}' | base64 -w0)
printf '{\n  "velmo.settings.v1": { "data": "%s" }\n}\n' "$settings" >"$defaults"

# The e-mail field has the focus; Tab leads to the password, past the
# password's eye button to "Sign In". Return then moves through the five
# steps; the last one ("Go to Velmo") opens the main window.
"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --demo --defaults "$defaults" \
  --window "Welcome to Velmo" \
  --until "$(logged 'Onboarding: Step 1 of 5')" \
  --until "$(logged 'Demo mode — sign in as demo@velmo.app with any password.')" \
  --screenshot "$artifacts/demo_offline_welcome.png" \
  --type demo@velmo.app --keys Tab --type any-password --keys "Tab Tab space" \
  --until "$(logged 'Onboarding: signed in on the welcome step')" \
  --until "$(logged 'DEMO MODE: fixtures loaded (scheduled)')" \
  --keys Return --until "$(logged 'Onboarding: Step 2 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 3 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 4 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 5 of 5')" \
  --screenshot "$artifacts/demo_offline_first_scan.png" \
  --keys Return \
  --window Velmo \
  --link velmo://review \
  --until "$(on_tab review)" \
  --until "$(snapshot '"reviewCount": *5\b')" \
  --drawn Velmo \
  --screenshot "$artifacts/demo_offline_review.png" \
  --click 'Velmo 140 103' \
  --keys space \
  --link velmo://tasks \
  --until "$(logged 'Tasks tab: 8 own tasks')" \
  --until "$(snapshot '"reviewCount": *4\b')" \
  --screenshot "$artifacts/demo_offline_tasks.png" \
  --link velmo://velmo \
  --until "$(on_tab home)" \
  --until "$(snapshot '"velmoSummary": *"Good (morning|afternoon|evening), Jules"')" \
  --drawn Velmo \
  --screenshot "$artifacts/demo_offline_digest.png"
status=$?
[ $status = 0 ] || exit $status

if grep -qF 'No backend is configured' "$records/debug.log"; then
  echo "FAIL: the welcome window showed the no-backend line in demo mode"
  status=1
fi
if grep -qE '^(backend|recorder) [A-Z]' "$records/requests.log"; then
  echo "FAIL: something left the computer:"
  grep -E '^(backend|recorder) [A-Z]' "$records/requests.log"
  status=1
fi
if ! grep -qE '^ {5}0x[0-9a-f]+ "Velmo": \("velmo" "Velmo"\) +[0-9]{3,}x[0-9]{3,}' "$records/windows.txt"; then
  echo "FAIL: no main window on the screen"
  status=1
fi
[ $status = 0 ] && echo "demo_offline: passed"
exit $status
