#pragma once

#include <string>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// A generation that cannot produce moves; what() is the text shown to the user.
class ToolpathError : public Error {
public:
    enum class Kind { unknownKind, invalid, noVectors, needsClosedVectors };

    static ToolpathError unknownKind(const std::string& kind);
    static ToolpathError invalid(const std::string& message);
    static ToolpathError noVectors();
    static ToolpathError needsClosedVectors();

    Kind kind() const { return kind_; }
    // The kind or the message; empty for the cases without one.
    const std::string& payload() const { return payload_; }

    bool operator==(const ToolpathError& o) const { return kind_ == o.kind_ && payload_ == o.payload_; }

private:
    ToolpathError(Kind kind, std::string payload, const std::string& text);

    Kind kind_;
    std::string payload_;
};

} // namespace quarn
