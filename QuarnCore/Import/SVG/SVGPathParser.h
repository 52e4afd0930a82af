#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {

// Reads SVG path data into curves in output coordinates. Never fails:
// malformed data ends or shortens the result.
namespace SVGPathParser {

struct Subpath {
    std::vector<Vec2> points; // the curve flattened at the parse tolerance
    bool closed = false;
    PathCurve curve;

    bool operator==(const Subpath&) const = default;
};

// A cursor over path data or an attribute's number list. Every read skips
// separators first (space, comma, line feed, tab, carriage return).
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    void skipSeparators();
    // None, with the position back at the attempt's start, when no number is
    // there or it does not fit a double.
    std::optional<double> number();
    // A letter other than e and E.
    std::optional<char> command();
    // One character 0 or 1, so flags need no separators.
    std::optional<bool> flag();

    std::size_t position() const { return pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Points that curves may still flatten to; a subpath with curves past it is left out.
struct PointBudget {
    std::size_t left = 0;
    bool exhausted = false;
};

// Every output point is `transform` applied to the point written in the data.
std::vector<Subpath> parse(std::string_view data, const Transform2D& transform, double tolerance,
                           PointBudget* budget = nullptr);

// One elliptical arc in endpoint form as cubics (first control, second control, end),
// one per quarter turn at most; the last piece ends exactly at `to`.
std::vector<std::array<Vec2, 3>> arcToCubics(Vec2 from, Vec2 to, double rx, double ry, double rotation, bool large,
                                             bool sweep);

} // namespace SVGPathParser

} // namespace quarn
