#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// What produced the outline paths of one text; its id is their group id.
// Values are stored as given: the layout interprets odd alignments and spacings.
struct TextBlock {
    Uuid id;
    std::string text; // as typed; may hold line breaks and job-field placeholders
    std::string family;
    bool bold = false;
    bool italic = false;
    double capHeight = 0;   // mm
    std::string alignment;  // "left", "center" or "right"
    // Straight text: the left end of the widest line's baseline, whatever the
    // alignment (it moves shorter lines within that width). On a curve: the
    // text sits at the curve point nearest to it.
    Vec2 origin;
    std::optional<Uuid> curveID;
    std::optional<std::vector<Vec2>> curvePoints; // kept for when the curve path is gone
    bool curveClosed = false;
    std::optional<std::string> curvePosition; // "above", "on" or "below"
    bool reverse = false;
    double letterSpacing = 0; // fraction of each letter's advance
    std::optional<std::string> renderedText; // placeholders replaced; absent until rendered

    // What the layout draws: the rendered text when there is one, even an empty one.
    const std::string& displayText() const { return renderedText ? *renderedText : text; }

    bool operator==(const TextBlock&) const = default;

    nlohmann::json toJson() const;
    static TextBlock fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::TextBlock> {
    std::size_t operator()(const quarn::TextBlock& t) const noexcept;
};
