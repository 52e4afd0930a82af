#!/bin/sh
# The program as a process list and a terminal see it: `--version` and
# `--help` answer without a window, a started program carries its own name,
# not the "exe" of the path it was started again through, and what it starts
# inherits none of that second start's settings.
# Usage: check-launch.sh TAVREN
set -eu
app=$1
fail() { echo "check-launch: $*" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# No display and no platform: a window would fail to open.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app" --version) || fail "--version failed"
case "$version" in "Tavren "*) ;; *) fail "--version printed: $version" ;; esac
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app" --help) || fail "--help failed"
[ "$(printf '%s\n' "$help" | head -n1)" = "Usage: tavren [file ...]" ] || fail "--help printed: $help"
for word in --version QUARN_CLOUD_SERVER cloud.server; do
  printf '%s\n' "$help" | grep -q -- "$word" || fail "--help does not name $word"
done

mkdir -p "$work/config" "$work/data" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime \
  QT_QPA_PLATFORM=offscreen QUARN_SPLASH=off "$app" >"$work/log" 2>&1 &
pid=$!
name=
for _ in $(seq 100); do
  name=$(cat "/proc/$pid/comm" 2>/dev/null || true)
  # Past the second start, when the program starts again for large pages.
  if [ -n "$name" ] && tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q '^QUARN_GLIBC_TUNABLES_BEFORE=' ||
     ! grep -q '\[madvise\]' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null; then
    break
  fi
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; fail "the program ended"; }
[ "$(basename "$app" | cut -c1-15)" = "$name" ] || fail "the process is named \"$name\""
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=

# A program it starts gets the user's own GLIBC_TUNABLES back, or none when
# the user had none: the large pages it starts itself again with are its
# alone. The program here is a stand-in gsettings, which Tavren asks for the
# desktop's theme at start when no portal answers (no session bus), writing
# down its environment.
mkdir -p "$work/bin" "$work/home" "$work/cache"
cat >"$work/bin/gsettings" <<SH
#!/bin/sh
env >"$work/started.tmp" && mv "$work/started.tmp" "$work/started"
echo "'Adwaita'"
SH
chmod +x "$work/bin/gsettings"
restarts=0
grep -q '\[madvise\]' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null && restarts=1

# started USER_SETTING: the environment the started program saw, for the
# user's GLIBC_TUNABLES ("-" for none).
started() {
  rm -f "$work/started"
  if [ "$1" = - ]; then set -- -u GLIBC_TUNABLES; else set -- GLIBC_TUNABLES="$1"; fi
  env -u GTK_THEME -u DISPLAY -u WAYLAND_DISPLAY "$@" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=offscreen QUARN_SPLASH=off "$app" >"$work/log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do [ -s "$work/started" ] && break; sleep 0.1; done
  [ -s "$work/started" ] || { cat "$work/log" >&2; fail "the program never started gsettings"; }
  # The check means something only when the program did start again.
  if [ "$restarts" = 1 ] && ! tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^QUARN_GLIBC_TUNABLES_BEFORE='; then
    fail "the program did not start again with large pages, so nothing was checked"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
}

for setting in - glibc.malloc.trim_threshold=131072 ''; do
  started "$setting"
  seen=$(grep '^GLIBC_TUNABLES=' "$work/started" || true)
  if [ "$setting" = - ]; then
    [ -z "$seen" ] || fail "with none of the user's own, the started program got $seen"
  else
    [ "$seen" = "GLIBC_TUNABLES=$setting" ] || fail "with the user's \"$setting\", the started program got \"${seen:-none}\""
  fi
  ! grep -q '^QUARN_GLIBC_TUNABLES_BEFORE=' "$work/started" || fail "the started program got QUARN_GLIBC_TUNABLES_BEFORE"
done
echo "check-launch: --version, --help, the process name \"$name\" and a started program's GLIBC_TUNABLES are right"
