#!/usr/bin/env bash
# Runs the built velmo as a signed-in, onboarded user against the development
# backend, in a home of its own, and drives it for a check: one way in for
# every program check that needs the screens.
#
# Usage: velmo_session.sh --build DIR --seed FILE --out DIR [--timeout S] [--deadline S] [--display] [--request-reset]
#                         [--newcomer] [--demo] [--defaults FILE] [--home DIR] [--keep-home DIR]
#                         [--before-launch COMMAND] [--after-quit COMMAND] [STEP...]
#   --build DIR       the build tree holding velmo and the development tools
#   --seed FILE       what the backend holds (see dev_backend/dev_backend_seed.h)
#   --out DIR         where the run leaves its records (below)
#   --timeout S       the most any one wait may take, in seconds, for the
#                     shipped build on an idle machine (default 20); each of
#                     VELMO_CHECK_BUILD_SLOWDOWN (the test registration's, for
#                     a slower build) and VELMO_CHECK_LOAD_SLOWDOWN (a busy
#                     machine's: scripts/test.sh --stress) multiplies it
#   --deadline S      the most the program's run may take, in seconds, from
#                     its launch (default $VELMO_CHECK_DEADLINE, else none):
#                     every wait ends by then, and the run fails there as at
#                     a step. The start-up before the launch (keyring,
#                     display, backend, sign-in) then has a limit of its own,
#                     counted from the start: $VELMO_CHECK_START_LIMIT
#                     seconds, else the timeout
#   --display         use the current display (no virtual one, no tray host)
#                     and, after the steps, wait until the program quits:
#                     for clicking through the screens by hand
#   --request-reset   after signing in, asks for a password-reset e-mail
#   --newcomer        nobody signed in or onboarded: the welcome window opens
#   --demo            as --newcomer, with VELMO_DEMO=1 and no VELMO_BACKEND_URL:
#                     the backend runs only for its recorder, and neither
#                     should hear anything; the program keeps its settings
#                     and data in the demonstration's own folders
#   --defaults FILE   the program's defaults.json (settings) before it starts
#   --home DIR        what DIR holds is copied into the home before the
#                     program starts (a real account's files, say)
#   --keep-home DIR   once the program has ended cleanly, the home is copied
#                     to DIR (which must not exist), for a look at what the
#                     run left
#   --before-launch COMMAND
#                     runs COMMAND (bash, with the variables below) once the
#                     home and the keyring are in place, before the program
#                     starts: to put a real account's keyring items there, say
#   --after-quit COMMAND
#                     runs COMMAND (bash, with the variables below) once the
#                     program has ended cleanly, before the home is kept: to
#                     list the keyring after the last run, say
# Steps, run in the order given once the program is up:
#   --link URL        hands URL to the running program, as a second launch does
#   --mailed-link T   hands over the link of the last e-mail of type T
#                     (recovery, signup, magiclink) the backend has sent
#   --keys KEYS       types KEYS (xdotool key syntax: ctrl+q, Tab, Return) into
#                     the window that has the focus
#   --type TEXT       types TEXT, character by character, into that window
#   --window TITLE    waits until a window titled TITLE shows
#   --drawn TITLE     waits until that window shows what it draws (not one
#                     colour alone), so a screenshot catches it
#   --click "TITLE X Y"
#                     clicks at X,Y in the shown window titled TITLE (which
#                     may hold blanks; pixels from its top-left corner;
#                     negative ones count from the right or bottom edge)
#   --context-click "TITLE X Y"
#                     the same with the right button, which opens a context menu
#   --wheel "TITLE X Y N"
#                     turns the mouse wheel N notches at X,Y in that window
#                     (down when N is positive, up when negative)
#   --tray-click N    clicks mouse button N on the program's icon in the tray
#                     host (1 opens the status panel; needs the virtual display)
#   --until COMMAND   waits until COMMAND (bash, with the variables below) succeeds
#   --screenshot PNG  keeps the whole screen as PNG
#   --relaunch        waits until the program has quit on its own (a step
#                     before asked it to: --keys ctrl+q), which must exit
#                     with status 0, then starts it again in the same home
# Then SIGTERM ends the program, which must exit with status 0.
#
# What it sets up: a private session bus (dbus-run-session) with an unlocked
# gnome-keyring; a virtual X server (Xvfb) with a tray host (trayer); the
# development backend, whose seeded user is signed in through the program's
# own backend client and keychain storage and marked onboarded; velmo with
# VELMO_BACKEND_URL at the backend and every other VELMO_*_URL at the
# backend's recorder, which must receive nothing. HOME, the XDG folders and
# the runtime folder are a temporary folder, removed at the end.
#
# Variables for --until: VELMO_HOME (the temporary home), VELMO_DEFAULTS (the
# program's defaults.json, which holds its debug log), VELMO_DATA (the
# program's data folder), VELMO_REQUESTS (requests.log, as it grows).
# Records in --out: requests.log (the backend's lines: its addresses, then
# "backend|recorder METHOD path" per request), windows.txt (the window tree at
# the last step), debug.log (the program's debug log, after it ended),
# velmo.out and velmo.err (its output), velmo.pid, and the tools' own logs.
#
# Exit status: 0 when every step passed and the program ended cleanly; 1
# otherwise, with the reason and the last lines of the debug log; 77 when a
# needed tool is missing (scripts/bootstrap.sh installs them); 64 for a usage
# error. Every wait is bounded; nothing here sleeps for a fixed time to let
# something happen.
set -uo pipefail

usage() { sed -n '/^# Usage:/,/^# Then SIGTERM/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 64; }

build="" seed="" out="" timeout=20 deadline=${VELMO_CHECK_DEADLINE:-} use_display=0 request_reset=0 newcomer=0 demo=0 defaults="" home=""
keep_home="" before_launch="" after_quit=""
steps=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --timeout) timeout=${2:?}; shift 2 ;;
    --deadline) deadline=${2:?}; shift 2 ;;
    --display) use_display=1; shift ;;
    --request-reset) request_reset=1; shift ;;
    --newcomer) newcomer=1; shift ;;
    --demo) demo=1 newcomer=1; shift ;;
    --defaults) defaults=${2:?}; shift 2 ;;
    --home) home=${2:?}; shift 2 ;;
    --keep-home) keep_home=${2:?}; shift 2 ;;
    --before-launch) before_launch=${2:?}; shift 2 ;;
    --after-quit) after_quit=${2:?}; shift 2 ;;
    --link|--mailed-link|--keys|--type|--window|--drawn|--click|--context-click|--wheel|--tray-click|--until|--screenshot)
      [ $# -ge 2 ] || usage; steps+=("$1" "$2"); shift 2 ;;
    --relaunch) steps+=("$1" ""); shift ;;
    *) echo "velmo_session: unknown argument: $1" >&2; usage ;;
  esac
done
if [ -z "$build" ] || [ -z "$seed" ] || [ -z "$out" ]; then usage; fi
for number in "$timeout" "${deadline:-1}" "${VELMO_CHECK_START_LIMIT:-1}" "${VELMO_CHECK_BUILD_SLOWDOWN:-1}" \
  "${VELMO_CHECK_LOAD_SLOWDOWN:-1}"; do
  [[ $number =~ ^[1-9][0-9]*$ ]] || { echo "velmo_session: not a whole number of seconds or times: $number" >&2; usage; }
done

build=$(cd "$build" 2>/dev/null && pwd) || { echo "velmo_session: no build folder $build" >&2; exit 1; }
velmo=$build/src/shell/velmo
backend=$build/tests/support/dev_backend/velmo-dev-backend
sign_in=$build/tests/support/dev_backend/velmo-dev-sign-in
for program in "$velmo" "$backend" "$sign_in"; do
  [ -x "$program" ] || { echo "velmo_session: $program is not built (build the test preset)" >&2; exit 1; }
done
[ -r "$seed" ] || { echo "velmo_session: cannot read the seed $seed" >&2; exit 1; }
needed=(dbus-run-session dbus-send gnome-keyring-daemon xwininfo xdotool)
[ $use_display = 1 ] || needed+=(Xvfb flock trayer import convert)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/bootstrap.sh adds it)"; exit 77; }
done

# Everything below runs on a session bus of its own, which ends with it.
if [ -z "${VELMO_SESSION_BUS:-}" ]; then
  export VELMO_SESSION_BUS=1
  # The start-up's limit counts from here.
  export VELMO_SESSION_STARTED_AT=$EPOCHSECONDS
  options=(--build "$build" --seed "$seed" --out "$out" --timeout "$timeout" ${deadline:+--deadline "$deadline"})
  [ $use_display = 0 ] || options+=(--display)
  [ $request_reset = 0 ] || options+=(--request-reset)
  [ $newcomer = 0 ] || options+=(--newcomer)
  [ $demo = 0 ] || options+=(--demo)
  [ -z "$defaults" ] || options+=(--defaults "$(cd "$(dirname "$defaults")" && pwd)/$(basename "$defaults")")
  [ -z "$home" ] || options+=(--home "$(cd "$home" && pwd)")
  [ -z "$before_launch" ] || options+=(--before-launch "$before_launch")
  [ -z "$after_quit" ] || options+=(--after-quit "$after_quit")
  for ((i = 0; i < ${#steps[@]}; i += 2)); do
    options+=("${steps[i]}")
    [ "${steps[i]}" = --relaunch ] || options+=("${steps[i + 1]}")
  done
  [ -z "$keep_home" ] || options+=(--keep-home "$(cd "$(dirname "$keep_home")" && pwd)/$(basename "$keep_home")")
  exec dbus-run-session -- bash "$0" "${options[@]}"
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
seed=$(cd "$(dirname "$seed")" && pwd)/$(basename "$seed")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/velmo-session-XXXXXX")
export HOME=$root XDG_CONFIG_HOME=$root/.config XDG_DATA_HOME=$root/.local/share XDG_CACHE_HOME=$root/.cache
export XDG_STATE_HOME=$root/.local/state XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VELMO_HOME=$root VELMO_DEFAULTS=$XDG_CONFIG_HOME/velmo/defaults.json VELMO_DATA=$XDG_DATA_HOME/Velmo
export VELMO_REQUESTS=$out/requests.log
if [ $demo = 1 ]; then
  VELMO_DEFAULTS=$XDG_CONFIG_HOME/velmo/demo/defaults.json VELMO_DATA=$XDG_DATA_HOME/Velmo/demo
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM VELMO_BUILD_NUMBER VELMO_BUILD_SHA VELMO_DEMO VELMO_DEMO_EMAIL
unset ANTHROPIC_API_KEY OPENAI_API_KEY GEMINI_API_KEY PERPLEXITY_API_KEY
rm -f "$out"/{requests.log,windows.txt,debug.log,velmo.out,velmo.err,velmo.pid}

# shellcheck source=program_check.sh
source "$source_dir/tests/support/program_check.sh"
check_waits "$timeout" "$deadline"
# Until the launch the waits end by the start-up's limit: a slow start-up
# fails as such, and leaves the program its whole deadline.
limit_passed="the run's deadline of ${deadline}s"
if [ -n "$deadline" ]; then
  start_limit=${VELMO_CHECK_START_LIMIT:-$timeout}
  count_down "$start_limit" "${VELMO_SESSION_STARTED_AT:-$EPOCHSECONDS}"
  limit_passed="the start-up's limit of ${start_limit}s"
fi

keyring="" tray="" dev_backend="" app=""
stop() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill -TERM "$1" 2>/dev/null
    wait "$1" 2>/dev/null
  fi
}
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill -KILL "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
  stop "$tray"; close_display; stop "$dev_backend"; stop "$keyring"
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

debug_log() {
  # One line per entry in the defaults file, as the store writes it.
  sed -n '/"debug.log.v1"/,/^ *]/p' "$VELMO_DEFAULTS" 2>/dev/null \
    | sed -n 's/^ *"\(.*\)",\{0,1\}$/\1/p' | grep -v '^stringList$'
}

# Ends the program (when it runs), then says why the run failed, with the end
# of its debug log and of its error output.
fail() {
  local reason=$*
  if past_deadline && [[ $reason != *"$limit_passed"* ]]; then reason+=" ($limit_passed passed)"; fi
  echo "FAIL: $reason"
  # What the screen showed when the step gave up tells most failures.
  [ -z "${DISPLAY:-}" ] || [ ! -d "$out" ] || timeout 10 import -window root "$out/failure.png" 2>/dev/null || true
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
    kill -TERM "$app"
    # A grace of its own, so a run past its deadline still ends it cleanly.
    await "! kill -0 $app 2>/dev/null" 15 || kill -KILL "$app"
    wait "$app" 2>/dev/null
  fi
  app=""
  debug_log >"$out/debug.log"
  echo "--- the program's last debug-log lines:"
  tail -n 25 "$out/debug.log"
  if [ -s "$out/velmo.err" ]; then
    echo "--- the end of its error output:"
    tail -n 15 "$out/velmo.err"
  fi
  # A rerun writes into the same folder: the failed run's records stay
  # beside it.
  if [ -d "$out" ]; then
    rm -rf "$out.failed" && cp -r "$out" "$out.failed" 2>/dev/null
    echo "--- its records are kept in $out.failed"
  fi
  exit 1
}

names_on_bus() {
  grep -q 'boolean true' <<<"$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null)"
}

# 1. An unlocked keyring on this bus.
printf '%s' velmo-session | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$out/keyring.log" 2>&1 &
keyring=$!
await "names_on_bus org.freedesktop.secrets" || fail "the keyring did not start (see $out/keyring.log)"

# 2. A display with a tray host.
if [ $use_display = 0 ]; then
  next_limit
  open_display "$limit" "$out/xvfb.log" "$out/xvfb-retry.log" \
    || fail "the virtual X server did not start ($why_no_display)"
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$out/trayer.log" 2>&1 &
  tray=$!
  await "grep -q '\"panel\"' <<<\"\$(xwininfo -root -children 2>/dev/null)\"" \
    || fail "the tray host did not start: $(tail -n 1 "$out/trayer.log")"
fi
[ -n "${DISPLAY:-}" ] || fail "--display needs a DISPLAY"

# 3. The backend, and every other host at its recorder.
: >"$VELMO_REQUESTS"
"$backend" "$seed" >>"$VELMO_REQUESTS" 2>"$out/backend.err" &
dev_backend=$!
await "grep -q '^user ' '$VELMO_REQUESTS' || ! kill -0 $dev_backend 2>/dev/null"
grep -q '^user ' "$VELMO_REQUESTS" || fail "the backend did not start: $(cat "$out/backend.err")"
backend_url=$(sed -n 's/^backend //p' "$VELMO_REQUESTS")
recorder_url=$(sed -n 's/^recorder //p' "$VELMO_REQUESTS")
for name in $(grep -oE '^set\(VELMO_[A-Z_]+_URL\b' "$source_dir/cmake/VelmoBuildSettings.cmake" | cut -c5-); do
  export "$name=$recorder_url"
done
if [ $demo = 1 ]; then
  unset VELMO_BACKEND_URL VELMO_BACKEND_PUBLIC_KEY
  export VELMO_DEMO=1
else
  export VELMO_BACKEND_URL=$backend_url VELMO_BACKEND_PUBLIC_KEY=velmo-dev-public-key
fi
if [ -n "$home" ]; then
  cp -a "$home/." "$root/" || fail "cannot copy $home into the home"
fi
if [ -n "$defaults" ]; then
  mkdir -p "$(dirname "$VELMO_DEFAULTS")" && cp "$defaults" "$VELMO_DEFAULTS" \
    || fail "cannot use the defaults $defaults"
fi

# 4. The seeded user signed in and onboarded, as the program keeps them;
# a newcomer signs in through the program.
if [ $newcomer = 0 ]; then
  sign_in_options=()
  [ $request_reset = 0 ] || sign_in_options+=(--request-reset)
  next_limit
  timeout "$limit" "$sign_in" "$backend_url" "$seed" "${sign_in_options[@]}" >"$out/sign-in.log" 2>&1 \
    || fail "the sign-in failed: $(cat "$out/sign-in.log")"
fi

if [ -n "$before_launch" ]; then
  eval "$before_launch" || fail "this failed before the launch: $before_launch"
fi

# 5. The program, up once it serves later launches.
cd "$root" || exit 1
# The deadline counts from the first launch.
if [ -n "$deadline" ]; then
  count_down "$deadline"
  limit_passed="the run's deadline of ${deadline}s"
fi
launch() {
  "$velmo" >>"$out/velmo.out" 2>>"$out/velmo.err" &
  app=$!
  echo "$app" >"$out/velmo.pid"
  await "compgen -G '$XDG_RUNTIME_DIR/velmo-*.sock' >/dev/null || ! kill -0 $app 2>/dev/null"
  kill -0 "$app" 2>/dev/null || fail "the program ended at launch"
  compgen -G "$XDG_RUNTIME_DIR/velmo-*.sock" >/dev/null || fail "the program did not start serving within ${limit}s"
}
launch

# 6. The steps.
windows() { xwininfo -root -tree >"$out/windows.txt" 2>&1; }
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# The largest shown window titled $1: the tray icon may share a window's name.
largest_window() {
  local id target="" largest=0 WIDTH HEIGHT
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    if [ $((WIDTH * HEIGHT)) -gt $largest ]; then largest=$((WIDTH * HEIGHT)) target=$id; fi
  done
  echo "$target"
}
# Whether the window titled $1 shows something drawn: not one colour alone.
drawn() {
  local target spread
  target=$(largest_window "$1")
  [ -n "$target" ] || return 1
  spread=$(import -window "$target" png:- 2>/dev/null | convert - -format '%[fx:standard_deviation]' info: 2>/dev/null)
  [ -n "$spread" ] && awk -v spread="$spread" 'BEGIN { exit !(spread > 0.01) }'
}
for ((i = 0; i < ${#steps[@]}; i += 2)); do
  step=${steps[i]} value=${steps[i + 1]}
  [ "$step" = --relaunch ] || kill -0 "$app" 2>/dev/null || fail "the program ended before $step $value"
  past_deadline && fail "$limit_passed passed before $step $value"
  case "$step" in
    --link)
      next_limit
      line=$(timeout "$limit" "$velmo" "$value" 2>&1) || fail "handing over $value failed: $line"
      grep -q 'already running' <<<"$line" || fail "the second launch did not hand $value over: $line"
      ;;
    --mailed-link)
      await "grep -q '^mail $value ' '$VELMO_REQUESTS'" || fail "the backend sent no $value e-mail"
      link=$(sed -n "s/^mail $value //p" "$VELMO_REQUESTS" | tail -n 1)
      next_limit
      line=$(timeout "$limit" "$velmo" "$link" 2>&1) || fail "handing over the $value link failed: $line"
      grep -q 'already running' <<<"$line" || fail "the second launch did not hand the $value link over: $line"
      ;;
    --keys)
      # Word splitting is wanted: several keys go as several arguments.
      # shellcheck disable=SC2086
      xdotool key --clearmodifiers $value || fail "xdotool could not type $value"
      ;;
    --type)
      xdotool type --clearmodifiers -- "$value" || fail "xdotool could not type $value"
      ;;
    --window)
      await "shown '$value'" || { windows; fail "no window titled \"$value\" showed within ${limit}s"; }
      ;;
    --drawn)
      await "drawn '$value'" || { windows; fail "the window titled \"$value\" drew nothing within ${limit}s"; }
      ;;
    --click|--context-click|--wheel)
      # The numbers are the last words; the title before them may hold blanks.
      pattern='^(.+) (-?[0-9]+) (-?[0-9]+)$'
      [ "$step" != --wheel ] || pattern='^(.+) (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)$'
      [[ $value =~ $pattern ]] || fail "$step needs a title and numbers: $value"
      title=${BASH_REMATCH[1]} x=${BASH_REMATCH[2]} y=${BASH_REMATCH[3]} notches=${BASH_REMATCH[4]:-}
      # A search can miss every window while another one (a sheet closing)
      # goes away under it; asked again, it finds them.
      window=""
      await "window=\$(largest_window '$title'); [ -n \"\$window\" ]" \
        || { windows; fail "no window titled \"$title\" to $step in"; }
      eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
      [ "${x:0:1}" != - ] || x=$((WIDTH + x))
      [ "${y:0:1}" != - ] || y=$((HEIGHT + y))
      if [ "$step" = --click ]; then
        xdotool mousemove --window "$window" "$x" "$y" click 1 || fail "xdotool could not click $value"
      elif [ "$step" = --context-click ]; then
        xdotool mousemove --window "$window" "$x" "$y" click 3 || fail "xdotool could not click $value"
      elif [ "${notches:-0}" -lt 0 ]; then
        xdotool mousemove --window "$window" "$x" "$y" click --repeat $((-notches)) 4 || fail "no wheel at $value"
      else
        xdotool mousemove --window "$window" "$x" "$y" click --repeat "${notches:-0}" 5 || fail "no wheel at $value"
      fi
      ;;
    --tray-click)
      # The icon is the window named Velmo inside the tray host's panel.
      icon=""
      await "icon=\$(xwininfo -root -tree 2>/dev/null | awk '/\"panel\"/ { panel = 1; next }
                panel && /\"Velmo\"/ { print \$1; exit }'); [ -n \"\$icon\" ]" \
        || { windows; fail "no Velmo icon in the tray host"; }
      xdotool mousemove --window "$icon" 8 8 click "$value" || fail "xdotool could not click the tray icon"
      ;;
    --until)
      await "$value" || { windows; fail "this did not come true within ${limit}s: $value"; }
      ;;
    --screenshot)
      mkdir -p "$(dirname "$value")"
      import -window root "$value" || fail "no screenshot"
      ;;
    --relaunch)
      await "! kill -0 $app 2>/dev/null" || fail "the program did not quit within ${limit}s"
      wait "$app"
      status=$?
      [ $status = 0 ] || { app=""; fail "the program quit with status $status"; }
      # Its socket goes with it; one left behind would pass for the new one's.
      await "! compgen -G '$XDG_RUNTIME_DIR/velmo-*.sock' >/dev/null" || { app=""; fail "the program left its socket"; }
      launch
      ;;
  esac
done
windows

# 7. The end: by hand, or SIGTERM.
if [ $use_display = 1 ]; then
  echo "Velmo runs against $backend_url (requests in $VELMO_REQUESTS); quit it (\"Quit Velmo\") or press Ctrl+C."
  trap 'kill -TERM $app 2>/dev/null' INT TERM
  while kill -0 "$app" 2>/dev/null; do wait "$app"; done
  status=0
else
  kill -TERM "$app"
  await "! kill -0 $app 2>/dev/null" || fail "the program did not end within ${limit}s of SIGTERM"
  wait "$app"
  status=$?
fi
app=""
debug_log >"$out/debug.log"
[ $status = 0 ] || fail "the program ended with status $status"
if [ -n "$after_quit" ]; then
  eval "$after_quit" || fail "this failed after the program quit: $after_quit"
fi
if [ -n "$keep_home" ]; then
  cp -a "$root" "$keep_home" || fail "cannot copy the home to $keep_home"
fi
exit 0
