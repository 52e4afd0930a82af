#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

// What one read of the credential store found. A failed read (locked,
// unreachable, refused) says nothing about whether an item exists, so callers
// must not treat it as "no secret" and delete or overwrite what is stored.
struct SecretRead {
    enum class Status { found, missing, failed };
    Status status = Status::missing;
    std::string value; // only for found
};

// The system's credential store: one secret per service and account.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretRead read(const std::string& service, const std::string& account) const = 0;
    // Returns false when the store refused the write.
    virtual bool setSecret(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Returns true when no item remains: removed, or there was none.
    virtual bool removeSecret(const std::string& service, const std::string& account) = 0;

    // The secret when one was found; none when missing or unreadable.
    std::optional<std::string> secret(const std::string& service, const std::string& account) const {
        SecretRead r = read(service, account);
        if (r.status != SecretRead::Status::found) return std::nullopt;
        return std::move(r.value);
    }
};

// Secrets held in memory, for tests and runs that must not touch the user's key
// chain. The switches stand in for a key chain that is locked or says no.
class MemorySecretStore : public SecretStore {
public:
    SecretRead read(const std::string& service, const std::string& account) const override {
        if (failReads) return {SecretRead::Status::failed, {}};
        auto it = items_.find({service, account});
        if (it == items_.end()) return {SecretRead::Status::missing, {}};
        return {SecretRead::Status::found, it->second};
    }
    bool setSecret(const std::string& service, const std::string& account, const std::string& secret) override {
        if (refuseWrites) return false;
        items_[{service, account}] = secret;
        return true;
    }
    bool removeSecret(const std::string& service, const std::string& account) override {
        if (refuseWrites) return false;
        items_.erase({service, account});
        return true;
    }
    std::size_t count() const { return items_.size(); }

    bool failReads = false;
    bool refuseWrites = false;

private:
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

} // namespace quarn
