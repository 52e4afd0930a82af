# Sourced by the real-window scripts (gui-flows, gui-road-*): finding the
# application's buttons, tabs, fields and menu rows by their text in the map
# the application writes (QUARN_WIDGET_MAP), and pressing them with the real
# mouse through xdotool, so no script counts key presses or pixels.
#
# A text is matched whole; one starting with "~" is an extended regular
# expression, one starting with "*" a beginning. A kind "#name" stands for the
# widget of that object name, whatever its text. A window argument is an
# extended regular expression on the window's title ("" for any). The map's
# lines (an open menu or drop-down list first, as a "popup" line): kind, x, y,
# width, height, enabled, window title, object name, text, for a check box
# whether it is on, and "focus" on the widget that has the keys.

. "$(dirname "${BASH_SOURCE[0]}")/gui-window.sh"

: "${QUARN_WIDGET_MAP:?the application must be started with QUARN_WIDGET_MAP set}"
gui_timeout=${gui_timeout:-30}

# gui_where KIND TEXT [WINDOW]: the centre "x y" of the first enabled match, or nothing.
gui_where() {
  [ -s "$QUARN_WIDGET_MAP" ] || return 0
  awk -F'\t' -v kind="$1" -v text="$2" -v win="${3:-}" '
    function matches(s, pattern) {
      if (substr(pattern, 1, 1) == "~") return s ~ substr(pattern, 2)
      if (substr(pattern, 1, 1) == "*") return index(s, substr(pattern, 2)) == 1
      return s == pattern
    }
    (substr(kind, 1, 1) == "#" ? $8 == substr(kind, 2) : ($1 == kind || kind == "*") && matches($9, text)) &&
    $6 == 1 && (win == "" || $7 ~ win) {
      printf "%d %d\n", $2 + int($4 / 2), $3 + int($5 / 2); exit
    }' "$QUARN_WIDGET_MAP"
}

# gui_object NAME [WINDOW]: the centre "x y" of the first visible widget of that object name.
gui_object() {
  [ -s "$QUARN_WIDGET_MAP" ] || return 0
  awk -F'\t' -v name="$1" -v win="${2:-}" '
    $8 == name && (win == "" || $7 ~ win) { printf "%d %d\n", $2 + int($4 / 2), $3 + int($5 / 2); exit }
  ' "$QUARN_WIDGET_MAP"
}

# gui_value KIND NAME [WINDOW]: the text after "=" of a combo, field or slider whose name is NAME.
gui_value() {
  [ -s "$QUARN_WIDGET_MAP" ] || return 0
  awk -F'\t' -v kind="$1" -v name="$2" -v win="${3:-}" '
    $1 == kind && index($9, name "=") == 1 && (win == "" || $7 ~ win) { print substr($9, length(name) + 2); exit }
  ' "$QUARN_WIDGET_MAP"
}

# gui_checked TEXT [WINDOW]: succeeds when the check box of that text is ticked.
gui_checked() {
  [ -s "$QUARN_WIDGET_MAP" ] || return 1
  awk -F'\t' -v text="$1" -v win="${2:-}" '
    $1 == "button" && $9 == text && (win == "" || $7 ~ win) { found = 1; on = ($10 == "1"); exit }
    END { exit !(found && on) }' "$QUARN_WIDGET_MAP"
}

# gui_wait KIND TEXT [WINDOW] [SECONDS]: waits until a match shows; fails after the time.
gui_wait() {
  local end=$((SECONDS + ${4:-$gui_timeout})) at
  while :; do
    at=$(gui_where "$1" "$2" "${3:-}")
    [ -n "$at" ] && { echo "$at"; return 0; }
    [ $SECONDS -ge $end ] && { echo "no $1 \"$2\" showed" >&2; return 1; }
    sleep 0.2
  done
}

# gui_gone KIND TEXT [WINDOW] [SECONDS]: waits until no match shows.
gui_gone() {
  local end=$((SECONDS + ${4:-$gui_timeout}))
  while [ -n "$(gui_where "$1" "$2" "${3:-}")" ]; do
    [ $SECONDS -ge $end ] && { echo "$1 \"$2\" stayed" >&2; return 1; }
    sleep 0.2
  done
}

# gui_click KIND TEXT [WINDOW] [BUTTON]: waits for the match and clicks its centre.
# A window the manager has just placed may still move: the match is clicked
# once two readings of the map agree.
gui_click() {
  local at again tries=0
  at=$(gui_wait "$1" "$2" "${3:-}") || return 1
  while [ $tries -lt 20 ]; do
    sleep 0.3
    again=$(gui_where "$1" "$2" "${3:-}")
    [ -n "$again" ] || { at=$(gui_wait "$1" "$2" "${3:-}") || return 1; tries=$((tries + 1)); continue; }
    [ "$again" = "$at" ] && break
    at=$again tries=$((tries + 1))
  done
  # shellcheck disable=SC2086
  # No --sync: it waits for a motion that never comes when the pointer is there already.
  xdotool mousemove $at
  sleep 0.15
  xdotool click "${4:-1}"
}

# gui_press KIND TEXT WINDOW CHECK...: clicks the match, then waits up to ten
# seconds for the command CHECK to succeed; clicks again (three times in all)
# when a loaded machine lost the click.
gui_press() {
  local kind=$1 text=$2 win=$3 n end
  shift 3
  for n in 1 2 3; do
    # Gone before a second click: the first one went through after all.
    gui_click "$kind" "$text" "$win" || { "$@" >/dev/null 2>&1; return; }
    end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
      "$@" >/dev/null 2>&1 && return 0
      sleep 0.25
    done
  done
  echo "pressing $kind \"$text\" did not lead to: $*" >&2
  return 1
}

# gui_has_keys NAME [WINDOW]: succeeds when the widget of that object name has the keys.
gui_has_keys() {
  [ -s "$QUARN_WIDGET_MAP" ] || return 1
  awk -F'\t' -v name="$1" -v win="${2:-}" '
    $8 == name && (win == "" || $7 ~ win) && $11 == "focus" { found = 1; exit }
    END { exit !found }' "$QUARN_WIDGET_MAP"
}

# gui_absent KIND TEXT [WINDOW]: succeeds when no match shows now.
gui_absent() { [ -z "$(gui_where "$1" "$2" "${3:-}")" ]; }

# gui_present KIND TEXT [WINDOW]: succeeds when a match shows now.
gui_present() { [ -n "$(gui_where "$1" "$2" "${3:-}")" ]; }

# gui_type NAME WINDOW TEXT: clicks the field of that accessible name, selects what it holds and types,
# a key every 15 ms (GUI_TYPE_DELAY_MS, for a run that walks past a field losing quick keys).
gui_type() {
  gui_click field "*$1=" "$2" || return 1
  sleep 0.1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay "${GUI_TYPE_DELAY_MS:-15}" "$3"
}

# gui_failure_shot NAME: on a failure, the screen and the widget map go to
# $GUI_FAILURE_DIR (when set) for a person to look at.
gui_failure_shot() {
  [ -n "${GUI_FAILURE_DIR:-}" ] || return 0
  mkdir -p "$GUI_FAILURE_DIR"
  import -window root "$GUI_FAILURE_DIR/$1-failed.png" 2>/dev/null || true
  cp "$QUARN_WIDGET_MAP" "$GUI_FAILURE_DIR/$1-failed.map" 2>/dev/null || true
  xdotool search --name . getwindowname %@ >"$GUI_FAILURE_DIR/$1-windows.txt" 2>/dev/null || true
  echo "the screen at the failure: $GUI_FAILURE_DIR/$1-failed.png"
}

# gui_enter NAME WINDOW TEXT: types into the field and leaves it with Tab, then
# waits for the field to read the text; a form that rebuilt under the keys
# gets them again (three times in all).
gui_enter() {
  local n
  for n in 1 2 3; do
    gui_type "$1" "$2" "$3" || return 1
    xdotool key Tab
    gui_wait field "*$1=$3" "$2" 5 >/dev/null 2>&1 && return 0
  done
  echo "the field \"$1\" does not read \"$3\"" >&2
  return 1
}

# The main thread's watchdog (QUARN_WATCHDOG): the longest gaps between its
# ticks, with what was running, as the application last wrote them. A gap is
# the time the thread's own work and waits held it: the wall time less what it
# spent ready but waiting for a CPU that other programs held (both are printed).
# A road fails when a gap passes gui_watchdog_limit_ms: 1 s, a freeze that no
# machine's load explains (a small CI machine's first software-OpenGL frame
# takes a few hundred milliseconds). The 250 ms goal is a figure measured on a
# quiet machine: scripts/road-timer runs the roads with it as the limit
# (GUI_WATCHDOG_LIMIT_MS). GUI_WATCHDOG_ENFORCE=0 only prints the gaps, for a
# run on a machine being traced.
gui_watchdog_goal_ms=${gui_watchdog_goal_ms:-250}
gui_watchdog_limit_ms=${GUI_WATCHDOG_LIMIT_MS:-1000}

# gui_watchdog_report LABEL [FILE]: prints the longest main-thread gap and the gaps kept.
gui_watchdog_report() {
  local file=${2:-${QUARN_WATCHDOG:-}}
  [ -s "$file" ] || { echo "$1: the watchdog wrote nothing"; return 0; }
  awk -F'\t' -v label="$1" '
    $1 == "ticks" { printf "%s: longest main-thread gap %s ms over %s ticks\n", label, $4, $2 }
    $1 == "gap" && n++ < 6 {
      printf "  %8s ms at %7s s (wall %s, waiting for a CPU %s, on one %s)  running: %s | last input: %s | window: %s\n",
        $2, $3, $7, $8, $9, $4, $5, $6 }
  ' "$file"
}

# gui_watchdog_check LABEL [FILE]: succeeds, printing the longest gaps, when no
# gap on the road passed the limit; the caller prints them on a failure.
gui_watchdog_check() {
  local file=${2:-${QUARN_WATCHDOG:-}}
  # The watchdog writes short gaps once a second: give it that second.
  sleep 1.2
  [ -s "$file" ] || { echo "$1: the watchdog wrote nothing"; return 1; }
  if [ "${GUI_WATCHDOG_ENFORCE:-1}" = 1 ]; then
    awk -F'\t' -v limit="$gui_watchdog_limit_ms" '$1 == "ticks" { exit !($4 <= limit) }' "$file" || return 1
  fi
  gui_watchdog_report "$1" "$file"
  awk -F'\t' -v goal="$gui_watchdog_goal_ms" -v label="$1" '
    $1 == "gap" && $2 > goal { n++ }
    END { if (n) printf "%s: %d gaps past the %d ms goal (above)\n", label, n, goal }' "$file"
}

# gui_watchdog_mark MARK: keeps the gaps the watchdog holds now in the file
# MARK, so that gui_watchdog_since can tell the gaps of a part of a road.
gui_watchdog_mark() {
  sleep 1.2
  cp "${QUARN_WATCHDOG:-/dev/null}" "$1" 2>/dev/null || : >"$1"
}
# gui_watchdog_since MARK LABEL: prints the longest main-thread gap since the
# mark, "LABEL: longest main-thread gap N ms, wall W ms" (the longest on the
# wall clock of the gaps kept), and succeeds when N is within
# gui_watchdog_limit_ms. The watchdog keeps only its longest gaps:
# when none of them came after the mark, every gap since was shorter than the
# shortest kept, printed as "at most N ms".
gui_watchdog_since() {
  sleep 1.2
  # Written once a window has painted: a road's first part may come before that.
  for _ in $(seq 50); do [ -s "${QUARN_WATCHDOG:-}" ] && break; sleep 0.2; done
  awk -F'\t' -v label="$2" -v limit="$gui_watchdog_limit_ms" -v enforce="${GUI_WATCHDOG_ENFORCE:-1}" '
    FILENAME == ARGV[1] { if ($1 == "gap") seen[$2 "|" $3] = 1; next }
    $1 == "gap" {
      kept++; least = $2
      if (!(($2 "|" $3) in seen)) {
        if (best == "" || $2 + 0 > best + 0) best = $2
        if (wall == "" || $7 + 0 > wall + 0) wall = $7
      }
    }
    END {
      if (best != "") printf "%s: longest main-thread gap %s ms, wall %s ms\n", label, best, wall
      else if (kept) printf "%s: longest main-thread gap at most %s ms\n", label, (best = least)
      else { printf "%s: the watchdog wrote nothing\n", label; exit 1 }
      exit (enforce == 1 && best + 0 > limit + 0)
    }' "$1" "${QUARN_WATCHDOG:-/dev/null}"
}

# gui_pick COMBO WINDOW TYPED: opens a drop-down and chooses the row the typed letters find.
# Return with the list closed would press the sheet's default button: the list must be open.
gui_pick() {
  local n
  for n in 1 2 3; do
    gui_click combo "*$1=" "$2" || return 1
    if gui_wait popup "" "" 5 >/dev/null 2>&1; then
      xdotool type --delay 30 "$3"
      xdotool key Return
      return 0
    fi
  done
  echo "the drop-down \"$1\" never opened" >&2
  return 1
}
# gui_pick_in COMBO WINDOW TYPED SCROLLER: gui_pick on a drop-down in a
# scrolling area, scrolled into view and still in view a moment later; three
# tries. A card shown late above it (the Wi-Fi help) moved it out of view
# between the scroll and the click.
gui_pick_in() {
  local n
  for n in 1 2 3; do
    gui_scroll_to combo "*$1=" "$2" "$4" || return 1
    sleep 1
    gui_inside combo "*$1=" "$2" "$4" || continue
    gui_pick "$1" "$2" "$3" && return 0
  done
  return 1
}

# gui_menu WINDOW-ID WINDOW TITLE ROW: raises the window, opens its menu of
# that title and clicks the row; three tries. A window shown a moment before
# (a machine's, once its editor saved) came up over it after it was raised
# and took the click.
gui_menu() {
  local n
  for n in 1 2 3; do
    gui_focus "$1"
    gui_click menu-title "$3" "$2" || return 1
    if gui_wait menu-row "$4" "" 5 >/dev/null 2>&1; then
      gui_click menu-row "$4"
      return
    fi
    xdotool key Escape
  done
  echo "the $3 menu never showed \"$4\"" >&2
  return 1
}
# gui_inside KIND TEXT WINDOW SCROLLER: the match shows whole within the scrolling object, not just an edge of it.
# A sheet's scrolling object also holds its buttons below the view: the view
# is as tall as its tallest shown scroll bar, where it has one.
gui_inside() {
  local at
  at=$(gui_where "$1" "$2" "$3")
  [ -n "$at" ] || return 1
  awk -F'\t' -v name="$4" -v at="$at" '
    { x2[NR] = $2; y2[NR] = $3; h2[NR] = $5; on[NR] = $6; w2[NR] = $7; n2[NR] = $8 }
    $8 == name && !found { found = 1; x = $2; y = $3; w = $4; h = $5; win = $7 }
    END {
      if (!found) exit 1
      top = y; bottom = y + h; tall = 0
      for (i = 1; i <= NR; i++)
        if (n2[i] == "qt_scrollarea_vcontainer" && on[i] == 1 && w2[i] == win && x2[i] >= x && x2[i] < x + w &&
            y2[i] >= y && y2[i] + h2[i] <= y + h && h2[i] > tall) { tall = h2[i]; top = y2[i]; bottom = y2[i] + h2[i] }
      split(at, p, " ")
      exit !(p[1] > x && p[1] < x + w && p[2] > top + 12 && p[2] < bottom - 12)
    }' "$QUARN_WIDGET_MAP"
}

# gui_scroll_to KIND TEXT WINDOW SCROLLER: wheels over the object SCROLLER's left
# margin, down and then back up, until the match shows.
gui_scroll_to() {
  local i at way
  for way in 5 4; do
    # A section built late (a picture still rendering) gets time to come.
    for i in $(seq 30); do
      gui_inside "$1" "$2" "$3" "$4" && return 0
      at=$(awk -F'\t' -v name="$4" '$8 == name { printf "%d %d\n", $2 + 12, $3 + int($5 / 2); exit }' "$QUARN_WIDGET_MAP")
      # The window is up before the map lists its scrolling area.
      [ -n "$at" ] || { sleep 0.3; continue; }
      # shellcheck disable=SC2086
      xdotool mousemove $at
      xdotool click --repeat 3 --delay 40 $way
      sleep 0.4
    done
  done
  gui_inside "$1" "$2" "$3" "$4"
}

# gui_scroll_bar_to KIND TEXT WINDOW: wheels over the window's vertical scroll
# bar, down, until the match shows; for a sheet whose scrolling area has no name.
gui_scroll_bar_to() {
  local i at
  for i in $(seq 20); do
    gui_present "$1" "$2" "$3" && return 0
    at=$(gui_object qt_scrollarea_vcontainer "$3")
    [ -n "$at" ] || { sleep 0.3; continue; }
    # shellcheck disable=SC2086
    xdotool mousemove $at
    xdotool click --repeat 3 --delay 40 5
    sleep 0.4
  done
  gui_present "$1" "$2" "$3"
}

# gui_tick TEXT WINDOW: ticks the check box of that text by its box, at the
# left edge (a check box spanning a form's width takes clicks on its box and
# text only), and waits until it reads ticked; three tries.
gui_tick() {
  local n at end
  for n in 1 2 3; do
    gui_checked "$1" "$2" && return 0
    at=$(awk -F'\t' -v text="$1" -v win="$2" '
      $1 == "button" && $9 == text && $6 == 1 && (win == "" || $7 ~ win) { printf "%d %d\n", $2 + 8, $3 + int($5 / 2); exit }
    ' "$QUARN_WIDGET_MAP")
    [ -n "$at" ] || { gui_wait button "$1" "$2" >/dev/null || return 1; continue; }
    # shellcheck disable=SC2086
    xdotool mousemove $at
    sleep 0.15
    xdotool click 1
    end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
      gui_checked "$1" "$2" && return 0
      sleep 0.25
    done
  done
  echo "the check box \"$1\" stayed clear" >&2
  return 1
}
