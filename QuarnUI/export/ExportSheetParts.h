/*
 * Makes the plain-text notes and symbol rows of the sheet, and a scroll area that sizes itself to
 * its content. The label helpers return widgets owned by the given parent, and symbolNote builds
 * on exportCallout. FileListArea recomputes its height from its inner layout whenever it is asked,
 * and a resize makes the surrounding layout ask again.
 */
#pragma once

// Small pieces the Save G-code sheet's files share.

#include <algorithm>
#include <optional>
#include <string>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QScrollArea>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/export/ExportSheet.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

inline QLabel* exportCallout(const std::string& text, QWidget* parent, bool secondary = true) {
    auto* l = new QLabel(qs(text), parent);
    // Plain text keeps characters such as < in a message from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, l->font(), false));
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, ViewStyle::secondary(p));
        l->setPalette(p);
    }
    return l;
}

inline QLabel* exportCaption(const std::string& text, QWidget* parent) { return SheetParts::caption(qs(text), parent); }

// A callout with its symbol in front.
inline QWidget* symbolNote(const std::string& symbol, const std::string& text, QWidget* parent, bool secondary = false) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(tintedSymbolIcon(symbol, row->palette().color(QPalette::WindowText)).pixmap(16, 16));
    icon->setFixedSize(16, 16);
    // Top alignment keeps the symbol beside the first line when the text wraps. The symbol uses
    // the row's full text colour even when the text is secondary.
    l->addWidget(icon, 0, Qt::AlignTop);
    auto* text_ = exportCallout(text, row, secondary);
    text_->setObjectName("noteText");
    l->addWidget(text_, 1);
    row->setObjectName(qs(symbol));
    return row;
}

// The file list: as tall as its rows, up to a cap from which it scrolls.
class FileListArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Upper limit in pixels, with no limit while unset. With a cap of 300, rows needing 480 give a
    // height of 300 and scroll, while rows needing 120 give 120. After changing it, call
    // updateGeometry so the layout reads the new hint.
    std::optional<int> cap;
    QSize sizeHint() const override {
        const QWidget* inner = widget();
        int h = 0;
        if (inner && inner->layout()) {
            const QLayout* l = inner->layout();
            // Before the first layout the viewport may have no width yet, so the sheet's width
            // less the column's left and right margins of 20 each stands in. The width matters
            // because wrapped rows grow taller as they get narrower.
            const int w = viewport()->width() > 0 ? viewport()->width() : ExportSheet::sheetWidth - 40;
            h = l->hasHeightForWidth() ? l->heightForWidth(w) : l->sizeHint().height();
        }
        if (cap) h = std::min(h, *cap);
        return {QScrollArea::sizeHint().width(), h};
    }
    // The minimum height equals the hint, so the column cannot squeeze the list; a width of 0 lets
    // it narrow freely.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // A new width can change how rows wrap and so the height hint; without this call the
        // layout would keep the old height.
        updateGeometry();
    }
};

} // namespace quarn
