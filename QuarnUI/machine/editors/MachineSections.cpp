/*
 * Builds the connection and laser module rows of the machine editors, plus a small widget that
 * lists why features are not offered. The add functions start a titled section on the context's
 * form and bind its rows by reference to the caller's working copy, so an edit lands there
 * directly and that copy must outlive the rows. The rows offered depend on the values at build
 * time. A choice that changes which rows belong therefore stores its value first and then calls
 * the context's rebuild, which makes the editor run these functions again.
 */
#include "QuarnUI/machine/editors/MachineSections.h"

#include <cmath>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/machine/editors/EditorForm.h"
#include "QuarnUI/machine/editors/MachineEditorRules.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/widgets/WifiHelpCards.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

// Settings key shared by the check that shows the Wi-Fi help card and the handler that retires it;
// both must use the same text or the card would keep coming back.
constexpr const char* helpSeenKey = "wifi.helpSeen";

// Plain digits without group separators, so 115200 reads as boards and their manuals write it.
QString baudText(std::int64_t rate) { return QString::number(rate); }

// Lets a number row, which works in doubles, edit an integer port. The setter takes 0 to 65535 and
// ignores anything else, so 70000 leaves the old port in place; NaN fails both comparisons and is
// ignored too. The range is tested before rounding: 8080.4 is stored as 8080, while 65535.4 is
// refused. Only a reference is held, so the port must live as long as the row.
RealBinding portBinding(std::int64_t& port) {
    return {[&port] { return static_cast<double>(port); },
            [&port](double v) {
                // The upper bound also matters to the finder's result below, which hands over a
                // 16-bit port: both ways of setting the port stay in the same range.
                if (v >= 0 && v <= 65535) port = static_cast<std::int64_t>(std::llround(v));
            }};
}

// Adds the rows for one of two Wi-Fi setups, picked by connection.wifi: an address and port on the
// user's network, or a network name, password and port for the machine's own. Both setups edit the
// same port field, so a port typed under one is still there after switching to the other. The noun
// is put into the help texts to name the kind of machine.
void addWifiRows(SectionContext& context, QFormLayout* form, MachineConnection& connection, const QString& noun) {
    EditorForm& f = context.form;
    // A key that was never written counts as not seen, so the card shows until its handler stores
    // true.
    if (!context.defaults.boolean(helpSeenKey).value_or(false)) {
        // The card's handler runs long after this function has returned, so it captures the store
        // and its own copy of rebuild instead of the context.
        auto& defaults = context.defaults;
        auto rebuild = context.rebuild;
        auto* card = new WifiHelpCard(noun, [&defaults, rebuild] {
            // Stored before the rebuild, because the rebuild comes back through the check above
            // and would add the card again if the key were still unset.
            defaults.setValue(helpSeenKey, true);
            rebuild();
        }, form->parentWidget());
        card->setObjectName("wifiHelpCard");
        form->addRow(card);
    }
    f.picker<MachineConnection::WifiMode>(
        form, "Network", "wifiMode", {MachineConnection::WifiMode::myNetwork, MachineConnection::WifiMode::laserNetwork},
        [](MachineConnection::WifiMode m) { return QString::fromStdString(MachineConnection::label(m)); },
        [&connection] { return std::optional(connection.wifi); },
        [&connection, rebuild = context.rebuild](MachineConnection::WifiMode m) {
            // The mode has to be stored before rebuilding, since the new rows are chosen by
            // reading it.
            connection.wifi = m;
            rebuild();
        });
    if (connection.wifi == MachineConnection::WifiMode::myNetwork) {
        // Stays null when there is no finder, and the address row is then built without a trailing
        // button.
        QPushButton* find = nullptr;
        // The finder sheet is offered once it is registered.
        if (WifiJoinHelpCard::finderFactory()) {
            find = new QPushButton("Find on Wi-Fi\u2026");
            find->setObjectName("findOnWifi");
            // Buttons in a dialog are auto-default in Qt, so without this Enter in a text field
            // could press this button instead of the sheet's default one.
            find->setAutoDefault(false);
        }
        QLineEdit* address = f.textRow(
            form, "Address", "address", [&connection] { return connection.address; },
            [&connection](std::string v) { connection.address = std::move(v); }, "192.168.1.50 or mks-dlc32.local",
            false, find);
        if (find)
            QObject::connect(find, &QPushButton::clicked, find, [&connection, address, rebuild = context.rebuild] {
                // The finder calls back with a host and perhaps a port. Without a port the present
                // one is kept, so a port of 23 stays 23 when only a host was found. The values go
                // into the working copy and not into the text field; the rebuild is what makes the
                // fields show them.
                WifiJoinHelpCard::finderFactory()(
                    [&connection, rebuild](const std::string& host, std::optional<std::uint16_t> port) {
                        connection.address = host;
                        if (port) connection.port = *port;
                        rebuild();
                    },
                    address->window());
            });
        // The cast relies on numberRow handing back a widget that is a QLineEdit; a change of its
        // widget type has to be matched here and in the other port row.
        static_cast<QLineEdit*>(f.numberRow(form, "Port", "port", portBinding(connection.port), 0))
            ->setPlaceholderText("23");
        f.note(form, "Join the " + noun +
                         " to your Wi-Fi first with its own app or web page, then enter its address here. MKS and "
                         "other ESP32 GRBL boards usually answer on port 23 or 8080; Tavren finds the right one.");
    } else {
        QPushButton* choose = nullptr;
        // The button needs a joiner that can scan as well as a registered sheet. The null test
        // must stay first, because editor inputs may carry no joiner.
        if (context.joiner && context.joiner->canScan() && NetworkChoiceSheet::factory()) {
            choose = new QPushButton("Choose\u2026");
            choose->setObjectName("chooseNetwork");
            choose->setAutoDefault(false);
        }
        QLineEdit* ssid = f.textRow(
            form, "Network name", "ssid", [&connection] { return connection.ssid; },
            [&connection](std::string v) { connection.ssid = std::move(v); }, "MKS_DLC32\u2026 or Mecpow\u2026", false,
            choose);
        if (choose) {
            // Copied to a local so that the click handler captures the pointer itself and not the
            // context.
            WifiNetworkJoiner* joiner = context.joiner;
            QObject::connect(choose, &QPushButton::clicked, choose, [&connection, ssid, joiner, rebuild = context.rebuild] {
                NetworkChoiceSheet::Request request;
                request.joiner = joiner;
                request.done = [&connection, rebuild](const std::optional<std::string>& name) {
                    // Ending without a name changes nothing and keeps the typed one; a chosen name
                    // is stored and shown by the rebuild.
                    if (!name) return;
                    connection.ssid = *name;
                    rebuild();
                };
                NetworkChoiceSheet::factory()(request, ssid->window());
            });
        }
        // The final true is what sets this row apart from the plain text rows above, as it does
        // for the controller password further down.
        f.textRow(
            form, "Password", "password", [&connection] { return connection.password; },
            [&connection](std::string v) { connection.password = std::move(v); }, "60917208", true);
        auto* port = f.numberRow(form, "Port", "port", portBinding(connection.port), 0);
        static_cast<QLineEdit*>(port)->setPlaceholderText("8080");
        f.note(form, "Found automatically if it's wrong.");
        f.note(form, "The " + noun +
                         " broadcasts this network when it's on; the name is on its board or in your Wi-Fi list. MKS "
                         "boards ship with the password 60917208. Tavren reaches it at 192.168.4.1.");
    }
}

} // namespace

// The kind picker comes first and the remaining rows follow from it. The returned label is null
// when there was neither a note nor a request for a note row. It belongs to the current set of
// rows, so an owner that keeps it must take the new one after each rebuild.
QLabel* addMachineConnectionSection(SectionContext& context, MachineConnection& connection, std::int64_t& baudRate,
                                    const QString& noun, const std::optional<std::string>& note, bool noteRow) {
    EditorForm& f = context.form;
    QFormLayout* form = f.section("Connection");
    f.picker<MachineConnection::Kind>(
        form, "Connection", "connectionKind", MachineEditorRules::connectionKinds(),
        [](MachineConnection::Kind k) { return QString::fromStdString(MachineConnection::label(k)); },
        [&connection] { return std::optional(connection.kind); },
        [&connection, rebuild = context.rebuild](MachineConnection::Kind k) {
            // Stored first: the switch below reads the kind again during the rebuild to decide
            // which rows to add.
            connection.kind = k;
            rebuild();
        });
    QLabel* noteLabel = nullptr;
    if (note || noteRow) {
        // With noteRow set and no note, an empty label is created and hidden, which gives the
        // owner something to fill later without rebuilding the form.
        noteLabel = f.note(form, note ? QString::fromStdString(*note) : QString());
        noteLabel->setVisible(note.has_value());
    }
    switch (connection.kind) {
    case MachineConnection::Kind::usb:
        // No other row depends on the baud rate, so the setter stores it without a rebuild.
        f.picker<std::int64_t>(form, "Baud rate", "baudRate", MachineEditorRules::usbBaudRates(), baudText,
                               [&baudRate] { return std::optional(baudRate); },
                               [&baudRate](std::int64_t r) { baudRate = r; });
        f.note(form, "115200 for almost every GRBL " + noun + ".");
        break;
    case MachineConnection::Kind::wifi: addWifiRows(context, form, connection, noun); break;
    case MachineConnection::Kind::server:
        f.note(form, "Pick the Raspberry Pi in the Port list: Pis running Tavren Laser Server on your network appear "
                     "there by themselves, or type one in with Address\u2026. The Pi streams the job itself, so a "
                     "Wi-Fi drop-out doesn't stop it.");
        break;
    }
    return noteLabel;
}

// The connection is shown as fixed text because there is nothing to choose; only the baud rate is
// written back.
void addMarlinConnectionSection(SectionContext& context, std::int64_t& baudRate) {
    EditorForm& f = context.form;
    QFormLayout* form = f.section("Connection");
    f.fixedRow(form, "Connection", "USB cable");
    f.picker<std::int64_t>(form, "Baud rate", "baudRate", MachineEditorRules::marlinBaudRates(), baudText,
                           [&baudRate] { return std::optional(baudRate); },
                           [&baudRate](std::int64_t r) { baudRate = r; });
    f.note(form, "Tavren tries 250000 baud, then 115200, the rates Marlin boards use. Pick another rate only if your "
                 "board was built with it; Tavren tries it first.");
}

// The controller may be absent. Its rows are shown all the same, reading as empty text until
// something is typed.
void addNetworkControllerSection(SectionContext& context, std::optional<NetworkController>& controller) {
    EditorForm& f = context.form;
    QFormLayout* form = f.section("Connection");
    // Makes the getter and setter for one text member, so address, user and password share one
    // handling of the absent controller. The returned functions refer to the caller's optional and
    // copy the member pointer, so they stay usable after this helper has gone out of scope.
    auto field = [&controller](std::string NetworkController::*member) {
        return std::pair<std::function<std::string()>, std::function<void(std::string)>>{
            [&controller, member] { return controller ? (*controller).*member : std::string(); },
            [&controller, member](std::string v) {
                // Replaces the whole optional with the result of the rule, which leaves it to the
                // rule whether a controller entry exists after the edit.
                controller = MachineEditorRules::networkControllerWith(controller, member, std::move(v));
            }};
    };
    auto [getAddress, setAddress] = field(&NetworkController::address);
    f.textRow(form, "Address", "controllerAddress", getAddress, setAddress, "onefinity.local or 192.168.1.60")
        ->setAlignment(Qt::AlignRight);
    f.note(form, "The controller's name or IP address, as its screen shows it. Tavren uploads each file to the "
                 "controller and starts it there; a job keeps running if this connection drops.");
    auto [getUser, setUser] = field(&NetworkController::user);
    f.textRow(form, "User name", "controllerUser", getUser, setUser, "Only if it asks")->setAlignment(Qt::AlignRight);
    auto [getPassword, setPassword] = field(&NetworkController::password);
    f.textRow(form, "Password", "controllerPassword", getPassword, setPassword, "Only if it asks", true)
        ->setAlignment(Qt::AlignRight);
    f.note(form, "Only a Buildbotics controller with users (firmware 2) asks for a login; an Onefinity doesn't. Kept "
                 "with this machine on this device, never in project files.");
}

// Grows in steps: the switch alone while no module is fitted, a shorter set of rows for Next Wave
// codes, and the full set for other codes.
void addLaserModuleSection(SectionContext& context, RouterMachine& machine, Units units) {
    EditorForm& f = context.form;
    QFormLayout* form = f.section("Laser module");
    auto rebuild = context.rebuild;
    f.toggle(form, "Fitted", "moduleFitted", [&machine] { return MachineEditorRules::moduleFitted(machine); },
             [&machine, rebuild](bool on) {
                 // Whether the remaining rows exist depends on this switch, hence the rebuild
                 // after the change.
                 MachineEditorRules::setModuleFitted(machine, on);
                 rebuild();
             });
    // Must come before the reference below, which needs a module to refer to.
    if (!machine.laserModule || !machine.laserModule->fitted) return;
    LaserModule& module = *machine.laserModule;
    f.note(form, "Jobs can burn with it: choose it as the laser in Job Setup.");
    f.picker<LaserModule::Codes>(
        form, "Codes", "moduleCodes", MachineEditorRules::codesChoices(),
        [](LaserModule::Codes c) { return QString::fromStdString(LaserModule::label(c)); },
        [&module] { return std::optional(module.codes); },
        [&module, rebuild](LaserModule::Codes c) {
            // The code family decides whether the focus height and dynamic power rows appear, so
            // this choice rebuilds too.
            module.codes = c;
            rebuild();
        });
    f.numberRow(form, "Full power S value", "moduleMaxPower",
                {[&module] { return static_cast<double>(module.maxPower); },
                 [&module](double v) {
                     // Infinity and NaN are refused, and the limit keeps llround well inside the
                     // range of its result. A typed 999.6 becomes 1000; a refused value leaves the
                     // old one.
                     if (std::isfinite(v) && std::abs(v) < 1e15) module.maxPower = std::llround(v);
                 }},
                0);
    form->addRow("Beam width", makeLengthField("Beam width", {[&module] { return module.beamWidth; },
                                                [&module](double v) { module.beamWidth = v; }},
                                 units, form->parentWidget()));
    if (module.codes == LaserModule::Codes::nextWave) {
        f.note(form, "Next Wave laser files are .tap in inches with the laser at Z0: set Z zero with the laser focused "
                     "on the material top (on the machine bed when Job Setup's Z zero is the bed). The Shark's "
                     "pendant doesn't pause a file, so the laser toolpaths are saved in a file of their own, run "
                     "after the router's.");
        // Focus height, dynamic power and their notes are left out for these codes; the values
        // already in the module are not touched.
        return;
    }
    form->addRow("Focus height", makeLengthField("Focus height", {[&module] { return module.focusHeight; },
                                                  [&module](double v) { module.focusHeight = v; }},
                                 units, form->parentWidget()));
    f.note(form, "How far above the material top the head sits with the laser in focus. Z zero stays where the bit set "
                 "it. To measure it: with Z zero on the material top, jog down until the beam is a small, sharp dot "
                 "and read Z.");
    f.toggle(form, "Dynamic power (M4)", "moduleDynamicPower", [&module] { return module.dynamicPower; },
             [&module](bool on) { module.dynamicPower = on; });
    f.note(form, "Power follows the speed, so corners don't burn darker. GRBL's laser mode ($32=1) must be on while the "
                 "laser is fitted.");
    f.note(form, "The laser toolpaths go at the end of the CNC's file: the head parks, the spindle stops and the file "
                 "pauses (M0) so you can fit the module. Press Resume to burn.");
}

// Keeps the order of the given features and skips those without a reason, so the result can be
// shorter than the input or empty.
std::vector<std::string> UnavailableNotes::reasons(const MachineCapabilities& capabilities,
                                                   const std::vector<MachineFeature>& features) {
    std::vector<std::string> out;
    for (MachineFeature feature : features)
        if (auto reason = capabilities.reason(feature)) out.push_back(*reason);
    return out;
}

// Lays out one row per reason, an information symbol beside its text. The texts are read once
// here, so a change of controller family needs a new widget.
UnavailableNotes::UnavailableNotes(const MachineCapabilities& capabilities, const std::vector<MachineFeature>& features,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName("unavailableNotes");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const auto texts = reasons(capabilities, features);
    for (const std::string& text : texts) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(tintedSymbolIcon("info.circle", palette().color(QPalette::PlaceholderText)).pixmap(12, 12));
        row->addWidget(symbol, 0, Qt::AlignTop);
        QLabel* label = SheetParts::caption(QString::fromStdString(text), this);
        // Keeps Qt from guessing at rich text, so characters such as < in a reason show as
        // written.
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
        column->addLayout(row);
    }
    // With no reasons the widget hides itself instead of leaving an empty gap in the form.
    if (texts.empty()) hide();
}

} // namespace quarn
