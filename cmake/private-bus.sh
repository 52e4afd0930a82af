# Sourced by the scripts that run a command on a private D-Bus bus with
# python-dbusmock services on it. `private_bus_usable` says whether
# dbus-daemon and a Python with dbusmock (in `python`) are there;
# `start_private_bus` starts the bus in a throwaway folder `dir` and sets
# `bus_address`; on exit the bus, every pid in `mocks` and the folder go.

me=${0##*/}

private_bus_usable() {
    # Debian's interpreter first: a python3 earlier on the PATH may lack the packages.
    python=
    for candidate in /usr/bin/python3 python3; do
        if "$candidate" -c 'import dbusmock' >/dev/null 2>&1; then python=$candidate; break; fi
    done
    command -v dbus-daemon >/dev/null 2>&1 && [ -n "$python" ]
}

private_bus_cleanup() {
    for pid in $mocks; do kill "$pid" 2>/dev/null || true; done
    [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}

start_private_bus() {
    dir=$(mktemp -d)
    bus=
    mocks=
    trap private_bus_cleanup EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" --print-address=1 \
        >"$dir/address" 2>"$dir/bus.log" &
    bus=$!
    tries=0
    while [ ! -s "$dir/address" ]; do
        tries=$((tries + 1))
        [ "$tries" -gt 100 ] && { echo "$me: dbus-daemon did not start" >&2; exit 1; }
        sleep 0.05
    done
    bus_address=$(head -n 1 "$dir/address")
}

# Waits until a name has an owner: wait_for_name SessionBus|SystemBus NAME LOG,
# where LOG is the mock's output, shown when it never does.
wait_for_name() {
    tries=0
    until "$python" -c "import dbus, sys; sys.exit(0 if dbus.$1().name_has_owner('$2') else 1)" \
        >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "$me: $2 did not start" >&2
            cat "$3" >&2
            exit 1
        fi
        sleep 0.05
    done
}
