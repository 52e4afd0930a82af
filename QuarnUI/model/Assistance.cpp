/*
 * Owns the AI settings and the assistant, both built on the same settings store, and leads a
 * request for the chat to its docked or floating place. Either way the chat is first uncollapsed
 * where it stands, then the focus is marked pending.
 */
#include "QuarnUI/model/Assistance.h"

#include "QuarnCore/AI/AISettings.h"
#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

Assistance::Assistance(ViewRequests& view, SettingsStore& settings, TaskQueue& clock,
                       std::shared_ptr<SecretStore> keys)
    : view_(view), ai_(std::make_unique<AISettings>(settings, std::move(keys))),
      assistant_(std::make_unique<AssistantModel>(settings, clock)) {}

Assistance::~Assistance() = default;

void Assistance::focusChat() {
    // The choice depends on whether the sidebar shows and whether the chat floats; any route but
    // floating ends at the dock.
    const auto route = chatFocusRoute::of(!view_.panels().sidebarCollapsed, assistant_->floating());
    if (route == ChatFocusRoute::floating)
        openFloatingChat();
    else
        focusDockedChat();
}

void Assistance::focusDockedChat() {
    view_.revealSidebar(SidebarTab::design);
    assistant_->setChatCollapsed(false);
    view_.setChatFocusPending(true);
}

void Assistance::openFloatingChat() {
    assistant_->setFloating(true);
    assistant_->setPanelCollapsed(false);
    view_.setChatFocusPending(true);
}

} // namespace quarn
