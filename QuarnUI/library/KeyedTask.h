#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QuarnCore/Foundation/Cancellation.h"

namespace quarn {

// Work tied to a key: it runs when the key changes, and the run of the
// previous key is cancelled.
class KeyedTask {
public:
    using Run = std::function<void(CancellationToken)>;

    // Runs `run` unless the last run was for this same key.
    void update(const std::string& key, const Run& run) {
        if (key_ == key) return;
        token_.cancel();
        token_ = CancellationToken();
        key_ = key;
        run(token_);
    }
    // The running work is cancelled and the next update runs whatever its key.
    void cancel() {
        token_.cancel();
        key_.reset();
    }

private:
    std::optional<std::string> key_;
    CancellationToken token_;
};

} // namespace quarn
