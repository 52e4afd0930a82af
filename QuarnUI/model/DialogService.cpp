/*
 * Builds the convenience calls on top of the virtual dialogs, so an implementation needs only
 * confirm and the single-file panels.
 */
#include "QuarnUI/model/DialogService.h"

namespace quarn {

void DialogService::ask(const std::string& title, const std::string& message, const std::vector<ActionButton>& buttons) {
    std::vector<Button> plain;
    plain.reserve(buttons.size());
    for (const ActionButton& b : buttons) plain.push_back({b.title, b.role});
    // Indexes match because plain keeps the order of buttons; an empty action is skipped.
    const std::size_t chosen = confirm(title, message, plain);
    if (chosen < buttons.size() && buttons[chosen].action) buttons[chosen].action();
}

std::vector<std::string> DialogService::openFiles(const FilePanel& panel) {
    if (std::optional<std::string> one = openFile(panel)) return {std::move(*one)};
    return {};
}

} // namespace quarn
