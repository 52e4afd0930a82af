/*
 * Builds the chat's usage and privacy texts and turns a wanted transcript height into a share of
 * the tab.
 */
#include "QuarnUI/assistant/views/DesignChatText.h"

#include <algorithm>
#include <cmath>

namespace quarn {

std::string DesignChatText::lastReply(std::int64_t input, std::int64_t output) {
    return "Last reply: " + std::to_string(input) + " tokens in, " + std::to_string(output) + " out";
}

std::string DesignChatText::notice(const std::optional<std::string>& provider) {
    return "Your requests, the files you attach, a summary of the design and (if you choose) a picture of the "
           "material are sent to " +
           provider.value_or("the provider you pick") +
           ", using your own account. Nothing is sent until you send a message.";
}

double DesignChatLayout::fraction(double forHeight, double tabHeight) {
    if (!(tabHeight > 0)) return defaultFraction;
    // With a tab of 800 the limit is 520, so a wanted 600 gives 520 / 800 = 0.65. Below 400 the
    // limit stays at 120, which keeps clamp's bounds in order.
    const double upper = std::max(tabHeight - 160 - 120, 120.0);
    const double h = std::isnan(forHeight) ? 120.0 : std::clamp(forHeight, 120.0, upper);
    return h / tabHeight;
}

} // namespace quarn
