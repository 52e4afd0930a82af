#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

// Reads an SVG document into millimetre paths (y up), the layers of the program
// that wrote it and warnings about what was skipped. Keeps no shared state:
// imports may run on any thread at once.
class SVGImporter {
public:
    using Attributes = std::map<std::string, std::string, std::less<>>;

    struct Result {
        std::vector<VectorPath> paths;
        std::vector<std::string> warnings; // distinct, sorted
        std::vector<Layer> layers;         // those that hold a path, in opening order
    };

    static constexpr std::string_view errorDomain = "Quarn.SVG";
    static constexpr std::string_view textWarning =
        "SVG text was skipped — convert text to paths (outlines) before importing.";
    static constexpr std::string_view useWarning = "SVG <use> references were skipped.";
    static constexpr std::string_view imageWarning = "Embedded images were skipped.";

    // Points that all curves of one document may flatten to; a curved subpath past it
    // is left out with `pointBudgetWarning` (a short path of huge curves flattens to
    // about a thousand points per segment).
    // A document of n bytes gets at most max(pointsFloor, pointsPerByte × n) of them:
    // under 1 MB at most 4,000,000 points (about 192 MB held), beyond it about
    // 200 MB per MB, as a megabyte of path text holds far fewer curves than that.
    static constexpr std::size_t pointBudget = 20000000;
    static constexpr std::size_t pointsFloor = 4000000;
    static constexpr std::size_t pointsPerByte = 4;
    static constexpr std::string_view pointBudgetWarning =
        "This SVG's curves are too long to import in full; only part of it was imported.";

    // Throws ImportError (domain "Quarn.SVG", code 1) for a document that is not well-formed XML,
    // declares an external entity or expands entities beyond the parser's amplification limit.
    //
    // Memory: expat expands entities to at most 100 times the document once past its
    // first 8 MiB; elements, transforms and straight shapes take in proportion to the
    // expanded text (a point, 16 bytes, takes at least 4 bytes of it, held a few times
    // while cleaning); curves flatten to at most the points given above (16 bytes each,
    // held three times). So a document of n bytes needs at most about 50 times its
    // expanded size plus 48 × max(4,000,000, 4n) bytes: past the goal of 256 MB a
    // megabyte only where entities expand it, which expat bounds as above.
    // `pointLimit` lowers the points allowed further.
    static Result importSVG(std::string_view data, std::size_t pointLimit = pointBudget);

    // Attribute values ---------------------------------------------------------

    // The numbers at the start of the text.
    static std::vector<double> numbers(std::string_view text);
    // A reference other than 0 gives millimetres; 0 gives user units (CSS pixels).
    static std::optional<double> length(std::string_view text, double reference);
    // From the root's user units to millimetres with y up.
    static Transform2D rootTransform(const Attributes& attributes);
    static Transform2D parseTransform(std::string_view text);
    // The colour of `stroke` or `fill`, a style declaration winning over the attribute.
    static std::optional<std::string> paint(std::string_view property, const Attributes& attributes);
    // Upper-case #RRGGBB, or none for anything not understood (none, currentColor, url(...)).
    static std::optional<std::string> color(std::string_view value);
    // "Cut_x5F_Lines_2_" is "Cut_Lines".
    static std::string illustratorName(std::string_view id);
};

} // namespace quarn
