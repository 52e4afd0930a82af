#!/bin/sh
# Runs a command on a private session bus with python-dbusmock standing in
# for the desktop's file manager (org.freedesktop.FileManager1). The mock
# writes every call to the file QUARN_FAKE_FILEMANAGER names. Without
# dbus-daemon or python3-dbusmock the command runs as it is, without the
# variable, and the tests that need it skip.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/private-bus.sh"
if ! private_bus_usable; then
    unset QUARN_FAKE_FILEMANAGER
    exec "$@"
fi

start_private_bus
export DBUS_SESSION_BUS_ADDRESS="$bus_address"

"$python" -m dbusmock --session -l "$dir/calls.log" org.freedesktop.FileManager1 /org/freedesktop/FileManager1 \
    org.freedesktop.FileManager1 >"$dir/mock.log" 2>&1 &
mocks=$!
wait_for_name SessionBus org.freedesktop.FileManager1 "$dir/mock.log"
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
