/*
 * Guides the user through joining a machine's Wi-Fi network, and explains beforehand what such a
 * connection means. The join card mirrors a WifiHelpModel: the model's onChange callback leads to
 * refresh, which shows either a card made by build or a single line saying what is reachable, or
 * hides the widget when there is neither. Buttons pass through act or join back to the model,
 * whose next change redraws the card. Finding machines and opening system settings are left to two
 * shared hooks that the application may fill in.
 */
#include "QuarnUI/machine/widgets/WifiHelpCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Wifi/NetworkNames.h"
#include "QuarnCore/MachineControl/WifiHelpModel.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

QProgressBar* wifiSpinner(QWidget* parent) {
    QProgressBar* spinner = smallSpinner(parent);
    spinner->setObjectName(QStringLiteral("spinner"));
    return spinner;
}

// Network names are shown escaped: a name can neither hide text nor reorder the line.
QString shownNetwork(const std::string& name) { return QString::fromStdString(WifiText::displaySSID(name)); }

} // namespace

// One hook shared by all join cards, empty until somebody assigns through the returned reference.
// While it is empty, build leaves out the button for finding on Wi-Fi.
WifiJoinHelpCard::FinderFactory& WifiJoinHelpCard::finderFactory() {
    static FinderFactory made;
    return made;
}

// Works like finderFactory: while it is empty, the three settings actions get no button. It
// receives the action's kind, so one function serves all three.
WifiJoinHelpCard::SettingsOpener& WifiJoinHelpCard::settingsOpener() {
    static SettingsOpener made;
    return made;
}

WifiJoinHelpCard::WifiJoinHelpCard(WifiHelpModel& model, Found onFound, QWidget* parent)
    : QWidget(parent), model_(model), onFound_(std::move(onFound)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    reachable_ = secondaryCaption({}, ViewStyle::TextStyle::callout, this);
    layout_->addWidget(reachable_);
    // The model has a single callback, so the earlier one is kept and called first, then this card
    // refreshes. The destructor puts it back, which means the model must outlive the card, and
    // several cards on one model must go in reverse order of their creation.
    previousOnChange_ = std::move(model_.onChange);
    model_.onChange = [this] {
        if (previousOnChange_) previousOnChange_();
        refresh();
    };
    refresh();
}

// Without this the model would go on calling a lambda that points to a destroyed card.
WifiJoinHelpCard::~WifiJoinHelpCard() { model_.onChange = std::move(previousOnChange_); }

// Card and reachable line exclude each other; the card wins when the model offers one.
void WifiJoinHelpCard::refresh() {
    const auto card = model_.card();
    const bool checking = model_.checking();
    const bool denied = model_.state() && model_.state()->kind == WifiHelp::State::Kind::localNetworkDenied;
    if (card) {
        // Checking and denied are compared as well because they change the result without changing
        // the card's content: checking disables buttons and adds a spinner, denied selects another
        // symbol.
        if (!card_ || card != shown_ || checking != shownChecking_ || denied != shownDenied_) build(*card, denied, checking);
        reachable_->hide();
    } else {
        delete card_;
        card_ = nullptr;
        delete finder_.data(); // the finder belongs to the card
        shown_.reset();
        const auto line = model_.reachableLine();
        reachable_->setVisible(line.has_value());
        if (line) reachable_->setText(QString::fromStdString(*line));
    }
    // isVisibleTo asks whether the line would show if this widget did. Plain isVisible is false
    // while the widget is hidden, so a hidden widget holding only the line would never come back.
    setVisible(card_ || reachable_->isVisibleTo(this));
}

// Remembers the three values refresh compares, then replaces the card as a whole. From top to
// bottom the content is busy line, network choices, actions and footnote, each left out when it
// has nothing to show.
void WifiJoinHelpCard::build(const WifiHelp::Card& card, bool denied, bool checking) {
    shown_ = card;
    shownChecking_ = checking;
    shownDenied_ = denied;
    delete card_;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString message = QString::fromStdString(card.message);
    if (card.busy) {
        auto* row = new QHBoxLayout;
        row->addWidget(wifiSpinner(content), 0, Qt::AlignTop);
        row->addWidget(secondaryCaption(message, ViewStyle::TextStyle::callout, content), 1);
        column->addLayout(row);
    }
    if (!card.choices.empty() || !card.otherChoices.empty()) {
        auto* choices = new QVBoxLayout;
        choices->setSpacing(6);
        // The symbol's name also becomes the button's object name, so the two groups of networks
        // can be told apart by it.
        const auto addChoice = [&](const std::string& name, const char* symbol) {
            auto* b = new QPushButton(ViewStyle::symbol(QString::fromLatin1(symbol), palette().color(QPalette::ButtonText)),
                                      shownNetwork(name), content);
            b->setObjectName(QString::fromLatin1(symbol));
            b->setMinimumWidth(180);
            b->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 8px;"));
            b->setEnabled(!checking);
            // Joins with the raw name captured by value; only the label is escaped.
            connect(b, &QPushButton::clicked, this, [this, name] { model_.join(name); });
            choices->addWidget(b, 0, Qt::AlignLeft);
        };
        for (const auto& name : card.choices) addChoice(name, "flame");
        if (!card.otherChoices.empty()) {
            // The extra gap separates two groups, so it is skipped when the other networks stand
            // alone.
            if (!card.choices.empty()) choices->addSpacing(4);
            auto* heading = secondaryCaption(QString::fromLatin1(WifiHelp::otherNetworksHeader),
                                        ViewStyle::TextStyle::caption, content);
            QFont f = heading->font();
            f.setWeight(QFont::DemiBold);
            heading->setFont(f);
            heading->setObjectName(QStringLiteral("otherNetworks"));
            choices->addWidget(heading);
            for (const auto& name : card.otherChoices) addChoice(name, "wifi");
        }
        column->addLayout(choices);
    }
    // Filter first, because the prominence test below goes by position among the buttons really
    // shown. Given findOnWifi then tryAgain without a finder factory, tryAgain moves to index 0
    // and becomes prominent; with a factory it stays at index 1 and neither is.
    std::vector<WifiHelp::Action> actions;
    for (const auto& action : card.actions) {
        using K = WifiHelp::Action::Kind;
        if (action.kind == K::findOnWifi && !finderFactory()) continue;
        if ((action.kind == K::openLocationSettings || action.kind == K::openLocalNetworkSettings ||
             action.kind == K::openAppSettings) &&
            !settingsOpener())
            continue;
        actions.push_back(action);
    }
    if (!actions.empty()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 2, 0, 0);
        for (std::size_t k = 0; k < actions.size(); ++k) {
            const auto& action = actions[k];
            using K = WifiHelp::Action::Kind;
            QString title = QString::fromStdString(action.title());
            // The join title is put together here so that the network name goes through the same
            // escaping as the choices.
            if (action.kind == K::join)
                title = QStringLiteral("Join \u201C") + shownNetwork(action.network) + QStringLiteral("\u201D");
            auto* b = new QPushButton(title, content);
            // Joining is prominent at any position. Other kinds qualify only in first place, and
            // looking again, location settings and finding on Wi-Fi never do.
            const bool prominent = action.kind == K::join ||
                                   (k == 0 && action.kind != K::lookAgain && action.kind != K::openLocationSettings &&
                                    action.kind != K::findOnWifi);
            b->setDefault(prominent);
            b->setProperty("prominent", prominent);
            // These three start work in the model, so they wait while it is checking. Settings and
            // the finder stay available.
            const bool needsModel = action.kind == K::join || action.kind == K::lookAgain || action.kind == K::tryAgain;
            b->setEnabled(!(needsModel && checking));
            connect(b, &QPushButton::clicked, this, [this, action] { act(action); });
            row->addWidget(b);
        }
        // A busy card already has a spinner beside its message, so a second one is not added.
        if (checking && !card.busy) row->addWidget(wifiSpinner(content));
        row->addStretch(1);
        column->addLayout(row);
    }
    if (card.footnote) column->addWidget(secondaryCaption(QString::fromStdString(*card.footnote), ViewStyle::TextStyle::caption, content));
    // A busy card gets no message of its own, since the text already stands beside the spinner in
    // the content.
    card_ = new AdviceCard(AdviceTone::tip, QString::fromStdString(card.title), card.busy ? QString() : message,
                           denied ? QStringLiteral("network") : QStringLiteral("wifi"), std::nullopt, content, this);
    card_->setMaximumWidth(560);
    // Index 0 keeps the card above the reachable line, which stays in the layout for the widget's
    // whole life.
    layout_->insertWidget(0, card_, 0, Qt::AlignLeft);
}

void WifiJoinHelpCard::act(const WifiHelp::Action& action) {
    using K = WifiHelp::Action::Kind;
    switch (action.kind) {
    case K::join: return model_.join(action.network);
    case K::lookAgain: return model_.lookAgain();
    case K::tryAgain: return model_.retryConnect();
    case K::findOnWifi:
        // A finder that still exists is kept, so repeated clicks do not open a second one.
        if (finderFactory() && !finder_) {
            finder_ = finderFactory()(onFound_, this);
        }
        return;
    case K::openLocationSettings:
    case K::openLocalNetworkSettings:
    case K::openAppSettings:
        if (settingsOpener()) settingsOpener()(action.kind);
        return;
    }
}

// The noun is worked into the sentences once, at construction. The button only calls onDismiss,
// which may be empty; hiding or deleting the card is left to the caller.
WifiHelpCard::WifiHelpCard(const QString& noun, std::function<void()> onDismiss, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 18, 14, 18);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Connecting over Wi-Fi"), this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, font(), true));
    layout->addWidget(title);
    for (const QString& text :
         {QStringLiteral("Switch the ") + noun + QStringLiteral(" on. Tavren will join its Wi-Fi network (the ") + noun +
              QStringLiteral(" has no internet, so this computer is offline while connected)."),
          QStringLiteral("Long jobs: a Wi-Fi drop-out stops the ") + noun +
              QStringLiteral("; a Raspberry Pi running Tavren Laser Server avoids that.")}) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
        layout->addWidget(label);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    gotIt_ = new QPushButton(QStringLiteral("Got it"), this);
    row->addWidget(gotIt_);
    layout->addLayout(row);
    connect(gotIt_, &QPushButton::clicked, this, [onDismiss] {
        if (onDismiss) onDismiss();
    });
}

void WifiHelpCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ViewStyle::accent(palette());
    fill.setAlphaF(0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The box is drawn 4 pixels short at top and bottom: in a widget 100 high it spans 4 to 96.
    // With the layout's vertical margin of 18 that leaves 14 inside the box, the same as at the
    // sides.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 4, 0, -4), 10, 10);
}

} // namespace quarn
