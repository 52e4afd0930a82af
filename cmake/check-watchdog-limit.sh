#!/usr/bin/env bash
# What the roads enforce of the main thread's watchdog (scripts/gui-lib.sh):
# a gap over 1 s fails a road; a shorter one past the 250 ms goal is printed,
# not failed; the road timer's limit (GUI_WATCHDOG_LIMIT_MS) fails at the goal.
# Usage: check-watchdog-limit.sh SOURCE_DIR
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# verdict LONGEST_MS LIMIT_OR_EMPTY EXPECTED(pass|fail)
verdict() {
  printf 'ticks\t900\tlongest\t%s\ngap\t%s\t12.00\tQEvent::Paint\tmouse wheel\tUntitled\t%s\t0.0\t%s\n' \
    "$1" "$1" "$1" "$1" >"$work/watchdog.txt"
  local got=pass
  env ${2:+GUI_WATCHDOG_LIMIT_MS=$2} QUARN_WIDGET_MAP="$work/map" bash -c \
    '. "$1/scripts/gui-lib.sh"; gui_watchdog_check road "$2"' check "$source" "$work/watchdog.txt" >"$work/out" 2>&1 || got=fail
  if [ "$got" != "$3" ]; then
    echo "FAILED: a longest gap of $1 ms with the limit ${2:-as the roads have it}: $got, expected $3"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
}
source=$1
verdict 180 '' pass
verdict 600 '' pass     # past the goal, under the freeze a road fails on
verdict 1000 '' pass
verdict 1350 '' fail
verdict 600 250 fail    # the road timer holds the roads to the goal
verdict 240 250 pass
[ "$failures" -eq 0 ] && echo "check-watchdog-limit: the roads fail past 1 s, the road timer past 250 ms"
[ "$failures" -eq 0 ]
