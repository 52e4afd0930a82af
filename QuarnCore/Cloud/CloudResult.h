#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "QuarnCore/Foundation/Cancellation.h"

namespace quarn {

class TaskQueue;

// A value or the failure that took its place.
template <class T> struct CloudResult {
    std::optional<T> value;
    std::exception_ptr error;
};
struct CloudNothing {};
template <class T> using CloudDone = std::function<void(CloudResult<T>)>;

// Where an operation's completion is posted (the session's own queue when
// none) and the token that stops it (it then ends with CancelledError).
struct CloudCallOptions {
    TaskQueue* replyQueue = nullptr;
    CancellationToken token;
};

} // namespace quarn
