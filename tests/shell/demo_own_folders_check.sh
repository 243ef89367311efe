#!/usr/bin/env bash
# Trying the demonstration changes nothing a real account on the same
# computer reads. The home holds a real account's files: its settings file
# (settings record, debug log, scheduler day, last tab), the app-group suite,
# its data folder (a day-old velmo-snapshot.json and trace files) and its
# launch-at-login entry (~/.config/autostart/velmo.desktop); the keyring holds
# its provider key and its session under the program's keyring service. With
# VELMO_DEMO=1 and no backend, a newcomer signs in as the demonstration
# address, walks the onboarding, approves the first review item (Space) and
# asks for a scan (velmo://scan). In the settings window (Ctrl+,) it then
# turns launch at login off and on again (clicks that do nothing where the
# switch is off limits), exports the day's usage through the save panel to a
# file outside the home, and saves a provider key of its own. It quits with
# Ctrl+Q and is started once more. The demonstration's log and snapshot are
# in its own folders, ~/.config/velmo/demo and ~/.local/share/Velmo/demo;
# afterwards every file in the home outside those two is byte for byte as it
# was, with its mode and time, nothing outside them is new, the real
# account's keyring items are as they were (attributes, label, times and
# secret), and "velmo intent whats-my-velmo" without the demonstration says
# what it said before. Each difference is one line: which file, or which
# keyring item, and how. Screenshots: demo_own_folders.png (after the scan)
# and demo_own_folders_settings.png (the settings window at the end).
# Skips (77) when the X or keyring tools are missing.
# Usage: demo_own_folders_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
# Absolute: the session runs the steps, screenshots included, from the home.
artifacts=$(mkdir -p "$2" && cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/demo_own_folders
velmo=$build/src/shell/velmo
command -v secret-tool >/dev/null || { echo "skipped: secret-tool is not installed (scripts/bootstrap.sh adds it)"; exit 77; }
logged() { echo "grep -qF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
on_tab() { echo "grep -qE '\"mac.lastTab\": *\"$1\"' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
review_count() { echo "sed -nE 's/.*\"reviewCount\": *([0-9]+).*/\\1/p' \"\$VELMO_DATA/velmo-snapshot.json\" 2>/dev/null"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-folders-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# The real account's files, as a run without the demonstration left them.
real=$scratch/real
mkdir -p "$real/.config/velmo" "$real/.config/autostart" "$real/.local/share/Velmo" || exit 1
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
# Launch at login as the program turns it on, for this very program, so the
# demonstration's switch finds it on (a build path needs none of the Exec
# escapes).
printf '[Desktop Entry]\nType=Application\nName=Velmo\nExec="%s"\n' "$(cd "$(dirname "$velmo")" && pwd)/velmo" \
  >"$real/.config/autostart/velmo.desktop"
chmod 644 "$real/.config/autostart/velmo.desktop"
touch -d '2026-03-02 08:00:10' "$real"/.config/velmo/* "$real"/.local/share/Velmo/* "$real"/.config/autostart/*

# Every file and folder in a home, but the demonstration's own folders and
# what the session harness keeps there itself: its runtime folder (run) and
# the keyring daemon's files (.local/share/keyrings). One line each: the
# path, then tab-separated name=value fields (kind and mode; for a file also
# size, time and a checksum of its content).
home_files() {
  (cd "$1" && find . \( -path ./.config/velmo/demo -o -path ./.local/share/Velmo/demo \
      -o -path ./run -o -path ./.local/share/keyrings \) -prune \
      -o -type f -printf '~/%P\tkind=file\tmode=%m\tsize=%s\ttime=%T@\n' \
      -o -type l -printf '~/%P\tkind=link\tto=%l\n' \
      -o -printf '~/%P\tkind=%y\tmode=%m\n' | sort \
    | while IFS= read -r line; do
        path=${line%%$'\t'*}
        if [[ $line == *$'\t'kind=file$'\t'* ]]; then
          line+=$'\t'content=$(sha256sum <"./${path#\~/}" | cut -d ' ' -f 1)
        fi
        printf '%s\n' "$line"
      done)
}

# The real account's keyring items, in the keyring service every run without
# the demonstration uses, stored as the program stores them (QtKeychain's
# schema, the bytes in base64). The keyring lives only as long as the
# session, so these run inside it (exported): the seeding and a first listing
# before the launch, a second listing at the end.
export keyring_service=app.korvandelix.mac
store_real_item() {
  printf '%s' "$2" | base64 -w0 | secret-tool store --label="$keyring_service" \
    xdg:schema org.qt.keychain user "$1" server "$keyring_service" type base64
}
seed_real_keyring() {
  store_real_item ai.provider.key.anthropic sk-ant-real-account-0123456789real \
    && store_real_item auth.sb-velmo-auth-token \
      '{"access_token":"real-access","token_type":"bearer","expires_in":3600,"expires_at":1772438400,"refresh_token":"real-refresh","user":{"id":"5b1e4a8c-0000-4000-8000-00000000a11e","email":"robin@example.com"}}'
}
# One line per account in that service: the account, then tab-separated
# name=value fields (its attributes, label, schema, times and a checksum of
# its secret).
real_keyring_items() {
  local account attributes details secret
  secret-tool search --all server "$keyring_service" 2>&1 >/dev/null | sed -n 's/^attribute\.user = //p' | sort -u \
    | while IFS= read -r account; do
        attributes=$(secret-tool search --all server "$keyring_service" user "$account" 2>&1 >/dev/null \
          | sed 's/^attribute\.//; s/ = /=/' | sort | paste -sd '\t')
        details=$(secret-tool search --all server "$keyring_service" user "$account" 2>/dev/null \
          | sed -n 's/^\(label\|schema\|created\|modified\) = /\1=/p' | paste -sd '\t')
        secret=$(secret-tool lookup server "$keyring_service" user "$account" | sha256sum | cut -d ' ' -f 1)
        printf '%s\t%s\t%s\tsecret=%s\n' "$account" "$attributes" "$details" "$secret"
      done
}
export -f store_real_item seed_real_keyring real_keyring_items

# One line per entry of listing $2 (before) that listing $3 (after) lacks,
# holds anew or holds otherwise, naming the fields that differ; $1 names an
# entry (printf format, the entry for %s).
differences() {
  awk -F '\t' -v named="$1" '
    NR == FNR { was[$1] = $0; next }
    { now[$1] = $0 }
    END {
      for (entry in was) {
        if (!(entry in now)) { print sprintf(named, entry) " is gone"; continue }
        if (was[entry] == now[entry]) continue
        n = split(was[entry], before, "\t"); m = split(now[entry], after, "\t"); fields = ""
        for (i = 2; i <= (n > m ? n : m); i++)
          if (before[i] != after[i]) {
            field = before[i] != "" ? before[i] : after[i]
            sub(/=.*/, "", field)
            fields = fields (fields == "" ? "" : ", ") field
          }
        print sprintf(named, entry) " changed: " fields
      }
      for (entry in now) if (!(entry in was)) print sprintf(named, entry) " is new"
    }' "$2" "$3" | sort
}

# The spoken summary in that home, without the demonstration.
whats_my_velmo() {
  env -u VELMO_DEMO -u VELMO_BACKEND_URL HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" \
    XDG_CACHE_HOME="$1/.cache" XDG_RUNTIME_DIR="$scratch/run" "$velmo" intent whats-my-velmo 2>&1
}
mkdir -m 700 "$scratch/run"
home_files "$real" >"$scratch/home-before.txt"
cp -a "$real" "$scratch/asked"
said_before=$(whats_my_velmo "$scratch/asked")
case "$said_before" in
  'Your velmo is out of date'*) ;;
  *) echo "FAIL: the real account's snapshot was not read before the run: $said_before"; exit 1 ;;
esac

# In the settings window, with every group closed and the list at its top:
# the Filtering and About & data headers. About & data open and scrolled
# five notches: launch at login's box and label; scrolled to its end:
# "Export usage (.csv)". Filtering open: "Advanced: use your own API key",
# from which Tab leads past the provider to the key field, and on to
# "Save & validate".
filtering="Velmo Settings 260 140" about="Velmo Settings 260 400"
launch_at_login_box="Velmo Settings 35 369" launch_at_login_label="Velmo Settings 100 369"
export_usage="Velmo Settings 90 -60" own_key="Velmo Settings 35 491"
exported=$scratch/velmo-usage.csv
# A key with a blank inside is stored without asking the provider about it,
# so nothing reaches the recorder.
demo_key='sk-ant-demo key-0123456789abcdef'
# The demonstration's key, under whichever keyring service it uses. grep
# reads the whole listing (no -q): stopping at the first match would end
# secret-tool with SIGPIPE, which pipefail reads as no match.
demo_key_kept="secret-tool search --all user ai.provider.key.anthropic 2>/dev/null \
  | grep -xF 'secret = $(printf '%s' "$demo_key" | base64 -w0)' >/dev/null"

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" \
  --out "$records" --demo --home "$real" --keep-home "$scratch/after" \
  --before-launch "seed_real_keyring && real_keyring_items >'$scratch/keyring-before.txt'" \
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
  --keys ctrl+comma \
  --window "Velmo Settings" \
  --drawn "Velmo Settings" \
  --click "$about" \
  --wheel "Velmo Settings 260 300 5" \
  --click "$launch_at_login_box" \
  --click "$launch_at_login_label" \
  --wheel "Velmo Settings 260 300 10" \
  --click "$export_usage" \
  --window "Save As" \
  --keys ctrl+a --type "$exported" --keys Return \
  --until "[ -s '$exported' ]" \
  --wheel "Velmo Settings 260 300 -20" \
  --click "$about" \
  --click "$filtering" \
  --click "$own_key" \
  --keys Tab --keys Tab --type "$demo_key" --keys Tab --keys space \
  --until "$demo_key_kept" \
  --drawn "Velmo Settings" \
  --screenshot "$artifacts/demo_own_folders_settings.png" \
  --link '' \
  --window Velmo \
  --keys ctrl+q \
  --relaunch \
  --window "Welcome to Velmo" \
  --until "real_keyring_items >'$scratch/keyring-after.txt'"
status=$?
[ $status = 0 ] || exit $status

after=$scratch/after
# Each comparison says every difference it finds on a line of its own and
# fails when it finds one.
demo_files_kept_apart() {
  local file found=0
  for file in .config/velmo/demo/defaults.json .local/share/Velmo/demo/velmo-snapshot.json; do
    [ -s "$after/$file" ] || { echo "FAIL: the demonstration left no ~/$file"; found=1; }
  done
  return $found
}
home_unchanged() {
  home_files "$after" >"$scratch/home-after.txt"
  differences %s "$scratch/home-before.txt" "$scratch/home-after.txt" | sed 's/^/FAIL: /' | grep . && return 1
  return 0
}
keyring_unchanged() {
  if [ "$(wc -l <"$scratch/keyring-before.txt")" != 2 ]; then
    echo "FAIL: the real account's two keyring items were not in place before the run"
    return 1
  fi
  differences "keyring item %s ($keyring_service)" "$scratch/keyring-before.txt" "$scratch/keyring-after.txt" \
    | sed 's/^/FAIL: /' | grep . && return 1
  return 0
}
intent_unchanged() {
  local said_after
  said_after=$(whats_my_velmo "$after")
  [ "$said_after" = "$said_before" ] && return 0
  echo "FAIL: without the demonstration, the intent now says \"$said_after\", not \"$said_before\""
  return 1
}
nothing_left_the_computer() {
  grep -qE '^(backend|recorder) [A-Z]' "$records/requests.log" || return 0
  echo "FAIL: something left the computer:"
  grep -E '^(backend|recorder) [A-Z]' "$records/requests.log"
  return 1
}
for comparison in demo_files_kept_apart home_unchanged keyring_unchanged intent_unchanged nothing_left_the_computer; do
  $comparison || status=1
done
[ $status = 0 ] && echo "demo_own_folders: passed"
exit $status
