#!/bin/sh
# A program Tavren starts gets the user's own GLIBC_TUNABLES back, or none
# when the user had none: Tavren starts itself again with large pages for
# the C library's big blocks, and that setting is Tavren's alone. The program
# here is a stand-in gsettings, which Tavren asks for the desktop's theme at
# start when no portal answers (no session bus), writing down its environment.
# Usage: check-started-environment.sh TAVREN
set -u
app=$1
fail() { echo "check-started-environment: $*" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/config" "$work/data" "$work/state" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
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
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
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
echo "check-started-environment: the started program gets the user's own GLIBC_TUNABLES, or none"
