#!/bin/sh
# scripts/virtual-screen gives each of many commands started at once a
# display of its own, with openbox managing that display when asked, and
# takes its server down when it is killed.
# Usage: check-virtual-screen.sh scripts/virtual-screen
set -u
launcher=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-virtual-screen: $*"; exit 1; }

# Each marks its root window, holding the display open, and after its
# neighbours have marked theirs finds its own mark alone and its window
# manager's check window there.
cat >"$scratch/mark" <<'EOF'
#!/bin/sh
xprop -root -spy >/dev/null 2>&1 &
hold=$!
xprop -root -f QUARN_MARK_$1 8s -set QUARN_MARK_$1 "$1" || { echo "$1: no display"; exit 1; }
sleep 2
marks=$(xprop -root | grep -o 'QUARN_MARK_[0-9]*' | tr '\n' ' ')
check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*window id # //p')
name=$(xprop -id "$check" _NET_WM_NAME 2>/dev/null)
kill $hold
[ "$marks" = "QUARN_MARK_$1 " ] || { echo "$1 on $DISPLAY: the root holds $marks"; exit 1; }
case $name in *'"Openbox"'*) ;; *) echo "$1 on $DISPLAY: no window manager's check window ($check: $name)"; exit 1 ;; esac
EOF
chmod +x "$scratch/mark"
pids=
for i in 1 2 3 4 5 6 7 8; do
  "$launcher" --size 640x480x24 --window-manager "$scratch/mark" $i >"$scratch/out.$i" 2>&1 &
  pids="$pids $!"
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
[ $status -eq 0 ] || fail "commands started at once met on one display: $(cat "$scratch"/out.*)"

out=$("$launcher" sh -c 'exit 7' 2>&1)
[ $? -eq 7 ] || fail "the command's own status was not passed on: $out"

# Killed outright, the launcher leaves no server behind.
"$launcher" sh -c 'echo "$DISPLAY $$" >"$1"; exec sleep 60' sh "$scratch/display" &
launcher_pid=$!
i=0
while [ ! -s "$scratch/display" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
read -r display command <"$scratch/display"
[ -n "$display" ] || fail "the command never started"
kill -KILL "$launcher_pid"
i=0
while [ -e "/tmp/.X${display#:}-lock" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ ! -e "/tmp/.X${display#:}-lock" ] || fail "the server of $display outlived its launcher"
kill "$command" 2>/dev/null
echo "check-virtual-screen: commands started at once each had a display and window manager of their own"
