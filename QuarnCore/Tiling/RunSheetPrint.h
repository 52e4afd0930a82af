#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Project/RunSheet.h"

namespace quarn {

// The printed run sheet as a list of styled paragraphs; the print service
// lays them out.
namespace RunSheetPrint {

enum class Style { title, head, headGrey, headGap, stepHeading, stepDetail, stepNote, stepGap };

struct Paragraph {
    std::string text;
    Style style = Style::head;
    bool operator==(const Paragraph&) const = default;
};

inline constexpr const char* emptyBox = "\u2610  ";
inline constexpr const char* tickedBox = "\u2611  ";

std::vector<Paragraph> document(const RunSheetHeader& header, const std::vector<RunSheetStep>& steps,
                                const RunSheet& sheet);

} // namespace RunSheetPrint

} // namespace quarn
