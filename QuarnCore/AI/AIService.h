#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// What settings show and store for one AI service, chat provider or image
// generator alike. The defaults hold for a service that does not say otherwise.
class AIService {
public:
    virtual ~AIService() = default;

    // Stable: the key in the registry and in the per-service settings.
    virtual std::string id() const = 0;
    // Shown in settings and pickers, and in the missing key and address sentences.
    virtual std::string name() const = 0;
    // The model used when the user chose none; "" when the service has no choice.
    virtual std::string defaultModel() const = 0;
    // Offered in the settings' model picker.
    virtual std::vector<std::string> suggestedModels() const = 0;

    virtual bool needsAPIKey() const { return true; }
    // Whether the user must give a server address.
    virtual bool needsEndpoint() const { return false; }
    // Offered, and used, when the user gave none.
    virtual std::string defaultEndpoint() const { return {}; }
    // Where the user gets a key.
    virtual std::optional<std::string> signUpURL() const { return std::nullopt; }
    // Where the key is kept; two services may share one account, and so one key.
    virtual std::string keychainAccount() const { return id(); }
};

} // namespace quarn
