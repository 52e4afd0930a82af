#pragma once

#include <atomic>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// Thrown out of a render once the stop bound to its thread is set.
class RenderStopped : public Error {
public:
    RenderStopped();
};

// Binds a stop flag to the renders of this thread while it lives: the
// writers look at it every few thousand lines and throw RenderStopped once it
// is set, so a long program stops part way instead of at its end.
class RenderStop {
public:
    explicit RenderStop(const std::atomic<bool>& stop);
    ~RenderStop();
    RenderStop(const RenderStop&) = delete;
    RenderStop& operator=(const RenderStop&) = delete;

    // The flag bound to this thread; none when nothing is bound.
    static const std::atomic<bool>* bound();
    // Throws RenderStopped when `stop` is set.
    static void check(const std::atomic<bool>* stop);

private:
    const std::atomic<bool>* previous_;
};

} // namespace quarn
