/*
 * Brings the assistant chat into view and asks for focus, either floating or docked in the
 * sidebar's design tab. Both routes end by raising a pending flag and publishing a View change,
 * which is how observers learn of the request.
 */
#include "QuarnUI/model/AppModel.h"

#include <algorithm>
#include <cctype>

#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnUI/assistant/AssistantModel.h"

namespace quarn {

void AppModel::focusChat() {
    const auto route = chatFocusRoute::of(!panels_.sidebarCollapsed, assistant().floating());
    if (route == ChatFocusRoute::floating) openFloatingChat();
    else focusDockedChat();
}

void AppModel::focusDockedChat() {
    revealSidebar(SidebarTab::design);
    assistant().setChatCollapsed(false);
    setChatFocusPending(true);
}

void AppModel::openFloatingChat() {
    assistant().setFloating(true);
    assistant().setPanelCollapsed(false);
    setChatFocusPending(true);
}

void AppModel::setChatFocusPending(bool on) {
    chatFocusPending_ = on;
    notify(Topic::View);
}

void AppModel::setChatPrefill(std::optional<std::string> text) {
    chatPrefill_ = std::move(text);
    notify(Topic::View);
}

// Case is ignored, so "Chat" and "AI" both match, while an absent value or "chats" does not.
bool AppModel::isChatSidebarHook(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "assistant" || lower == "ai" || lower == "chat";
}

} // namespace quarn
