#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "QuarnCore/AI/ChatProvider.h"

namespace quarn {

class TaskQueue;

// A chat provider that plays back a recorded reply from a JSON file, with
// fixed pauses between events: the assistant's whole turn loop runs without a
// network or a key, the same way every time.
class ReplayChatProvider final : public ChatProvider {
public:
    static constexpr double eventPause = 0.15;
    static constexpr double holdOpenPause = 0.1;

    // None when the file cannot be read, is not JSON, or is not an array of objects.
    static std::shared_ptr<ReplayChatProvider> fromFile(const std::filesystem::path& file, TaskQueue& clock);
    // The events of one recording (an array of records).
    static std::optional<std::vector<ChatEvent>> parse(std::string_view json);

    ReplayChatProvider(std::vector<ChatEvent> events, TaskQueue& clock);

    std::vector<ChatEvent> events;
    // Per-turn replies; turn n plays min(n, count - 1). Empty: `events` every turn.
    std::vector<std::vector<ChatEvent>> replies;
    bool holdOpen = false;

    std::string id() const override { return "replay"; }
    std::string name() const override { return "Replay (check)"; }
    std::string defaultModel() const override { return {}; }
    std::vector<std::string> suggestedModels() const override { return {}; }
    bool needsAPIKey() const override { return false; }
    bool needsEndpoint() const override { return false; }
    std::string keychainAccount() const override { return "replay"; }
    bool supportsImages() const override { return true; }

    AsyncStream<ChatEvent> stream(const ChatRequest& request, const ImageGeneratorConfig& config) const override;

    // Turns served so far; replies to tool results do not count.
    int turnsServed() const;

private:
    struct Counter {
        std::mutex lock;
        int n = 0;
    };
    TaskQueue& clock_;
    std::shared_ptr<Counter> turn_ = std::make_shared<Counter>();
};

} // namespace quarn
