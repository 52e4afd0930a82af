#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Number and text pieces shared by the assistant's prompts, summaries and notes.
namespace quarn::assistantText {

// Rounded to one decimal with halves away from zero, then written as C's "%g"
// does: "100", "12.4", "1.23457e+06", "-0", "inf".
std::string oneDecimal(double value);
// Millimetres as inches with two decimals ("7.87", "12.00").
std::string inches(double mm);
// The first `count` user-perceived characters of UTF-8 text, nothing marking the cut.
std::string_view firstCharacters(std::string_view text, std::size_t count);

} // namespace quarn::assistantText
