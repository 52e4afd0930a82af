/*
 * Shows how each recommended bit compares with the user's tools. The static row function works out
 * one bit's status and texts without widgets, and refresh calls it for each bit, keeps the results
 * in rows_ and builds the matching labels. The constructor lays out the fixed parts and then calls
 * refresh, which can be called again whenever the library changes. The library is held by
 * reference and must outlive the view.
 */
#include "QuarnUI/toollibrary/RecommendedBitsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QuarnCore/Project/ToolpathKind.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// Takes its base font from parent, which therefore must not be null.
QLabel* smallSecondary(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, parent->font()));
    ViewStyle::tint(l, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    return l;
}

} // namespace

// Starts as missing and is upgraded by the match. A bit the user has returns early and gets no
// store link; a similar one names the close match and still goes on to the link, as a missing one
// does.
RecommendedBitsView::Row RecommendedBitsView::row(const CatalogBit& bit, const std::vector<Tool>& library,
                                                  const std::optional<std::string>& tag) {
    Row r{Status::missing, toolpathKindLabel(ToolpathKind(bit.toolpath)) + ": " + bit.displayName(), std::nullopt,
          std::nullopt, std::nullopt};
    // An empty note counts as none, so no blank label is added for it.
    if (bit.note && !bit.note->empty()) r.note = bit.note;
    const auto match = bit.match(library);
    if (const auto* have = std::get_if<CatalogBit::Have>(&match)) {
        // The name comes from the user's library, so it goes through OutsideText before it is
        // joined to the sentence.
        r.status = Status::have;
        r.inYourTools = "In your tools: " + OutsideText::name(have->tool.name).isolated().toStdString();
        return r;
    }
    if (const auto* similar = std::get_if<CatalogBit::Similar>(&match)) {
        r.status = Status::similar;
        r.inYourTools = "Close match in your tools: " + OutsideText::name(similar->tool.name).isolated().toStdString();
    }
    r.storeLink = bit.buyURL(tag);
    return r;
}

RecommendedBitsView::RecommendedBitsView(std::vector<CatalogBit> bits, const ToolLibrary& library, QWidget* parent)
    : QWidget(parent), bits_(std::move(bits)), library_(library) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    auto* heading = new QLabel("RECOMMENDED BITS", this);
    heading->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, font(), true));
    ViewStyle::tint(heading, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    col->addWidget(heading);
    // Rows get a layout of their own, so refresh can empty it without touching the heading or the
    // disclosure.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(6);
    col->addLayout(rowsLayout_);
    if (const auto tag = TavrenLinks::activeTag()) {
        auto* disclosure = smallSecondary(QString::fromStdString(std::string(TavrenLinks::associateDisclosure)), this);
        disclosure->setObjectName("disclosure");
        col->addWidget(disclosure);
    }
    refresh();
}

void RecommendedBitsView::refresh() {
    // Taking an item out of the layout leaves both the item and its widget to the caller. Deleting
    // the widget also deletes the labels and layouts inside it.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_.clear();
    // Read again on each refresh, so new links carry the tag active now.
    const auto tag = TavrenLinks::activeTag();
    for (const CatalogBit& bit : bits_) {
        const Row r = row(bit, library_.tools(), tag);
        rows_.push_back(r);
        auto* line = new QWidget(this);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* symbol = new QLabel(line);
        // Shape and color both tell the status, so it can be read without the color.
        const QString name = r.status == Status::have      ? "checkmark.circle"
                             : r.status == Status::similar ? "circle.lefthalf.filled"
                                                           : "circle.dashed";
        const QColor tint = r.status == Status::have      ? QColor(52, 199, 89)
                            : r.status == Status::similar ? QColor(255, 149, 0)
                                                          : ViewStyle::secondary(palette());
        symbol->setPixmap(ViewStyle::symbol(name, tint).pixmap(14, 14));
        h->addWidget(symbol, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* title = new QLabel(QString::fromStdString(r.title), line);
        title->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
        text->addWidget(title);
        if (r.note) text->addWidget(smallSecondary(QString::fromStdString(*r.note), line));
        if (r.inYourTools) text->addWidget(smallSecondary(QString::fromStdString(*r.inYourTools), line));
        if (r.storeLink) {
            // Escaped inside the href, so that an ampersand or a quote in the address can't end
            // the attribute early. The tooltip shows it unescaped.
            const QString address = QString::fromStdString(*r.storeLink);
            // Opened by the system's browser through the label's own link handling.
            auto* link = new QLabel(QString("<a href=\"%1\">Buy on Amazon</a>").arg(address.toHtmlEscaped()), line);
            link->setObjectName("buyLink");
            link->setTextFormat(Qt::RichText);
            link->setTextInteractionFlags(Qt::TextBrowserInteraction);
            link->setOpenExternalLinks(true);
            link->setToolTip(address);
            link->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, font()));
            text->addWidget(link);
        }
        h->addLayout(text, 1);
        rowsLayout_->addWidget(line);
    }
}

} // namespace quarn
