#pragma once

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// Thrown by long computations that poll a cancellation flag and find it raised.
// Callers that raised the flag drop the result, so the text is seldom shown.
class CancelledError : public Error {
public:
    CancelledError() : Error("The operation was cancelled.") {}
};

} // namespace quarn
