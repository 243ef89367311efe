#!/usr/bin/env bash
# A newcomer signs in to the demonstration account with VELMO_DEMO=1 and no
# backend, walks the onboarding and asks for a scan (velmo://scan). Then every
# screen tells one story: the tasks tab, the home tab and the tray's status
# panel count the same tasks due today (the fixtures have one), and the home
# tab's last-scan line is not "No scan yet.". Each screen says what it shows
# in the debug log ("Tasks tab: …; Today: N", "Home: N task(s) due today · …",
# "Status panel: … · On your plate today: N item(s)"), which is what is
# compared. The tasks tab counts its rows due today in whichever group holds
# them, so the check holds on any weekday and in any layout of the week. The
# home tab shows the planning tools for the demonstration account: each of
# its five sheets opens from its row and closes again. Nothing reaches the
# recorder. Screenshots are kept among the artifacts: demo_home.png,
# demo_home_tray.png and demo_home_<sheet>.png.
# Skips (77) when the X or keyring tools are missing.
# Usage: demo_home_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/demo_home
defaults_file='"$VELMO_DEFAULTS"'
logged() { echo "grep -qF '$1' $defaults_file 2>/dev/null"; }
# A debug-log line with this text after the asked-for scan (the log is kept
# oldest first in the defaults file). The sign-in's scan seeded the fixtures;
# the asked-for one keeps them and says so.
after_scan() { echo "grep -qF '$1' <<<\"\$(sed -n '/DEMO MODE: .*(manual)/,\$p' $defaults_file 2>/dev/null)\""; }
on_tab() { echo "grep -qE '\"mac.lastTab\": *\"$1\"' $defaults_file 2>/dev/null"; }
sheet_gone() { echo "! xdotool search --onlyvisible --name '^$1\$' >/dev/null 2>&1"; }

# Sign in on the welcome step (the e-mail field has the focus; Tab leads to
# the password, past its eye button to "Sign In"), then Return through the
# onboarding's steps; the last opens the main window.
steps=(
  --window "Welcome to Velmo"
  --until "$(logged 'Demo mode — sign in as demo@velmo.app with any password.')"
  --type demo@velmo.app --keys Tab --type any-password --keys "Tab Tab space"
  --until "$(logged 'DEMO MODE: fixtures loaded (scheduled)')"
  --keys Return --until "$(logged 'Onboarding: Step 2 of 5')"
  --keys Return --until "$(logged 'Onboarding: Step 3 of 5')"
  --keys Return --until "$(logged 'Onboarding: Step 4 of 5')"
  --keys Return --until "$(logged 'Onboarding: Step 5 of 5')"
  --keys Return
  --window Velmo
)

# A scan, then each screen as it opens after it.
steps+=(
  --link velmo://scan
  --until "$(logged 'DEMO MODE: nothing new, your changes kept (manual)')"
  --link velmo://tasks
  --until "$(after_scan '; Today: ')"
  --link velmo://velmo
  --until "$(on_tab home)"
  --until "$(after_scan 'Home: ')"
)

# The planning tools sit near the foot of the home column, above the queue
# card and the last-scan line: with the column scrolled to its end, each row
# is at its height above the window's bottom edge. The column is scrolled
# again before each click, as the digest above may have grown meanwhile.
to_end="Velmo 400 300 40"
steps+=(
  --wheel "$to_end" --drawn Velmo
  --screenshot "$artifacts/demo_home.png"
  --tray-click 1
  --until "$(after_scan 'Status panel: ')"
  --screenshot "$artifacts/demo_home_tray.png"
  --keys Escape
)
# Each sheet: its row's height above the bottom edge, title, closing key and
# screenshot name.
sheets=(
  "490|Power Hour|Escape|power_hour"
  "442|Delegated|Return|delegated"
  "394|Weekly recap|Return|recap"
  "346|Your week|Return|week"
  "298|Status|Escape|status"
)
for sheet in "${sheets[@]}"; do
  IFS='|' read -r height title key name <<<"$sheet"
  steps+=(
    --wheel "$to_end" --click "Velmo 400 -$height"
    --window "$title" --drawn "$title"
    --screenshot "$artifacts/demo_home_$name.png"
    --keys "$key"
    --until "$(sheet_gone "$title")"
  )
done

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --demo "${steps[@]}"
status=$?
[ $status = 0 ] || exit $status

log=$records/debug.log
# The number in the last line of the log that has the prefix, read by the
# pattern's one group.
last_number() { grep -F "$1" "$log" | tail -n 1 | sed -nE "s/.*$2.*/\\1/p"; }
tasks_today=$(last_number 'Tasks tab: ' '; Today: ([0-9]+)$')
home_today=$(last_number '] Home: ' 'Home: ([0-9]+) tasks? due today')
tray_today=$(last_number 'Status panel: ' 'On your plate today: ([0-9]+) items?')
home_scan=$(grep -F '] Home: ' "$log" | tail -n 1 | sed 's/.* due today · //')
echo "due today: tasks tab ${tasks_today:-?}, home ${home_today:-?}, status panel ${tray_today:-?};" \
  "home's last scan: ${home_scan:-?}"
if [ -z "$tasks_today" ] || [ "$tasks_today" = 0 ]; then
  echo "FAIL: the tasks tab shows no task due today"
  status=1
fi
if [ "$home_today" != "$tasks_today" ] || [ "$tray_today" != "$tasks_today" ]; then
  echo "FAIL: the screens count different tasks due today"
  status=1
fi
if [ -z "$home_scan" ] || [ "$home_scan" = 'No scan yet.' ]; then
  echo "FAIL: the home tab knows of no scan"
  status=1
fi
if grep -qE '^(backend|recorder) [A-Z]' "$records/requests.log"; then
  echo "FAIL: something left the computer:"
  grep -E '^(backend|recorder) [A-Z]' "$records/requests.log"
  status=1
fi
[ $status = 0 ] && echo "demo_home: passed"
exit $status
