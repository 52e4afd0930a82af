#include "QuarnUI/shell/OpenDesignUpdateOverlay.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/shell/Icons.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

OpenDesignUpdateCard cardFor(const AppModel& model, const RemoteRevision& revision, bool unsaved) {
    return OpenDesignUpdateCard::make(revision, unsaved, model.clock().wallClock(), {}, {});
}

} // namespace

OpenDesignUpdateOverlay::OpenDesignUpdateOverlay(AppModel& model, OpenDesignUpdates& updates, QWidget* parent)
    : QWidget(parent), model_(model), updates_(updates) {
    setMaximumWidth(maxWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    updates_.observe([this] { refresh(); });
    refresh();
}

void OpenDesignUpdateOverlay::refresh() {
    const auto& pending = updates_.pending();
    const bool shown = pending && updates_.cardShown();
    setVisible(shown);
    if (card_) {
        layout()->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    if (!shown) return;
    const auto texts = cardFor(model_, *pending, model_.dirty());
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(10);
    QString primaryText = QString::fromStdString(texts.primary);
    if (texts.primarySubtitle) primaryText += "\n" + QString::fromStdString(*texts.primarySubtitle);
    primary_ = new QPushButton(primaryText);
    primary_->setDefault(true);
    secondary_ = new QPushButton(QString::fromStdString(texts.secondary));
    primary_->setEnabled(!updates_.loading());
    secondary_->setEnabled(!updates_.loading());
    connect(primary_, &QPushButton::clicked, this, [this] { updates_.loadChanges(); });
    connect(secondary_, &QPushButton::clicked, this, [this] { updates_.hideCard(); });
    row->addWidget(primary_);
    row->addWidget(secondary_);
    progress_ = nullptr;
    if (updates_.loading()) {
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setMaximumWidth(60);
        progress_ = bar;
        row->addWidget(bar);
    }
    row->addStretch();
    card_ = new AdviceCard(AdviceTone::tip, QString::fromStdString(texts.headline), QString::fromStdString(texts.message),
                           QString("icloud.and.arrow.down"), std::nullopt, actions);
    card_->setAccessibleName(QString::fromStdString(texts.text()));
    layout()->addWidget(card_);
    card_->show(); // a hidden child would count for nothing in the size below
    layout()->activate();
    resize(std::min(maxWidth, std::max(sizeHint().width(), 360)), sizeHint().height());
}

UpdateAvailableChip::UpdateAvailableChip(AppModel& model, OpenDesignUpdates& updates, QWidget* parent)
    : QPushButton(symbolIcon("icloud.and.arrow.down"), QString::fromStdString(OpenDesignUpdateText::chip), parent),
      model_(model), updates_(updates) {
    setStyleSheet("QPushButton { border: 1px solid #3478f6; border-radius: 10px; padding: 2px 10px; color: #3478f6; }");
    connect(this, &QPushButton::clicked, this, [this] { updates_.showCard(); });
    updates_.observe([this] { refresh(); });
    refresh();
}

void UpdateAvailableChip::refresh() {
    const auto& pending = updates_.pending();
    setVisible(pending && !updates_.cardShown());
    if (pending) setToolTip(QString::fromStdString(cardFor(model_, *pending, false).headline));
    adjustSize();
}

} // namespace quarn
