#!/usr/bin/env bash
# A newcomer signs in through the welcome window and skips the rest of the
# onboarding, then opens the settings from a velmo://settings link: the main window shows its Settings tab, whose
# Account group names the signed-in address as its summary. The screen is
# kept as settings_account_newcomer.png among the artifacts for a person to
# read the summary from. Skips (77) when the X or keyring tools are missing.
# Usage: settings_account_newcomer_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/settings_account_newcomer
logged() { echo "grep -qF '$1' \"\$XDG_CONFIG_HOME/velmo/defaults.json\" 2>/dev/null"; }
# The tab is stored once selected.
on_settings_tab='grep -q "\"settings\"" <<<"$(grep -A2 "\"mac.lastTab\"" "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null)"'

# The user's per-account onboarded flag, set once the onboarding is left.
onboarded='grep -qi "\"mac\.onboarded\.[0-9a-f-]*\"" "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null'
# "Skip", the first button of the welcome window's footer while there is no
# "Back".
skip='Welcome to Velmo 40 -28'

# The e-mail field has the focus; Tab leads to the password, past the
# password's eye button to "Sign In". Until the onboarding is left, a link
# only raises the welcome window.
"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --newcomer \
  --window "Welcome to Velmo" \
  --until "$(logged 'Onboarding: Step 1 of 5')" \
  --type ann@example.com --keys Tab --type dev-password --keys "Tab Tab space" \
  --until "$(logged 'Onboarding: signed in on the welcome step')" \
  --click "$skip" \
  --until "$onboarded" \
  --link velmo://settings \
  --window Velmo \
  --until "$on_settings_tab" \
  --drawn Velmo \
  --screenshot "$artifacts/settings_account_newcomer.png"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
if ! grep -qE '^backend POST /auth/v1/token' "$requests"; then
  echo "FAIL: the backend received no sign-in"
  status=1
fi
if grep -q '^recorder [A-Z]' "$requests"; then
  echo "FAIL: a host other than the backend was asked:"
  grep '^recorder [A-Z]' "$requests"
  status=1
fi
if ! grep -qE '^ {5}0x[0-9a-f]+ "Velmo": \("velmo" "Velmo"\) +[0-9]{3,}x[0-9]{3,}' "$records/windows.txt"; then
  echo "FAIL: no main window on the screen"
  status=1
fi
[ $status = 0 ] && echo "settings_account_newcomer: passed"
exit $status
