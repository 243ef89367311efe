#!/usr/bin/env bash
# A signed-in user with two own tasks and a "Groceries" reminder list opens
# the tasks tab from a velmo://tasks link: the main window shows the own rows
# and the Groceries row (the tab's load line in the debug log names both
# kinds), the backend served the own tasks and no other host was asked
# anything. The screen is kept as tasks_signed_in.png among the artifacts.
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
export VELMO_CALENDARS_DIR=$calendars

# The tab writes one line once its load on showing has returned.
shown='sed -n "/\"debug.log.v1\"/,/^ *]/p" "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null | grep -qE "Tasks tab: 2 own tasks, 1 reminders?"'

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --link velmo://tasks \
  --window Velmo \
  --until "$shown" \
  --screenshot "$artifacts/tasks_signed_in.png"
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
