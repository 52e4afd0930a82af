#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

class SettingsStore;

enum class PushPermission { notDetermined, denied, authorized };
inline bool allowsRegistration(PushPermission p) { return p == PushPermission::authorized; }

struct PushToken {
    // Two lower-case hex digits a byte, high nibble first.
    static std::string hex(std::string_view bytes);
};

enum class PushEnvironment { production, sandbox };
std::string_view rawValue(PushEnvironment environment);
std::optional<PushEnvironment> pushEnvironment(std::string_view raw);

struct PushEnvironments {
    // The profile's "aps-environment" decides; without one, sandbox for a simulator or a debug build.
    static PushEnvironment detect(const std::optional<std::string>& profile, bool simulator, bool debugBuild);
    // The entitlement in the XML property list inside a signed provisioning profile.
    static std::optional<std::string> apsEnvironment(std::string_view profile);
    // This system ships no provisioning profile: production.
    static PushEnvironment current();
};

struct PushCategories {
    bool library = true;
    bool jobs = true;
    bool announcements = false;
    bool operator==(const PushCategories&) const = default;

    static constexpr const char* storageKey = "push.categories";
    static PushCategories defaults() { return {true, true, false}; }
    static PushCategories none() { return {false, false, false}; }
    // Stored as JSON text; anything unreadable or incomplete gives the defaults.
    static PushCategories load(const SettingsStore& store);
    void save(SettingsStore& store) const;
    nlohmann::json jsonObject() const;
};

struct PushDeviceRegistration {
    std::string token; // hex
    PushEnvironment environment = PushEnvironment::production;
    std::string bundleID;
    std::string appVersion;
    std::string locale;
    PushCategories categories;
    bool operator==(const PushDeviceRegistration&) const = default;

    static constexpr const char* desktopBundleID = "com.quarn.app";

    nlohmann::json jsonObject() const;
    // Compact, keys sorted at every level.
    std::string json() const;
    // "en-US" from ICU's default locale; "en-US" when it names no language.
    static std::string localeTag();
    static std::string localeTag(std::string_view language, std::string_view region);
};

struct PushOfferPolicy {
    enum class Trigger { sharedDesign, startedConversion, settings };
    static constexpr const char* offeredKey = "push.offered";
    static bool shouldOffer(Trigger trigger, PushPermission permission, bool signedIn, bool offeredBefore);
};

// Keeps this installation's push registration on the server in step with the
// token, permission, account and categories. Main thread; server calls run one
// at a time in the order asked, each `done` after its own call has finished.
class PushRegistrar {
  public:
    using Done = std::function<void()>;
    using Finished = std::function<void(std::exception_ptr)>; // null: success; called on the main thread
    using Send = std::function<void(const std::string& installationID, const PushDeviceRegistration&, Finished)>;
    using Remove = std::function<void(const std::string& installationID, Finished)>;

    struct Config {
        std::function<std::string()> installationID;
        PushEnvironment environment = PushEnvironment::production;
        std::string bundleID;
        std::string appVersion;
        std::string locale;
        PushCategories categories;
        Send send;
        Remove remove;
    };

    explicit PushRegistrar(Config config);
    ~PushRegistrar();

    const std::optional<std::string>& token() const { return token_; }
    PushPermission permission() const { return permission_; }
    const std::optional<std::string>& accountID() const { return accountID_; }
    const PushCategories& categories() const { return categories_; }
    const std::optional<std::pair<std::string, PushDeviceRegistration>>& lastSent() const { return lastSent_; }
    const std::optional<std::string>& signedOutAccount() const { return signedOutAccount_; }
    // What the server should hold now.
    std::optional<PushDeviceRegistration> current() const;

    void setToken(std::string_view bytes, Done done = {});
    void setPermission(PushPermission permission, Done done = {});
    void setAccount(std::optional<std::string> account, Done done = {});
    void setCategories(PushCategories categories, Done done = {});
    void sync(Done done = {});
    void resend(Done done = {});
    void unregister(Done done = {});

    // A 401 (the session's "not signed in" too) or "email_unverified": this account's session is over.
    static bool endsSession(const std::exception_ptr& error);

  private:
    using Step = std::function<void(Done)>;
    void enqueue(Step step, Done done);
    void next();
    void synchronise(Done finished);
    void removal(Done finished);

    Config config_;
    std::optional<std::string> token_;
    PushPermission permission_ = PushPermission::notDetermined;
    std::optional<std::string> accountID_;
    PushCategories categories_;
    std::optional<std::pair<std::string, PushDeviceRegistration>> lastSent_;
    std::optional<std::string> signedOutAccount_;
    std::deque<std::pair<Step, Done>> chain_;
    bool running_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn
