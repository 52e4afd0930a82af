#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuarnCore/AI/ChatProvider.h"
#include "QuarnCore/AI/ImageGenerator.h"

namespace quarn::testing {

// A chat provider whose replies the test writes. Each `stream` call takes the
// next script; with none left it gives a stream the test feeds by hand through
// `open`. Every request and configuration is recorded.
class FakeChatProvider : public ChatProvider {
public:
    struct Script {
        std::vector<ChatEvent> events;
        std::exception_ptr error; // ends the stream after the events
    };

    std::string providerID = "fake-chat";
    std::string providerName = "Fake Chat";
    bool wantsKey = true;
    bool wantsEndpoint = false;
    std::string endpointDefault;
    bool images = true;
    std::vector<AccountField> fields;
    std::optional<std::string> account; // keychainAccount; the id when unset

    std::string id() const override { return providerID; }
    std::string name() const override { return providerName; }
    std::string defaultModel() const override { return "fake-model"; }
    std::vector<std::string> suggestedModels() const override { return {"fake-model"}; }
    bool needsAPIKey() const override { return wantsKey; }
    bool needsEndpoint() const override { return wantsEndpoint; }
    std::string defaultEndpoint() const override { return endpointDefault; }
    std::string keychainAccount() const override { return account.value_or(providerID); }
    bool supportsImages() const override { return images; }
    std::vector<AccountField> accountFields() const override { return fields; }

    AsyncStream<ChatEvent> stream(const ChatRequest& request, const ImageGeneratorConfig& config) const override;

    void script(std::vector<ChatEvent> events, std::exception_ptr error = nullptr) {
        scripts.push_back({std::move(events), std::move(error)});
    }

    mutable std::deque<Script> scripts;
    mutable std::vector<ChatRequest> requests;
    mutable std::vector<ImageGeneratorConfig> configs;
    mutable std::vector<std::thread::id> threads; // where each stream was asked for
    // The producer end of each unscripted stream, in call order.
    mutable std::vector<AsyncStream<ChatEvent>::Continuation> open;
};

// An image generator whose pictures the test hands out, in any order, by the
// index of the request.
class FakeImageGenerator : public ImageGenerator {
public:
    std::string generatorID = "fake-image";
    std::string id() const override { return generatorID; }
    std::string name() const override { return "Fake Image"; }
    std::string defaultModel() const override { return "fake-image-model"; }
    std::vector<std::string> suggestedModels() const override { return {}; }
    bool supportsReferenceImages() const override { return references; }

    AsyncStream<Bytes> generate(const ImageGenerationRequest& request,
                                const ImageGeneratorConfig& config) const override;

    // Ends request `index` with a picture or an error.
    void complete(std::size_t index, Bytes picture) const;
    void fail(std::size_t index, std::exception_ptr error) const;

    bool references = false;
    mutable std::vector<ImageGenerationRequest> requests;
    mutable std::vector<AsyncStream<Bytes>::Continuation> pending;
};

} // namespace quarn::testing
