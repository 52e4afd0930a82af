/*
 * Turns udev's records of ttys and USB devices into port and device descriptions, logs them and
 * hands the ports to the application. start() opens a udev monitor, ties its descriptor to a Qt
 * notifier and then walks the ttys already present; after that, each wake-up of the notifier
 * drains the monitor through receive() into handle(). Both paths build their ports with
 * serialPort(), so a port is described alike however it was found. attachedDevices() stands apart:
 * it lists USB devices through a udev context of its own and needs no started watcher.
 */
#include "QuarnPlatform/Usb/UsbSerialWatcher.h"

#include <cstring>
#include <optional>

#include <QSocketNotifier>

#include <libudev.h>

#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnPlatform/Usb/UsbAttributes.h"

namespace quarn {

namespace {

using usbattributes::hexNumber;

// An empty string counts as missing, so callers can fall through to their next source with a plain
// test. The value is copied because udev's string belongs to the device and goes with its last
// reference.
std::optional<std::string> text(const char* value) {
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// udev's names have the database's spelling first, then the device's own with
// underscores for blanks.
std::optional<std::string> propertyName(udev_device* device, const char* fromDatabase, const char* encoded,
                                        const char* plain) {
    if (auto v = text(udev_device_get_property_value(device, fromDatabase))) return v;
    if (auto v = text(udev_device_get_property_value(device, plain))) return v;
    // The encoded form comes last because udev writes blanks in it as \x20; it is used only when
    // the other two are missing or empty.
    if (auto v = text(udev_device_get_property_value(device, encoded))) return v;
    return std::nullopt;
}

// Both ids must be readable, otherwise there is no result and the callers skip the device. The
// remaining fields may be missing.
std::optional<UsbDeviceInfo> deviceInfo(udev_device* usb) {
    const auto vendor = hexNumber(udev_device_get_sysattr_value(usb, "idVendor"));
    const auto product = hexNumber(udev_device_get_sysattr_value(usb, "idProduct"));
    if (!vendor || !product) return std::nullopt;
    UsbDeviceInfo info;
    info.vendor = *vendor;
    info.product = *product;
    // The device's own product string wins over the hardware database; with neither, the name
    // keeps its default.
    if (auto name = text(udev_device_get_sysattr_value(usb, "product"))) info.name = *name;
    else if (auto fromDB = text(udev_device_get_property_value(usb, "ID_MODEL_FROM_DATABASE"))) info.name = *fromDB;
    info.vendorName = text(udev_device_get_sysattr_value(usb, "manufacturer"));
    if (!info.vendorName) info.vendorName = text(udev_device_get_property_value(usb, "ID_VENDOR_FROM_DATABASE"));
    info.deviceClass = hexNumber(udev_device_get_sysattr_value(usb, "bDeviceClass")).value_or(0);
    // Bus 3, device 12 gives 3012.
    info.location = usbattributes::location(udev_device_get_sysattr_value(usb, "busnum"),
                                            udev_device_get_sysattr_value(usb, "devnum"));
    return info;
}

// The ports of a USB device itself (not of devices behind it, when it is a
// hub), in the order udev lists them.
std::vector<std::string> serialPortsBelow(udev* context, udev_device* usb) {
    const std::string own = text(udev_device_get_syspath(usb)).value_or("");
    std::vector<std::string> ports;
    udev_enumerate* e = udev_enumerate_new(context);
    if (!e) return ports;
    udev_enumerate_add_match_subsystem(e, "tty");
    // This matches the whole subtree, so for a hub it also brings in the ttys of devices plugged
    // into the hub. The comparison in the loop sorts those out.
    udev_enumerate_add_match_parent(e, usb);
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        if (udev_device* tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry))) {
            // The nearest USB device above the tty is its owner. With a hub at 1-2 and an adapter
            // at 1-2.3, the adapter's tty has 1-2.3 as nearest, so asking for 1-2 leaves it out.
            // The parent is borrowed from the tty and must not be unreferenced.
            udev_device* nearest = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
            const bool ownPort = nearest && text(udev_device_get_syspath(nearest)) == own;
            if (auto node = text(udev_device_get_devnode(tty)); node && ownPort) ports.push_back(*node);
            udev_device_unref(tty);
        }
    }
    udev_enumerate_unref(e);
    return ports;
}

// A tty on a USB device; none for a built-in or wireless port.
std::optional<UsbSerialPort> serialPort(udev_device* tty, bool atLaunch) {
    const auto path = text(udev_device_get_devnode(tty));
    if (!path) return std::nullopt;
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    UsbSerialPort port;
    port.path = *path;
    port.atLaunch = atLaunch;
    std::optional<int> vendor, product;
    // The ids come from the USB parent in sysfs when there is one. Below, each id that is still
    // missing falls back on udev's property of the tty by itself, and a port that ends up without
    // both is dropped.
    if (usb) {
        vendor = hexNumber(udev_device_get_sysattr_value(usb, "idVendor"));
        product = hexNumber(udev_device_get_sysattr_value(usb, "idProduct"));
    }
    if (!vendor) vendor = hexNumber(udev_device_get_property_value(tty, "ID_VENDOR_ID"));
    if (!product) product = hexNumber(udev_device_get_property_value(tty, "ID_MODEL_ID"));
    if (!vendor || !product) return std::nullopt;
    port.vendor = *vendor;
    port.product = *product;
    std::optional<std::string> name = usb ? text(udev_device_get_sysattr_value(usb, "product")) : std::nullopt;
    if (!name) name = propertyName(tty, "ID_MODEL_FROM_DATABASE", "ID_MODEL_ENC", "ID_MODEL");
    if (name) port.name = *name;
    port.vendorName = usb ? text(udev_device_get_sysattr_value(usb, "manufacturer")) : std::nullopt;
    if (!port.vendorName) port.vendorName = propertyName(tty, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR_ENC", "ID_VENDOR");
    if (auto driver = text(udev_device_get_property_value(tty, "ID_USB_DRIVER"))) port.driver = *driver;
    return port;
}

} // namespace

UsbSerialWatcher::UsbSerialWatcher() = default;

// The order matters: the notifier watches the monitor's descriptor, so it goes before the monitor
// that closes it, and the context goes last.
UsbSerialWatcher::~UsbSerialWatcher() {
    delete notifier_;
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

void UsbSerialWatcher::start() {
    if (monitor_) return;
    if (!udev_) udev_ = udev_new();
    if (!udev_) return;
    // The "udev" source delivers events after udev's rules have run, so the ID_ properties read in
    // serialPort() and handle() are already set.
    udev_monitor* monitor = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor) return;
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
    // The member is still null here, so started() stays false and a later start() begins again,
    // reusing the context in udev_.
    if (udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return;
    }
    // Receiving is on before the ports present are listed, so a port plugged in between the two
    // steps is not missed.
    monitor_ = monitor;
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UsbSerialWatcher::receive);

    // The ports already there are told once; the USB devices already there are not logged.
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (!e) return;
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* tty = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (!tty) continue;
        // onAttach runs inside start() for these ports, so it has to be set beforehand to hear of
        // them. The true marks them as present at launch; handle() passes false.
        if (auto port = serialPort(tty, true)) {
            MachineEventLog::note(UsbSerialDevices::portLine(*port));
            if (onAttach) onAttach(*port);
        }
        udev_device_unref(tty);
    }
    udev_enumerate_unref(e);
}

// One wake-up may stand for several events, so the loop runs until the monitor has no more. Each
// received device carries a reference that is given back here, after handle() is done with it.
void UsbSerialWatcher::receive() {
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        handle(device);
        udev_device_unref(device);
    }
}

// Acts on "add" and "remove" for ttys and on "add" for USB devices; other actions, such as
// "change", pass without effect.
void UsbSerialWatcher::handle(udev_device* device) {
    const std::string action = text(udev_device_get_action(device)).value_or("");
    const std::string subsystem = text(udev_device_get_subsystem(device)).value_or("");
    if (subsystem == "tty") {
        if (action == "add") {
            if (auto port = serialPort(device, false)) {
                MachineEventLog::note(UsbSerialDevices::portLine(*port));
                if (onAttach) onAttach(*port);
            }
        } else if (action == "remove") {
            // Only ports on USB were told; the removal carries udev's properties of the port.
            const auto path = text(udev_device_get_devnode(device));
            // The property is asked first because the parent may no longer be found in sysfs once
            // the device is unplugged.
            const bool usb = text(udev_device_get_property_value(device, "ID_BUS")) == std::optional<std::string>("usb") ||
                             udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
            if (path && usb) {
                MachineEventLog::note(UsbSerialDevices::unpluggedLine(*path));
                if (onDetach) onDetach(*path);
            }
        }
        return;
    }
    if (subsystem == "usb" && action == "add") {
        if (auto info = deviceInfo(device)) {
            info->serialPorts = serialPortsBelow(udev_, device);
            MachineEventLog::note(UsbSerialDevices::deviceLine(*info));
        }
    }
}

std::vector<UsbDeviceInfo> UsbSerialWatcher::attachedDevices() {
    std::vector<UsbDeviceInfo> devices;
    udev* context = udev_new();
    if (!context) return devices;
    if (udev_enumerate* e = udev_enumerate_new(context)) {
        udev_enumerate_add_match_subsystem(e, "usb");
        // The usb subsystem also holds a device's interfaces, which have another DEVTYPE and would
        // otherwise be listed beside it.
        udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            udev_device* usb = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            // A device unplugged since the scan can no longer be opened and is left out.
            if (!usb) continue;
            if (auto info = deviceInfo(usb)) {
                info->serialPorts = serialPortsBelow(context, usb);
                devices.push_back(std::move(*info));
            }
            udev_device_unref(usb);
        }
        udev_enumerate_unref(e);
    }
    udev_unref(context);
    return UsbSerialDevices::sortedByName(std::move(devices));
}

} // namespace quarn
