#pragma once

#include <map>
#include <string>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

// The user's own settings for one AI service, handed to chat providers and
// image generators with every request. Nothing in it is built in.
struct ImageGeneratorConfig {
    std::string apiKey;   // "" when none is stored
    std::string endpoint; // as typed; "" means the service's default
    std::string model;    // "" means the service's default
    // Further named settings, filled for chat providers from their account fields.
    std::map<std::string, std::string> extras;

    bool operator==(const ImageGeneratorConfig&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::ImageGeneratorConfig> {
    std::size_t operator()(const quarn::ImageGeneratorConfig& c) const noexcept {
        quarn::Hasher h;
        h.add(c.apiKey).add(c.endpoint).add(c.model).add(static_cast<std::int64_t>(c.extras.size()));
        for (const auto& [key, value] : c.extras) h.add(key).add(value);
        return h.value();
    }
};
