#!/usr/bin/env bash
# Trying the demonstration changes nothing a real account on the same
# computer reads, and reads nothing of it. The home holds a real account's
# files: its settings file (settings record, debug log, scheduler day, last
# tab), the app-group suite, its data folder (a day-old velmo-snapshot.json
# and trace files), its launch-at-login entry
# (~/.config/autostart/velmo.desktop), its Messages database
# (~/Library/Messages/chat.db, messages of the last hours built by the tests'
# fixture at the start of the run) and its contacts (~/.contacts, a vCard of
# one of that database's senders); the keyring holds its provider key and its
# session under the program's keyring service. With VELMO_DEMO=1 and no
# backend, a newcomer at the welcome window asks for a scan through the
# intent ("velmo intent scan") and the link (velmo://scan), then signs in as
# the demonstration address, walks the onboarding, approves the first review
# item (Space) and asks for a scan through the link and the intent again. In
# the settings window (Ctrl+,) it then clicks launch at login's box and its
# label, each of which must reach the switch held still there (the program
# logs such a click), exports the day's usage through the save panel to a
# file outside the home, and saves a provider key of its own. It quits with
# Ctrl+Q and is started once more. The demonstration's log and snapshot are
# in its own folders, ~/.config/velmo/demo and ~/.local/share/Velmo/demo;
# afterwards every file in the home outside those two is byte for byte as it
# was, with its mode and time, nothing outside them is new, the real
# account's keyring items are as they were once the last run has quit
# (attributes, label, times and secret), and "velmo intent whats-my-velmo"
# without the demonstration says what it said before. From before the first
# launch until after the last quit, inotifywait watches the Messages and
# contacts folders: nothing may open, read, write, make or move anything in
# them; and no line of the debug log says messages were read ("… messages
# found", "Scan: read …"). Each difference is one line: which file, or which
# keyring item, and how; each watched event a line with how often it came.
# Screenshots: demo_own_folders.png (after the scans) and
# demo_own_folders_settings.png (the settings window at the end).
# Skips (77) when the X, keyring or inotify tools are missing.
# Usage: demo_own_folders_check.sh <build folder> <artifact folder>
set -uo pipefail

build=$1
# Absolute: the session runs the steps, screenshots included, from the home.
artifacts=$(mkdir -p "$2" && cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
records=$artifacts/demo_own_folders
# Absolute: the intent steps run from the home.
build=$(cd "$build" && pwd) || exit 1
velmo=$build/src/shell/velmo
sample_chatdb=$build/tools/velmo-sample-chatdb
for tool in secret-tool inotifywait; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed (scripts/bootstrap.sh adds it)"; exit 77; }
done
[ -x "$sample_chatdb" ] || { echo "FAIL: $sample_chatdb is not built (build the test preset)"; exit 1; }
logged() { echo "grep -qF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
# How many lines of the debug log hold $1: a step keeps the number under the
# name $2 (note_count), a later one waits until there are more (grew).
log_count() { echo "grep -cF '$1' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
note_count() { echo "$(log_count "$1") >'$scratch/$2.count'; true"; }
grew() { echo "[ \"\$($(log_count "$1"))\" -gt \"\$(cat '$scratch/$2.count')\" ]"; }
on_tab() { echo "grep -qE '\"mac.lastTab\": *\"$1\"' \"\$VELMO_DEFAULTS\" 2>/dev/null"; }
review_count() { echo "sed -nE 's/.*\"reviewCount\": *([0-9]+).*/\\1/p' \"\$VELMO_DATA/velmo-snapshot.json\" 2>/dev/null"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo-folders-XXXXXX") || exit 1
# The watcher below, should the session end without stopping it.
end_watcher() {
  local pid
  pid=$(cat "$scratch/watch.pid" 2>/dev/null) || return 0
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != inotifywait ] || kill "$pid" 2>/dev/null
  rm -f "$scratch/watch.pid"
}
trap 'end_watcher; rm -rf "$scratch"' EXIT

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
# Its Messages database, with messages of the last hours, and its contacts:
# a card for the sender of the database's first message.
"$sample_chatdb" "$real/Library/Messages/chat.db" >"$scratch/chatdb.log" 2>&1 \
  || { echo "FAIL: no Messages database for the real account: $(cat "$scratch/chatdb.log")"; exit 1; }
mkdir -p "$real/.contacts" || exit 1
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rivera;Sam;;;\r\nFN:Sam Rivera\r\nTEL;TYPE=cell:+15550001111\r\nEND:VCARD\r\n' \
  >"$real/.contacts/sam-rivera.vcf"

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

# What happens in the real account's Messages and contacts folders, from
# before the first launch until after the last quit: inotifywait writes one
# line per event ("path EVENT[,EVENT]") to watched.txt. A file made in a
# folder of the check's own, watched by the same watcher, marks the end, so
# every event before it has been written by then. These run inside the
# session (exported); watched.home keeps the home the paths start with.
export watch_log=$scratch/watched.txt watch_end=$scratch/watch-end watch_pid=$scratch/watch.pid
start_watching() {
  local pid
  mkdir -p "$watch_end" && printf '%s\n' "$VELMO_HOME" >"$watch_log.home" && : >"$watch_log" || return 1
  inotifywait --monitor --recursive --format '%w%f %e' --outfile "$watch_log" \
    --event open,access,modify,attrib,close_write,create,delete,moved_from,moved_to \
    "$VELMO_HOME/Library/Messages" "$VELMO_HOME/.contacts" "$watch_end" </dev/null >/dev/null 2>"$watch_log.err" &
  pid=$!
  echo $pid >"$watch_pid"
  await "grep -qF 'Watches established' '$watch_log.err' || ! kill -0 $pid 2>/dev/null"
  grep -qF 'Watches established' "$watch_log.err" || { cat "$watch_log.err"; return 1; }
}
stop_watching() {
  local pid
  pid=$(cat "$watch_pid") || return 1
  touch "$watch_end/done"
  await "grep -qF '$watch_end/done' '$watch_log'" || { echo "the watcher did not see its own end"; return 1; }
  kill "$pid"
  wait "$pid" 2>/dev/null
  rm -f "$watch_pid"
}
# Whether the watcher has seen nothing in those folders so far.
untouched_so_far() { ! grep -qvF "$watch_end/" "$watch_log"; }
export -f start_watching stop_watching untouched_so_far
# The events in the watched folders, paths from the home (~/...).
watched_events() {
  local home
  home=$(cat "$watch_log.home" 2>/dev/null) || return 0
  awk -v home="$home/" -v end="$watch_end/" 'index($0, end) == 1 { next }
    index($0, home) == 1 { $0 = "~/" substr($0, length(home) + 1) } { print }' "$watch_log" 2>/dev/null
}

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

# A scan asked for through the intent, as a shortcut does: the intent leaves
# its command in the data folder and starts a launch that hands over to the
# program (run inside the session, exported). Then the program has taken the
# command, and a later launch heard: the $1th of the run.
export velmo_program=$velmo intent_log=$scratch/intent.log
ask_intent_scan() { timeout "$timeout" "$velmo_program" intent scan >>"$intent_log" 2>&1; }
export -f ask_intent_scan
command_taken="[ ! -e \"\$VELMO_DATA/pending-command.json\" ]"
heard() { echo "[ \"\$(grep -cF 'handled a later launch' '$records/velmo.err' 2>/dev/null)\" = $1 ]"; }
held_click="Launch at login switch held still: "
scanned="DEMO MODE: nothing new, your changes kept (manual)"

"$support/velmo_session.sh" --build "$build" --seed "$support/seeds/home_three_pending.json" \
  --out "$records" --demo --home "$real" --keep-home "$scratch/after" \
  --before-launch "seed_real_keyring && real_keyring_items >'$scratch/keyring-before.txt' && start_watching" \
  --after-quit "stop_watching && real_keyring_items >'$scratch/keyring-after.txt'" \
  --window "Welcome to Velmo" \
  --until "$(logged 'Demo mode — sign in as demo@velmo.app with any password.')" \
  --until "$(logged 'Demo mode: settings kept in ')" \
  --until ask_intent_scan --until "$command_taken" --until "$(heard 1)" \
  --link velmo://scan --until "$(heard 2)" \
  --until untouched_so_far \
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
  --until "$(note_count "$scanned" scans)" \
  --link velmo://scan \
  --until "$(grew "$scanned" scans)" \
  --until "$(note_count "$scanned" scans)" \
  --until ask_intent_scan --until "$command_taken" \
  --until "$(grew "$scanned" scans)" \
  --screenshot "$artifacts/demo_own_folders.png" \
  --keys ctrl+comma \
  --window "Velmo Settings" \
  --drawn "Velmo Settings" \
  --click "$about" \
  --wheel "Velmo Settings 260 300 5" \
  --until "$(note_count "$held_click" held)" \
  --click "$launch_at_login_box" \
  --until "$(grew "$held_click" held)" \
  --until "$(note_count "$held_click" held)" \
  --click "$launch_at_login_label" \
  --until "$(grew "$held_click" held)" \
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
  --until "cp \"\$VELMO_DEFAULTS\" '$scratch/first-run-defaults.json'" \
  --link '' \
  --window Velmo \
  --keys ctrl+q \
  --relaunch \
  --window "Welcome to Velmo"
status=$?
# One line per kind of event seen: where, what, and how often.
event_lines() { sort | uniq -c | awk '{ count = $1; $1 = ""; sub(/^ /, ""); print $0 ", " count " time(s)" }'; }
if [ $status != 0 ]; then
  # The session's end removed the home, which the watcher saw too: what it
  # saw before, but folder listings and removals.
  end_watcher
  events=$(watched_events | grep -vE ' (DELETE|[A-Z_,]*ISDIR)' | event_lines)
  [ -z "$events" ] || printf '%s\n' "--- the real account's Messages and contacts folders saw, before the run ended:" "$events"
  exit $status
fi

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
real_folders_untouched() {
  local events
  events=$(watched_events | event_lines)
  [ -z "$events" ] && return 0
  printf '%s\n' "$events" | sed 's/^/FAIL: watched in the real account'"'"'s folders: /'
  return 1
}
no_messages_read() {
  local lines
  lines=$(cat "$scratch/first-run-defaults.json" "$records/debug.log" | grep -E 'messages found|Scan: read [0-9]' \
    | sed 's/^ *"//; s/",\{0,1\}$//' | sort -u)
  [ -z "$lines" ] && return 0
  printf '%s\n' "$lines" | sed 's/^/FAIL: the debug log says messages were read: /'
  return 1
}
nothing_left_the_computer() {
  grep -qE '^(backend|recorder) [A-Z]' "$records/requests.log" || return 0
  echo "FAIL: something left the computer:"
  grep -E '^(backend|recorder) [A-Z]' "$records/requests.log"
  return 1
}
for comparison in demo_files_kept_apart home_unchanged keyring_unchanged intent_unchanged real_folders_untouched \
  no_messages_read nothing_left_the_computer; do
  $comparison || status=1
done
[ $status = 0 ] && echo "demo_own_folders: passed"
exit $status
