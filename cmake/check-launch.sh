#!/bin/sh
# The program as a process list and a terminal see it: `--version` and
# `--help` answer without a window, and a started program carries its own
# name, not the "exe" of the path it was started again through.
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
printf '%s\n' "$help" | grep -q -- "--version" || fail "--help does not list --version"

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
echo "check-launch: --version, --help and the process name \"$name\" are right"
