#!/usr/bin/env bash
# Runs a command as if today were another day: the next Saturday, Sunday,
# 31 December or 1 January after the real today, at 10:00 local time, with
# the wall clock flowing on from there (libfaketime, preloaded). The steady
# clock is left alone, so timers and time-outs keep their real length.
#
# The moment is reached by one offset from the real clock, worked out here
# and handed down, so every process the command starts (the program, the
# development backend, the scripts' own `date`) reads the same moved time.
# A start moment of libfaketime's own ("@…") would restart the clock in each
# new process and set them minutes apart. The time of day is fixed, not kept,
# so a run does not cross midnight into the next day halfway and a failure
# replays at the same hour. (Debian 12's libfaketime ends a timed wait on a
# condition variable at once, e.g. QThread::wait with a limit; untimed waits,
# poll and futex-based waits are unaffected.)
#
# Usage: moved_clock.sh <libfaketime.so.1> saturday|sunday|year_end|new_year <command> [argument...]
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n 's/^# Usage: //p' "$0" >&2
  exit 64
fi
library=$1
day=$2
shift 2
[ -r "$library" ] || { echo "moved_clock: no libfaketime at $library" >&2; exit 64; }

# Counted from the real clock, even inside another moved run.
unset FAKETIME
today=$(date +%F)
case $day in
  saturday | sunday)
    # Days ahead, 1 to 7: date +%u counts Monday 1 to Sunday 7.
    weekday=$([ "$day" = saturday ] && echo 6 || echo 7)
    ahead=$(((weekday - $(date -d "$today" +%u) + 6) % 7 + 1))
    target=$(date -d "$today +$ahead days" +%F)
    ;;
  year_end | new_year)
    year=$(date +%Y)
    month_day=$([ "$day" = year_end ] && echo 12-31 || echo 01-01)
    target=$year-$month_day
    [[ $target > $today ]] || target=$((year + 1))-$month_day
    ;;
  *) echo "moved_clock: no such day: $day" >&2; exit 64 ;;
esac

offset=$(($(date -d "$target 10:00" +%s) - $(date +%s)))
echo "moved_clock: $(date -d "$target 10:00" '+%A %-d %B %Y, %H:%M %Z') (the wall clock ${offset}s ahead)" >&2

export LD_PRELOAD=$library${LD_PRELOAD:+:$LD_PRELOAD}
export FAKETIME="+$offset"
export FAKETIME_DONT_FAKE_MONOTONIC=1
exec "$@"
