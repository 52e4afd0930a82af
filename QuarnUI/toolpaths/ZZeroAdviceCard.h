#pragma once

#include <functional>

#include "QuarnUI/toolpaths/AdviceCard.h"

class QPushButton;

namespace quarn {

struct ZZeroAdvice;

// The warning that the material top, where Z zero was touched off, is cut
// away before a later bit: "Use Machine Bed" and, where the view allows it,
// "Not now" hand the choice back to the view that shows the card.
class ZZeroAdviceCard : public AdviceCard {
    Q_OBJECT
public:
    ZZeroAdviceCard(const ZZeroAdvice& advice, std::function<void()> useMachineBed,
                    std::function<void()> dismiss = {}, QWidget* parent = nullptr);

    QPushButton* useMachineBedButton() const { return use_; }
    // None without a dismiss action.
    QPushButton* notNowButton() const { return notNow_; }

private:
    QPushButton* use_ = nullptr;
    QPushButton* notNow_ = nullptr;
};

} // namespace quarn
