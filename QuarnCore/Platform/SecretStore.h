#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

// The system's credential store: one secret per service and account.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<std::string> secret(const std::string& service, const std::string& account) const = 0;
    // Returns false when the store refused the write.
    virtual bool setSecret(const std::string& service, const std::string& account, const std::string& secret) = 0;
    virtual void removeSecret(const std::string& service, const std::string& account) = 0;
};

// Secrets held in memory, for tests and runs that must not touch the user's key chain.
class MemorySecretStore : public SecretStore {
public:
    std::optional<std::string> secret(const std::string& service, const std::string& account) const override {
        auto it = items_.find({service, account});
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    bool setSecret(const std::string& service, const std::string& account, const std::string& secret) override {
        items_[{service, account}] = secret;
        return true;
    }
    void removeSecret(const std::string& service, const std::string& account) override {
        items_.erase({service, account});
    }
    std::size_t count() const { return items_.size(); }

private:
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

} // namespace quarn
