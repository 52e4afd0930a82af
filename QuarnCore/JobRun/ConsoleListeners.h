#pragma once

#include <functional>
#include <mutex>
#include <unordered_map>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/ConsoleLog.h"

namespace quarn {

struct ConsoleListenerToken {
    Uuid id;
    bool operator==(const ConsoleListenerToken&) const = default;
};

// The receivers of a session's console entries. Listeners are added and
// removed from any thread; they are called outside the lock, so a listener
// may add or remove listeners from its own callback.
class ConsoleListeners {
  public:
    using Callback = std::function<void(const ConsoleEntry&)>;

    ConsoleListenerToken add(Callback callback);
    void remove(const ConsoleListenerToken& token);
    void emit(const ConsoleEntry& entry) const;

  private:
    mutable std::mutex lock_;
    std::unordered_map<Uuid, Callback> listeners_;
};

} // namespace quarn

template <> struct std::hash<quarn::ConsoleListenerToken> {
    std::size_t operator()(const quarn::ConsoleListenerToken& t) const noexcept {
        return std::hash<quarn::Uuid>()(t.id);
    }
};
