#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

// Why the credential store said no. The codes are the key-chain status codes
// the rest of the program reports; `message` is the store's own text, never
// request data, and may be empty.
struct SecretFailure {
    static constexpr int cancelled = -128;      // the user dismissed an unlock prompt
    static constexpr int locked = -25308;       // the collection stayed locked
    static constexpr int notAuthorised = -25293; // the store refused this caller
    static constexpr int noService = -25291;    // no key ring answers on the session bus
    static constexpr int other = -2070;         // anything else; `message` says what

    int status = other;
    std::string message;

    bool operator==(const SecretFailure&) const = default;
};

// What one read of the credential store found. A failed read (locked,
// unreachable, refused) says nothing about whether an item exists, so callers
// must not treat it as "no secret" and delete or overwrite what is stored.
struct SecretRead {
    enum class Status { found, missing, failed };
    Status status = Status::missing;
    std::string value;     // only for found and not locked
    SecretFailure failure; // only for failed
    bool locked = false;   // found, but its value stays behind a lock
};

// The outcome of a write or a removal: true when it did what was asked.
struct SecretOutcome {
    std::optional<SecretFailure> failure;

    explicit operator bool() const { return !failure; }
    static SecretOutcome done() { return {}; }
    static SecretOutcome refused(SecretFailure f) { return {std::move(f)}; }
};

// The system's credential store: one secret per service and account.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretRead read(const std::string& service, const std::string& account) const = 0;
    // Whether an item exists, locked or not, without ever asking the user to
    // unlock anything: found with its value when it is open, found and
    // `locked` when not, failed when the store cannot tell.
    virtual SecretRead presence(const std::string& service, const std::string& account) const = 0;
    // Stores or replaces the item; `label` names a new item, and when empty
    // the store's own "service (account)" is used.
    virtual SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                                    const std::string& label = {}) = 0;
    // Succeeds only when no item remains: removed, or there was none. An item
    // the store would not delete (a locked collection) is a failure.
    virtual SecretOutcome removeSecret(const std::string& service, const std::string& account) = 0;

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
    struct Item {
        std::string secret;
        std::string label;
    };

    SecretRead read(const std::string& service, const std::string& account) const override {
        ++reads;
        if (failReads) return {SecretRead::Status::failed, {}, failure};
        auto it = items_.find({service, account});
        if (it == items_.end()) return {SecretRead::Status::missing, {}, {}};
        return {SecretRead::Status::found, it->second.secret, {}};
    }
    // A failing store stands for a locked one: items show, values do not.
    SecretRead presence(const std::string& service, const std::string& account) const override {
        if (failReads && failure.status == SecretFailure::noService) return {SecretRead::Status::failed, {}, failure};
        auto it = items_.find({service, account});
        if (it == items_.end()) return {SecretRead::Status::missing, {}, {}};
        if (failReads) return {SecretRead::Status::found, {}, {}, true};
        return {SecretRead::Status::found, it->second.secret, {}};
    }
    SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                            const std::string& label = {}) override {
        if (refuseWrites) return SecretOutcome::refused(failure);
        Item& item = items_[{service, account}];
        // Like the key ring: a replaced secret keeps the item's label.
        if (item.label.empty()) item.label = label.empty() ? service + " (" + account + ")" : label;
        item.secret = secret;
        return SecretOutcome::done();
    }
    SecretOutcome removeSecret(const std::string& service, const std::string& account) override {
        if (refuseWrites) return SecretOutcome::refused(failure);
        items_.erase({service, account});
        return SecretOutcome::done();
    }
    std::size_t count() const { return items_.size(); }
    const Item* item(const std::string& service, const std::string& account) const {
        auto it = items_.find({service, account});
        return it == items_.end() ? nullptr : &it->second;
    }

    bool failReads = false;
    bool refuseWrites = false;
    // What a failed read or a refused write reports.
    SecretFailure failure{SecretFailure::locked, "The collection is locked."};
    mutable int reads = 0;

private:
    std::map<std::pair<std::string, std::string>, Item> items_;
};

} // namespace quarn
