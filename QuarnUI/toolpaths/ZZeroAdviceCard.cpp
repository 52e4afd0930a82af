#include "QuarnUI/toolpaths/ZZeroAdviceCard.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "QuarnCore/Toolpaths/ZZeroAdvice.h"
#include "QuarnKit/Widgets/QtStrings.h"

namespace quarn {

namespace {

QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    b->setFont(f);
    return b;
}

QWidget* zZeroActions(bool withDismiss) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(10);
    auto* use = smallButton("Use Machine Bed", row);
    use->setObjectName("zZero.useMachineBed");
    use->setToolTip("Set Z zero to the machine bed (the bottom of the material), which is still there after the clear");
    layout->addWidget(use, 0, Qt::AlignVCenter);
    if (withDismiss) {
        auto* notNow = smallButton("Not now", row);
        notNow->setObjectName("zZero.notNow");
        notNow->setFlat(true);
        layout->addWidget(notNow, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return row;
}

} // namespace

ZZeroAdviceCard::ZZeroAdviceCard(const ZZeroAdvice& advice, std::function<void()> useMachineBed,
                                 std::function<void()> dismiss, QWidget* parent)
    : AdviceCard(AdviceTone::warning, qs(ZZeroAdvice::headline()), qs(advice.message()),
                 QString("arrow.down.to.line"), qs(advice.help()), zZeroActions(bool(dismiss)), parent) {
    setObjectName("ZZeroAdviceCard");
    use_ = findChild<QPushButton*>("zZero.useMachineBed");
    notNow_ = findChild<QPushButton*>("zZero.notNow");
    connect(use_, &QPushButton::clicked, this, [useMachineBed = std::move(useMachineBed)] {
        if (useMachineBed) useMachineBed();
    });
    if (notNow_) connect(notNow_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
}

} // namespace quarn
