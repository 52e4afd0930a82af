#!/bin/sh
# Runs a command on a private D-Bus session bus on which no Secret Service
# answers: no keyring daemon runs and the bus knows no service files that
# could start one. Every folder the command may write to lies in a throwaway
# one, named to the command in QUARN_TEST_NO_KEYRING so it can search it.
set -eu

if [ -z "${QUARN_NO_KEYRING_DIR:-}" ]; then
    dir=$(mktemp -d)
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
    status=0
    QUARN_NO_KEYRING_DIR="$dir" dbus-run-session --config-file="$dir/bus.conf" -- "$0" "$@" || status=$?
    rm -rf "$dir"
    exit "$status"
fi

export HOME="$QUARN_NO_KEYRING_DIR/home"
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config" XDG_CACHE_HOME="$HOME/cache"
export XDG_STATE_HOME="$HOME/state" XDG_RUNTIME_DIR="$HOME/run" TMPDIR="$HOME/tmp"
# The test programs keep this home instead of making their own.
export QUARN_TEST_HOME="$HOME"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
# No prompt or daemon may start on a desktop the tests happen to run on.
unset DISPLAY WAYLAND_DISPLAY QUARN_NO_KEYRING_DIR
export QUARN_TEST_NO_KEYRING="$HOME"
exec "$@"
