#!/bin/sh
# Runs a command on the current X display with openbox managing it, so the
# command's windows get the frames and title bars a desktop gives them.
openbox >/dev/null 2>&1 &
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
exit $rc
