/*
 * Derives fonts, text colours, icons and small widgets from the font or palette the caller passes,
 * and keeps no scheme of its own. A colour or icon returned here is therefore right only for the
 * palette it was made from. Widgets that must follow a change between light and dark take a
 * function instead: tint hands it to tintPalette, and secondarySymbol keeps it in its label and
 * redraws when the palette changes.
 */
#include "QuarnUI/look/ViewStyle.h"

#include <QPushButton>

#include <algorithm>

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QString>

#include "QuarnKit/Widgets/SchemeText.h"
#include "QuarnUI/look/Icons.h"

namespace quarn {

namespace {

// Point sizes relative to the body text, as the desktop's text styles scale.
double textStyleScale(ViewStyle::TextStyle style) {
    switch (style) {
    case ViewStyle::TextStyle::caption: return 10.0 / 13.0;
    case ViewStyle::TextStyle::caption2: return 10.0 / 13.0;
    case ViewStyle::TextStyle::callout: return 12.0 / 13.0;
    case ViewStyle::TextStyle::body: return 1.0;
    case ViewStyle::TextStyle::headline: return 1.0;
    }
    return 1.0;
}

// The colour is baked into the pixmap, so the label draws itself again on a PaletteChange from the
// name, side and ink it keeps. Drawing sets only the pixmap and leaves the palette alone, so it
// cannot set off another such event.
class SecondarySymbol : public QLabel {
public:
    SecondarySymbol(const QString& name, int side, QWidget* parent, std::function<QColor(const QPalette&)> ink)
        : QLabel(parent), name_(name), side_(side), ink_(std::move(ink)) {
        draw();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) draw();
    }

private:
    void draw() {
        const QColor colour = ink_ ? ink_(palette()) : ViewStyle::secondary(palette());
        setPixmap(ViewStyle::symbol(name_, colour).pixmap(side_, side_));
    }
    QString name_;
    int side_;
    std::function<QColor(const QPalette&)> ink_;
};

} // namespace

QLabel* ViewStyle::secondarySymbol(const QString& name, int side, QWidget* parent,
                                   std::function<QColor(const QPalette&)> ink) {
    return new SecondarySymbol(name, side, parent, std::move(ink));
}

void ViewStyle::tint(QWidget* widget, std::function<void(QPalette&)> colours) {
    tintPalette(widget, std::move(colours));
}

// A base font sized in pixels reports -1 points and counts as 10. A 13-point base gives a 10-point
// caption, while a 7-point base would give 5.4 and is raised to the floor of 6. Headline is
// semibold whatever the caller passes.
QFont ViewStyle::font(TextStyle style, const QFont& base, bool semibold) {
    QFont f = base;
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    f.setPointSizeF(std::max(6.0, size * textStyleScale(style)));
    if (semibold || style == TextStyle::headline) f.setWeight(QFont::DemiBold);
    return f;
}

// Opacity scales the 0.7, so 0.5 gives an alpha of 0.35. The result replaces the label colour's
// own alpha.
QColor ViewStyle::secondary(const QPalette& palette, double opacity) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(std::clamp(secondaryAlpha * opacity, 0.0, 1.0)));
    return c;
}

QColor ViewStyle::accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor ViewStyle::warningText(const QPalette& palette) { return warningTextColour(palette); }

QColor ViewStyle::problemText(const QPalette& palette) { return problemTextColour(palette); }

QColor ViewStyle::successText(const QPalette& palette) { return successTextColour(palette); }

QIcon ViewStyle::symbol(const QString& name, const QColor& tint) {
    if (name.isEmpty()) return {};
    return tintedSymbolIcon(name.toStdString(), tint);
}

QPushButton* ViewStyle::smallButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFont(font(TextStyle::caption, b->font()));
    b->setStyleSheet("QPushButton { padding: 3px 8px; }");
    return b;
}

QScrollArea* ViewStyle::columnScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

} // namespace quarn
