/*
 * Picks text colours for light and dark palettes, and keeps a caller's colours on a widget while
 * the palettes around it change. tintPalette attaches a PaletteTint as a child QObject of the
 * widget, so it goes when the widget goes. That object filters the widget's events and runs the
 * colour callback again on a fresh base palette. It withdraws once the widget's palette no longer
 * holds the brushes it last set.
 */
#include "QuarnKit/Widgets/SchemeText.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace quarn {

namespace {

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
        // setPalette in apply sends a PaletteChange straight back here; applying_ stops that from
        // recursing.
        if (watched != widget_ || applying_)
            return false;
        const QEvent::Type type = event->type();
        // A new parent counts too, since apply takes its base palette from the parent.
        if (type != QEvent::PaletteChange && type != QEvent::ApplicationPaletteChange &&
            type != QEvent::ParentChange)
            return false;
        if (overwritten()) {
            // Someone else coloured the widget since: their colours stand.
            widget_->removeEventFilter(this);
            // deleteLater leaves this object among the widget's children until the event loop
            // runs, so the flag makes of() pass over it.
            detached_ = true;
            deleteLater();
            return false;
        }
        apply();
        return false;
    }

private:
    // Compares just the brushes set in own_; the other roles are inherited and may change with the
    // scheme.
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
        // The base comes from outside the widget, because its own palette already contains the
        // previous tint.
        const QPalette base = parent ? parent->palette() : QApplication::palette(widget_);
        QPalette tinted = base;
        colours_(tinted);
        // Setting only the brushes that differ from the base leaves the other roles free to follow
        // the parent.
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

} // namespace

// Lightness runs from 0 to 255, so a grey 50 window is dark and a grey 240 one light.
bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor warningTextColour(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(255, 159, 10) : QColor(160, 82, 0);
}

QColor problemTextColour(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(255, 168, 158) : QColor(196, 32, 28);
}

QColor successTextColour(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(48, 209, 88) : QColor(30, 116, 50);
}

void tintPalette(QWidget* widget, std::function<void(QPalette&)> colours) {
    // Tinting a widget again replaces its colours rather than stacking a second follower.
    if (PaletteTint* existing = PaletteTint::of(widget))
        existing->replace(std::move(colours));
    else
        new PaletteTint(widget, std::move(colours));
}

} // namespace quarn
