#!/usr/bin/env bash
# A signed-in, onboarded user with three pending items opens the review queue
# from a velmo://review link: the main window shows, the backend served the
# queue, and no other host was asked anything. Then, from the keyboard, the
# first card (clicked) opens the draft sheet with Return and the item editor
# with E, each closed again with Escape, which writes nothing. The cards are
# kept as review_signed_in.png among the artifacts, the sheets as
# review_draft_sheet.png and review_item_editor.png, for a person to look
# over. Skips (77) when the X or keyring tools are missing.
# Usage: review_signed_in_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/review_signed_in
# The snapshot is written once the main window has loaded the queue.
snapshot_count='grep -qE "\"reviewCount\": *3\b" "$VELMO_DATA/velmo-snapshot.json" 2>/dev/null'
gone() { echo "! xdotool search --onlyvisible --name '^$1\$' >/dev/null 2>&1"; }

# The first card's text, clear of its chips, below the tabs and the header.
"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" --out "$records" \
  --link velmo://review \
  --window Velmo \
  --until "$snapshot_count" \
  --screenshot "$artifacts/review_signed_in.png" \
  --click 'Velmo@140,103' \
  --keys Return \
  --window Draft --drawn Draft \
  --screenshot "$artifacts/review_draft_sheet.png" \
  --keys Escape \
  --until "$(gone Draft)" \
  --keys e \
  --window 'Review item' --drawn 'Review item' \
  --screenshot "$artifacts/review_item_editor.png" \
  --keys Escape \
  --until "$(gone 'Review item')"
status=$?
[ $status = 0 ] || exit $status

requests=$records/requests.log
if ! grep -qE '^backend GET /rest/v1/pending_items\?' "$requests"; then
  echo "FAIL: the backend received no GET of the pending items"
  status=1
fi
if grep -qE '^backend PATCH /rest/v1/pending_items' "$requests"; then
  echo "FAIL: closing a sheet wrote to the backend:"
  grep -E '^backend PATCH /rest/v1/pending_items' "$requests"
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
[ $status = 0 ] && echo "review_signed_in: passed"
exit $status
