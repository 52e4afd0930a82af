#!/bin/sh
# Runs a real-window script as a contributor's shell would start it: with a
# home and XDG folders the script must leave as they were, and with
# QT_QPA_PLATFORM=offscreen exported, as it is for the offscreen suites.
# Fails, naming the files, when the script wrote into those folders.
# Usage: with-watched-home.sh COMMAND...
set -u
# The runtime folder is a session's sockets and buses, not the user's files:
# it is one of the run's own, and not watched.
watched=$(mktemp -d)
runtime=$(mktemp -d)
trap 'rm -rf "$watched" "$runtime"' EXIT
for folder in home config data state cache; do mkdir -p "$watched/$folder"; done
HOME=$watched/home XDG_CONFIG_HOME=$watched/config XDG_DATA_HOME=$watched/data XDG_STATE_HOME=$watched/state \
  XDG_CACHE_HOME=$watched/cache XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$@"
status=$?
written=$(cd "$watched" && find . -mindepth 2 | sort)
if [ -n "$written" ]; then
  echo "with-watched-home: the command wrote into the caller's home and XDG folders:"
  printf '%s\n' "$written" | head -n 20 | sed 's/^/  /'
  exit 1
fi
exit $status
