#!/usr/bin/env bash
# A signed-in user with the planning tools switched on and four open own
# tasks (a fifth done) on the backend opens "Power Hour" from the home tab by
# clicking its row: the sheet counts the four open tasks in its intro ("… from
# your 4 open tasks."), keeps a line break typed into the situation field
# without closing, and closes with Escape. The backend served the open tasks,
# and nothing was sent to a model while no plan was asked for. The screens
# are kept as power_hour_signed_in.png and power_hour_situation.png among the
# artifacts for a person to look over.
# Skips (77) when the X or keyring tools are missing.
# Usage: power_hour_signed_in_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/power_hour_signed_in
# The snapshot is written once the home tab has loaded its data, the own
# tasks among it.
loaded='[ -s "$VELMO_DATA/velmo-snapshot.json" ]'
sheet_shown="xdotool search --onlyvisible --name '^Power Hour\$' >/dev/null 2>&1"

# "Power Hour" is the first row of the planning tools, above "Delegated":
# with the home column scrolled to its end, at its height above the window's
# bottom edge.
to_end="Velmo 400 300 40"
power_hour_row="Velmo 400 -490"

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/power_hour_tasks.json" --out "$records" \
  --link velmo://velmo \
  --window Velmo \
  --until "$loaded" \
  --wheel "$to_end" --click "$power_hour_row" \
  --window "Power Hour" \
  --drawn "Power Hour" \
  --screenshot "$artifacts/power_hour_signed_in.png" \
  --type "In my car" --keys Return --type "waiting for my son" \
  --until "$sheet_shown" \
  --screenshot "$artifacts/power_hour_situation.png" \
  --keys Escape \
  --until "! $sheet_shown"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
if ! grep -qE '^backend GET /rest/v1/velmo_tasks\?' "$requests"; then
  echo "FAIL: the backend received no GET of the own tasks"
  status=1
fi
# Until a plan is asked for, Power Hour sends nothing: no model call at the
# backend's proxy or at a vendor; of the other hosts only the home tab's
# weather is asked.
if grep -q '^backend POST /functions/' "$requests"; then
  echo "FAIL: the backend's model proxy was asked:"
  grep '^backend POST /functions/' "$requests"
  status=1
fi
others=$(grep '^recorder [A-Z]' "$requests" | grep -v '^recorder GET /v1/forecast?')
if [ -n "$others" ]; then
  echo "FAIL: a host other than the backend and the weather was asked:"
  echo "$others"
  status=1
fi
[ $status = 0 ] && echo "power_hour_signed_in: passed"
exit $status
