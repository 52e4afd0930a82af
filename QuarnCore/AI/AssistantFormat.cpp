#include "QuarnCore/AI/AssistantFormat.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn::assistantText {

std::string oneDecimal(double value) {
    // The largest double below one half: adding 0.5 itself would carry
    // 0.49999999999999994 up to the next whole number.
    const double tenths = std::trunc(value * 10 + std::copysign(0.49999999999999994, value));
    return fmt::format("{:g}", tenths / 10);
}

std::string inches(double mm) { return fmt::format("{:.2f}", mm / 25.4); }

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> starts = characters::boundaries(text);
    // The list ends with the text's length, so it has one more entry than characters.
    if (starts.size() <= count + 1) return text;
    return text.substr(0, starts[count]);
}

} // namespace quarn::assistantText
