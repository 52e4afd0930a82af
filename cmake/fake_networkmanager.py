'''A NetworkManager stand-in for the Wi-Fi joiner's tests.

python-dbusmock's networkmanager template, plus what the joiner relies on and
the template leaves out: connection profiles that keep the settings they were
added with, activations that succeed, never finish, fail with a device state
reason or are refused, and scans that finish, are rate-limited or never end.
'''

import time

import dbus
import dbusmock
from dbusmock import MOCK_IFACE
from dbusmock.templates import networkmanager as stock
# The stock template's own mock methods (AddWiFiDevice, AddAccessPoint, …).
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

ACTIVATED = 2
DEACTIVATED = 4


def _activate(manager, connection, device, access_point):
    mode, reason = manager.quarn_outcome
    if mode == 'refuse':
        raise dbus.exceptions.DBusException('Not authorized to control networking.',
                                            name=stock.MANAGER_IFACE + '.PermissionDenied')
    active = manager.Get(stock.MANAGER_IFACE, 'ActiveConnections')
    count = 0
    while dbus.ObjectPath(f'/org/freedesktop/NetworkManager/ActiveConnection/{count}') in active:
        count += 1
    state = {'activate': ACTIVATED, 'never': 1, 'fail': DEACTIVATED}[mode]
    path = stock.AddActiveConnection(dbusmock.get_object(MAIN_OBJ), [device], connection, access_point,
                                     str(count), dbus.UInt32(state))
    dev = dbusmock.get_object(device)
    if mode == 'fail':
        # As NetworkManager does: "failed" with the reason, then at once
        # "disconnected" without one.
        old = dev.Get(stock.DEVICE_IFACE, 'State')
        for state, why in ((stock.DeviceState.FAILED, reason), (stock.DeviceState.DISCONNECTED, 0)):
            dev.Set(stock.DEVICE_IFACE, 'State', dbus.UInt32(state))
            dev.Set(stock.DEVICE_IFACE, 'StateReason', (dbus.UInt32(state), dbus.UInt32(why)))
            dev.EmitSignal(stock.DEVICE_IFACE, 'StateChanged', 'uuu',
                           [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(why)])
            old = state
    elif mode == 'never':
        dev.Set(stock.DEVICE_IFACE, 'State', dbus.UInt32(stock.DeviceState.CONFIG))
    elif str(access_point) != '/' and stock.WIRELESS_DEVICE_IFACE in dev.props \
            and 'ActiveAccessPoint' in dev.props[stock.WIRELESS_DEVICE_IFACE]:
        dev.Set(stock.WIRELESS_DEVICE_IFACE, 'ActiveAccessPoint', dbus.ObjectPath(access_point))
    return dbus.ObjectPath(path)


def _add_and_activate(manager, settings, device, access_point):
    if manager.quarn_outcome[0] == 'refuse':
        _activate(manager, '/', device, access_point)
    settings_obj = dbusmock.get_object(stock.SETTINGS_OBJ)
    connection = stock.SettingsAddConnection(settings_obj, settings)
    return (dbus.ObjectPath(connection), _activate(manager, connection, device, access_point))


def load(mock, parameters):
    stock.load(mock, parameters)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    manager.quarn_outcome = ('activate', 0)
    manager.AddMethod(stock.MANAGER_IFACE, 'AddAndActivateConnection', 'a{sa{sv}}oo', 'oo', _add_and_activate)
    manager.AddMethod(stock.MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o', _activate)


@dbus.service.method(MOCK_IFACE, in_signature='su', out_signature='')
def SetActivationOutcome(_self, mode, reason):
    '''How the next activations end: "activate", "never", "fail" (with the
    device state reason) or "refuse" (PermissionDenied).'''
    if mode not in ('activate', 'never', 'fail', 'refuse'):
        raise dbus.exceptions.DBusException(f'unknown outcome {mode}', name='org.freedesktop.DBus.Mock.NameError')
    dbusmock.get_object(stock.MANAGER_OBJ).quarn_outcome = (str(mode), int(reason))


@dbus.service.method(MOCK_IFACE, in_signature='os', out_signature='')
def SetScanBehaviour(_self, device, mode):
    '''Gives the device a LastScan property and a RequestScan that "finishes"
    (LastScan moves on), is "limited" (NotAllowed, as right after a scan) or
    is "stuck" (LastScan never moves).'''
    dev = dbusmock.get_object(device)
    if 'LastScan' not in dev.props[stock.WIRELESS_DEVICE_IFACE]:
        dev.AddProperty(stock.WIRELESS_DEVICE_IFACE, 'LastScan', dbus.Int64(1000))

    def request_scan(obj, options):
        obj.quarn_scans.append([bytes(ssid).decode('UTF-8', 'replace') for ssid in options.get('ssids', [])])
        if mode == 'limited':
            raise dbus.exceptions.DBusException('Scanning not allowed immediately following previous scan',
                                                name=stock.DEVICE_IFACE + '.NotAllowed')
        if mode == 'finishes':
            last = obj.Get(stock.WIRELESS_DEVICE_IFACE, 'LastScan')
            obj.Set(stock.WIRELESS_DEVICE_IFACE, 'LastScan', dbus.Int64(max(int(last) + 1, int(time.time() * 1000))))

    dev.quarn_scans = []
    dev.AddMethod(stock.WIRELESS_DEVICE_IFACE, 'RequestScan', 'a{sv}', '', request_scan)


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='aas')
def RequestedScans(_self, device):
    '''The names each RequestScan on the device was directed at, in order
    (after SetScanBehaviour).'''
    return dbus.Array(dbusmock.get_object(device).quarn_scans, signature='as')
