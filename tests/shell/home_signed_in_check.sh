#!/usr/bin/env bash
# A signed-in, onboarded user with three pending items opens Velmo from a
# velmo:// link: the main window shows, with no welcome; the count the home
# tab and the tray draw reaches three (read from the snapshot the program
# writes once the main window has loaded); the backend served what the home
# tab asked for (the pending items, their count, the day's digest) and no
# other host was asked anything. The screen is kept as home_signed_in.png among the artifacts, the
# tray icon enlarged as home_signed_in_tray.png.
# Skips (77) when the X or keyring tools are missing.
# Usage: home_signed_in_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/home_signed_in
snapshot_count='grep -qE "\"reviewCount\": *3\b" "$VELMO_DATA/velmo-snapshot.json" 2>/dev/null'

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --link velmo://velmo \
  --window Velmo \
  --until "$snapshot_count" \
  --screenshot "$artifacts/home_signed_in.png"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
expect_request() {
  if ! grep -qE "^backend $1" "$requests"; then
    echo "FAIL: the backend received no $1"
    status=1
  fi
}
# The review queue, its count and the day's digest, read as the signed-in user.
expect_request 'GET /rest/v1/pending_items\?'
expect_request 'HEAD /rest/v1/pending_items\?'
expect_request 'GET /rest/v1/daily_velmos\?'
if grep -q '^recorder [A-Z]' "$requests"; then
  echo "FAIL: a host other than the backend was asked:"
  grep '^recorder [A-Z]' "$requests"
  status=1
fi
# The signed-in user's main window (a top-level "Velmo" of its size; the
# tray icon has the same name), not the welcome.
if ! grep -qE '^ {5}0x[0-9a-f]+ "Velmo": \("velmo" "Velmo"\) +[0-9]{3,}x[0-9]{3,}' "$records/windows.txt"; then
  echo "FAIL: no main window on the screen"
  status=1
fi
if grep -q '"Welcome to Velmo"' "$records/windows.txt"; then
  echo "FAIL: the welcome window opened for an onboarded user"
  status=1
fi
# The tray icon sits in the tray host; its count is only drawn, so it is kept
# enlarged beside the screenshot for a person to read.
tray_icon=$(awk '/"panel"/ { panel = 1; next }
                 panel && /"Velmo"/ { split($(NF - 1), size, "+"); print size[1] $NF; exit }' "$records/windows.txt")
if [ -z "$tray_icon" ]; then
  echo "FAIL: no Velmo icon in the tray host"
  status=1
else
  convert "$artifacts/home_signed_in.png" -crop "$tray_icon" +repage -scale 400% "$artifacts/home_signed_in_tray.png"
fi
if [ $status = 0 ]; then
  echo "home_signed_in: passed; the backend's requests:"
  grep -E '^backend [A-Z]' "$requests" | cut -d'?' -f1 | sort | uniq -c
fi
exit $status
