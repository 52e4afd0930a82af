#!/bin/sh
# Runs a real-window script as a contributor's shell would start it: with a
# home and XDG folders the script must leave as they were, and with
# QT_QPA_PLATFORM=offscreen exported, as it is for the offscreen suites.
# The caller's real home, the one the password database names, is watched
# too: a library that looks up the user's home rather than HOME writes there
# (Mesa's shader cache, without XDG_CACHE_HOME). In a mount namespace of the
# command's own an empty folder stands over that home, with the checkout and
# the build tree seen through it where they lie beneath it, so what lands in
# it is the command's alone and none of it reaches the real home. Fails,
# naming the files, when the command wrote into any of these folders.
# Usage: with-watched-home.sh COMMAND...
set -u
real=$(getent passwd "$(id -u)" | cut -d: -f6)
[ -z "$real" ] || [ ! -d "$real" ] || real=$(cd "$real" && pwd -P)
source=$(cd "$(dirname "$0")/.." && pwd -P)
tmp=$(cd "${TMPDIR:-/tmp}" 2>/dev/null && pwd -P) || tmp=/tmp
# The temporary folder stays seen where it lies beneath the home (a machine
# with a small /tmp sets it so): it is where programs put what is not the
# user's. This script's own folders then go to /tmp, which the empty folder
# over the home leaves in view. The runtime folder is a session's sockets
# and buses, not the user's files: it is one of the run's own, and not watched.
own=$tmp
case "$tmp/" in "$real"/*) own=/tmp ;; esac
watched=$(mktemp -d "$own/watched-home.XXXXXX")
runtime=$(mktemp -d "$own/watched-runtime.XXXXXX")
trap 'rm -rf "$watched" "$runtime"' EXIT
for folder in home config data state cache real stage; do mkdir -p "$watched/$folder"; done
set -- env HOME="$watched/home" XDG_CONFIG_HOME="$watched/config" XDG_DATA_HOME="$watched/data" \
  XDG_STATE_HOME="$watched/state" XDG_CACHE_HOME="$watched/cache" XDG_RUNTIME_DIR="$runtime" \
  QT_QPA_PLATFORM=offscreen "$@"
# A system user whose home is the root of the tree has none to watch.
if [ -n "$real" ] && [ -d "$real" ] && [ "$real" != / ]; then
  if [ "$(id -u)" -eq 0 ]; then
    unshare="unshare --mount --propagation private"
  else
    unshare="unshare --mount --map-current-user"
  fi
  # In the namespace: what must stay seen is bound aside, the empty folder
  # over the home, and each kept folder back at its place in it. The folders
  # made on the way to them are listed, to be told from the command's.
  # shellcheck disable=SC2016
  $unshare sh -c '
    real=$1 watched=$2 source=$3 tmp=$4; shift 4
    # The folders beneath the home that stay seen, none beneath one before it.
    keeps=
    for keep in "$source" "$(pwd -P)" "$tmp"; do
      case "$keep/" in "$real"/*) ;; *) continue ;; esac
      inside=
      for kept in $keeps; do case "$keep/" in "$kept"/*) inside=1 ;; esac; done
      [ -n "$inside" ] || keeps="$keeps $keep"
    done
    n=0
    for keep in $keeps; do
      n=$((n + 1))
      mkdir "$watched/stage/$n" && mount --bind "$keep" "$watched/stage/$n" || exit 125
    done
    mount --bind "$watched/real" "$real" || exit 125
    n=0
    for keep in $keeps; do
      n=$((n + 1))
      at=$real
      for part in $(printf "%s" "${keep#"$real"/}" | tr / " "); do
        at=$at/$part
        [ -d "$at" ] || { mkdir "$at" && printf "%s\n" "${at#"$real"/}" >>"$watched/made"; } || exit 125
      done
      mount --bind "$watched/stage/$n" "$at" || exit 125
    done
    cd "$(pwd -P)" || exit 125
    exec "$@"' sh "$real" "$watched" "$source" "$tmp" "$@"
  status=$?
else
  "$@"
  status=$?
fi
written=$(cd "$watched" && find home config data state cache -mindepth 1 | sort)
# The folders made for the kept ones go, deepest first, where still empty.
[ ! -f "$watched/made" ] || sort -r "$watched/made" | while read -r made; do rmdir "$watched/real/$made" 2>/dev/null; done
written_real=$(cd "$watched/real" && find . -mindepth 1 | sed "s|^\.|$real|" | sort)
if [ -n "$written" ] || [ -n "$written_real" ]; then
  echo "with-watched-home: the command wrote into the caller's home and XDG folders:"
  printf '%s\n%s\n' "$written" "$written_real" | sed '/^$/d' | head -n 20 | sed 's/^/  /'
  exit 1
fi
exit $status
