#include "QuarnUI/look/SectionHeader.h"

#include <QApplication>
#include <QEvent>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QLabel(parent) {
    setTitle(title);
    applyStyle();
}

void SectionHeader::setTitle(const QString& title) {
    title_ = title;
    setText(title.toUpper());
}

void SectionHeader::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Follows light and dark changes; our own palette write must not recurse.
    if (!styling_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange ||
                      event->type() == QEvent::PaletteChange))
        applyStyle();
}

void SectionHeader::applyStyle() {
    styling_ = true;
    QFont f = ViewStyle::font(ViewStyle::TextStyle::caption, parentWidget() ? parentWidget()->font() : QFont(), true);
    setFont(f);
    // Only the text colour is ours; every other role keeps following the parent.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette pal;
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(base));
    setPalette(pal);
    styling_ = false;
}

} // namespace quarn
