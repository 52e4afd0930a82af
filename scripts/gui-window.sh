# Sourced by every real-window script: finding the application's windows by
# their titles. xdotool's own --sync search ends with an X BadWindow, and
# prints nothing, when a window closes while it walks the tree (a splash, the
# window of an application just killed); these searches try again instead
# until their time is up.

# gui_titled TITLE: succeeds when a window of that title (regular expression) is there now.
gui_titled() { xdotool search --name "$1" >/dev/null 2>&1; }

# gui_window TITLE [SECONDS]: the X id of the window whose title matches the
# regular expression, waiting for it; fails after the time.
gui_window() {
  local end=$((SECONDS + ${2:-${gui_timeout:-30}})) id
  while :; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ $SECONDS -ge $end ] && { echo "no window \"$1\"" >&2; return 1; }
    sleep 0.25
  done
}

# gui_on_screen ID [SECONDS]: succeeds when the window, its title bar
# included, lies inside the screen, waiting a while for it to be placed.
gui_on_screen() {
  local end=$((SECONDS + ${2:-5})) top frame
  while :; do
    top=$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left Y/ {print $4}')
    frame=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
    [ -n "$top" ] && [ "$top" -ge "${frame:-0}" ] && return 0
    [ $SECONDS -ge $end ] && { echo "window $1: its top at $top, its title bar ${frame:-0} px tall" >&2; return 1; }
    sleep 0.25
  done
}

# gui_own_home DIR: the run's home and its settings, data, state, cache and
# runtime folders, all in DIR, so that neither the application nor what
# the script starts with it (the window manager, fontconfig, Mesa's shader
# cache) reads or writes the caller's. Pins Qt to the X platform these
# scripts drive: a caller who runs the offscreen suites has exported
# QT_QPA_PLATFORM=offscreen.
gui_own_home() {
  local dir=$1
  mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/state" "$dir/cache" "$dir/runtime"
  chmod 700 "$dir/runtime"
  export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_STATE_HOME=$dir/state \
    XDG_CACHE_HOME=$dir/cache XDG_RUNTIME_DIR=$dir/runtime QT_QPA_PLATFORM=xcb
}

# gui_maximise ID: maximises the window as a user does, with a double click
# on its title bar (openbox's default), and waits until it is.
gui_maximise() {
  local end=$((SECONDS + 10)) x y frame
  x=$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left Y/ {print $4}')
  frame=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
  xdotool mousemove $((${x:-0} + 60)) $((${y:-0} - ${frame:-20} / 2))
  sleep 0.2
  xdotool click --repeat 2 --delay 80 1
  while ! xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MAXIMIZED_VERT; do
    [ $SECONDS -ge $end ] && { echo "window $1 did not maximise" >&2; return 1; }
    sleep 0.25
  done
}

# gui_focus ID: brings the window forward and gives it the keys.
gui_focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true; }


# gui_private_bus DIR: starts a session bus of the run's own, with no
# services to start on demand, and points the application at it. A desktop's
# bus would start its services for the test (the document portal mounts a
# file system in the runtime folder, which then cannot be removed). Prints
# the bus's process id.
gui_private_bus() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=1 --print-pid=3 3>"$dir/bus.pid")
  export DBUS_SESSION_BUS_ADDRESS
  cat "$dir/bus.pid"
}

# gui_clean DIR...: removes the run's folders, after stopping a private bus
# started in them and unmounting what a desktop service mounted there. Keeps
# the exit status it was called with: a folder that cannot be removed is
# reported as the clean-up's failure, never as the test's.
gui_clean() {
  local status=$? dir mount
  for dir in "$@"; do
    [ -n "$dir" ] && [ -d "$dir" ] || continue
    while IFS= read -r pidfile; do
      kill "$(cat "$pidfile")" 2>/dev/null || true
    done < <(find "$dir" -name bus.pid 2>/dev/null)
    while IFS= read -r mount; do
      fusermount3 -uz "$mount" 2>/dev/null || fusermount -uz "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done < <(awk -v d="$dir/" 'index($2 "/", d) == 1 { print $2 }' /proc/mounts)
    rm -rf "$dir" 2>/dev/null || echo "clean-up: could not remove $dir; the test's result stands" >&2
  done
  return $status
}
