#pragma once

#include <QObject>

#include "QuarnUI/preview/CutAnimation.h"

namespace quarn {

// The cut animation as a QObject: the same state machine, with its changes
// as signals for the bar and the scene.
class CutAnimationController : public QObject {
    Q_OBJECT
public:
    explicit CutAnimationController(TaskQueue& main, QObject* parent = nullptr,
                                    CutAnimation::Spawn spawn = CutAnimation::detachedThreads(),
                                    CutAnimation::EngineRun run = CutAnimation::engineQueue(),
                                    ComputeBudget budget = ComputeBudget::mac());

    CutAnimation& animation() { return animation_; }
    const CutAnimation& animation() const { return animation_; }
    CutAnimation* operator->() { return &animation_; }

Q_SIGNALS:
    void changed();
    // A new stock entity (or none).
    void stockChanged();
    // The stock's buffers were rewritten in place.
    void patched();

private:
    CutAnimation animation_;
    const AnimatedStock* shownStock_ = nullptr;
};

} // namespace quarn
