#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Transform2D.h"

namespace quarn {

// A text object found in an imported drawing, before it becomes a text block of the design.
struct ImportedText {
    std::string text; // line breaks as line feeds
    std::optional<std::string> family;
    bool bold = false;
    bool italic = false;
    double capHeight = 0;             // mm
    std::string alignment = "left";   // "left", "center", "right"
    std::string vertical = "baseline"; // "baseline", "bottom", "middle", "top"
    // From the text's own frame (origin at the anchor, x along the baseline) to drawing mm.
    Transform2D placement;
    std::optional<Uuid> layerID;

    bool operator==(const ImportedText&) const = default;

    // Words that name a style or a foundry suffix rather than a family.
    static const std::set<std::string, std::less<>>& styleWords();
    // Prefixes of squeezed CAD font names and the family to look for, tried in order.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> aliases{{
        {"zapfhumanist", "Optima"},
        {"swiss721", "Helvetica"},
        {"dutch801", "Times New Roman"},
        {"zapfcalligraphic", "Palatino"},
        {"humanist521", "Gill Sans"},
        {"geometric231", "Futura"},
        {"arialmt", "Arial"},
        {"timesnewromanps", "Times New Roman"},
        {"couriernewps", "Courier New"},
    }};

    // The installed family that stands for a (CAD) font name, or none.
    static std::optional<std::string> resolveFamily(const std::optional<std::string>& name,
                                                    const std::vector<std::string>& available);
    // Only a–z and 0–9 kept.
    static std::string squeezed(std::string_view text);
};

} // namespace quarn

template <> struct std::hash<quarn::ImportedText> {
    std::size_t operator()(const quarn::ImportedText& t) const noexcept;
};
