#pragma once

#include <string_view>

namespace quarn {

// The file browser's order of names in the user's locale (ICU's default
// locale): case-insensitive, digit runs compared by value. Negative, zero or
// positive like strcmp; zero means the collator sees the names as equal.
int localizedStandardCompare(std::string_view a, std::string_view b);
// Bytes whose order (std::string's <) is the order of localizedStandardCompare,
// for sorting many names without comparing each pair through the collator.
std::string localizedStandardSortKey(std::string_view text);

} // namespace quarn
