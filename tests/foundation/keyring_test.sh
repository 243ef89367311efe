#!/usr/bin/env bash
# Runs under dbus-run-session. Stores keys through a gnome-keyring Secret
# Service in one process and reads them back in another; restarts with the
# keyring locked behind an unlock prompt nobody answers in time, and checks
# that the session is still read once the user unlocks it; then, with no
# session bus at all, checks that the probe falls back and the key is kept
# nowhere.
set -euo pipefail
tool="$1"

root="$(mktemp -d "${TMPDIR:-/tmp}/velmo-keyring-XXXXXX")"
daemon=""
prompter=""
stop() { if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi; }
cleanup() {
  stop "$prompter"
  stop "$daemon"
  rm -rf "$root"
}
trap cleanup EXIT

use_home() {
  export HOME="$root/$1"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
secret="sk-keyring-test-$$-$RANDOM$RANDOM"
session="{\"access_token\":\"$secret\"}"

await_name() {
  for _ in $(seq 100); do
    if grep -q 'boolean true' <<<"$(dbus-send --session --print-reply --dest=org.freedesktop.DBus \
         /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null)"; then
      return 0
    fi
    sleep 0.1
  done
  fail "$1 did not appear on the bus"
}

# 1. A real keyring.
use_home with-keyring
printf '%s' pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/daemon.log" 2>&1 &
daemon=$!
await_name org.freedesktop.secrets

log="$(printf '%s' "$secret" | "$tool" store ai.provider.key.openai)" || fail "store exited with an error"
grep -qF 'Keychain probe [afterFirstUnlock]: DATA-PROTECTION ok — round-trip verified' <<<"$log" \
  || fail "the probe did not verify the keyring: $log"
printf '%s' "$session" | "$tool" store auth.sb-test-auth-token >/dev/null || fail "session store exited with an error"

printf '%s' "$secret" | "$tool" expect ai.provider.key.openai >/dev/null || fail "another process did not read the key back"
printf '%s' "$session" | "$tool" expect auth.sb-test-auth-token >/dev/null \
  || fail "another process did not read the session back"
if grep -rqF "$secret" "$HOME"; then fail "a file in the home holds the key in the clear"; fi

log="$("$tool" purge)"
grep -qF 'Keychain purged for account deletion — dp=0 ' <<<"$log" || fail "purge did not delete: $log"
if printf '%s' "$secret" | "$tool" expect ai.provider.key.openai >/dev/null; then fail "the key survived the purge"; fi

stop "$daemon"; daemon=""

# 2. A session stored, then a restart with the keyring locked: its unlock
# prompt hangs past every probe's deadline, and the user unlocks it later.
use_home locked-keyring
printf '%s' pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/daemon.log" 2>&1 &
daemon=$!
await_name org.freedesktop.secrets
printf '%s' "$session" | "$tool" store auth.sb-test-auth-token >/dev/null || fail "session store exited with an error"
stop "$daemon"
"$tool" hang-prompter >"$root/prompter.log" 2>&1 &
prompter=$!
await_name org.gnome.keyring.SystemPrompter
gnome-keyring-daemon --foreground --components=secrets >"$root/daemon.log" 2>&1 &
daemon=$!
await_name org.freedesktop.secrets

printf '%s' "$session" | "$tool" await auth.sb-test-auth-token 60 >"$root/await.log" 2>&1 &
reader=$!
for _ in $(seq 200); do
  grep -qx 'no answer yet' "$root/await.log" && break
  sleep 0.1
done
grep -qx 'no answer yet' "$root/await.log" || fail "the probe did not wait on the locked keyring: $(cat "$root/await.log")"
printf '%s' pw | "$tool" unlock || fail "the keyring did not unlock"
# Dismisses the prompt that still holds the keyring client's queue.
stop "$prompter"; prompter=""
wait "$reader" || fail "the session was not read after the unlock: $(cat "$root/await.log")"
grep -qF 'timed out — keychain locked or busy, asking again later' "$root/await.log" \
  || fail "the locked keyring did not hold the probe past its deadline: $(cat "$root/await.log")"
stop "$daemon"; daemon=""

# 3. No session bus, so no Secret Service.
use_home without-keyring
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-such-bus"
log="$(printf '%s' "$secret" | "$tool" store ai.provider.key.openai)" || fail "store without a keyring exited with an error"
grep -qE 'Keychain probe \[afterFirstUnlock\]: .*→ legacy' <<<"$log" || fail "the probe did not fall back: $log"
if printf '%s' "$secret" | "$tool" expect ai.provider.key.openai >/dev/null; then fail "a key was kept without a keyring"; fi
if grep -rqF "$secret" "$HOME"; then fail "without a keyring a file holds the key"; fi
echo "keyring test passed"
