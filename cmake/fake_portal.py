'''An XDG desktop portal stand-in for the appearance tests: the Settings
interface with the appearance group's colour scheme, changed by the test
through the mock interface. With "read-one" false it answers only the older
Read call, as the portal of Debian 12 does.'''

import dbus
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
SYSTEM_BUS = False

GROUP = 'org.freedesktop.appearance'
KEY = 'color-scheme'


def _value(mock, group, key):
    if group == GROUP and key == KEY:
        return dbus.UInt32(mock.quarn_scheme)
    raise dbus.exceptions.DBusException('Requested setting not found',
                                        name='org.freedesktop.portal.Error.NotFound')


def _read(mock, group, key):
    # The older call wraps the value in one more variant.
    return dbus.UInt32(_value(mock, group, key), variant_level=2)


def _read_one(mock, group, key):
    return dbus.UInt32(_value(mock, group, key), variant_level=1)


def load(mock, parameters):
    mock.quarn_scheme = int(parameters.get('color-scheme', 0))
    mock.AddMethod(MAIN_IFACE, 'Read', 'ss', 'v', _read)
    if parameters.get('read-one', True):
        mock.AddMethod(MAIN_IFACE, 'ReadOne', 'ss', 'v', _read_one)


@dbus.service.method(MOCK_IFACE, in_signature='ssu', out_signature='')
def Change(self, group, key, value):
    '''The desktop's setting changes; the portal tells its listeners.'''
    if group == GROUP and key == KEY:
        self.quarn_scheme = int(value)
    self.EmitSignal(MAIN_IFACE, 'SettingChanged', 'ssv', [group, key, dbus.UInt32(value, variant_level=1)])
