#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class Project;

// The inspector sections a chip of the context strip opens.
enum class InspectorSection { selection, arrange, model, picture, detail };
std::string_view inspectorSectionRaw(InspectorSection section);
std::optional<InspectorSection> inspectorSection(std::string_view raw);

struct ContextChip {
    struct LayerSwatch { std::string hex; bool operator==(const LayerSwatch&) const = default; };
    struct Size { std::string width, height; bool operator==(const Size&) const = default; };
    struct Outline { bool operator==(const Outline&) const = default; };
    struct Model { Uuid id; bool operator==(const Model&) const = default; };
    struct Depth { std::string depth; bool operator==(const Depth&) const = default; };
    struct Picture { Uuid id; bool operator==(const Picture&) const = default; };
    struct Detail { std::string carve; bool operator==(const Detail&) const = default; };
    using Kind = std::variant<LayerSwatch, Size, Outline, Model, Depth, Picture, Detail>;

    Kind kind;
    std::string label; // unique within one strip
    InspectorSection section = InspectorSection::selection;
    bool operator==(const ContextChip&) const = default;
};

// What the selection is, as the strip beside the canvas shows it: a pure
// value recomputed from the project each time it is drawn.
struct ContextStripModel {
    struct None { bool operator==(const None&) const = default; };
    struct Vectors { std::int64_t count = 0; bool operator==(const Vectors&) const = default; };
    struct ModelSubject { bool operator==(const ModelSubject&) const = default; };
    struct PictureSubject { bool operator==(const PictureSubject&) const = default; };
    using Subject = std::variant<None, Vectors, ModelSubject, PictureSubject>;

    struct Fact {
        std::string label;
        std::string value;
        bool operator==(const Fact&) const = default;
    };

    Subject subject;
    std::vector<ContextChip> chips;
    std::string headline;
    std::vector<Fact> facts;

    bool operator==(const ContextStripModel&) const = default;

    static const ContextStripModel empty;
    static ContextStripModel make(const Project& project, const std::set<Uuid>& selection);
    // The short number inside a chip: one decimal in mm, two in inches, no trailing zeros.
    static std::string compact(double mm, Units units);
};

} // namespace quarn
