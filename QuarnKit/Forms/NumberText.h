#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::NumberText {

// Typed numbers in C syntax whatever the user's locale: blanks and tabs
// trimmed, "," read as ".", one number and nothing else. Non-finite values
// parse; the committing paths reject them.
std::optional<double> parse(std::string_view text);
// Fixed-point with at most maxDecimals decimals, trailing zeros and a bare
// point dropped; a value that would print as zero prints "0" (never "-0").
std::string format(double value, int maxDecimals);
// Every line break (LF, VT, FF, CR, NEL, LS, PS; CR LF counts as one)
// replaced by one space.
std::string oneLine(std::string_view text);

} // namespace quarn::NumberText
