#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/AI/ChatProvider.h"
#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/AI/ImageGeneratorConfig.h"
#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnCore/Cloud/AccountField.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

// What a settings pane shows of one chat provider or image generator.
struct ProviderAccount {
    std::string id;
    std::string name;
    std::string defaultModel;
    std::vector<std::string> suggestedModels;
    bool needsAPIKey = true;
    bool needsEndpoint = false;
    std::string defaultEndpoint;
    std::optional<std::string> signUpURL;
    std::vector<AccountField> fields;
    std::string keychainAccount;

    static ProviderAccount of(const ChatProvider& provider);
    static ProviderAccount of(const ImageGenerator& generator);

    bool operator==(const ProviderAccount&) const = default;
};

// The key-reading part of the AI settings: shared with reads on the key-ring
// queue, so a read finishing after the settings are gone still has its store.
class AIKeys {
public:
    AIKeys(std::shared_ptr<SecretStore> secrets, std::string service);

    // The key for a key-ring account, taking a key over from an older
    // account once when the account has none.
    KeyRead apiKey(const std::string& account) const;
    // Whether the account has no key, asked without a prompt: a locked item
    // counts as a key, as does a key ring that cannot tell.
    bool keyMissing(const std::string& account) const;

    SecretStore& secrets() const { return *secrets_; }
    const std::string& service() const { return service_; }

private:
    std::shared_ptr<SecretStore> secrets_;
    std::string service_;
};

// The chosen chat provider and image generator and each service's address,
// model and extra fields in the user defaults; keys in the key ring.
class AISettings {
public:
    static constexpr const char* providerKey = "ai.provider";
    static constexpr const char* chatProviderKey = "ai.chat.provider";
    static constexpr const char* defaultProviderID = "gemini-image";
    static constexpr const char* defaultChatProviderID = "gemini-chat";

    // `service`: where keys live; the process's key-ring service unless given.
    AISettings(SettingsStore& defaults, std::shared_ptr<SecretStore> secrets,
               std::optional<std::string> service = std::nullopt);
    // The caller keeps `secrets` alive for as long as the settings and their keys.
    AISettings(SettingsStore& defaults, SecretStore& secrets, std::optional<std::string> service = std::nullopt);

    const std::string& providerID() const { return providerID_; }
    const std::string& chatProviderID() const { return chatProviderID_; }
    // Every set stores the value, changed or not.
    void setProviderID(std::string id);
    void setChatProviderID(std::string id);

    KeyRead apiKey(const std::string& account) const { return keys_->apiKey(account); }
    bool keyMissing(const std::string& account) const { return keys_->keyMissing(account); }
    // For reads off the main queue.
    std::shared_ptr<const AIKeys> keys() const { return keys_; }

    // Throw KeychainError when the key cannot be read.
    ImageGeneratorConfig config(const ImageGenerator& generator) const;
    ImageGeneratorConfig config(const ChatProvider& provider) const;
    // The same with the key already read (on the key-ring queue).
    ImageGeneratorConfig configWithKey(const ChatProvider& provider, std::string key) const;
    ImageGeneratorConfig configWithKey(const ImageGenerator& generator, std::string key) const;
    // The key a configuration of the service needs ("" when it needs none);
    // throws KeychainError when it cannot be read.
    static std::string configKey(const AIKeys& keys, const AIService& service);

    // The stored endpoint, or the default when none is stored (an empty
    // stored text wins).
    std::string endpoint(const AIService& service) const;
    std::string model(const AIService& service) const;
    std::string extra(const std::string& key, const std::string& id) const;
    void setExtra(const std::string& value, const std::string& key, const std::string& id);

    SettingsStore& defaults() const { return defaults_; }
    SecretStore& secrets() const { return keys_->secrets(); }
    const std::string& service() const { return keys_->service(); }

    // Older key-ring accounts that may still hold an account's key, in order.
    static const std::vector<std::string>& legacyAccounts(const std::string& account);

    // Run after every change of the settings (the choices, extras, a key).
    std::vector<std::function<void()>> observers;
    void notifyChanged() const;

private:
    ImageGeneratorConfig baseConfig(const AIService& service, std::string key) const;

    SettingsStore& defaults_;
    std::shared_ptr<const AIKeys> keys_;
    std::string providerID_;
    std::string chatProviderID_;
};

} // namespace quarn
