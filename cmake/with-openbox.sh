#!/bin/sh
# Runs a command on the current X display with openbox managing it, so the
# command's windows get the frames and title bars a desktop gives them.
# openbox keeps its log and session in folders of its own, never the caller's.
own=$(mktemp -d)
mkdir -p "$own/home" "$own/config" "$own/cache" "$own/data" "$own/state"
# openbox names itself on the root window before it manages anything; only
# its startup command, run as it enters its event loop, says it frames windows.
HOME=$own/home XDG_CONFIG_HOME=$own/config XDG_CACHE_HOME=$own/cache XDG_DATA_HOME=$own/data \
  XDG_STATE_HOME=$own/state openbox --sm-disable --startup "touch $own/managing" >"$own/openbox.log" 2>&1 &
wm=$!
i=0
while [ $i -lt 600 ] && [ ! -e "$own/managing" ] && kill -0 "$wm" 2>/dev/null; do
  sleep 0.1
  i=$((i + 1))
done
if [ ! -e "$own/managing" ]; then
  echo "openbox did not start managing the display within 60 s:" >&2
  cat "$own/openbox.log" >&2
  kill "$wm" 2>/dev/null
  rm -rf "$own"
  exit 1
fi
"$@"
rc=$?
if ! kill -0 "$wm" 2>/dev/null; then
  echo "openbox stopped while the command ran:" >&2
  cat "$own/openbox.log" >&2
fi
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$own"
exit $rc
