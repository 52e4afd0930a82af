// Pictures of the machine editors, the material settings sheet and the
// Connections pane in light and dark, each checked for what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"
#include "QuarnUI/machine/editors/LaserMaterialSettingsSheet.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/settings/ConnectionsPane.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"

namespace quarn {
namespace shottest {
namespace {

namespace fs = std::filesystem;

// Shows the sheet, checks that the texts its picture is there to show are on
// it (each the start of a shown label's or button's text) and that every text
// fits and draws, then saves the picture.
void shoot(QWidget& w, const std::string& name, std::initializer_list<const char*> shows) {
    // The widget must be on screen before its texts are gathered: isVisible() is false for the
    // children of a window that isn't shown, so the list would come out empty and every expected
    // text would be reported missing.
    w.show();
    testing::settle();
    QStringList texts;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        // Rows the current choices leave hidden may still exist as children, and this keeps them
        // from satisfying a check. Qt also calls a widget visible when it is scrolled out of view,
        // so a match doesn't prove that the text lies inside the picture.
        if (!c->isVisible()) continue;
        // The list holds label and button texts. What a combo box or line edit contains isn't in
        // it, so an expected text can't be taken from those.
        if (auto* l = qobject_cast<QLabel*>(c)) texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c)) texts << b->text();
    }
    // A prefix is enough, so "Laser modules are for GRBL and Shark CNCs" finds the label that goes
    // on with the reason. A miss doesn't end the function, and the picture is still saved to show
    // what was there instead.
    for (const char* text : shows)
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const QString& t) { return t.startsWith(QString::fromUtf8(text)); }))
            << name << ": no \"" << text << "\" in " << texts.join(" | ").toStdString();
    const auto faults = testing::layoutFaults(&w);
    EXPECT_TRUE(faults.empty()) << name << ":\n" << testing::faultLines(faults);
    testing::saveScreenshot(w, name);
    w.hide();
}

TEST(MachineEditorShots, EditorsSheetAndPane) {
    MemorySettingsStore defaults;
    ManualTaskQueue main{"com.quarn.test.shots", 0, 0};
    NoWifiJoiner joiner(main, "computer");
    GrblSettings read;
    // Keyed by setting number with the value as text. The same five values give the router summary
    // its 800 by 800 by 100 travel, S1000 and homing on.
    read.values = {{130, "800"}, {131, "800"}, {132, "100"}, {30, "1000"}, {22, "1"}};
    EditorInputs in;
    in.settings = read;
    in.joiner = &joiner;
    in.defaults = &defaults;
    ControllerIdentity identity;
    identity.firmware = ControllerFirmware::grbl;
    identity.version = "1.1h";
    in.identity = identity;

    const fs::path dir = scratchFolder("quarn-shots");
    fs::create_directories(dir);
    // Held by pointer so that it can be destroyed before its folder is removed at the end of the
    // test.
    auto library = std::make_unique<ToolLibrary>(dir / "tools.json", defaults,
                                                 [] { return std::chrono::system_clock::now(); }, "UTC");
    controllertest::ControllerRig laser("laser"), cnc("machine");
    // One device has a serial port and the other has none. The picture is checked for the first
    // one's name.
    std::vector<UsbDeviceInfo> devices(2);
    devices[0].name = "USB Serial";
    devices[0].vendorName = "QinHeng Electronics";
    devices[0].vendor = 0x1a86;
    devices[0].product = 0x7523;
    devices[0].deviceClass = 255;
    devices[0].serialPorts = {"/dev/ttyUSB0"};
    devices[1].name = "xHCI Host Controller";
    devices[1].vendor = 0x1d6b;
    devices[1].product = 2;
    devices[1].deviceClass = 9;

    for (const std::string name : {"light", "dark"}) {
        // Declared before the sheets of this pass, so they are built under this look and destroyed
        // before it ends.
        const testing::ApplicationLook look(name);
        RouterMachine router = RouterMachine::generic();
        router.name = "Shop router";
        // A fitted module brings the module's rows into the sheet, among them the "Dynamic power
        // (M4)" text checked below.
        router.laserModule = LaserModule::starting(GrblFlavor::grbl11);
        RouterMachineEditor routerSheet(router, in, {}, {});
        shoot(routerSheet, std::string("machine-editor-router-") + name, {"Plate thickness", "Top cutting speed", "Dynamic power (M4)", "Connection"});
        RouterMachine marlin = RouterMachine::marlinMachine();
        RouterMachineEditor marlinSheet(marlin, in, {}, {});
        shoot(marlinSheet, std::string("machine-editor-router-marlin-") + name,
              {"Laser modules are for GRBL and Shark CNCs"});
        // The builder is never called here, but it can't be left empty: without one the editor
        // leaves out its "Material settings" row.
        LaserMachineEditor laserSheet(LaserMachine::generic(), in, [](QWidget*) { return nullptr; }, {}, {});
        shoot(laserSheet, std::string("machine-editor-laser-") + name, {"Work area", "Focus depth", "Air assist"});
        LaserMaterialSettingsSheet materials(*library, Units::millimeters, WoodSpecies::generic, std::nullopt);
        shoot(materials, std::string("laser-material-settings-") + name, {"Beam width", "New Setting", "Done"});
        ConnectionsPane pane(*laser.controller, *cnc.controller, [&] { return devices; },
                             [](const std::string&, std::function<void(std::string)>) {});
        pane.resize(560, 520);
        shoot(pane, std::string("connections-pane-") + name, {"Refresh", "USB Serial"});
    }
    // The library goes before the folder that holds its file, so nothing it does while being
    // destroyed can meet a missing path.
    library.reset();
    fs::remove_all(dir);
}

} // namespace
} // namespace shottest
} // namespace quarn
