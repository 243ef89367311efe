#!/usr/bin/env bash
# Trying the demonstration changes nothing a real account on the same
# computer reads. The home holds a real account's files: its settings file
# (settings record, debug log, scheduler day, last tab), the app-group suite
# and its data folder (a day-old velmo-snapshot.json and trace files). With
# VELMO_DEMO=1 and no backend, a newcomer signs in as the demonstration
# address, walks the onboarding, approves the first review item (Space),
# asks for a scan (velmo://scan) and quits with Ctrl+Q; the program is started
# once more and ended. The demonstration's log and snapshot are in its own
# folders, ~/.config/velmo/demo and ~/.local/share/Velmo/demo; afterwards
# every file of the real account is byte for byte as it was, with its mode
# and time, the real folders hold nothing new but those two, and
# "velmo intent whats-my-velmo" without the demonstration says what it said
# before. Screenshot: demo_own_folders.png.
# Skips (77) when the X or keyring tools are missing.
# Usage: demo_own_folders_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/demo_own_folders
velmo=$build/src/shell/velmo
logged() { echo "grep -qF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
on_tab() { echo "grep -qE '\"mac.lastTab\": *\"$1\"' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
review_count() { echo "sed -nE 's/.*\"reviewCount\": *([0-9]+).*/\\1/p' \"\$VELMO_DATA/velmo-snapshot.json\" 2>/dev/null"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-folders-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# The real account's files, as a run without the demonstration left them.
real=$scratch/real
mkdir -p "$real/.config/velmo" "$real/.local/share/Velmo" || exit 1
chmod 700 "$real/.local/share/Velmo"
settings=$(printf '{"routingMode":"velmo","userName":"Robin"}' | base64 -w0)
enrichments=$(printf '{"item-1":{"summary":"Dentist moved to Friday"}}' | base64 -w0)
cat >"$real/.config/velmo/defaults.json" <<EOF
{
  "debug.log.v1": { "stringList": [
      "[03-02 08:00:01] Running Velmo",
      "[03-02 08:00:09] Scan: 2 new item(s)"
  ] },
  "mac.lastTab": "tasks",
  "review.enrichments.v1": { "data": "$enrichments" },
  "velmo.scheduler.lastRunDate": "2026-03-02",
  "velmo.settings.v1": { "data": "$settings" }
}
EOF
cat >"$real/.config/velmo/group.app.korvandelix.json" <<EOF
{
  "items.cache.v1": { "data": "$(printf '[]' | base64 -w0)" }
}
EOF
# Its snapshot is from a past day (seconds since 2001-01-01), so what the
# intent says of it does not change with the time of the run.
cat >"$real/.local/share/Velmo/velmo-snapshot.json" <<EOF
{"greeting":"Good morning, Robin.","weatherLine":"Rain","weatherSymbol":"cloud.rain","temperature":"9°",
"reviewCount":2,"plate":["Dentist"],"velmoSummary":"A quiet day.","updatedAt":794131200}
EOF
printf '{"at":"2026-03-02T08:00:05Z","verdict":"keep"}\n' >"$real/.local/share/Velmo/filter-trace.jsonl"
printf '{"at":"2026-03-02T08:00:06Z","merged":0}\n' >"$real/.local/share/Velmo/dedup-trace.jsonl"
chmod 600 "$real"/.config/velmo/* "$real"/.local/share/Velmo/*
touch -d '2026-03-02 08:00:10' "$real"/.config/velmo/* "$real"/.local/share/Velmo/*

# What a run without the demonstration finds: each real file with its mode,
# size, time and checksum, and every folder inside the real ones but the
# demonstration's own.
real_files() {
  (cd "$1" && find .config/velmo .local/share/Velmo \( -path .config/velmo/demo -o -path .local/share/Velmo/demo \) \
      -prune -o -type d -printf 'folder %p %m\n' -o -printf 'file %p %m %s %T@\n' | sort \
    | while read -r kind path rest; do
        [ "$kind" = folder ] || rest="$rest $(sha256sum <"$path" | cut -d ' ' -f 1)"
        echo "$kind $path $rest"
      done)
}
# The spoken summary in that home, without the demonstration.
whats_my_velmo() {
  env -u VELMO_DEMO -u VELMO_BACKEND_URL HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" \
    XDG_CACHE_HOME="$1/.cache" XDG_RUNTIME_DIR="$scratch/run" "$velmo" intent whats-my-velmo 2>&1
}
mkdir -m 700 "$scratch/run"
real_files "$real" >"$scratch/before.txt"
cp -a "$real" "$scratch/asked"
said_before=$(whats_my_velmo "$scratch/asked")
case "$said_before" in
  'Your velmo is out of date'*) ;;
  *) echo "FAIL: the real account's snapshot was not read before the run: $said_before"; exit 1 ;;
esac

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" \
  --out "$records" --demo --home "$real" --keep-home "$scratch/after" \
  --window "Welcome to Velmo" \
  --until "$(logged 'Demo mode — sign in as demo@velmo.app with any password.')" \
  --until "$(logged 'Demo mode: settings kept in ')" \
  --type demo@velmo.app --keys Tab --type any-password --keys Return \
  --until "$(logged 'DEMO MODE: fixtures loaded (scheduled)')" \
  --keys Return --until "$(logged 'Onboarding: Step 2 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 3 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 4 of 5')" \
  --keys Return --until "$(logged 'Onboarding: Step 5 of 5')" \
  --keys Return \
  --window Velmo \
  --link velmo://review \
  --until "$(on_tab review)" \
  --until "count=\$($(review_count)); [ \"\${count:-0}\" -gt 0 ] && echo \$count >'$scratch/count'" \
  --drawn Velmo \
  --click 'Velmo 140 103' \
  --keys space \
  --link velmo://tasks \
  --until "[ \"\$($(review_count))\" = \$((\$(cat '$scratch/count') - 1)) ]" \
  --link velmo://scan \
  --until "$(logged 'DEMO MODE: nothing new, your changes kept (manual)')" \
  --screenshot "$artifacts/demo_own_folders.png" \
  --link '' \
  --window Velmo \
  --keys ctrl+q \
  --relaunch \
  --window "Welcome to Velmo"
status=$?
[ $status = 0 ] || exit $status

after=$scratch/after
for file in .config/velmo/demo/defaults.json .local/share/Velmo/demo/velmo-snapshot.json; do
  if [ ! -s "$after/$file" ]; then
    echo "FAIL: the demonstration left no ~/$file"
    status=1
  fi
done
if ! real_files "$after" | diff "$scratch/before.txt" - >"$scratch/changes.txt"; then
  echo "FAIL: the real account's files changed (< before, > after):"
  cat "$scratch/changes.txt"
  status=1
fi
said_after=$(whats_my_velmo "$after")
if [ "$said_after" != "$said_before" ]; then
  echo "FAIL: without the demonstration, the intent now says \"$said_after\", not \"$said_before\""
  status=1
fi
if grep -qE '^(backend|recorder) [A-Z]' "$records/requests.log"; then
  echo "FAIL: something left the computer:"
  grep -E '^(backend|recorder) [A-Z]' "$records/requests.log"
  status=1
fi
[ $status = 0 ] && echo "demo_own_folders: passed"
exit $status
