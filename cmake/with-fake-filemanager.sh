#!/bin/sh
# Runs a command on a private session bus with python-dbusmock standing in
# for the desktop's file manager (org.freedesktop.FileManager1). The mock
# writes every call to the file QUARN_FAKE_FILEMANAGER names. Without
# dbus-daemon or python3-dbusmock the command runs as it is, without the
# variable, and the tests that need it skip.
set -eu

python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import dbusmock' >/dev/null 2>&1; then python=$candidate; break; fi
done
if ! command -v dbus-daemon >/dev/null 2>&1 || [ -z "$python" ]; then
    unset QUARN_FAKE_FILEMANAGER
    exec "$@"
fi

dir=$(mktemp -d)
bus=
mock=
cleanup() {
    [ -n "$mock" ] && kill "$mock" 2>/dev/null || true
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
    [ "$tries" -gt 100 ] && { echo "with-fake-filemanager: dbus-daemon did not start" >&2; exit 1; }
    sleep 0.05
done
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$dir/address")"

"$python" -m dbusmock --session -l "$dir/calls.log" org.freedesktop.FileManager1 /org/freedesktop/FileManager1 \
    org.freedesktop.FileManager1 >"$dir/mock.log" 2>&1 &
mock=$!
tries=0
until "$python" -c "import dbus, sys; sys.exit(0 if dbus.SessionBus().name_has_owner('org.freedesktop.FileManager1') else 1)" \
    >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "with-fake-filemanager: the file manager mock did not start" >&2
        cat "$dir/mock.log" >&2
        exit 1
    fi
    sleep 0.05
done
"$python" - <<'PY'
import dbus
mock = dbus.Interface(dbus.SessionBus().get_object('org.freedesktop.FileManager1', '/org/freedesktop/FileManager1'),
                      'org.freedesktop.DBus.Mock')
for method in ('ShowItems', 'ShowFolders'):
    mock.AddMethod('org.freedesktop.FileManager1', method, 'ass', '', '')
PY

export QUARN_FAKE_FILEMANAGER="$dir/calls.log"
status=0
"$@" || status=$?
exit "$status"
