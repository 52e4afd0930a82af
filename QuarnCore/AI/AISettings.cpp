/*
 * Stores the user's choices for AI services and assembles the config for a request. The two chosen
 * provider ids are read once at construction and written through by their setters, while
 * endpoints, models and extra fields are looked up on each call. Keys come from AIKeys, which
 * shares ownership of its secret store and works without an AISettings. A config is built in two
 * steps, first the key and then the settings around it, so a caller can fetch the key separately
 * and pass it to configWithKey.
 */
#include "QuarnCore/AI/AISettings.h"

#include <map>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {
// Serves both kinds of service. The values are positional and must keep the member order of
// ProviderAccount; the empty braces are the account fields, which only chat providers fill in
// afterwards.
template <class Service> ProviderAccount accountOf(const Service& s) {
    return {s.id(),           s.name(),          s.defaultModel(),    s.suggestedModels(), s.needsAPIKey(),
            s.needsEndpoint(), s.defaultEndpoint(), s.signUpURL(),     {},                  s.keychainAccount()};
}
} // namespace

ProviderAccount ProviderAccount::of(const ChatProvider& provider) {
    ProviderAccount a = accountOf(provider);
    a.fields = provider.accountFields();
    return a;
}

ProviderAccount ProviderAccount::of(const ImageGenerator& generator) { return accountOf(generator); }

AIKeys::AIKeys(std::shared_ptr<SecretStore> secrets, std::string service)
    : secrets_(std::move(secrets)), service_(std::move(service)) {}

// The shared pointer made here has no owner and never deletes, so the caller's secret store must
// outlive this object and everyone who shares its keys.
AISettings::AISettings(SettingsStore& defaults, SecretStore& secrets, std::optional<std::string> service)
    : AISettings(defaults, std::shared_ptr<SecretStore>(std::shared_ptr<void>(), &secrets), std::move(service)) {}

AISettings::AISettings(SettingsStore& defaults, std::shared_ptr<SecretStore> secrets, std::optional<std::string> service)
    : defaults_(defaults),
      keys_(std::make_shared<AIKeys>(std::move(secrets), service ? std::move(*service) : KeychainStore::service())),
      providerID_(defaults.string(providerKey).value_or(defaultProviderID)),
      chatProviderID_(defaults.string(chatProviderKey).value_or(defaultChatProviderID)) {}

void AISettings::setProviderID(std::string id) {
    // The member and the store are both updated before the observers run, so an observer reading
    // either one sees the new id.
    providerID_ = std::move(id);
    defaults_.setValue(providerKey, providerID_);
    notifyChanged();
}

void AISettings::setChatProviderID(std::string id) {
    chatProviderID_ = std::move(id);
    defaults_.setValue(chatProviderKey, chatProviderID_);
    notifyChanged();
}

const std::vector<std::string>& AISettings::legacyAccounts(const std::string& account) {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"google-gemini", {"gemini-chat", "gemini-image"}},
    };
    // Static because the function returns a reference, which must stay valid for accounts without
    // an entry too.
    static const std::vector<std::string> none;
    const auto it = table.find(account);
    return it == table.end() ? none : it->second;
}

// Only a successful but empty read falls back to the legacy accounts; a failed read is returned at
// once, so its error is not hidden by an older key. If google-gemini is empty and gemini-chat
// holds a key, that key is copied to google-gemini and returned.
KeyRead AIKeys::apiKey(const std::string& account) const {
    KeyRead first = KeychainStore::read(*secrets_, account, service_);
    if (!first.ok() || !first.key.empty()) return first;
    for (const std::string& legacy : AISettings::legacyAccounts(account)) {
        KeyRead older = KeychainStore::read(*secrets_, legacy, service_);
        // A legacy account that cannot be read is skipped like an empty one.
        if (!older.ok() || older.key.empty()) continue;
        // Taken over once; the older item stays for older versions of the app.
        (void)KeychainStore::write(*secrets_, older.key, account, service_);
        return older;
    }
    return first;
}

// True only if the account and all its legacy accounts are known to hold no key. A failed or
// locked lookup counts as not missing, while a value of nothing but whitespace counts as missing.
// Unlike apiKey, this copies nothing.
bool AIKeys::keyMissing(const std::string& account) const {
    auto missing = [&](const std::string& name) {
        const SecretRead p = secrets_->presence(service_, name);
        if (p.status == SecretRead::Status::missing) return true;
        if (p.status == SecretRead::Status::failed || p.locked) return false;
        return characters::trimmedWhitespace(text::repairedUtf8(p.value)).empty();
    };
    if (!missing(account)) return false;
    for (const std::string& legacy : AISettings::legacyAccounts(account))
        if (!missing(legacy)) return false;
    return true;
}

std::string AISettings::endpoint(const AIService& service) const {
    // The default applies only when the store returns no value at all.
    return defaults_.string("ai.endpoint." + service.id()).value_or(service.defaultEndpoint());
}

std::string AISettings::model(const AIService& service) const {
    return defaults_.string("ai.model." + service.id()).value_or(service.defaultModel());
}

std::string AISettings::extra(const std::string& key, const std::string& id) const {
    // The stored name puts the service id before the field key, the reverse of the parameter
    // order.
    return defaults_.string("ai.extra." + id + "." + key).value_or("");
}

void AISettings::setExtra(const std::string& value, const std::string& key, const std::string& id) {
    defaults_.setValue("ai.extra." + id + "." + key, value);
    notifyChanged();
}

void AISettings::notifyChanged() const {
    for (const auto& observer : observers)
        if (observer) observer();
}

std::string AISettings::configKey(const AIKeys& keys, const AIService& service) {
    // A service that needs neither key nor address never touches the secret store. One that needs
    // only an address still has its key read, and a read error is thrown; an empty key is passed
    // on.
    if (!service.needsAPIKey() && !service.needsEndpoint()) return {};
    KeyRead key = keys.apiKey(service.keychainAccount());
    if (key.error) throw *key.error;
    return std::move(key.key);
}

ImageGeneratorConfig AISettings::baseConfig(const AIService& service, std::string key) const {
    ImageGeneratorConfig c;
    c.apiKey = std::move(key);
    c.endpoint = endpoint(service);
    c.model = model(service);
    return c;
}

ImageGeneratorConfig AISettings::config(const ImageGenerator& generator) const {
    return baseConfig(generator, configKey(*keys_, generator));
}

ImageGeneratorConfig AISettings::configWithKey(const ImageGenerator& generator, std::string key) const {
    return baseConfig(generator, std::move(key));
}

ImageGeneratorConfig AISettings::config(const ChatProvider& provider) const {
    return configWithKey(provider, configKey(*keys_, provider));
}

ImageGeneratorConfig AISettings::configWithKey(const ChatProvider& provider, std::string key) const {
    ImageGeneratorConfig c = baseConfig(provider, std::move(key));
    // Every declared field gets an entry, with an empty string where the user set nothing.
    for (const AccountField& field : provider.accountFields()) c.extras[field.key] = extra(field.key, provider.id());
    return c;
}

} // namespace quarn
