#!/usr/bin/env bash
# A signed-in, onboarded user with one own event today and a "Work" calendar
# folder holding an all-day entry today opens Velmo from a velmo://calendar
# link: the calendar tab shows the month (access is the calendars folder,
# readable here), the backend served the own events and the calendar read
# found the entry. (What else the program asks for, such as the day's digest
# feeds, is other checks' concern.) The screen is kept as
# calendar_newcomer.png among the artifacts: today carries two dots, the
# accent one of the own event and the green one of Work.
# Skips (77) when the X or keyring tools are missing.
# Usage: calendar_newcomer_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/calendar_newcomer

calendars=$(mktemp -d) || exit 1
trap 'rm -rf "$calendars"' EXIT
work=$calendars/work
mkdir -p "$work"
printf 'Work\n' >"$work/displayname"
printf '#34C759\n' >"$work/color"
printf 'events\n' >"$work/.velmo-kind"
today=$(date +%Y%m%d)
tomorrow=$(date -d tomorrow +%Y%m%d)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmo checks//EN\r\nBEGIN:VEVENT\r\nUID:offsite-1\r\nDTSTAMP:%sT080000Z\r\nDTSTART;VALUE=DATE:%s\r\nDTEND;VALUE=DATE:%s\r\nSUMMARY:Team offsite\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  "$today" "$today" "$tomorrow" >"$work/offsite-1.ics"
export VELMO_CALENDARS_DIR=$calendars

# Both sources are in: the own events were served, and a calendar read asked
# the own and the Work calendar and kept the one entry.
loaded='grep -qE "^backend GET /rest/v1/velmo_events\?" "$VELMO_REQUESTS" 2>/dev/null &&
  grep -qE "EventKit entries \[[a-z]+\]: 2/2 event-cals [^\"]*→ 1 entries" "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null'

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/calendar_own_event.json" --out "$records" \
  --link velmo://calendar \
  --window Velmo \
  --until "$loaded" \
  --screenshot "$artifacts/calendar_newcomer.png"
status=$?
[ $status = 0 ] || exit $status

if ! grep -qE '^ {5}0x[0-9a-f]+ "Velmo": \("velmo" "Velmo"\) +[0-9]{3,}x[0-9]{3,}' "$records/windows.txt"; then
  echo "FAIL: no main window on the screen"
  status=1
fi
[ $status = 0 ] && echo "calendar_newcomer: passed"
exit $status
