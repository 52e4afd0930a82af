#pragma once

#include <memory>

namespace quarn {

class AISettings;
class AssistantModel;
class SecretStore;
class SettingsStore;
class TaskQueue;
class ViewRequests;

// The AI provider choices and keys, the design assistant, and the chat's
// entry points, each of which asks the composer for the keyboard focus
// through the view requests' `chatFocusPending`.
class Assistance final {
  public:
    Assistance(ViewRequests& view, SettingsStore& settings, TaskQueue& clock,
               std::shared_ptr<SecretStore> keys);
    Assistance(const Assistance&) = delete;
    Assistance& operator=(const Assistance&) = delete;
    ~Assistance();

    AISettings& ai() const { return *ai_; }
    AssistantModel& assistant() const { return *assistant_; }

    void focusChat();
    void focusDockedChat();
    void openFloatingChat();

  private:
    ViewRequests& view_;
    std::unique_ptr<AISettings> ai_;
    std::unique_ptr<AssistantModel> assistant_;
};

} // namespace quarn
