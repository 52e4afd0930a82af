#!/bin/sh
# Runs a command on the current X display with openbox managing it, so the
# command's windows get the frames and title bars a desktop gives them.
# openbox keeps its log and session in folders of its own, never the caller's.
own=$(mktemp -d)
mkdir -p "$own/home" "$own/config" "$own/cache" "$own/data" "$own/state"
HOME=$own/home XDG_CONFIG_HOME=$own/config XDG_CACHE_HOME=$own/cache XDG_DATA_HOME=$own/data \
  XDG_STATE_HOME=$own/state openbox >/dev/null 2>&1 &
wm=$!
i=0
while [ $i -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  sleep 0.1
  i=$((i + 1))
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$own"
exit $rc
