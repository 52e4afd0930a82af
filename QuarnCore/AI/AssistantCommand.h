#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Project/GroupAnnotation.h"

namespace quarn {

struct JobSetup;

// One design change asked for by the chat model, made from one accepted tool
// call. Lengths are mm in the design's space (origin at the material's
// bottom-left corner, Y up), angles degrees counter-clockwise. The decoder
// bounds every value before a command is made; nothing here checks them.
struct AssistantCommand {
    enum class PatternType { grid, hexagon, diamond, wave };
    enum class ArtworkStyle { line, stencil, silhouette };
    enum class JobMachine { laser, cnc, both };
    enum class CombineOperation { weld, subtract };
    enum class SelectionAction { fill, clear, pattern, outline };

    struct Rectangle {
        Rect2 box;
        double cornerRadius = 0; // 0: sharp corners
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const Rectangle&) const = default;
    };
    struct Ellipse {
        Vec2 center;
        double rx = 0;
        double ry = 0; // equal to rx for a circle
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const Ellipse&) const = default;
    };
    struct Polygon {
        Vec2 center;
        double radius = 0; // centre to vertex
        int sides = 0;     // sides, or points of a star; 3...64 from the decoder
        double rotationDeg = 0; // at 0 the first vertex points straight up
        std::optional<double> starInnerRatio; // absent: a regular polygon
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const Polygon&) const = default;
    };
    struct Line {
        std::vector<Vec2> points;
        bool closed = false;
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const Line&) const = default;
    };
    struct SVGPath {
        std::string d;  // path data in any units
        Rect2 box;      // fitted into it, aspect ratio kept
        bool flipY = false; // mirrored vertically first (SVG has Y down)
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const SVGPath&) const = default;
    };
    struct Text {
        std::string text; // a line feed starts a new line
        Vec2 anchor;      // baseline of the first line; x by `align`
        double capHeight = 0;
        std::optional<std::string> font; // absent: the default family
        bool bold = false;
        bool italic = false;
        std::string align = "left"; // "left", "center" or "right"
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const Text&) const = default;
    };
    struct Pattern {
        PatternType type = PatternType::grid;
        Rect2 box;
        double spacing = 0; // between repeats; 2 mm or more from the decoder
        AssistantIntent intent = AssistantIntent::none;
        bool operator==(const Pattern&) const = default;
    };
    struct Artwork {
        std::string prompt;
        Rect2 box;
        AssistantIntent intent = AssistantIntent::none;
        ArtworkStyle style = ArtworkStyle::line;
        bool operator==(const Artwork&) const = default;
    };
    struct Combine {
        std::vector<std::string> refs; // group labels; subtract cuts the others out of the first
        CombineOperation operation = CombineOperation::weld;
        std::optional<AssistantIntent> intent;
        bool operator==(const Combine&) const = default;
    };
    struct JobProposal {
        std::optional<double> width;
        std::optional<double> height;
        std::optional<double> thickness;
        std::optional<JobMachine> machine;
        std::string reason;
        bool operator==(const JobProposal&) const = default;
    };
    struct Relief {
        std::string prompt;
        std::optional<double> width;
        std::optional<double> height;
        std::optional<std::string> reference; // absent: every attached picture
        bool operator==(const Relief&) const = default;
    };
    struct ModifySelection {
        SelectionAction action = SelectionAction::fill;
        std::optional<std::string> prompt;
        bool operator==(const ModifySelection&) const = default;
    };
    struct TransformGroup {
        std::string ref; // a group label, "selection", "last" or "all"
        double dx = 0;
        double dy = 0;
        double scale = 1; // about the group's centre
        double rotationDeg = 0;
        bool operator==(const TransformGroup&) const = default;
    };
    struct DeleteGroup {
        std::string ref;
        bool operator==(const DeleteGroup&) const = default;
    };
    struct SuggestToolpath {
        std::vector<std::string> refs;
        AssistantIntent intent = AssistantIntent::none;
        std::optional<double> depth; // absent: the operation's default
        std::optional<std::string> toolType;
        std::optional<std::string> pattern;
        std::optional<double> tileSize;
        bool operator==(const SuggestToolpath&) const = default;
    };

    // In the order of the tools; the index is the case number.
    using Payload = std::variant<Rectangle, Ellipse, Polygon, Line, SVGPath, Text, Pattern, Artwork, Combine,
                                 JobProposal, Relief, ModifySelection, TransformGroup, DeleteGroup, SuggestToolpath>;
    Payload payload;

    std::string_view toolName() const;
    std::optional<AssistantIntent> intent() const;
    bool isRelief() const;
    // Drawing and combining commands, as against job, relief, edit and toolpath ones.
    bool createsVectors() const;
    // One line for tool results and chat notes.
    std::string summary() const;

    bool operator==(const AssistantCommand&) const = default;
};

// Raw values of the nested enumerations; the readers match exactly (case-sensitive).
namespace assistantCommand {
inline constexpr std::array<std::string_view, 15> toolNames{
    "create_rectangle", "create_ellipse",   "create_polygon",  "create_line",      "create_svg_path",
    "create_text",      "create_pattern",   "generate_artwork", "combine_shapes",  "propose_job_setup",
    "generate_relief",  "modify_selection", "transform_group", "delete_group",     "suggest_toolpath"};

std::string_view rawValue(AssistantCommand::PatternType v);
std::string_view rawValue(AssistantCommand::ArtworkStyle v);
std::string_view rawValue(AssistantCommand::JobMachine v);
std::string_view rawValue(AssistantCommand::CombineOperation v);
std::string_view rawValue(AssistantCommand::SelectionAction v);
std::optional<AssistantCommand::PatternType> patternType(std::string_view raw);
std::optional<AssistantCommand::ArtworkStyle> artworkStyle(std::string_view raw);
std::optional<AssistantCommand::JobMachine> jobMachine(std::string_view raw);
std::optional<AssistantCommand::CombineOperation> combineOperation(std::string_view raw);
std::optional<AssistantCommand::SelectionAction> selectionAction(std::string_view raw);
} // namespace assistantCommand

// The bounds one decoder keeps every command of one turn within.
struct AssistantLimits {
    Rect2 material;       // (0, 0) to the job's width and height, mm
    double margin = 0;    // mm kept free along the material's edges
    double minFeature = 0;   // mm, the smallest feature the bits can cut
    double minCapHeight = 0; // mm
    int maxCommands = 0;  // per reply
    int maxTextLength = 0; // characters in one text command
    int maxSVGBytes = 0;  // UTF-8 bytes of path data in one command
    int maxPoints = 0;    // in one polyline

    static AssistantLimits forJob(const JobSetup& job, double minFeature);

    bool operator==(const AssistantLimits&) const = default;
};

// A tool call the decoder cannot turn into a command; what() is the reason
// shown with the rejected call.
class AssistantDecodeError : public Error {
public:
    enum class Kind { unknownTool, badArguments, missing, invalid };

    static AssistantDecodeError unknownTool(std::string name);
    static AssistantDecodeError badArguments(std::string tool);
    static AssistantDecodeError missing(std::string field, std::string tool);
    static AssistantDecodeError invalid(std::string message);

    Kind kind() const { return kind_; }
    // The tool name, the tool, or the message; `field` only for `missing`.
    const std::string& subject() const { return subject_; }
    const std::string& field() const { return field_; }

    bool operator==(const AssistantDecodeError& o) const {
        return kind_ == o.kind_ && subject_ == o.subject_ && field_ == o.field_;
    }

private:
    AssistantDecodeError(Kind kind, std::string subject, std::string field, const std::string& description);

    Kind kind_;
    std::string subject_;
    std::string field_;
};

} // namespace quarn

template <> struct std::hash<quarn::AssistantCommand> {
    std::size_t operator()(const quarn::AssistantCommand& c) const noexcept;
};
