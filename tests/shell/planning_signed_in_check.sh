#!/usr/bin/env bash
# A signed-in user with the planning tools switched on and two delegations
# in the ledger opens "Your week", "Weekly recap", "Status" and "Delegated"
# from the home tab by clicking their rows: each sheet shows and closes with
# its "Done" key (Return; Escape for "Status"). The screens are kept as
# planning_week.png, planning_recap.png, planning_status.png and
# planning_delegated.png among the artifacts for a person to look over.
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
# and status cards: with the column scrolled to its end, each row is at its
# height above the window's bottom edge. The column is scrolled again before
# each click, as the digest above may have grown meanwhile.
to_end="Velmo 400 300 40"
row() { echo "Velmo 400 -$1"; }
delegated_row=$(row 442)
recap_row=$(row 394)
week_row=$(row 346)
status_row=$(row 298)

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/planning_week.json" --out "$records" \
  --link velmo://velmo \
  --window Velmo \
  --until "$loaded" \
  --wheel "$to_end" --click "$week_row" \
  --window "Your week" \
  --screenshot "$artifacts/planning_week.png" \
  --keys Return \
  --until "$(sheet_gone 'Your week')" \
  --wheel "$to_end" --click "$recap_row" \
  --window "Weekly recap" \
  --screenshot "$artifacts/planning_recap.png" \
  --keys Return \
  --until "$(sheet_gone 'Weekly recap')" \
  --wheel "$to_end" --click "$status_row" \
  --window "Status" \
  --keys "W h e r e space i s space D a r a question" \
  --screenshot "$artifacts/planning_status.png" \
  --keys Escape \
  --until "$(sheet_gone 'Status')" \
  --wheel "$to_end" --click "$delegated_row" \
  --window "Delegated" \
  --screenshot "$artifacts/planning_delegated.png" \
  --keys Return \
  --until "$(sheet_gone 'Delegated')"
status=$?
[ $status = 0 ] && echo "planning_signed_in: passed"
exit $status
