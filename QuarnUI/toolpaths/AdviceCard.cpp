/*
 * Builds cards that show a coloured piece of advice with a headline, an optional message and an
 * optional row of actions. AdviceCard lays out whatever it is given, and BitFindingCard translates
 * an advisor's finding into that form, with findingActions() making the button and link.
 * AmazonBitLink is a separate small widget with a link for one bit, sharing the same label
 * helpers. A disclosure is placed only beneath a link, in both the finding's actions and the
 * single-bit link.
 */
#include "QuarnUI/toolpaths/AdviceCard.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnUI/look/WrappedLabel.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// A wrapped label's policy must keep asking for its height at a width, or a
// narrow card cuts its last lines off.
QSizePolicy wrappedTextPolicy() {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    return policy;
}

// The style's font is derived from the one the label already has, so it is set after
// InspectorStyle has made the label.
QLabel* secondaryText(const QString& text, ViewStyle::TextStyle style, QWidget* parent) {
    QLabel* label = InspectorStyle::secondaryText(text, false, parent);
    label->setFont(ViewStyle::font(style, label->font()));
    return label;
}

// A link label that opens its address in the browser.
QLabel* linkLabel(const QString& title, const QString& address, QWidget* parent) {
    // Both texts are escaped because they become part of HTML, where an & or a quote in the
    // address would otherwise break the tag. The two-argument arg() fills both places in one pass;
    // chained calls would take the %2 in an address containing %2C for the place of the title.
    auto* link = new QLabel(QString("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), title.toHtmlEscaped()), parent);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(true);
    link->setToolTip(address);
    link->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, link->font()));
    return link;
}

// Returns nullptr for a finding without a recommendation, and the card then adds no actions row.
// Otherwise the box has no parent yet, and the AdviceCard constructor that receives it takes
// ownership.
QWidget* findingActions(const BitAdvisor::Finding& finding, const std::function<void(const Tool&)>& use) {
    if (!finding.recommendation) return nullptr;
    const BitAdvisor::Recommendation& r = *finding.recommendation;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(10);
    // The button needs a bit from the user's own tools and a callback to hand it to; if any of
    // these is absent, the row may still hold the link.
    if (r.source == BitAdvisor::Source::myTools && r.tool && use) {
        auto* button = new QPushButton("Use " + qs(r.label), box);
        button->setObjectName("advice.use");
        button->setToolTip(qs(r.tool->name));
        // The finding is only borrowed for this call, while the click comes later, so the handler
        // keeps its own copies of the bit and the callback. With the box as context, the
        // connection ends when the box is destroyed.
        const Tool tool = *r.tool;
        QObject::connect(button, &QPushButton::clicked, box, [use, tool] { use(tool); });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    if (r.url) {
        QLabel* link = linkLabel(r.source == BitAdvisor::Source::database ? "Get one on Amazon ▸" : "Find one on Amazon ▸",
                                 qs(*r.url), box);
        link->setObjectName("advice.link");
        row->addWidget(link, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    column->addLayout(row);
    // The disclosure belongs to the link, so it is left out when there is no address, even if the
    // recommendation carries one.
    if (r.url && r.disclosure) {
        QLabel* disclosure = secondaryText(qs(*r.disclosure), ViewStyle::TextStyle::caption, box);
        disclosure->setObjectName("advice.disclosure");
        column->addWidget(disclosure);
    }
    return box;
}

} // namespace

// The switch has no default, which lets the compiler warn when a new tone is not handled. The
// return after it covers a value outside the enum and gives the warning colour.
QColor AdviceCard::tint(AdviceTone tone) {
    switch (tone) {
    case AdviceTone::warning: return QColor(0xE0, 0x82, 0x00);
    case AdviceTone::tip: return QColor(0x1E, 0x78, 0xE6);
    case AdviceTone::danger: return QColor(0xE5, 0x35, 0x2B);
    }
    return QColor(0xE0, 0x82, 0x00);
}

// Falls back to the warning symbol in the same way as tint(), so colour and symbol agree for an
// unknown tone.
QString AdviceCard::defaultSymbol(AdviceTone tone) {
    switch (tone) {
    case AdviceTone::warning: return "exclamationmark.triangle.fill";
    case AdviceTone::tip: return "lightbulb.fill";
    case AdviceTone::danger: return "exclamationmark.octagon.fill";
    }
    return "exclamationmark.triangle.fill";
}

// A missing symbol is replaced by the tone's default, both for the base card and for the stored
// copy. The order of insertion fixes the layout: headline first, then the message if there is one,
// then the actions.
AdviceCard::AdviceCard(AdviceTone tone, const QString& headline, const QString& message,
                       const std::optional<QString>& symbol, const std::optional<QString>& help, QWidget* actions,
                       QWidget* parent)
    : CalmCard(tint(tone), symbol.value_or(defaultSymbol(tone)), parent), tone_(tone),
      symbol_(symbol.value_or(defaultSymbol(tone))) {
    setToolTip(help.value_or(QString()));
    // Cards sit in lists whose every layout asks each card's height.
    headline_ = new WrappedLabel(this);
    headline_->setText(headline);
    headline_->setObjectName("advice.headline");
    headline_->setSizePolicy(wrappedTextPolicy());
    headline_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, headline_->font(), true));
    contentLayout()->addWidget(headline_);
    setMessage(message);
    if (actions) {
        // From here the card owns the actions widget and deletes it with itself, so the caller
        // must not delete it or place the same widget in another card.
        actions->setParent(this);
        contentLayout()->addWidget(actions);
    }
}

void AdviceCard::setHeadline(const QString& headline) { headline_->setText(headline); }

// An empty message removes the label altogether, so it takes up no line or spacing in the layout.
// Resetting the pointer is what makes the next non-empty message create a new label instead of
// writing to a deleted one.
void AdviceCard::setMessage(const QString& message) {
    if (message.isEmpty()) {
        delete message_;
        message_ = nullptr;
        return;
    }
    if (!message_) {
        // In the text colour: the dimmed grey on the card's tint was 3.5:1, and
        // this is what the user must read before acting.
        message_ = new WrappedLabel(this);
        message_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, message_->font()));
        message_->setObjectName("advice.message");
        message_->setSizePolicy(wrappedTextPolicy());
        // Position 1 is right after the headline. Appending would put a message that is set later
        // below the actions.
        contentLayout()->insertWidget(1, message_);
    }
    message_->setText(message);
}

// A better bit is shown as a tip and every other kind as a warning; the danger tone is not used
// for findings. An empty help text is passed as nullopt, which leaves the card without a tooltip.
BitFindingCard::BitFindingCard(const BitAdvisor::Finding& finding, std::function<void(const Tool&)> use,
                               QWidget* parent)
    : AdviceCard(finding.kind == BitAdvisor::Kind::betterBit ? AdviceTone::tip : AdviceTone::warning,
                 qs(finding.headline), qs(finding.message), std::nullopt,
                 helpText(finding).isEmpty() ? std::nullopt : std::optional<QString>(helpText(finding)),
                 findingActions(finding, use), parent) {}

// Gives an empty string unless the recommendation names a bit. The folder tiers are joined in
// order, so tiers A and B become "A › B", and a bit with no tiers is said to be in "My Tools".
QString BitFindingCard::helpText(const BitAdvisor::Finding& finding) {
    if (!finding.recommendation || !finding.recommendation->tool) return {};
    const Tool& tool = *finding.recommendation->tool;
    const std::vector<std::string> tiers = ToolHierarchy::tiers(tool.group);
    QString folder;
    for (const std::string& t : tiers) folder += (folder.isEmpty() ? "" : " › ") + OutsideText::name(t).text();
    if (folder.isEmpty()) folder = "My Tools";
    return "Recommended: " + OutsideText::name(tool.name).isolated() + "\nIn " + folder;
}

AmazonBitLink::AmazonBitLink(const Tool& tool, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // A laser is not a bit to shop for: the widget stays empty, with no link and no address set.
    if (tool.type == ToolType::laser) return;
    const std::optional<std::string> tag = TavrenLinks::activeTag();
    // The search asks for the bit by a name held to a name's bounds, as a name from elsewhere may be any length.
    Tool named = tool;
    // The shortened name goes into a copy, so the caller's bit keeps its full name and only the
    // search uses the bounded one.
    named.name = OutsideText::name(tool.name).text().toStdString();
    address_ = qs(TavrenLinks::amazonLink(named, tag));
    QLabel* link = linkLabel("Find this bit on Amazon ▸", address_, this);
    link->setObjectName("advice.link");
    column->addWidget(link);
    // The tag that was passed into the link also decides on the disclosure. Reading it once above
    // keeps the two in step; with no active tag the link stands alone.
    if (tag) {
        QLabel* disclosure =
            secondaryText(qs(std::string(TavrenLinks::associateDisclosure)), ViewStyle::TextStyle::caption, this);
        disclosure->setObjectName("advice.disclosure");
        column->addWidget(disclosure);
    }
}

} // namespace quarn
