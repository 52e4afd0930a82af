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

# gui_focus ID: brings the window forward and gives it the keys.
gui_focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true; }

