#!/bin/sh
# Runs a command on a private D-Bus session bus with a throwaway, unlocked
# GNOME keyring, so that key-chain tests never reach the user's own key chain.
set -eu

if [ -z "${QUARN_TEST_KEYRING_DIR:-}" ]; then
    dir=$(mktemp -d)
    # Every folder the keyring daemon reads or writes points into the
    # throwaway one, set before the bus starts: a daemon the bus starts on
    # demand inherits the bus's own environment, and would otherwise open the
    # user's keyring (and race another test run for it). The runtime folder
    # matters most, as the daemon's control socket lives there and must not
    # replace a desktop session's.
    export HOME="$dir"
    export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config" XDG_CACHE_HOME="$HOME/cache"
    export XDG_STATE_HOME="$HOME/state" XDG_RUNTIME_DIR="$HOME/run"
    # The test programs keep this home instead of making their own.
    export QUARN_TEST_HOME="$HOME"
    mkdir -m 700 "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
    status=0
    QUARN_TEST_KEYRING_DIR="$dir" dbus-run-session -- "$0" "$@" || status=$?
    rm -rf "$dir"
    exit "$status"
fi

# No unlock prompt may open on a desktop the tests happen to run on.
unset DISPLAY WAYLAND_DISPLAY QUARN_TEST_KEYRING_DIR

# Creates and unlocks the login keyring, which becomes the default collection.
printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export QUARN_TEST_KEYRING=1
exec "$@"
