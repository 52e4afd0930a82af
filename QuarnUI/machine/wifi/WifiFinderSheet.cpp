/*
 * Lists the boards that announce themselves on the network and turns a picked one into a host and,
 * for Telnet, a port. Showing the sheet starts the browser, whose changes replace the list and
 * redraw it; hiding stops it and forgets list, lookup and problem, so the next showing starts
 * afresh. A pick starts a lookup that marks its row as busy. Success calls the pick handler and
 * accepts the dialog, while failure leaves the list up with a message below it.
 */
#include "QuarnUI/machine/wifi/WifiFinderSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnUI/machine/wifi/WifiSheetParts.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

// The text spells out the app's name as a literal; the build stops here if ProductNames::app is no
// longer what it begins with.
static_assert(std::string_view(WifiFinderSheet::noAvahiText).starts_with(ProductNames::app));

WifiFinderSheet::WifiFinderSheet(ServiceBrowser& services, TaskQueue& main, PickHandler onPick, QWidget* parent)
    : QDialog(parent), services_(services), main_(main), onPick_(std::move(onPick)), browser_(services) {
    setObjectName("WifiFinderSheet");
    setWindowTitle("Find on Wi-Fi");
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(WifiSheetParts::title("Find on Wi-Fi", this));
    column->addWidget(WifiSheetParts::callout("Boards on your network that announce themselves. Pick the laser; "
                                              "other devices (printers, routers) may be listed too.",
                                              this));
    area_ = new QVBoxLayout;
    column->addLayout(area_, 1);
    problemLabel_ = SheetParts::caption(QString(), this);
    problemLabel_->setObjectName("problem");
    // The message can contain a board's announced name, which must not be read as markup.
    problemLabel_->setTextFormat(Qt::PlainText);
    column->addWidget(problemLabel_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject); // Escape does the same
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    browser_.onChange = [this](const std::vector<WifiMachineBrowser::Found>& list) {
        found_ = list;
        refresh();
    };
    refresh();
}

WifiFinderSheet::~WifiFinderSheet() {
    // Detached before stopping, so that no change report reaches a sheet that is being destroyed.
    browser_.onChange = nullptr;
    browser_.stop();
}

void WifiFinderSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    browser_.start();
}

void WifiFinderSheet::hideEvent(QHideEvent* event) {
    browser_.stop();
    found_.clear();
    // Drops the lookup with its handle; with resolving_ empty as well, an answer would no longer
    // match in pick.
    resolve_.reset();
    resolving_.reset();
    problem_.reset();
    refresh();
    QDialog::hideEvent(event);
}

void WifiFinderSheet::pick(const WifiMachineBrowser::Found& found) {
    // Set before the lookup starts, because its answer is only accepted while resolving_ still
    // equals the board it was asked for.
    resolving_ = found;
    problem_.reset();
    // A row pressed meanwhile replaces this one; its answer then never comes.
    resolve_ = WifiMachineBrowser::resolve(services_, main_, found, [this, found](std::optional<WifiMachineBrowser::Pick> p) {
        if (resolving_ != found) return;
        resolving_.reset();
        if (p) {
            // A Telnet board resolved to port 23 hands on 23; a web page's port is left out even
            // though the lookup has one.
            if (onPick_) onPick_(p->host, found.isTelnet() ? std::optional<std::uint16_t>(p->port) : std::nullopt);
            accept();
            return;
        }
        // The rows stay usable, and the next pick clears this message.
        problem_ = "Couldn't work out “" + found.name + "”'s address. Type it in instead.";
        refresh();
    });
    refresh();
}

void WifiFinderSheet::refresh() {
    SheetParts::clear(area_);
    problemLabel_->setText(problem_ ? QString::fromStdString(*problem_) : QString());
    problemLabel_->setVisible(problem_.has_value());
    if (found_.empty()) {
        // Only asked while the list is empty: boards already found stay listed whatever the
        // browser's state.
        if (browser_.unavailable()) {
            QLabel* note = WifiSheetParts::callout(noAvahiText, this);
            note->setObjectName("note");
            area_->addWidget(note);
            area_->addStretch(1);
        } else {
            area_->addWidget(WifiSheetParts::spinner("Looking…", listHeight, this));
        }
        return;
    }
    const WifiSheetParts::List list = WifiSheetParts::list("boards", listHeight, this);
    QWidget* body = list.body;
    QVBoxLayout* rows = list.rows;
    for (const WifiMachineBrowser::Found& f : found_) {
        auto* line = new QWidget(body);
        auto* across = new QHBoxLayout(line);
        across->setContentsMargins(0, 0, 6, 0);
        QPushButton* b = WifiSheetParts::row(f.isTelnet() ? "terminal" : "globe", f.name, line);
        // Captured by value, since found_ is replaced whenever the browser reports a change.
        connect(b, &QPushButton::clicked, this, [this, f] { pick(f); });
        across->addWidget(b, 1);
        // An empty optional equals no board, so without a lookup no row gets the bar.
        if (resolving_ == f) {
            auto* busy = new QProgressBar(line);
            busy->setObjectName("resolving");
            // A range from 0 to 0 makes the bar run without showing an amount.
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setFixedSize(36, 6);
            across->addWidget(busy);
        }
        rows->addWidget(line);
    }
    // Takes up the spare height so that a few rows stay together at the top.
    rows->addStretch(1);
    area_->addWidget(list.scroll);
}

} // namespace quarn
