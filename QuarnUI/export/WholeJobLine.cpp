/*
 * Shows one line of text beside a symbol on a tinted rounded background, and hides itself when
 * Exports has no line to give. Model changes and controller notices about job or connection go
 * through refreshSoon, which folds a burst of them into one refresh. refresh renews the controller
 * subscriptions, then reads the line. Exports and Machines are held by reference, so they must
 * outlive the widget.
 */
#include "QuarnUI/export/WholeJobLine.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

WholeJobLine::WholeJobLine(const Exports& exports, const Machines& machines, ModelChanges& changes, QWidget* parent)
    : QWidget(parent), exports_(exports), machines_(machines) {
    setObjectName("wholeJobLine");
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(6);
    symbol_ = new QLabel(this);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setObjectName("wholeJobText");
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, text_->font()));
    row->addWidget(text_, 1);
    restyle();
    connect(&changes, &ModelChanges::changed, this, [this] { refreshSoon(); });
    refresh();
}

// Asks isHidden rather than isVisible, so a line inside a window not yet on screen still gives its
// text. A hidden line keeps its old words in the label, hence the empty string.
QString WholeJobLine::text() const { return isHidden() ? QString() : text_->text(); }

void WholeJobLine::follow(LaserController* controller, const LaserController*& followed,
                          std::shared_ptr<void>& token) {
    if (controller == followed) return;
    followed = controller;
    // The old token is dropped before a new one is taken; a null controller leaves this slot with
    // no subscription.
    token.reset();
    if (!controller) return;
    // Status polls and console lines do not move the line.
    QPointer<WholeJobLine> self(this);
    token = controller->addChangeListener([self](LaserController::Topics topics) {
        if (self && (topics & (LaserController::Topic::job | LaserController::Topic::connection)))
            self->refreshSoon();
    });
}

void WholeJobLine::refreshSoon() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh, so a change arriving during it queues another pass. Three
        // changes before the timer fires cost one refresh.
        queued_ = false;
        refresh();
    });
}

void WholeJobLine::refresh() {
    // Both controllers are followed before the early return below, so a hidden line keeps
    // listening too.
    follow(machines_.madeCNCController(), cncFollowed_, cncToken_);
    follow(machines_.madeLaserController(), laserFollowed_, laserToken_);
    const auto line = exports_.wholeJobLine();
    if (!line) {
        setVisible(false);
        return;
    }
    const QString text = QString::fromStdString(*line);
    if (text_->text() != text) text_->setText(text);
    setVisible(true);
}

// Takes the colour from the widget's own palette but sets it on the label. Setting it on the
// widget itself would raise PaletteChange and lead straight back here.
void WholeJobLine::restyle() {
    QPalette p = text_->palette();
    const QColor secondary = ViewStyle::secondary(palette());
    p.setColor(QPalette::WindowText, secondary);
    text_->setPalette(p);
    const int side = text_->fontMetrics().height();
    symbol_->setPixmap(tintedSymbolIcon("list.number", secondary).pixmap(side, side));
}

void WholeJobLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void WholeJobLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = LayersStyle::actionBlue;
    fill.setAlphaF(LayersStyle::isDark(palette()) ? 0.18 : 0.07);
    QPainterPath shape;
    // contentsRect leaves out the widget's contents margins, while the layout's own 12 and 9 pixel
    // margins fall inside the fill.
    shape.addRoundedRect(QRectF(contentsRect()), 10, 10);
    painter.fillPath(shape, fill);
}

void WholeJobLine::fillMachineWindowSlot() {
    WholeJobLineSlot::factory() = [](const Exports& exports, const Machines& machines, ModelChanges& changes, QWidget* parent) -> QWidget* {
        return new WholeJobLine(exports, machines, changes, parent);
    };
}

} // namespace quarn
