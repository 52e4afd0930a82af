/*
 * Turns the animation's callbacks into Qt signals, with stockChanged sent ahead of changed when
 * the stock is a different object.
 */
#include "QuarnUI/preview/CutAnimationController.h"

namespace quarn {

CutAnimationController::CutAnimationController(TaskQueue& main, QObject* parent, CutAnimation::Spawn spawn,
                                               CutAnimation::EngineRun run, ComputeBudget budget)
    : QObject(parent), animation_(main, std::move(spawn), std::move(run), budget) {
    animation_.onChanged = [this] {
        // Compares addresses only; the remembered pointer is not followed.
        if (animation_.stock().get() != shownStock_) {
            shownStock_ = animation_.stock().get();
            Q_EMIT stockChanged();
        }
        Q_EMIT changed();
    };
    animation_.onPatched = [this] { Q_EMIT patched(); };
}

} // namespace quarn
