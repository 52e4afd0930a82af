#pragma once

#include <QColor>
#include <QLabel>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

// A plain-text caption line of the library views: wrapped, smaller by
// `scale`, in `colour` or else the secondary colour.
inline QLabel* libraryCaption(QWidget* parent, const char* name, double scale = 0.9, QColor colour = {}) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    ViewStyle::tint(l, [colour](QPalette& p) {
        p.setColor(QPalette::WindowText, colour.isValid() ? colour : p.color(QPalette::PlaceholderText));
    });
    return l;
}

} // namespace quarn
