#include "QuarnPlatform/Secrets/KeyringQueue.h"

#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {

TaskQueue& keyringQueue() {
    // Never destroyed: a prompt still open at exit must not stop the thread
    // under it.
    static auto* queue = new QtTaskQueue("com.quarn.keyring");
    return *queue;
}

} // namespace quarn
