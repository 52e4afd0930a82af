/*
 * Shows a small panel, centred near the top of its parent, while the cloud model has a file
 * downloading. Model changes reach refresh() through the batcher; it reads the model afresh, fills
 * the bar and text, then sizes, places and raises the panel. Resizes of the parent come through an
 * event filter and only move it.
 */
#include "QuarnUI/cloud/CloudDownloadBadge.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/cloud/CloudViewParts.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/RefreshBatcher.h"

namespace quarn {

CloudDownloadBadge::CloudDownloadBadge(CloudFilesModel& cloud, QWidget* parent) : QWidget(parent), cloud_(cloud) {
    setObjectName("cloudDownloadBadge");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("cloudDownloadBar");
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    text_ = cloudparts::text({}, ViewStyle::TextStyle::callout, false, this);
    text_->setObjectName("cloudDownloadText");
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // A parent's resize is not delivered to its children, so the badge listens in on the parent to
    // stay centred.
    if (parent) parent->installEventFilter(this);
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&cloud, &CloudFilesModel::changed);
    hide();
    refresh();
}

void CloudDownloadBadge::refresh() {
    const auto& file = cloud_.downloading();
    if (!file) {
        hide();
        return;
    }
    const auto entry = cloud_.progress().find(file->id);
    if (entry != cloud_.progress().end()) {
        bar_->setRange(0, 1000);
        // A fraction of 0.456 becomes 456 of 1000; the clamp keeps a stray report inside the bar's
        // range.
        bar_->setValue(int(std::lround(std::clamp(entry->second, 0.0, 1.0) * 1000)));
        bar_->setFixedWidth(90);
    } else {
        // Busy until the first report.
        bar_->setRange(0, 0);
        bar_->setFixedWidth(40);
    }
    text_->setText(qs("Downloading " + file->name() + "\u2026"));
    // Must come before place(), which centres by the current width, and the new text may have
    // changed it.
    adjustSize();
    place();
    show();
    raise();
}

void CloudDownloadBadge::place() {
    if (!parentWidget()) return;
    move((parentWidget()->width() - width()) / 2, 12);
}

bool CloudDownloadBadge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void CloudDownloadBadge::paintEvent(QPaintEvent*) {
    // The regular material: the window colour nearly opaque, a thin border.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92f);
    p.setPen(QPen(ViewStyle::secondary(palette(), 0.3), 1));
    p.setBrush(fill);
    // Inset by half a pixel, so the one-pixel border centred on this edge is not cut off by the
    // widget's bounds.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace quarn
