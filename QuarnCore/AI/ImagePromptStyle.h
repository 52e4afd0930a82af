#pragma once

#include <array>
#include <string>
#include <string_view>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

// Turns a user's short description into a prompt for a picture that traces
// well into vectors, or converts into a relief depth map.
struct ImagePromptStyle {
    std::string id;
    std::string name;     // shown in the style picker
    std::string suffix;   // appended to the user's prompt
    std::string negative; // the negative prompt sent

    bool operator==(const ImagePromptStyle&) const = default;

    struct Styled {
        std::string prompt;
        std::string negative;
    };
    // The prompt trimmed, then ", " and the suffix (either alone when the other
    // is empty); the style's negative unchanged.
    Styled apply(std::string_view prompt) const;

    static const std::string commonNegative;
    static const ImagePromptStyle stencil, silhouette, lineArt, sign, none;
    // The styles offered for tracing, in order; the relief style is not among them.
    static const std::array<ImagePromptStyle, 5>& all();

    static const std::string reliefDetailLevel;
    static const std::string reliefFormat;
    // Made once from its template with the format and detail level filled in.
    static const std::string& reliefSuffix();
    static const ImagePromptStyle& reliefDepthMap();
};

} // namespace quarn

template <> struct std::hash<quarn::ImagePromptStyle> {
    std::size_t operator()(const quarn::ImagePromptStyle& s) const noexcept {
        return quarn::Hasher().add(s.id).add(s.name).add(s.suffix).add(s.negative).value();
    }
};
