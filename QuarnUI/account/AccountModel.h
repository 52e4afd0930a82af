#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Platform/QueueGate.h"

namespace quarn {

class CloudSession;
class HttpTransport;
class NetworkPathMonitor;
class PrefsServer;
class ToolSyncService;
class SecretStore;
class SettingsStore;
class TaskQueue;

// What the cloud models follow of the account.
struct CloudAccountState {
    enum class Kind { live, lapsed, unknown, signedOut };
    Kind kind = Kind::unknown;
    std::string id;             // live and lapsed
    bool emailUnverified = false; // lapsed
    bool operator==(const CloudAccountState&) const = default;

    static CloudAccountState live(std::string id) { return {Kind::live, std::move(id), false}; }
    static CloudAccountState lapsed(std::string id, bool unverified) { return {Kind::lapsed, std::move(id), unverified}; }
    static CloudAccountState signedOut() { return {Kind::signedOut, {}, false}; }
};

struct ToolSyncAccountState;
// The same state as tool sync follows it.
ToolSyncAccountState toolSyncState(const CloudAccountState& state);

// The account whose session ended without a sign-out.
struct LapsedAccount {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> name;
    bool emailUnverified = false;
    bool operator==(const LapsedAccount&) const = default;
};

// The account remembered on this device, kept as compact JSON.
struct StoredAccount {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> unverified; // the confirmation message of an unconfirmed address
    bool signedOut = false;
    bool operator==(const StoredAccount&) const = default;

    std::string json() const;
    // None for text that is not an object with a string "id".
    static std::optional<StoredAccount> decode(const std::string& text);
};

// The account model's own small items in the key ring. `read` gives none when
// the key ring failed and "" for a missing item; writing "" deletes the item.
struct AccountItems {
    std::function<std::optional<std::string>(const std::string& key)> read;
    std::function<void(const std::string& text, const std::string& key, const std::string& label)> write;

    static std::string service(); // the key store's service + ".account"
    // Failures to write are dropped: an item not kept only costs a later launch.
    static AccountItems keychain(std::shared_ptr<SecretStore> store);
    static AccountItems memory();
};

// Where the account server is, and why there is none.
struct CloudServerChoice {
    std::optional<std::string> address;
    // Shown while the cloud is off for the run.
    std::string problem;
    // Shown under the form: the address takes no passwords.
    std::string refusal;

    static constexpr const char* settingKey = "cloud.server";
    static constexpr const char* environmentKey = "QUARN_CLOUD_SERVER";
    static constexpr const char* noServerNote =
        "This copy of Tavren has no Tavren Cloud server set, so signing in is off.";
    // The override wins for a run; text that does not parse turns the cloud off.
    static CloudServerChoice from(const std::optional<std::string>& setting, const char* environment);
};

// The application's one model of the user's cloud account, on the main queue.
class AccountModel : public QObject {
    Q_OBJECT
public:
    enum class Field { account, lapsed, cloudAccount, verification, busy, isOnline, showDeleteAccount, accountDeleted, notes };
    using Hook = std::function<void(std::function<void()> done)>;

    struct Services {
        TaskQueue& main;
        TaskQueue& sessionQueue;
        // Key-ring reads and writes, which may raise an unlock prompt.
        TaskQueue& keyring;
        // Shared with the key-ring reads, which may finish after the model is gone.
        std::shared_ptr<SecretStore> secrets = {};
        // Null, or no address: the cloud is off for the run.
        HttpTransport* transport = nullptr;
        CloudServerChoice server = {};
        std::string clientVersion = {};
        std::string osVersion = {}; // read from the system when empty
        // Tests only: the fake server on loopback over plain http.
        bool allowLoopbackHttpTransfers = false;
        // Absent: AccountItems::keychain(secrets).
        std::optional<AccountItems> items = {};
        // Reachability; absent: always online.
        NetworkPathMonitor* path = nullptr;
    };

    static constexpr const char* accountKey = "account";
    static constexpr const char* accountLabel = "Tavren account on this device";
    static constexpr const char* installationKey = "installation";
    static constexpr const char* installationLabel = "Quarn installation";
    static constexpr const char* noKeyringNote =
        "Tavren can't keep your sign-in on this computer because no keyring service is running; "
        "you'll need to sign in each time Tavren starts.";
    static constexpr const char* removalFailedNote =
        "Tavren signed you out but couldn't remove the saved sign-in from the keyring.";

    explicit AccountModel(Services services, QObject* parent = nullptr);
    ~AccountModel() override;

    // Null while the cloud is off.
    CloudSession* session() const { return session_.get(); }
    std::shared_ptr<CloudSession> sharedSession() const { return session_; }
    // Where the session's own calls (its tokens, their renewal) run.
    TaskQueue& sessionQueue() const { return services_.sessionQueue; }
    // The session as the synced preferences reach it.
    PrefsServer* prefsServer() const;
    // The session as tool sync reaches it; null while the cloud is off.
    ToolSyncService* toolSyncService() const;
    const std::string& server() const { return server_; }
    const CloudServerChoice& serverChoice() const { return choice_; }
    bool cloudOff() const { return !session_; }

    const std::optional<CloudUser>& account() const { return account_; }
    const std::optional<LapsedAccount>& lapsed() const { return lapsed_; }
    const CloudAccountState& cloudAccount() const { return cloudAccount_; }
    const std::optional<CloudVerificationNeeded>& verification() const { return verification_; }
    bool busy() const { return busy_; }
    bool isOnline() const { return isOnline_; }
    void setOnline(bool online);
    bool showDeleteAccount() const { return showDeleteAccount_; }
    void setShowDeleteAccount(bool show);
    bool accountDeleted() const { return accountDeleted_; }
    // The sheet's way back from the confirmation card to the form.
    void setVerificationNone() { setVerification(std::nullopt); }
    bool keychainUnreadable() const { return keychainUnreadable_; }
    // No key ring answers: sign-ins last for the run only.
    bool noKeyring() const { return noKeyring_; }
    // Set when a sign-out could not remove the saved sign-in.
    bool removalFailed() const { return removalFailed_; }
    // Known once the launch read ended.
    const std::optional<std::string>& installationID() const { return installationID_; }
    const std::optional<StoredAccount>& storedAccount() const { return stored_; }

    // Each first gets the current value, then every new one.
    void subscribeCloudAccount(std::function<void(const CloudAccountState&)> subscriber);
    void subscribeAccount(std::function<void(const std::optional<CloudUser>&)> subscriber);

    Hook willEndSession;
    Hook sessionKept;
    std::function<void(const std::string& server, std::function<void()> done)> onAccountDeleted;

    // Launch restoration; acts on its first call only.
    void start();

    // True when signed in, false when the address must be confirmed first.
    void signIn(const std::string& email, const std::string& password, CloudDone<bool> done);
    void registerAccount(const std::string& email, const std::string& password, const std::string& name,
                         CloudDone<bool> done);
    void resendVerification(CloudDone<CloudNothing> done);
    void requestPasswordReset(const std::string& email, CloudDone<CloudNothing> done);
    void signOut(std::function<void()> done = {});
    // Fails with AccountDeletionError only.
    void deleteAccount(const std::string& password, CloudDone<CloudNothing> done);
    void forgetDeletedAccount();
    void signedOutLocally();
    void sessionEnded(CloudSessionEnd reason, std::optional<CloudVerificationNeeded> verification);

    // A fresh installation identifier: 24 random bytes, base64url without padding.
    static std::string makeInstallationID();

Q_SIGNALS:
    void changed(quarn::AccountModel::Field field);

private:
    TaskQueue& mainQueue() const { return services_.main; }
    void follow();
    void sessionChanged(std::optional<CloudTokens> tokens, std::optional<CloudSessionEnd> end);
    void launchDecide();
    void readSessionAgain(std::function<void(bool)> done);
    void setAccount(std::optional<CloudUser> user);
    void setLapsed(std::optional<LapsedAccount> lapsed);
    void setVerification(std::optional<CloudVerificationNeeded> v);
    void setBusy(bool busy);
    void setAccountDeleted(bool deleted);
    void updateCloudAccount();
    void writeStored(std::optional<StoredAccount> account);
    std::optional<LapsedAccount> lapseOnRecord() const;
    std::optional<LapsedAccount> endedAccount() const;
    void logKeychainFailure(int status, bool again);
    // Runs `work` on the session's queue with the session, then `then` on the main queue.
    template <class T> void onSession(std::function<T(CloudSession&)> work, std::function<void(T)> then);

    Services services_;
    // Key-ring reads answer through this, so a read done after the model is gone goes nowhere.
    QueueGate mainGate_{services_.main};
    CloudServerChoice choice_;
    std::string server_;
    AccountItems items_;
    std::shared_ptr<CloudSession> session_;
    bool started_ = false;

    std::optional<CloudUser> account_;
    std::optional<LapsedAccount> lapsed_;
    CloudAccountState cloudAccount_;
    std::optional<CloudVerificationNeeded> verification_;
    bool busy_ = false;
    bool isOnline_ = true;
    bool showDeleteAccount_ = false;
    bool accountDeleted_ = false;
    bool keychainUnreadable_ = false;
    bool noKeyring_ = false;
    bool removalFailed_ = false;
    std::optional<std::string> installationID_;
    std::optional<StoredAccount> stored_;
    std::optional<std::uint64_t> pathWatch_;
    std::vector<std::function<void(const CloudAccountState&)>> stateSubscribers_;
    std::vector<std::function<void(const std::optional<CloudUser>&)>> accountSubscribers_;
};

} // namespace quarn
