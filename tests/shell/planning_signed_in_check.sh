#!/usr/bin/env bash
# A signed-in user with the planning tools switched on opens "Your week" and
# then "Weekly recap" from the home tab by clicking their rows: each sheet
# shows and closes with Return (its "Done"). The screens are kept as planning_week.png and
# planning_recap.png among the artifacts for a person to look over.
# Skips (77) when the X or keyring tools are missing.
# Usage: planning_signed_in_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/planning_signed_in
# The snapshot is written once the home tab has loaded its data.
loaded='[ -s "$VELMO_DATA/velmo-snapshot.json" ]'
sheet_gone() { echo "! xdotool search --onlyvisible --name '^$1\$' >/dev/null 2>&1"; }

# The planning tools sit near the foot of the home column, above the queue
# and status cards: with the column scrolled to its end, "Weekly recap" and
# "Your week" are the rows at these heights above the window's bottom edge.
# The column is scrolled again before each click, as the digest above may
# have grown meanwhile.
recap_row="Velmo 400 -394"
week_row="Velmo 400 -346"

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/planning_week.json" --out "$records" \
  --link velmo://velmo \
  --window Velmo \
  --until "$loaded" \
  --wheel "Velmo 400 300 40" \
  --click "$week_row" \
  --window "Your week" \
  --screenshot "$artifacts/planning_week.png" \
  --keys Return \
  --until "$(sheet_gone 'Your week')" \
  --wheel "Velmo 400 300 40" \
  --click "$recap_row" \
  --window "Weekly recap" \
  --screenshot "$artifacts/planning_recap.png" \
  --keys Return \
  --until "$(sheet_gone 'Weekly recap')"
status=$?
[ $status = 0 ] && echo "planning_signed_in: passed"
exit $status
