'''An Avahi daemon stand-in for the service browser's tests: the server's
browse and resolve calls over D-Bus, with announcements and addresses that
the test makes through the mock interface.'''

import dbus
import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.Avahi'
MAIN_OBJ = '/'
MAIN_IFACE = 'org.freedesktop.Avahi.Server'
SYSTEM_BUS = True

BROWSER_IFACE = 'org.freedesktop.Avahi.ServiceBrowser'


def _prepare(server, _interface, _protocol, service_type, _domain, _flags):
    server.quarn_count += 1
    path = f'/Client1/ServiceBrowser{server.quarn_count}'
    server.AddObject(path, BROWSER_IFACE, {}, [
        ('Start', '', '', 'self.quarn_started = True'),
        ('Free', '', '', 'self.quarn_freed = True'),
    ])
    browser = dbusmock.get_object(path)
    browser.quarn_type = str(service_type)
    browser.quarn_started = False
    browser.quarn_freed = False
    server.quarn_browsers.append(path)
    return dbus.ObjectPath(path)


def _resolve(server, _interface, _protocol, name, service_type, domain, aprotocol, _flags):
    for (n, t, ap, address, port, interface) in server.quarn_addresses:
        if n == name and t == service_type and (aprotocol in (-1, ap)):
            return (dbus.Int32(interface), dbus.Int32(ap), name, service_type, domain, 'board.local',
                    dbus.Int32(ap), address, dbus.UInt16(port), dbus.Array([], signature='ay'), dbus.UInt32(0))
    raise dbus.exceptions.DBusException('Timeout reached', name='org.freedesktop.Avahi.TimeoutError')


def load(mock, _parameters):
    mock.quarn_count = 0
    mock.quarn_browsers = []
    mock.quarn_addresses = []
    mock.AddMethods(MAIN_IFACE, [
        ('GetVersionString', '', 's', 'ret = "avahi 0.8"'),
        ('GetState', '', 'i', 'ret = 2'),
    ])
    mock.AddMethod(MAIN_IFACE, 'ServiceBrowserPrepare', 'iissu', 'o', _prepare)
    mock.AddMethod(MAIN_IFACE, 'ResolveService', 'iisssiu', 'iissssisqaayu', _resolve)


def _browsers(server, service_type):
    for path in server.quarn_browsers:
        browser = dbusmock.get_object(path)
        if browser.quarn_type == service_type and browser.quarn_started and not browser.quarn_freed:
            yield browser


@dbus.service.method(MOCK_IFACE, in_signature='ssiib', out_signature='')
def Announce(self, service_type, name, interface, protocol, present):
    '''An instance appears (present) or goes on one interface and protocol.'''
    for browser in _browsers(self, str(service_type)):
        browser.EmitSignal(BROWSER_IFACE, 'ItemNew' if present else 'ItemRemove', 'iisssu',
                           [dbus.Int32(interface), dbus.Int32(protocol), name, service_type, 'local', dbus.UInt32(0)])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='i')
def LiveBrowsers(self, service_type):
    '''Browsers of the type that were started and not freed.'''
    return len(list(_browsers(self, str(service_type))))


@dbus.service.method(MOCK_IFACE, in_signature='ssisqi', out_signature='')
def AddAddress(self, name, service_type, aprotocol, address, port, interface):
    '''Where an instance resolves to, for an address protocol (0 IPv4, 1 IPv6).'''
    self.quarn_addresses.append((str(name), str(service_type), int(aprotocol), str(address), int(port),
                                 int(interface)))
