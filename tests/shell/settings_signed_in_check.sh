#!/usr/bin/env bash
# A signed-in, onboarded user opens the settings from a velmo://settings link:
# the main window shows on its Settings tab, and Ctrl+, in it opens the
# settings window beside it. There the Filtering, Tasks & calendar and
# Morning Velmo groups are opened one after the other (opening one writes
# nothing to the debug log, which is checked at the end); then About & data
# is opened and "Export my data" saved where the save panel suggests, and the
# outcome line under the button is kept in a screenshot. No host but the
# backend was asked anything. The screen is kept as settings_signed_in.png
# (the tab), settings_window_signed_in.png (with the window, every group
# closed) and settings_window_filtering.png, settings_window_tasks.png and
# settings_window_morning.png (each group open), settings_window_about.png
# and settings_window_about_exported.png among the artifacts.
# Skips (77) when the X or keyring tools are missing.
# Usage: settings_signed_in_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/settings_signed_in
# The tab is stored once selected; the snapshot once the window has loaded.
on_settings_tab='grep -q "\"settings\"" <<<"$(grep -A2 "\"mac.lastTab\"" "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null)"'
loaded='[ -s "$VELMO_DATA/velmo-snapshot.json" ]'
# The headers' middles in the settings window, every group above closed.
filtering="Velmo Settings 260 140" tasks="Velmo Settings 260 244" morning="Velmo Settings 260 296"
about="Velmo Settings 260 400"
# "Export my data" once the About & data group is open and scrolled to its end.
export_data="Velmo Settings 78 479"
exported='[ -n "$(find "$VELMO_HOME" -maxdepth 1 -name "*.json" -size +0)" ]'

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --link velmo://settings \
  --window Velmo \
  --until "$on_settings_tab" \
  --until "$loaded" \
  --screenshot "$artifacts/settings_signed_in.png" \
  --keys ctrl+comma \
  --window "Velmo Settings" \
  --screenshot "$artifacts/settings_window_signed_in.png" \
  --click "$filtering" \
  --drawn "Velmo Settings" \
  --screenshot "$artifacts/settings_window_filtering.png" \
  --click "$filtering" \
  --click "$tasks" \
  --drawn "Velmo Settings" \
  --screenshot "$artifacts/settings_window_tasks.png" \
  --click "$tasks" \
  --click "$morning" \
  --drawn "Velmo Settings" \
  --screenshot "$artifacts/settings_window_morning.png" \
  --click "$morning" \
  --click "$about" \
  --wheel "Velmo Settings 260 300 15" \
  --drawn "Velmo Settings" \
  --screenshot "$artifacts/settings_window_about.png" \
  --click "$export_data" \
  --window "Save As" \
  --keys Return \
  --until "$exported" \
  --drawn "Velmo Settings" \
  --screenshot "$artifacts/settings_window_about_exported.png"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
if grep -q 'Settings: opened' "$records/debug.log"; then
  echo "FAIL: opening a group wrote to the debug log"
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
[ $status = 0 ] && echo "settings_signed_in: passed"
exit $status
