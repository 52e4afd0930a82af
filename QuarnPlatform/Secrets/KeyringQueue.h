#pragma once

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// The one serial queue ("com.quarn.keyring") on which key-ring reads that may
// raise an unlock prompt run, so the main thread never waits on one and two
// prompts never stack. Made on first use; lives for the process.
TaskQueue& keyringQueue();

} // namespace quarn
