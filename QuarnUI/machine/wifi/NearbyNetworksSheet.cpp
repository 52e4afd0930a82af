/*
 * Lets the user pick one of the Wi-Fi networks in sight. What the sheet shows follows from two
 * optionals: a problem, a list of names, or neither, which means that a scan is running. Scanning
 * empties both, and the joiner's answer fills one of them; after each such change refresh rebuilds
 * the middle of the sheet from scratch. A pressed row hands its name to the pick handler and then
 * accepts the dialog.
 */
#include "QuarnUI/machine/wifi/NearbyNetworksSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Links/LaserNetworkName.h"
#include "QuarnUI/machine/wifi/WifiSheetParts.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

NearbyNetworksSheet::NearbyNetworksSheet(WifiNetworkJoiner& joiner, std::optional<std::string> message,
                                         std::optional<std::vector<std::string>> names, PickHandler onPick,
                                         QWidget* parent)
    : QDialog(parent), joiner_(joiner), onPick_(std::move(onPick)), names_(std::move(names)) {
    setObjectName("NearbyNetworksSheet");
    setWindowTitle("Nearby networks");
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(WifiSheetParts::title("Nearby networks", this));
    if (message) {
        column->addWidget(WifiSheetParts::callout(*message, this));
    }
    area_ = new QVBoxLayout;
    column->addLayout(area_, 1);
    auto* buttons = new QHBoxLayout;
    lookAgain_ = new QPushButton("Look again", this);
    lookAgain_->setObjectName("lookAgain");
    // Push buttons in a QDialog are auto-default, so Enter could press them; this is switched off
    // here and for Cancel.
    lookAgain_->setAutoDefault(false);
    connect(lookAgain_, &QPushButton::clicked, this, [this] { scan(); });
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject); // Escape does the same
    buttons->addWidget(lookAgain_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    refresh();
}

std::string NearbyNetworksSheet::symbolFor(const std::string& ssid) {
    const std::string lower = characters::lowerCased(ssid);
    // rfind with position 0 only matches at the start: "MKS-01" gets the flame, "my mks" does not,
    // while "mecpow" counts anywhere in the name.
    return lower.find("mecpow") != std::string::npos || lower.rfind("mks", 0) == 0 ? "flame" : "wifi";
}

void NearbyNetworksSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Names given to the constructor, or an earlier result, are kept when the sheet is shown.
    if (!names_ && !problem_) scan();
}

void NearbyNetworksSheet::scan() {
    names_.reset();
    problem_.reset();
    // With both optionals empty this shows the spinner and disables "Look again" until the answer
    // is in.
    refresh();
    // A late answer, after the sheet has gone, has nothing to change.
    joiner_.scan([self = QPointer<NearbyNetworksSheet>(this)](WifiNetworkJoiner::ScanResult result) {
        if (!self) return;
        if (const auto* e = std::get_if<WifiJoinError>(&result)) {
            // names_ stays empty here; the problem alone ends the scanning state and enables "Look
            // again" for another try.
            self->problem_ = e->message;
        } else {
            const auto listing = LaserNetworkName::listing("", std::get<std::vector<std::string>>(result));
            self->names_ = listing.all();
        }
        self->refresh();
    });
}

void NearbyNetworksSheet::refresh() {
    SheetParts::clear(area_);
    lookAgain_->setEnabled(!scanning());
    const auto note = [this](const std::string& text) {
        QLabel* label = WifiSheetParts::callout(text, this);
        label->setObjectName("note");
        area_->addWidget(label);
        area_->addStretch(1);
    };
    // The order matters: a problem also leaves names_ empty and would otherwise show as an endless
    // spinner, and names_ may only be read once it is known to be set.
    if (problem_) return note(*problem_);
    if (!names_) {
        area_->addWidget(WifiSheetParts::spinner("Looking for networks…", listHeight, this));
        return;
    }
    if (names_->empty()) return note("No networks found. Is the laser switched on?");

    const WifiSheetParts::List list = WifiSheetParts::list("networks", listHeight, this);
    QWidget* body = list.body;
    QVBoxLayout* rows = list.rows;
    const auto addRow = [this, rows, body](const std::string& name) {
        QPushButton* b = WifiSheetParts::row(symbolFor(name), name, body);
        // The name is captured by value because the listing it comes from is gone when refresh
        // returns. The handler runs before accept, so the pick is already handed on when the
        // dialog reports that it finished.
        connect(b, &QPushButton::clicked, this, [this, name] {
            if (onPick_) onPick_(name);
            accept();
        });
        rows->addWidget(b);
    };
    // Grouped here as well as in scan, because names given to the constructor have not been
    // through a listing.
    const auto listing = LaserNetworkName::listing("", *names_);
    for (const std::string& name : listing.laser) addRow(name);
    if (!listing.other.empty()) {
        auto* header = new QLabel("Other networks", body);
        header->setObjectName("otherNetworks");
        QFont bold = header->font();
        bold.setWeight(QFont::DemiBold);
        header->setFont(bold);
        // The gap of 10 separates the header from laser rows above it; as the first entry it needs
        // none.
        header->setContentsMargins(6, listing.laser.empty() ? 0 : 10, 0, 4);
        rows->addWidget(header);
        for (const std::string& name : listing.other) addRow(name);
    }
    rows->addStretch(1);
    area_->addWidget(list.scroll);
}

} // namespace quarn
