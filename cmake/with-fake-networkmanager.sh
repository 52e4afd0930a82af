#!/bin/sh
# Runs a command on a private D-Bus bus that stands in for the system bus,
# with python-dbusmock's NetworkManager (and our additions to it) and an
# Avahi daemon of our own on it, so Wi-Fi tests never reach the machine's own
# services. Without
# dbus-daemon or python3-dbusmock the command runs without the bus and
# QUARN_FAKE_NETWORKMANAGER unset; the tests that need it then skip.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/private-bus.sh"
if ! private_bus_usable; then
    unset DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS QUARN_FAKE_NETWORKMANAGER
    exec "$@"
fi

start_private_bus
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address" DBUS_SESSION_BUS_ADDRESS="$bus_address"

# Starts a mock from a template and waits for its name on the bus.
start_mock() {
    "$python" -m dbusmock --system --template "$here/$1" >"$dir/$1.log" 2>&1 &
    mocks="$mocks $!"
    wait_for_name SystemBus "$2" "$dir/$1.log"
}
start_mock fake_networkmanager.py org.freedesktop.NetworkManager
start_mock fake_avahi.py org.freedesktop.Avahi

export QUARN_FAKE_NETWORKMANAGER=1
status=0
"$@" || status=$?
exit "$status"
