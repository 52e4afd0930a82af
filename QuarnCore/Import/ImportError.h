#pragma once

#include <string>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// A file a reader could not read at all. The domain names the format
// ("Quarn.SVG", "Quarn.DXF"); what() is the sentence shown to the user.
class ImportError : public Error {
public:
    ImportError(std::string domain, int code, const std::string& message)
        : Error(message), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

} // namespace quarn
