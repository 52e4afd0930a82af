/*
 * Turns a readiness report into a column of notice rows and starts stale toolpaths recalculating.
 * A report enters through setReadiness, is filtered by shown and stored, and the rows are rebuilt
 * when the filtered list differs from the last one. The stale list is remembered apart from the
 * rows, so either can change without the other. Buttons in the rows act on the report stored at
 * the time of the click, not the one they were built from.
 */
#include "QuarnUI/export/ReadinessNotices.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"

namespace quarn {

namespace {

using Notice = ToolpathReadiness::Notice;

// These are the kinds a waitingOnly view keeps. A kind not named here, such as notTicked, is
// dropped from that view.
bool isWaitingKind(Notice::Kind k) {
    return k == Notice::Kind::calculating || k == Notice::Kind::needRecalculating || k == Notice::Kind::failed;
}

// Plain text format shows characters such as < as they are, where a label could otherwise take
// them for markup.
QLabel* noticeText(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setObjectName("noticeText");
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, l->font(), false));
    ViewStyle::tint(l, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    return l;
}

// The text with its symbol in front, aligned on the text's first line.
QWidget* noticeWithSymbol(const std::string& symbol, const std::string& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto* icon = new QLabel(row);
    icon->setPixmap(tintedSymbolIcon(symbol, ViewStyle::secondary(row->palette())).pixmap(14, 14));
    icon->setFixedSize(14, 14);
    icon->setObjectName(QString::fromStdString(symbol));
    l->addWidget(icon, 0, Qt::AlignTop);
    l->addWidget(noticeText(text, row), 1);
    return row;
}

} // namespace

// Starts hidden, since there are no rows before the first setReadiness. The changes_ reference
// serves only to tell, through a QPointer, whether the model object still exists when a button is
// clicked.
ToolpathReadinessNotices::ToolpathReadinessNotices(Toolpaths& toolpaths, ModelChanges& changes, ToolpathReadiness::Place place, bool waitingOnly,
                                                   QWidget* parent)
    : QWidget(parent), toolpaths_(toolpaths), changes_(changes), place_(place), waitingOnly_(waitingOnly), layout_(new QVBoxLayout(this)) {
    setObjectName("readinessNotices");
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    hide();
}

// The fallback notice is added before the filter runs. An empty report therefore gives one
// noToolpaths row in the full view, and nothing at all when waitingOnly is set.
std::vector<Notice> ToolpathReadinessNotices::shown(const ToolpathReadiness& readiness, bool waitingOnly) {
    std::vector<Notice> notices = readiness.notices();
    if (notices.empty()) notices.push_back(Notice::noToolpaths());
    if (waitingOnly) std::erase_if(notices, [](const Notice& n) { return !isWaitingKind(n.kind); });
    return notices;
}

void ToolpathReadinessNotices::setReadiness(const ToolpathReadiness& readiness) {
    readiness_ = readiness;
    const auto notices = shown(readiness_, waitingOnly_);
    // An unset rows_ differs from an empty list, so the first call rebuilds even when there is
    // nothing to show.
    if (!rows_ || *rows_ != notices) {
        rows_ = notices;
        rebuild();
    }
    // Leaving here without touching staleSeen_ means the same stale list can still start a
    // recalculation later, once a notice shows.
    if (notices.empty()) return;
    if (!staleSeen_ || *staleSeen_ != readiness_.stale) {
        // Remembered before the work starts, so a nested call with the same list does nothing. A
        // stale list of A and B starts one recalculation however often it is reported; a later
        // list of B alone starts another.
        staleSeen_ = readiness_.stale;
        recalculateStale();
    }
}

// Asks for a new report for the same machine instead of using the stored one, and does nothing if
// no toolpath is stale by now.
void ToolpathReadinessNotices::recalculateStale() {
    const ToolpathReadiness fresh = toolpaths_.toolpathReadiness(readiness_.machine);
    if (!fresh.stale.empty()) toolpaths_.recalculate(fresh);
}

void ToolpathReadinessNotices::rebuild() {
    // takeAt hands over the layout item, which is deleted at once. Its widget goes through
    // deleteLater, because a click inside that very row may have led here.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Needs rows_ to be set, which setReadiness does just before calling this.
    setVisible(!rows_->empty());
    for (const Notice& n : *rows_) {
        const std::string text = readiness_.text(n, place_);
        switch (n.kind) {
        case Notice::Kind::calculating: {
            auto* box = new QWidget(this);
            box->setObjectName("calculatingNotice");
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(4);
            v->addWidget(noticeWithSymbol("hourglass", text, box));
            auto* bar = new QProgressBar(box);
            // A progress bar with the range 0 to 0 shows a busy animation, so a total of 0 is
            // raised to 1 and gives an empty bar.
            bar->setRange(0, static_cast<int>(std::max<std::int64_t>(n.total, 1)));
            bar->setValue(static_cast<int>(n.count));
            bar->setTextVisible(false);
            bar->setMaximumWidth(260);
            bar->setFixedHeight(6);
            v->addWidget(bar);
            layout_->addWidget(box);
            break;
        }
        case Notice::Kind::needRecalculating: {
            auto* row = new QWidget(this);
            row->setObjectName("staleNotice");
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            h->addWidget(noticeWithSymbol("arrow.clockwise", text, row), 1, Qt::AlignTop);
            auto* button = new QPushButton("Recalculate", row);
            button->setObjectName("recalculate");
            // The pointer turns null when the model object is destroyed, and a click after that
            // does nothing.
            QPointer<ModelChanges> model(&changes_);
            connect(button, &QPushButton::clicked, this, [this, model] {
                if (model) toolpaths_.recalculate(readiness_);
            });
            h->addWidget(button, 0, Qt::AlignTop);
            layout_->addWidget(row);
            break;
        }
        case Notice::Kind::failed: {
            QPointer<ModelChanges> model(&changes_);
            auto* line = new FailedToolpathsLine(QString::fromStdString(text), n.count, false, [this, model] {
                if (model) toolpaths_.confirmDeleteFailedToolpaths(readiness_, false);
            }, this);
            layout_->addWidget(line);
            break;
        }
        // These kinds have no button to offer, so they show as bare text.
        case Notice::Kind::notTicked:
        case Notice::Kind::layerOutputOff:
        case Notice::Kind::noToolpaths: layout_->addWidget(noticeText(text, this)); break;
        }
    }
}

} // namespace quarn
