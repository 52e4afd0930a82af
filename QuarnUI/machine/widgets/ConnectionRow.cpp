/*
 * Drives the connection controls of a machine window: port list, Connect button, Wi-Fi notes, USB
 * help and a dialog for a Raspberry Pi address. User actions go to the LaserController behind
 * controller_, and its changed signal leads back to refresh(), which redraws the row from
 * fields(). Those fields are the only source for what is shown; shownPorts_ and shownHelp_ merely
 * record what was last drawn, so that unchanged parts are not built again. refresh() ends by
 * opening the network choice when the controller holds one.
 */
#include "QuarnUI/machine/widgets/ConnectionRow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Links/LaserNetworkName.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Wifi/NetworkNames.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

QLabel* connectionCaption(QWidget* parent, ViewStyle::TextStyle style) {
    return secondaryCaption({}, style, parent);
}

} // namespace

USBConnectHelpCard::USBConnectHelpCard(const USBConnectHelp& help, const QString& noun, QWidget* parent)
    : AdviceCard(AdviceTone::tip, QString::fromStdString(help.headline(noun.toStdString())),
                 QString::fromStdString(help.message(noun.toStdString())), QStringLiteral("cable.connector"),
                 std::nullopt, nullptr, parent) {
    setMaximumWidth(560);
}

RelayAddressDialog::RelayAddressDialog(MachineControllerObject& controller, const QString& address, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    setWindowTitle(QStringLiteral("Tavren Laser Server"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Tavren Laser Server"), this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, font(), true));
    layout->addWidget(title);
    auto* message = new QLabel(QStringLiteral("The name or IP address of a Raspberry Pi running Tavren Laser Server. "
                                              "Pis on the same network usually appear in the Port list by themselves."),
                               this);
    message->setWordWrap(true);
    layout->addWidget(message);
    field_ = new QLineEdit(address, this);
    field_->setPlaceholderText(QStringLiteral("raspberrypi.local or 192.168.1.20"));
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* use = buttons->addButton(QStringLiteral("Use"), QDialogButtonBox::AcceptRole);
    use->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(use, &QPushButton::clicked, this, [this] {
        // The local button named use hides the method, hence the explicit this. The address is
        // handed over before accept(), because askAddress() has the dialog delete itself on
        // closing.
        this->use();
        accept();
    });
}

// Trims spaces and tabs only: " raspberrypi.local " selects the port "tcp:raspberrypi.local".
// Blank text still goes to setPiAddress() as an empty address, but the selected port is left
// alone.
void RelayAddressDialog::use() {
    QString text = field_->text();
    qsizetype first = 0, last = text.size();
    const auto blank = [](QChar c) { return c == QChar(' ') || c == QChar('\t'); };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    const std::string address = text.mid(first, last - first).toStdString();
    auto& c = controller_.controller();
    c.setPiAddress(address);
    if (!address.empty()) c.selectPort("tcp:" + address);
}

// Returns a reference to one shared function object, so a factory is registered by assigning to
// it. It is empty until then, and calling an empty std::function throws, so test it first as
// refresh() does.
NetworkChoiceSheet::Factory& NetworkChoiceSheet::factory() {
    static Factory made;
    return made;
}

MachineConnectionRow::MachineConnectionRow(MachineControllerObject& controller, std::optional<std::string> savedPort,
                                           QString noun, std::function<void()> onConnect, QWidget* parent)
    : QWidget(parent), controller_(controller), noun_(std::move(noun)), onConnect_(std::move(onConnect)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QStringLiteral("Port"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(12);
    picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->addWidget(picker_, 1);
    refresh_ = new QToolButton(this);
    refresh_->setText(QStringLiteral("\u21BB"));
    refresh_->setMinimumSize(24, 24);
    refresh_->setAccessibleName(QStringLiteral("Refresh"));
    refresh_->setToolTip(QStringLiteral("Look for USB serial ports, Wi-Fi machines and Tavren Laser Servers again"));
    line->addWidget(refresh_);
    address_ = new QPushButton(QStringLiteral("Address\u2026"), this);
    address_->setToolTip(
        QStringLiteral("Connect to a Raspberry Pi running Tavren Laser Server by its name or IP address"));
    line->addWidget(address_);
    connect_ = new QPushButton(QStringLiteral("Connect"), this);
    connect_->setDefault(true);
    line->addWidget(connect_);
    spinner_ = smallSpinner(this);
    line->addWidget(spinner_);
    layout->addLayout(line);

    joiningRow_ = new QWidget(this);
    auto* joiningLayout = new QHBoxLayout(joiningRow_);
    joiningLayout->setContentsMargins(0, 0, 0, 0);
    joiningLayout->addWidget(smallSpinner(joiningRow_));
    joining_ = connectionCaption(joiningRow_, ViewStyle::TextStyle::callout);
    joining_->setText(QStringLiteral("Joining the ") + noun_ + QStringLiteral("'s Wi-Fi\u2026"));
    joiningLayout->addWidget(joining_, 1);
    layout->addWidget(joiningRow_);
    wifiNote_ = connectionCaption(this, ViewStyle::TextStyle::caption);
    layout->addWidget(wifiNote_);
    controllerLine_ = new ControllerLine(controller_, this);
    layout->addWidget(controllerLine_);
    addressHint_ = connectionCaption(this, ViewStyle::TextStyle::caption);
    addressHint_->setText(QStringLiteral("Add the controller's address in Edit\u2026 (its screen shows it, e.g. ") +
                          QString::fromLatin1(NetworkController::onefinityHost) +
                          QStringLiteral("), then press Connect."));
    layout->addWidget(addressHint_);

    // activated fires only for a choice made by the user, not when rebuildPorts() moves the index,
    // so redrawing never selects a port. The "Nothing found" entry has no data, and picking it
    // therefore clears the selection.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = picker_->itemData(index);
        controller_.controller().selectPort(value.isValid() ? std::optional(value.toString().toStdString())
                                                            : std::nullopt);
    });
    connect(refresh_, &QToolButton::clicked, this, [this] { controller_.controller().refreshPorts(true); });
    connect(address_, &QPushButton::clicked, this, &MachineConnectionRow::askAddress);
    // Disconnecting is done here, but connecting is left to the owner's callback; when none was
    // given, the press does nothing.
    connect(connect_, &QPushButton::clicked, this, [this] {
        auto& c = controller_.controller();
        if (c.fields().connected) c.connection().disconnect();
        else if (onConnect_) onConnect_();
    });
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        // Changes in other topics are skipped, as they would only redraw the same row.
        if (topics & (LaserController::Topic::connection | LaserController::Topic::job)) refresh();
    });

    auto& c = controller_.controller();
    // Must come before the saved port is looked up, so that the search below runs on a renewed
    // list.
    c.refreshPorts(true);
    const auto& ports = c.fields().ports;
    // The saved port is taken only if it is listed now, and an open connection keeps the port it
    // has.
    if (savedPort && !c.fields().connected && std::find(ports.begin(), ports.end(), *savedPort) != ports.end())
        c.selectPort(savedPort);
    // Draws the first state directly, without counting on a changed signal having come from the
    // calls above.
    refresh();
}

void MachineConnectionRow::askAddress() {
    // dialog_ turns null by itself once the closed dialog is deleted. Until then a second press
    // does nothing, so two prompts can't be open together.
    if (dialog_) return;
    dialog_ = new RelayAddressDialog(controller_, QString::fromStdString(controller_.controller().fields().piAddress),
                                     this);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once; the answer arrives through the dialog's own "Use" handler and not as a
    // result here.
    dialog_->open();
}

// Works in two steps: the entries are rebuilt only when the port list differs from the one shown,
// while the selection and tooltip are set on each call. An open drop-down is thus not emptied by
// every job update.
void MachineConnectionRow::rebuildPorts() {
    const auto& c = controller_.controller();
    const auto& f = c.fields();
    // shownPorts_ starts without a value, so the first call fills the picker even when the list is
    // empty; comparing with an empty list would leave out the "Nothing found" entry.
    if (!shownPorts_ || f.ports != *shownPorts_) {
        shownPorts_ = f.ports;
        const QSignalBlocker block(picker_);
        picker_->clear();
        if (f.ports.empty()) picker_->addItem(QStringLiteral("Nothing found"));
        // Sorted by the name shown, so an index in the picker is no index into f.ports. The port
        // itself travels as the entry's data.
        const auto order =
            DisplayOrder::sorted(f.ports, [&c](const std::string& port) { return c.portName(port); });
        // Names carry network names: control and direction characters show as escapes.
        for (const auto& port : order)
            outside::addItem(*picker_, OutsideText::name(WifiText::displaySSID(c.portName(port))),
                             QString::fromStdString(port));
    }
    const QSignalBlocker block(picker_);
    // Found by port and not by position. If b is selected and the entries run c, b, a, this gives
    // 1; with no port selected, or one that isn't listed, it gives -1.
    const int at = f.port ? picker_->findData(QString::fromStdString(*f.port)) : -1;
    if (at >= 0) {
        picker_->setCurrentIndex(at);
    } else if (f.ports.empty()) {
        // The only entry is then "Nothing found", even if the controller still has a port
        // selected.
        picker_->setCurrentIndex(0);
    } else {
        // Ports are listed but none matches, so the box stays blank rather than appearing to have
        // picked the first one.
        picker_->setCurrentIndex(-1);
    }
    picker_->setToolTip(f.port ? OutsideText::name(WifiText::displaySSID(c.portName(*f.port))).text()
                               : QStringLiteral("Nothing found"));
}

// Sets the controls from the controller's fields alone, so it may run at any time and repeatedly
// with the same outcome.
void MachineConnectionRow::refresh() {
    auto& c = controller_.controller();
    const auto& f = c.fields();
    rebuildPorts();
    // Port, search and address are locked while connected, so the selection keeps matching the
    // open connection.
    picker_->setEnabled(!f.connected);
    refresh_->setEnabled(!f.connected);
    address_->setVisible(f.usePi);
    address_->setEnabled(!f.connected);

    if (f.connected) {
        connect_->setText(QStringLiteral("Disconnect"));
        connect_->setDefault(false);
        // A remote connection may be dropped while a job runs. A direct one can be closed only
        // with no job under way and the card not busy.
        connect_->setEnabled(f.remote || (f.jobState == GrblJobState::none && !c.cardBusy()));
    } else {
        connect_->setText(QStringLiteral("Connect"));
        connect_->setDefault(true);
        connect_->setEnabled(c.canConnect());
    }
    // While joining, the spinner stands in for the button. Being connected outweighs joining, so
    // Disconnect stays visible even if both are set.
    connect_->setVisible(f.connected || !f.joining);
    spinner_->setVisible(!f.connected && f.joining);
    joiningRow_->setVisible(f.joining && !f.connected);

    // True only when the text starts with the prefix: "wifi:shop" matches, "tcp:wifi:shop" does
    // not.
    const bool wifiPort = f.port && f.port->rfind("wifi:", 0) == 0;
    // The order matters: being on the machine's own network also costs the internet connection, so
    // that note wins over the general one. In the remaining cases the old text stays in the label,
    // which is why the visibility below repeats both conditions.
    if (f.onLaserNetwork) {
        wifiNote_->setText(QStringLiteral("This computer is on the ") + noun_ +
                           QStringLiteral("'s own network while connected, so it has no internet. A Wi-Fi drop-out "
                                          "stops the job."));
    } else if (wifiPort && !f.connected) {
        wifiNote_->setText(QStringLiteral("Direct Wi-Fi: a drop-out stops the job. For long jobs a Raspberry Pi running "
                                          "Tavren Laser Server is safer."));
    }
    wifiNote_->setVisible(f.onLaserNetwork || (wifiPort && !f.connected));
    controllerLine_->setVisible(f.connected && !f.remote);

    // Once connected the help counts as absent, which removes a card left from an earlier failed
    // search.
    const std::optional<USBConnectHelp> help = f.connected ? std::nullopt : f.usbHelp;
    // refresh() also runs on job changes, so the card is replaced only when its content differs.
    // The pointer is cleared right after the delete, because usbHelp() hands it out.
    if (help != shownHelp_) {
        delete usbHelp_;
        usbHelp_ = nullptr;
        shownHelp_ = help;
        if (help) {
            usbHelp_ = new USBConnectHelpCard(*help, noun_, this);
            // Its place is found from the address hint, so the card stays just above it wherever
            // the rows before it end. The cast holds because the constructor gave this widget a
            // QVBoxLayout.
            static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(addressHint_), usbHelp_);
        }
    }
    // Gives way to the help card, so the two pieces of advice are not shown together.
    addressHint_->setVisible(!help && f.family == ControllerFamily::buildbotics && f.ports.empty() && !f.connected);

    // choice_ is set while a sheet is open, so further changes don't open a second one. It turns
    // null when the sheet is deleted, and a new choice can then be shown.
    if (f.networkChoice && !choice_) {
        NetworkChoiceSheet::Request request;
        request.joiner = &c.joiner();
        request.message = QStringLiteral("More than one laser network is nearby. Pick yours; Tavren remembers it.");
        const auto listing = LaserNetworkName::listing("", *f.networkChoice);
        request.names = listing.all();
        // The sheet may outlast the controller. A weak pointer neither keeps the controller alive
        // nor dangles, and an answer that comes too late is dropped.
        std::weak_ptr<LaserController> weak = c.weak_from_this();
        request.done = [weak](const std::optional<std::string>& name) {
            if (const auto controller = weak.lock()) controller->chooseNetwork(name);
        };
        if (const auto& make = NetworkChoiceSheet::factory()) {
            choice_ = make(request, this);
        } else {
            // No picker in this build: the choice closes, and nothing is joined.
            request.done(std::nullopt);
        }
    }
}

} // namespace quarn
