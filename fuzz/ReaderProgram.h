#pragma once

// The replays and fuzz programs built with QUARN_FUZZ_THROUGH_READER read
// every input through the real reading program, as the application does, so
// that a corpus run measures what the application pays for a file: its own
// side's time and memory (the replay prints the costliest input).
#include <memory>

#include "QuarnPlatform/Reading/ReadingClient.h"

namespace quarn::fuzz {

inline std::shared_ptr<const ReadingClient> readingProgram() {
    static const auto client = [] {
        auto made = std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM);
        made->keepSpare();
        return made;
    }();
    return client;
}

} // namespace quarn::fuzz
