/*
 * Builds the action row of the Z zero warning and wires its buttons to the callbacks handed in by
 * the view. The row is made first, as an argument for the AdviceCard base, and the constructor
 * then finds the buttons again by object name. Whether a dismiss callback was given decides both
 * the layout and whether the second button exists.
 */
#include "QuarnUI/toolpaths/ZZeroAdviceCard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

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

// The row is returned without a parent: AdviceCard receives it, and the findChild lookups depend
// on it sitting inside the card by then.
QWidget* zZeroActions(bool withDismiss) {
    auto* row = new QWidget;
    // The Toolpaths tab's column is narrower than the two buttons side by
    // side: there "Not now" goes under the other, so neither is squeezed.
    QBoxLayout* layout = withDismiss ? static_cast<QBoxLayout*>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(withDismiss ? 4 : 10);
    auto* use = smallButton("Use Machine Bed", row);
    use->setObjectName("zZero.useMachineBed");
    use->setToolTip("Set Z zero to the machine bed (the bottom of the material), which is still there after the clear");
    layout->addWidget(use, 0, withDismiss ? Qt::AlignLeft : Qt::AlignVCenter);
    if (withDismiss) {
        auto* notNow = smallButton("Not now", row);
        notNow->setObjectName("zZero.notNow");
        notNow->setFlat(true);
        layout->addWidget(notNow, 0, Qt::AlignLeft);
    }
    // The stretch keeps the single button at the left; in the column, alignment does that.
    if (!withDismiss) layout->addStretch(1);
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
    // dismiss needs no check of its own: this button exists only if the callback was set when the
    // row was built.
    if (notNow_) connect(notNow_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
}

} // namespace quarn
