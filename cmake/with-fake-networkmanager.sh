#!/bin/sh
# Runs a command on a private D-Bus bus that stands in for the system bus,
# with python-dbusmock's NetworkManager (and our additions to it) and an
# Avahi daemon of our own on it, so Wi-Fi tests never reach the machine's own
# services. Without
# dbus-daemon or python3-dbusmock the command runs without the bus and
# QUARN_FAKE_NETWORKMANAGER unset; the tests that need it then skip.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# Debian's interpreter first: a python3 earlier on the PATH may lack the packages.
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import dbusmock' >/dev/null 2>&1; then python=$candidate; break; fi
done
if ! command -v dbus-daemon >/dev/null 2>&1 || [ -z "$python" ]; then
    unset DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS QUARN_FAKE_NETWORKMANAGER
    exec "$@"
fi

dir=$(mktemp -d)
bus=
mocks=
cleanup() {
    for pid in $mocks; do kill "$pid" 2>/dev/null || true; done
    [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" --print-address=1 >"$dir/address" 2>"$dir/bus.log" &
bus=$!
tries=0
while [ ! -s "$dir/address" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && { echo "with-fake-networkmanager: dbus-daemon did not start" >&2; exit 1; }
    sleep 0.05
done
address=$(head -n 1 "$dir/address")
export DBUS_SYSTEM_BUS_ADDRESS="$address" DBUS_SESSION_BUS_ADDRESS="$address"

# Starts a mock from a template and waits for its name on the bus.
start_mock() {
    "$python" -m dbusmock --system --template "$here/$1" >"$dir/$1.log" 2>&1 &
    mocks="$mocks $!"
    tries=0
    until "$python" -c "import dbus, sys; sys.exit(0 if dbus.SystemBus().name_has_owner('$2') else 1)" \
        >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "with-fake-networkmanager: $2 did not start" >&2
            cat "$dir/$1.log" >&2
            exit 1
        fi
        sleep 0.05
    done
}
start_mock fake_networkmanager.py org.freedesktop.NetworkManager
start_mock fake_avahi.py org.freedesktop.Avahi

export QUARN_FAKE_NETWORKMANAGER=1
status=0
"$@" || status=$?
exit "$status"
