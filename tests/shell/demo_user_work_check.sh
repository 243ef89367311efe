#!/usr/bin/env bash
# The demonstration keeps what the user does and writes nothing outside its
# run. A newcomer with VELMO_DEMO=1 and no backend signs in as the
# demonstration address with Return in the password field, walks the
# onboarding, approves the first review item into the own list (Space) and
# dismisses the next (Escape); in the tasks tab marks today's task urgent
# (its context menu) and completes another (its circle). A manual scan
# (velmo://scan) then finds nothing new, and the queue and the own tasks stay
# as the user left them. A second launch with no link brings the main window
# forward. Ctrl+Q in the main window quits cleanly; launched again, the
# program asks for the sign-in (the session was memory-only) and, the
# onboarding being done, goes straight to the main window. Throughout, the
# home's ~/.calendars and ~/.config/autostart stay as they were (no launch at
# login is turned on), and each run's own calendars folder is gone once it
# has quit. Screenshots: demo_user_work*.png.
# The tasks tab lists by due date alone (no days of the week), so where a
# task shows does not depend on the weekday of the run: today's task first,
# the next one (due tomorrow) first under "This Week".
# No two clicks land at one spot: on a quick machine, they read as a double
# click, which opens a review card instead of selecting it.
# Skips (77) when the X or keyring tools are missing.
# Usage: demo_user_work_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/demo_user_work
logged() { echo "grep -qF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
snapshot() { echo "grep -qE '$1' \"\$VELMO_DATA/velmo-snapshot.json\" 2>/dev/null"; }
logged_twice() { echo "[ \$(grep -cF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null) -ge 2 ]"; }
# The tray icon shares the main window's title, not its size.
main_window_shown() {
  echo "(for window in \$(xdotool search --onlyvisible --name '^Velmo\$' 2>/dev/null); do
           grep -qE '^WIDTH=[0-9]{3,}\$' <<<\"\$(xdotool getwindowgeometry --shell \$window)\" && exit 0
         done; exit 1)"
}
# The tasks tab's line: own tasks, recently completed ones, urgent ones.
tasks_tab() { echo "Tasks tab: $1 own tasks, 0 reminders, $2 recently completed, $3 urgent"; }
on_tab() { echo "grep -qE '\"mac.lastTab\": *\"$1\"' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
# What the home holds where other programs (sync tools, the desktop's
# autostart) look, one path a line; the folders may well not exist.
listing() { echo "(cd \"\$VELMO_HOME\" && { find .calendars .config/autostart 2>/dev/null || true; } | sort)"; }

# The run's own temporary folder: the program's calendars go there, and the
# session's home too, which it removes itself.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-work-XXXXXX") || exit 1
defaults=$scratch/defaults.json
trap 'rm -rf "$scratch"' EXIT
settings=$(printf '{"routingMode":"velmo"}' | base64 -w0)
printf '{\n  "tasks.weekView": "off",\n  "velmo.settings.v1": { "data": "%s" }\n}\n' "$settings" >"$defaults"
mkdir -p "$scratch/tmp"

TMPDIR=$scratch/tmp "$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" \
  --out "$records" --demo --defaults "$defaults" \
  --window "Welcome to Velmo" \
  --until "$(listing) >\"\$VELMO_HOME/home-before.txt\"" \
  --until "$(logged 'Demo mode — sign in as demo@velmo.app with any password.')" \
  --until "$(logged 'Demo mode: calendars and reminders kept in ')" \
  --type demo@velmo.app --keys Tab --type any-password --keys Return \
  --until "$(logged 'Onboarding: signed in on the welcome step')" \
  --until "$(logged 'DEMO MODE: fixtures loaded (scheduled)')" \
  --keys Return --until "$(logged 'Onboarding: Step 2 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 3 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 4 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 5 of 5')" \
  --keys Return \
  --window Velmo \
  --link velmo://review \
  --until "$(on_tab review)" \
  --until "$(snapshot '"reviewCount": *5\b')" \
  --drawn Velmo \
  --click 'Velmo 140 103' \
  --keys space \
  --link velmo://review \
  --until "$(snapshot '"reviewCount": *4\b')" \
  --click 'Velmo 320 103' \
  --keys Escape \
  --screenshot "$artifacts/demo_user_work_review.png" \
  --link velmo://tasks \
  --until "$(logged 'Tasks tab: 8 own tasks')" \
  --until "$(snapshot '"reviewCount": *3\b')" \
  --drawn Velmo \
  --context-click 'Velmo 340 123' \
  --keys Down --keys Down --keys Return \
  --link velmo://review \
  --until "$(on_tab review)" \
  --link velmo://tasks \
  --until "$(logged "$(tasks_tab 8 0 1)")" \
  --click 'Velmo 227 206' \
  --link velmo://review \
  --until "$(on_tab review)" \
  --link velmo://tasks \
  --until "$(logged "$(tasks_tab 7 1 1)")" \
  --screenshot "$artifacts/demo_user_work_tasks.png" \
  --link velmo://scan \
  --until "$(logged 'DEMO MODE: nothing new, your changes kept (manual)')" \
  --link velmo://review \
  --until "$(on_tab review)" \
  --link velmo://tasks \
  --until "$(logged_twice "$(tasks_tab 7 1 1)")" \
  --until "$(snapshot '"reviewCount": *3\b')" \
  --screenshot "$artifacts/demo_user_work_after_scan.png" \
  --link '' \
  --window Velmo \
  --until "$(listing) | cmp -s - \"\$VELMO_HOME/home-before.txt\"" \
  --until "compgen -G '$scratch/tmp/velmo-demo-calendars-*' >/dev/null" \
  --keys ctrl+q \
  --relaunch \
  --window "Welcome to Velmo" \
  --until "$(logged_twice 'Demo mode — sign in as demo@velmo.app with any password.')" \
  --until "$(logged_twice 'Onboarding: Step 1 of 5')" \
  --type demo@velmo.app --keys Tab --type any-password --keys Return \
  --until "$(logged 'Onboarding: already done for this account')" \
  --until "! xdotool search --onlyvisible --name '^Welcome to Velmo\$' >/dev/null" \
  --until "$(main_window_shown)" \
  --drawn Velmo \
  --until "[ \$(grep -cF 'Onboarding: Step 2 of 5' \"\$VELMO_DEFAULTS\") = 1 ]" \
  --screenshot "$artifacts/demo_user_work_restart.png" \
  --until "$(listing) | cmp -s - \"\$VELMO_HOME/home-before.txt\""
status=$?
[ $status = 0 ] || exit $status

if grep -q 'Login item: first launch' "$records/debug.log"; then
  echo "FAIL: the demonstration turned on launch at login"
  status=1
fi
if compgen -G "$scratch/tmp/velmo-demo-calendars-*" >/dev/null; then
  echo "FAIL: the run's calendars folder outlived the program:"
  ls -d "$scratch"/tmp/velmo-demo-calendars-*
  status=1
fi
if grep -qE '^(backend|recorder) [A-Z]' "$records/requests.log"; then
  echo "FAIL: something left the computer:"
  grep -E '^(backend|recorder) [A-Z]' "$records/requests.log"
  status=1
fi
[ $status = 0 ] && echo "demo_user_work: passed"
exit $status
