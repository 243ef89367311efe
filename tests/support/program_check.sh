# shellcheck shell=bash
# Sourced by the program checks: the limits of their waits, and a virtual X
# server on a display number of the run's own.
#
#   check_waits SECONDS [DEADLINE]
#                        sets timeout, the limit of one wait: SECONDS for the
#                        shipped build on an idle machine, times
#                        VELMO_CHECK_BUILD_SLOWDOWN (the test registration's,
#                        for a slower build) and VELMO_CHECK_LOAD_SLOWDOWN (a
#                        busy machine's: scripts/test.sh --stress); and, given
#                        DEADLINE, the time by which every wait ends:
#                        DEADLINE seconds from now
#   next_limit           the limit of the next wait, in $limit: the timeout,
#                        or what is left before the deadline (a second at
#                        least, so a wait that already came true passes)
#   count_down SECONDS [FROM]
#                        every wait ends SECONDS after FROM (in
#                        EPOCHSECONDS; now when not given), as by a deadline:
#                        for a stage of a run with a limit of its own
#   past_deadline        whether the deadline has passed
#   await COMMAND [SECONDS]
#                        polls COMMAND every tenth of a second until it
#                        succeeds or SECONDS (the next limit when not given)
#                        pass; status 1 then
#   open_display SECONDS LOG...
#                        takes a free display number and starts Xvfb on it,
#                        one try per LOG (its output), each waiting at most
#                        SECONDS for the server; then DISPLAY is exported and
#                        display_server is its process. Otherwise status 1,
#                        and why_no_display says why.
#   close_display        stops the server, waits until it has ended, and
#                        gives the number up.

check_waits() {
  timeout=$(($1 * ${VELMO_CHECK_BUILD_SLOWDOWN:-1} * ${VELMO_CHECK_LOAD_SLOWDOWN:-1}))
  deadline=${2:-}
  ends_at=${deadline:+$((EPOCHSECONDS + deadline))}
}

next_limit() {
  limit=$timeout
  [ -n "$ends_at" ] || return 0
  local left=$((ends_at - EPOCHSECONDS))
  [ $left -ge $limit ] || limit=$((left > 1 ? left : 1))
}

count_down() { ends_at=$((${2:-$EPOCHSECONDS} + $1)); }

past_deadline() { [ -n "$ends_at" ] && [ $EPOCHSECONDS -ge "$ends_at" ]; }

await() {
  if [ $# -ge 2 ]; then limit=$2; else next_limit; fi
  # On the deadline's clock, so a wait it cut short ends past it.
  local stop_at=$((EPOCHSECONDS + limit))
  until eval "$1"; do
    [ $EPOCHSECONDS -lt $stop_at ] || return 1
    sleep 0.1
  done
}

# A number just given up by a server still going away can lose the next
# server's socket to that server's clean-up, so the numbers go round a range
# above the ones servers choose for themselves and come back only after
# hundreds of runs; a lock on each, held until the run and its server have
# ended, keeps concurrent runs apart. The locks sit in a private folder of
# each user's in /tmp, beside the X servers' own, whatever TMPDIR a run has.
# Another user's runs cannot see those locks, so each user's numbers come
# from a range of its own, chosen by the user id (64 ranges, :1000-:52199).
display_range=800 display_locks=/tmp/velmo-session-displays-$(id -u)
display_floor=$((1000 + $(id -u) % 64 * display_range))
display_number="" display_lock="" display_server="" why_no_display=""

display_because() { why_no_display+="${why_no_display:+; }$*"; }

# The lock folder, made if missing; refused when another user owns it or
# others may write in it.
display_lock_folder() {
  local owner mode
  mkdir -m 700 "$display_locks" 2>/dev/null
  if [ -L "$display_locks" ] || [ ! -d "$display_locks" ]; then
    display_because "$display_locks is not a folder"
    return 1
  fi
  read -r owner mode < <(stat -c '%u %a' "$display_locks")
  if [ "$owner" != "$(id -u)" ] || [ "$mode" != 700 ]; then
    display_because "$display_locks is not a private folder of this user's: owner uid $owner, mode $mode"
    return 1
  fi
}

# Takes the next free display number, waiting at most SECONDS for the folder.
display_take() {
  local counter next offset number held
  display_lock_folder || return 1
  if ! exec {counter}>>"$display_locks/next.lock"; then
    display_because "cannot lock in $display_locks"
    return 1
  fi
  flock -w "$1" "$counter" || { exec {counter}>&-; display_because "$display_locks stayed locked"; return 1; }
  next=$(cat "$display_locks/next" 2>/dev/null)
  [[ $next =~ ^[0-9]+$ ]] || next=0
  for ((offset = 0; offset < display_range; offset++)); do
    number=$((display_floor + (next + offset) % display_range))
    if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then continue; fi
    exec {held}>"$display_locks/$number.lock" || continue
    if flock -n "$held"; then
      echo $(((next + offset + 1) % display_range)) >"$display_locks/next"
      exec {counter}>&-
      display_number=$number display_lock=$held
      return 0
    fi
    exec {held}>&-
  done
  exec {counter}>&-
  display_because "no display number free in :$display_floor-:$((display_floor + display_range - 1))"
  return 1
}

# Starts a server on the number taken and waits at most SECONDS until a
# client connects to it; otherwise stops it, gives the number up and says why.
display_start() {
  local seconds=$1 log=$2 line
  Xvfb ":$display_number" -screen 0 1280x800x24 -nolisten tcp 2>"$log" &
  display_server=$!
  if await "xwininfo -root -display :$display_number >/dev/null 2>&1 || ! kill -0 $display_server 2>/dev/null" "$seconds" \
    && kill -0 "$display_server" 2>/dev/null; then
    return 0
  fi
  if kill -0 "$display_server" 2>/dev/null; then
    display_because ":$display_number took no client within ${seconds}s"
  else
    line=$(sed 's/(EE)//g; s/^ *//; s/ *$//' "$log" | grep -v '^$' | tail -n 1)
    display_because ":$display_number ended${line:+: $line}"
  fi
  close_display
  return 1
}

open_display() {
  local seconds=$1 log
  shift
  for log in "$@"; do
    rm -f "$log"
    display_take "$seconds" || return 1
    if display_start "$seconds" "$log"; then
      export DISPLAY=:$display_number
      return 0
    fi
  done
  return 1
}

close_display() {
  if [ -n "$display_server" ] && kill -0 "$display_server" 2>/dev/null; then
    kill -TERM "$display_server" 2>/dev/null
    wait "$display_server" 2>/dev/null
  fi
  display_server=""
  if [ -n "$display_lock" ]; then
    exec {display_lock}>&-
    display_lock=""
  fi
}
