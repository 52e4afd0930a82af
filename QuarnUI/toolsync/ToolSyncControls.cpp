/*
 * Draws the tool sync status block and turns its buttons and menu into calls on the sync model.
 * The widget keeps no sync state of its own: refresh() throws the whole content away and builds it
 * again from the model's fields, at construction, when the model reports a change and on a
 * 30-second timer. Putting tools back goes straight to the model, while deleting everywhere and
 * Sync Now pass through the main queue first. The model and the queue are held by reference, so
 * both must outlive the widget.
 */
#include "QuarnUI/toolsync/ToolSyncControls.h"

#include <cmath>
#include <memory>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

// "1 min. ago", "3 hr. ago": the short relative form of the user's locale.
QString shortRelative(double seconds) {
    // ICU calls do nothing when handed a status that already holds a failure, so it must start at
    // U_ZERO_ERROR. It is checked after the formatter is built and again after formatting; either
    // failure gives an empty string.
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    double amount = seconds / 60;
    UDateRelativeUnit unit = UDAT_RELATIVE_MINUTES;
    // The largest unit that fits wins, so days are tested before hours: 7300 seconds is under
    // 86400 but over 3600, which gives 7300 / 3600 = 2.03 hours.
    if (seconds >= 86400) {
        amount = seconds / 86400;
        unit = UDAT_RELATIVE_DAYS;
    } else if (seconds >= 3600) {
        amount = seconds / 3600;
        unit = UDAT_RELATIVE_HOURS;
    }
    icu::UnicodeString out;
    // Rounding down keeps the age from being overstated: 2.03 hours shows as 2, and 119 seconds as
    // 1 minute. syncedLine() handles ages under 60 seconds itself, so the amount here is at least
    // 1.
    formatter.format(std::floor(amount), UDAT_DIRECTION_LAST, unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string text;
    out.toUTF8String(text);
    return QString::fromStdString(text);
}

QLabel* wrapping(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Keeps Qt from reading markup-like characters in the message as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* symbol(const char* name, QWidget* parent) {
    // In the button text colour of the scheme in force, as an untinted symbol icon draws.
    auto* label = ViewStyle::secondarySymbol(QString::fromLatin1(name), 14, parent,
                                             [](const QPalette& p) { return p.color(QPalette::ButtonText); });
    label->setObjectName(QString("symbol.") + name);
    return label;
}

} // namespace

ToolSyncControls::ToolSyncControls(ToolSyncModel& sync, TaskQueue& main, std::function<void()> showAccount,
                                   QWidget* parent)
    : QWidget(parent), sync_(sync), main_(main), showAccount_(std::move(showAccount)) {
    setObjectName("toolSyncControls");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 8);
    refresh();
    QPointer<ToolSyncControls> self(this);
    // The handler already on the model is moved into the new one and runs first, so an earlier
    // listener keeps hearing of changes. This handler can stay on the model after the widget is
    // gone; the QPointer is then null and the call ends with the earlier handler.
    sync_.didChange = [self, before = std::move(sync_.didChange)] {
        if (before) before();
        if (self) self->refresh();
    };
    // The age of the last sync grows without any change in the model, so a timer redraws the line
    // to move it from 1 minute to 2.
    redraw_ = main_.every(30, [self] {
        if (self) self->refresh();
    });
}

ToolSyncControls::~ToolSyncControls() { main_.cancel(redraw_); }

QString ToolSyncControls::pausedText(bool forEmail) {
    return forEmail ? "Tool sync is paused until you confirm your email address. Your tools are safe on this computer."
                    : "Tool sync is paused until you sign in again. Your tools are safe on this computer.";
}

QString ToolSyncControls::helpText() const {
    QStringList lines;
    if (sync_.account)
        lines << OutsideText::name(sync_.account->email ? *sync_.account->email : sync_.account->displayName).text();
    // A sync's result and problem may name the server's tools and libraries.
    if (sync_.lastResult) lines << "Last sync: " + OutsideText::line(*sync_.lastResult).text();
    return lines.join('\n');
}

QString ToolSyncControls::syncedLine(double now) const {
    if (!sync_.lastSynced) return "Syncing with your Tavren account";
    // Both times are in seconds. An age under 60, including a negative one after the clock was set
    // back, reads "just now"; 3700 goes to shortRelative() and comes out as 1 hour.
    const double ago = now - *sync_.lastSynced;
    return "Synced with your Tavren account \u00b7 " + (ago < 60 ? QString("just now") : shortRelative(ago));
}

void ToolSyncControls::refresh() {
    // Deleting the old content takes its rows, buttons and connections with it, and Qt drops it
    // from the layout. Don't keep pointers into the content across a refresh. On the first call
    // content_ is null and the delete does nothing.
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    // Gives null when there is no way to show the account, so callers must cope with a missing
    // button. The click handler captures just the widget, since it runs long after the locals of
    // refresh() are gone.
    auto signInButton = [this](QWidget* parent, bool flat) -> QPushButton* {
        if (!showAccount_) return nullptr;
        auto* b = new QPushButton(QString::fromUtf8("Sign In\u2026"), parent);
        b->setObjectName("toolSyncSignIn");
        b->setFlat(flat);
        connect(b, &QPushButton::clicked, this, [this] { showAccount_(); });
        return b;
    };
    auto simpleRow = [&](const char* name, const QString& text) {
        auto* row = new QWidget(content_);
        row->setObjectName("toolSyncStatus");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(symbol(name, row), 0, Qt::AlignTop);
        h->addWidget(wrapping(text, row), 1);
        if (auto* b = signInButton(row, true)) h->addWidget(b, 0, Qt::AlignTop);
        col->addWidget(row);
    };

    // The order decides which state wins. A pause hides an error, and a sync in progress hides the
    // last error behind the spinner. Being signed out shows the invitation only while there is no
    // error; with one, the problem card appears and offers the sign-in itself.
    if (sync_.paused) {
        simpleRow("pause.circle", pausedText(sync_.pausedForEmail));
    } else if (!sync_.enabled() && !sync_.error) {
        simpleRow("person.crop.circle", "Your tools are kept on this computer. Sign in to your Tavren account to "
                                        "have them on all your devices.");
    } else if (sync_.error && !sync_.syncing) {
        // Signing in is offered only when no account is known. The button has no parent yet
        // because it is handed to the card as its action.
        QPushButton* action = sync_.account ? nullptr : signInButton(nullptr, false);
        // Being offline is shown as a tip with its own icon, while other errors get the warning
        // tone.
        auto* card = new AdviceCard(sync_.offline ? AdviceTone::tip : AdviceTone::warning,
                                    sync_.offline ? "Offline" : "Tool sync needs a look",
                                    OutsideText::body(*sync_.error).text(),
                                    sync_.offline ? std::optional<QString>("wifi.slash") : std::nullopt, std::nullopt,
                                    action, content_);
        card->setObjectName("toolSyncProblem");
        if (card->messageLabel()) card->messageLabel()->setTextFormat(Qt::PlainText);
        col->addWidget(card);
    } else {
        auto* row = new QWidget(content_);
        row->setObjectName("toolSyncStatus");
        row->setToolTip(helpText());
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        if (sync_.syncing) {
            auto* spinner = new QProgressBar(row);
            spinner->setObjectName("toolSyncSpinner");
            // An empty range makes Qt draw a busy indicator instead of a percentage.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(16, 8);
            h->addWidget(spinner, 0, Qt::AlignVCenter);
            h->addWidget(wrapping(QString::fromUtf8("Syncing your tools\u2026"), row), 1);
        } else {
            h->addWidget(symbol("checkmark.circle", row), 0, Qt::AlignVCenter);
            h->addWidget(wrapping(syncedLine(main_.wallClock()), row), 1);
        }
        col->addWidget(row);
    }

    // Stands apart from the branches above, so held deletions appear below whatever status is
    // shown, even while sync is paused.
    if (!sync_.heldDeletes.empty()) {
        const auto n = sync_.heldDeletes.size();
        auto* actions = new QWidget;
        auto* h = new QHBoxLayout(actions);
        h->setContentsMargins(0, 0, 0, 0);
        auto* back = new QPushButton("Put Them Back", actions);
        back->setObjectName("toolSyncPutBack");
        auto* everywhere = new QPushButton(QString::fromUtf8("Delete Everywhere\u2026"), actions);
        everywhere->setObjectName("toolSyncDeleteEverywhere");
        h->addWidget(back);
        h->addWidget(everywhere);
        h->addStretch(1);
        connect(back, &QPushButton::clicked, this, [this] { sync_.putBack(); });
        connect(everywhere, &QPushButton::clicked, this, [this] { askToDelete(); });
        auto* card = new AdviceCard(
            AdviceTone::warning,
            QString::number(n) + (n == 1 ? " tool is missing from this computer" : " tools are missing from this computer"),
            n == 1 ? "It wasn't deleted in Tavren, so it is still in your Tavren account."
                   : "They weren't deleted in Tavren, so they are still in your Tavren account.",
            QString("questionmark.folder"), std::nullopt, actions, content_);
        card->setObjectName("toolSyncHeld");
        col->addWidget(card);
    }
    // Made after the block was shown: show it too.
    content_->show();
}

void ToolSyncControls::askToDelete() {
    const auto n = sync_.heldDeletes.size();
    auto* box = new QMessageBox(this);
    // The box frees itself when closed. confirm_ is a QPointer, so confirmation() then returns
    // null rather than a stale pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("toolSyncConfirmDelete");
    box->setText("Delete " + QString::number(n) + " tool" + (n == 1 ? "" : "s") +
                 " from your Tavren account and your other devices?");
    box->setInformativeText("A backup with these tools is saved next to your tool library first.");
    QPushButton* yes = box->addButton("Delete Everywhere", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Only the destructive button goes on; Cancel or closing the box leaves the held tools as they
    // are. The model backs up the tools and starts the sync.
    connect(box, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* clicked) {
        if (clicked != yes) return;
        QPointer<ToolSyncControls> self(this);
        // Handed to the queue rather than run inside the box's signal, because the deletion makes
        // the model report changes and this widget rebuild itself. The widget may be gone by the
        // time the task runs, hence the QPointer.
        main_.post([self] {
            if (self) self->sync_.deleteEverywhere();
        });
    });
    confirm_ = box;
    // open() returns at once, so the answer arrives through the signal connected above and not as
    // a return value.
    box->open();
}

QMenu* ToolSyncControls::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // Without sync the menu stays empty, which contextMenuEvent() takes as a sign to show nothing.
    // While a sync runs the entry is visible but disabled.
    if (sync_.enabled()) {
        QAction* now = menu->addAction("Sync Now");
        now->setEnabled(!sync_.syncing);
        QPointer<ToolSyncControls> self(this);
        connect(now, &QAction::triggered, this, [this, self] {
            main_.post([self] {
                if (self) self->sync_.syncNow();
            });
        });
    }
    return menu;
}

void ToolSyncControls::contextMenuEvent(QContextMenuEvent* event) {
    // exec() returns once the menu has closed, so the menu lives exactly as long as this call
    // needs it.
    std::unique_ptr<QMenu> menu(makeContextMenu(this));
    if (!menu->actions().isEmpty()) menu->exec(event->globalPos());
}

} // namespace quarn
