#include "QuarnUI/look/ViewStyle.h"

#include <QPushButton>

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QString>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"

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

// Lives on the widget it tints and tints it again on each palette change.
class PaletteTint : public QObject {
public:
    PaletteTint(QWidget* widget, std::function<void(QPalette&)> colours)
        : QObject(widget), widget_(widget), colours_(std::move(colours)) {
        widget->installEventFilter(this);
        apply();
    }

    // Not findChild: without its own meta-object any child would pass for one.
    static PaletteTint* of(QWidget* widget) {
        for (QObject* child : widget->children())
            if (auto* tint = dynamic_cast<PaletteTint*>(child); tint && !tint->detached_)
                return tint;
        return nullptr;
    }
    void replace(std::function<void(QPalette&)> colours) {
        colours_ = std::move(colours);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_ || applying_)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::PaletteChange && type != QEvent::ApplicationPaletteChange &&
            type != QEvent::ParentChange)
            return false;
        if (overwritten()) {
            // Someone else coloured the widget since: their colours stand.
            widget_->removeEventFilter(this);
            detached_ = true;
            deleteLater();
            return false;
        }
        apply();
        return false;
    }

private:
    bool overwritten() const {
        const QPalette now = widget_->palette();
        for (int g = 0; g < QPalette::NColorGroups; ++g)
            for (int r = 0; r < QPalette::NColorRoles; ++r) {
                const auto group = static_cast<QPalette::ColorGroup>(g);
                const auto role = static_cast<QPalette::ColorRole>(r);
                if (own_.isBrushSet(group, role) && now.brush(group, role) != own_.brush(group, role))
                    return true;
            }
        return false;
    }

    void apply() {
        applying_ = true;
        const QWidget* parent = widget_->isWindow() ? nullptr : widget_->parentWidget();
        const QPalette base = parent ? parent->palette() : QApplication::palette(widget_);
        QPalette tinted = base;
        colours_(tinted);
        QPalette own;
        for (int g = 0; g < QPalette::NColorGroups; ++g)
            for (int r = 0; r < QPalette::NColorRoles; ++r) {
                const auto group = static_cast<QPalette::ColorGroup>(g);
                const auto role = static_cast<QPalette::ColorRole>(r);
                if (tinted.brush(group, role) != base.brush(group, role))
                    own.setBrush(group, role, tinted.brush(group, role));
            }
        own_ = own;
        widget_->setPalette(own);
        applying_ = false;
    }

    QWidget* widget_;
    std::function<void(QPalette&)> colours_;
    QPalette own_;
    bool applying_ = false;
    bool detached_ = false;
};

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
    // Tinting a widget again replaces its colours rather than stacking a second follower.
    if (PaletteTint* existing = PaletteTint::of(widget))
        existing->replace(std::move(colours));
    else
        new PaletteTint(widget, std::move(colours));
}

QFont ViewStyle::font(TextStyle style, const QFont& base, bool semibold) {
    QFont f = base;
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    f.setPointSizeF(std::max(6.0, size * textStyleScale(style)));
    if (semibold || style == TextStyle::headline) f.setWeight(QFont::DemiBold);
    return f;
}

QColor ViewStyle::secondary(const QPalette& palette, double opacity) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(std::clamp(secondaryAlpha * opacity, 0.0, 1.0)));
    return c;
}

QColor ViewStyle::accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor ViewStyle::warningText(const QPalette& palette) {
    return LayersStyle::isDark(palette) ? QColor(255, 159, 10) : QColor(160, 82, 0);
}

QColor ViewStyle::problemText(const QPalette& palette) {
    return LayersStyle::isDark(palette) ? QColor(255, 168, 158) : QColor(196, 32, 28);
}

QColor ViewStyle::successText(const QPalette& palette) {
    return LayersStyle::isDark(palette) ? QColor(48, 209, 88) : QColor(30, 116, 50);
}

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
