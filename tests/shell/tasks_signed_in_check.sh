#!/usr/bin/env bash
# A signed-in user with two own tasks and a "Groceries" reminder list (one
# open reminder, one completed an hour ago) opens the tasks tab from a
# velmo://tasks link: the main window shows the own rows, the Groceries row
# and the recently completed one (the tab's load line in the debug log counts
# them); Ctrl+N opens the new-task sheet; a click on the first own task's
# circle completes it (the backend gets the write) and puts up the undo bar;
# the backend served the own tasks and no other host was asked anything. The
# screens are kept as tasks_signed_in.png, tasks_new_task.png and
# tasks_undo_bar.png among the artifacts.
# Skips (77) when the X or keyring tools are missing.
# Usage: tasks_signed_in_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/tasks_signed_in

calendars=$(mktemp -d "${TMPDIR:-/tmp}/velmo-calendars-XXXXXX")
trap 'rm -rf "$calendars"' EXIT
mkdir -p "$calendars/groceries"
printf 'Groceries\n' >"$calendars/groceries/displayname"
printf 'reminders\n' >"$calendars/groceries/.velmo-kind"
printf '#34A853\n' >"$calendars/groceries/color"
tomorrow=$(date -u -d tomorrow +%Y%m%d)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmo check//EN\r\nBEGIN:VTODO\r\nUID:oat-milk\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Buy oat milk\r\nDUE;VALUE=DATE:%s\r\nEND:VTODO\r\nEND:VCALENDAR\r\n' \
  "$tomorrow" >"$calendars/groceries/oat-milk.ics"
done_at=$(date -u -d '1 hour ago' +%Y%m%dT%H%M%SZ)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmo check//EN\r\nBEGIN:VTODO\r\nUID:bread\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Buy bread\r\nSTATUS:COMPLETED\r\nCOMPLETED:%s\r\nEND:VTODO\r\nEND:VCALENDAR\r\n' \
  "$done_at" >"$calendars/groceries/bread.ics"
export VELMO_CALENDARS_DIR=$calendars

# The tab writes one line once its load on showing has returned.
# The first own task's circle, in the main window.
first_circle="Velmo 227 123"
completed='grep -qE "^backend PATCH /rest/v1/velmo_tasks" "$VELMO_REQUESTS"'
shown='grep -qE "Tasks tab: 2 own tasks, 1 reminders, 1 recently completed" \
  <<<"$(sed -n "/\"debug.log.v1\"/,/^ *]/p" "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null)"'

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --link velmo://tasks \
  --window Velmo \
  --until "$shown" \
  --screenshot "$artifacts/tasks_signed_in.png" \
  --keys ctrl+n \
  --window "New task" \
  --screenshot "$artifacts/tasks_new_task.png" \
  --keys Escape \
  --click "$first_circle" \
  --until "$completed" \
  --screenshot "$artifacts/tasks_undo_bar.png"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
if ! grep -qE '^backend GET /rest/v1/velmo_tasks\?' "$requests"; then
  echo "FAIL: the backend received no GET of the own tasks"
  status=1
fi
if grep -q '^recorder [A-Z]' "$requests"; then
  echo "FAIL: a host other than the backend was asked:"
  grep '^recorder [A-Z]' "$requests"
  status=1
fi
[ $status = 0 ] && echo "tasks_signed_in: passed"
exit $status
