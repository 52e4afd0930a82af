#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Cloud/CloudCategory.h"
#include "QuarnCore/Cloud/CloudDesign.h"
#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Cloud/ConversionJob.h"
#include "QuarnCore/Cloud/PrefsServer.h"
#include "QuarnCore/Cloud/PushRegistration.h"
#include "QuarnCore/Cloud/ToolSyncRecords.h"
#include "QuarnCore/CloudFiles/CloudFilesServer.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/STEP/STEPConversion.h"
#include "QuarnCore/Cloud/ToolSyncService.h"

namespace quarn {

class ConversionWakeups;
class TaskQueue;

struct CloudQueryItem {
    std::string name;
    std::optional<std::string> value;
};

// One request of the service's API, relative to the base address.
struct CloudRequest {
    std::string method = "GET";
    std::string path; // "v1/…"
    std::vector<CloudQueryItem> query;
    std::shared_ptr<const nlohmann::ordered_json> body; // sent as compact JSON, keys in their order
    std::optional<std::string> rawBody;                  // sent as it is
    HttpHeaders headers;                                 // set last, replacing defaults of the same name
    bool signedIn = true;                                // false: works anonymously, sends the session when held
};

// Pauses of the waiting loop of a server conversion, in seconds.
struct ConversionPolling {
    double first = 1.0;
    double growth = 1.5;
    double max = 2.0;
    double limit = 900.0;
    bool operator==(const ConversionPolling&) const = default;
};

struct ConversionResult {
    std::string data;
    ConversionJob job;
};

// The one client of the cloud service: every call of the application goes
// through it under one set of rules, and one token renewal serves every call
// that met an expired token. Its state lives on `queue` ("com.quarn.cloud-session");
// operations may be started from any thread and complete on the queue their
// options name. Completions of a session destroyed meanwhile never run.
class CloudSession : public STEPMeshConverter, public STEPDesignExporter, public PrefsServer, public ToolSyncService,
                     public CloudFilesServer {
public:
    using Persist = std::function<void(const std::optional<CloudTokens>&)>;
    using Observer = std::function<void(const std::optional<CloudTokens>&, std::optional<CloudSessionEnd>)>;

    struct Config {
        std::string baseURL; // no address is built in
        std::optional<CloudTokens> tokens;
        std::string clientVersion;
        std::string platform = "Linux";
        std::string osVersion; // "12.0"; read from the system when empty
        // Stores the session or its absence; must return at once (hand it on to another queue).
        Persist persist;
        // Tests only: presigned addresses on loopback may be plain http.
        bool allowLoopbackHttpTransfers = false;
    };

    static constexpr double apiTimeout = 30;
    static constexpr double transferTimeout = 300;
    static constexpr double probeTimeout = 10;
    static constexpr std::size_t maxApiReply = std::size_t{32} << 20;
    static constexpr std::size_t maxFetchedReply = std::size_t{256} << 20;

    CloudSession(Config config, HttpTransport& transport, TaskQueue& queue);
    ~CloudSession() override;
    CloudSession(const CloudSession&) = delete;
    CloudSession& operator=(const CloudSession&) = delete;

    const std::string& baseURL() const { return config_.baseURL; }
    // The queue the session's state lives on.
    TaskQueue& queue() const { return queue_; }
    const std::string& clientHeader() const { return clientHeader_; }
    // Any thread; requests built afterwards carry it.
    std::optional<std::string> installationID() const;
    void setInstallationID(std::optional<std::string> id);
    // Any thread; replaces the one observer.
    void watch(Observer observer);

    // On the session's queue only.
    const std::optional<CloudTokens>& tokens() const { return tokens_; }
    std::optional<CloudUser> user() const;
    std::optional<CloudSessionEnd> ended() const { return ended_; }
    const std::optional<CloudVerificationNeeded>& signedOutUnverified() const { return signedOutUnverified_; }
    std::optional<CloudVerificationNeeded> takeSignedOutUnverified();
    // A session read again from storage: reported, not stored. Nothing while one is held.
    void adopt(CloudTokens tokens);
    // Drops the session without asking the server.
    void forgetSession();

    // The request pipeline; the reply bytes of a 2xx answer.
    void call(CloudRequest request, CloudDone<std::string> done, CloudCallOptions options = {});
    // The failure of an unsuccessful reply: the error envelope's code and message, or "http_<status>".
    static CloudError error(int status, const std::string& bytes);
    static CloudError unreadable(const std::string& description);
    // Raw transfers to server-given addresses, without the API's headers.
    void put(std::string bytes, std::string url, HttpHeaders headers, CloudDone<std::string> done,
             CloudCallOptions options = {});
    void fetch(std::string url, CloudDone<std::string> done, CloudCallOptions options = {});
    // Like fetch, the body going into `destination` (removed when the transfer fails);
    // `progress` hears each piece as it lands, on the transport's thread.
    void download(std::string url, std::string destination, CloudDone<CloudNothing> done, CloudCallOptions options = {},
                  HttpProgress progress = {});
    // Whether the address answers "v1/categories" with a list of categories.
    static void isServer(const std::string& url, HttpTransport& transport, TaskQueue& queue,
                         std::function<void(bool)> done);
    // One path segment, "/" escaped too.
    static std::string segment(std::string_view text);
    static std::string makeClientHeader(const std::string& version, const std::string& platform,
                                        const std::string& osVersion);
    // "major.minor" of os-release's VERSION_ID, else of the kernel's release.
    static std::string osVersionFrom(std::string_view osRelease, std::string_view kernelRelease);

    // The shared renewal: true when a usable access token is held afterwards.
    void refresh(std::optional<std::string> after, CloudDone<bool> done, CloudCallOptions options = {});
    void renewAccessToken(std::optional<std::string> after, std::function<void(LiveTokenRenewal)> done,
                          TaskQueue* replyQueue = nullptr);

    // Account.
    void registerAccount(std::string email, std::string password, std::optional<std::string> displayName,
                         CloudDone<CloudSignUp> done, CloudCallOptions options = {});
    void login(std::string email, std::string password, CloudDone<CloudUser> done, CloudCallOptions options = {});
    void resendVerification(std::string email, CloudDone<CloudNothing> done, CloudCallOptions options = {});
    void resendVerification(CloudDone<CloudNothing> done, CloudCallOptions options = {});
    // Never fails: the local session is dropped whatever the server says.
    void signOut(std::function<void()> done, TaskQueue* replyQueue = nullptr);
    void refreshUser(CloudDone<CloudUser> done, CloudCallOptions options = {});
    // Fails with AccountDeletionError only.
    void deleteAccount(std::string password, CloudDone<CloudNothing> done, CloudCallOptions options = {});
    void requestPasswordReset(std::string email, CloudDone<CloudNothing> done, CloudCallOptions options = {});

    // Uploads the bytes; the server's upload id once it found them valid.
    void upload(std::string bytes, std::string filename, std::string purpose, CloudDone<std::string> done,
                CloudCallOptions options = {});

    // The design library of a library server. Ids go as one path segment;
    // "." and ".." are refused before sending. Reads send the session when held.
    void categories(CloudDone<std::vector<CloudCategory>> done, CloudCallOptions options = {});
    void licenses(CloudDone<std::vector<CloudLicense>> done, CloudCallOptions options = {});
    // Query items in the order limit, q (trimmed, when not empty), category
    // (when not empty), commercial ("true" only), sort, cursor (when given).
    void search(std::string query, std::optional<std::string> category, bool commercialOnly,
                std::optional<std::string> sort, std::optional<std::string> cursor, int limit,
                CloudDone<CloudPage> done, CloudCallOptions options = {});
    void feed(std::string section, std::optional<std::string> cursor, int limit, CloudDone<CloudPage> done,
              CloudCallOptions options = {});
    void design(std::string id, CloudDone<CloudDesign> done, CloudCallOptions options = {});
    // Never fails: a 404 is notFound, anything else failed.
    void lookUpDesign(std::string id, std::function<void(DesignLookup)> done, CloudCallOptions options = {});
    // Signed in: PUT or DELETE "v1/designs/<id>/like".
    void setLiked(bool liked, std::string designID, CloudDone<CloudLike> done, CloudCallOptions options = {});
    // Signed in: hands the server ids to add to the account's favourites; the collection's id.
    void favouritesCollection(std::vector<std::string> importing, CloudDone<std::string> done,
                              CloudCallOptions options = {});
    void collection(std::string id, std::optional<std::string> cursor, int limit, CloudDone<CloudPage> done,
                    CloudCallOptions options = {});
    void setInCollection(std::string collectionID, std::string designID, bool included,
                         CloudDone<CloudNothing> done, CloudCallOptions options = {});
    void myDesigns(std::optional<std::string> cursor, CloudDone<CloudPage> done, CloudCallOptions options = {});
    void moderate(std::string first, std::string second, std::string third, CloudDone<CloudNothing> done,
                  CloudCallOptions options = {});
    // Creates the design, uploads file and preview, attaches them and publishes.
    // `progress` gets each step's text on the session's queue.
    void publish(CloudSubmission submission, std::function<void(const std::string&)> progress,
                 CloudDone<CloudDesign> done, CloudCallOptions options = {});

    // Conversion jobs.
    void startConversion(std::string uploadID, ConversionKind kind, std::optional<double> deflectionMM,
                         CloudDone<ConversionJob> done, CloudCallOptions options = {});
    // `design` must be a JSON object or array; it is sent as JSON, not as text.
    void startDesignConversion(std::string design, ConversionKind kind, CloudDone<ConversionJob> done,
                               CloudCallOptions options = {});
    void conversion(std::string id, CloudDone<ConversionJob> done, CloudCallOptions options = {});
    void cancelConversion(std::string id, CloudDone<CloudNothing> done, CloudCallOptions options = {});
    void conversionResult(std::string id, CloudDone<ConversionResult> done, CloudCallOptions options = {});
    // Progress and completion run on the session's queue.
    std::shared_ptr<ConversionTask> convertSTEP(std::string step, const std::string& filename,
                                                ConversionProgress progress, ConversionDone done) override;
    std::shared_ptr<ConversionTask> exportSTEP(std::string design, ConversionProgress progress,
                                               ConversionDone done) override;
    ConversionPolling conversionPolling() const;
    // Clamped: pauses at least 0.1 s, growth at least 1.
    void setConversionPolling(ConversionPolling polling);

    // Synced preferences under "v1/prefs".
    void prefsAccountID(CloudDone<std::optional<std::string>> done, CloudCallOptions options) override;
    void prefsPull(std::optional<std::int64_t> since, CloudDone<RemotePrefs> done, CloudCallOptions options) override;
    void prefsPush(std::map<std::string, std::string> set, std::optional<std::int64_t> baseRevision,
                   std::optional<std::string> device, CloudDone<RemotePrefs> done, CloudCallOptions options) override;
    // A text that is not JSON goes as null; an empty device is left out.
    static std::string encodePrefsPush(const std::map<std::string, std::string>& set,
                                       std::optional<std::int64_t> baseRevision,
                                       const std::optional<std::string>& device);
    // Throws the "unreadable" CloudError naming the member that failed.
    static RemotePrefs parsePrefs(const std::string& bytes);
    // Seconds since 1970 (fractions kept), or an ISO date-time with "Z" or "±hh:mm".
    static std::optional<std::chrono::system_clock::time_point> date(const nlohmann::json* value);

    // This installation's push registration under "v1/me/push-devices/<id>"; replies are not read.
    void registerPushDevice(std::string installationID, PushDeviceRegistration registration,
                            CloudDone<CloudNothing> done, CloudCallOptions options = {});
    void unregisterPushDevice(std::string installationID, CloudDone<CloudNothing> done, CloudCallOptions options = {});

    // The tool library sync: changes since a revision, local changes (at most
    // 1000 a request, the runner's rule) and wiping the account's library.
    void toolSyncPull(std::int64_t since, std::optional<std::string> library, CloudDone<ToolSyncPull> done,
                      CloudCallOptions options = {});
    void toolSyncPush(std::optional<std::string> library, std::string device, std::vector<ToolSyncChange> changes,
                      CloudDone<ToolSyncPushResult> done, CloudCallOptions options = {});
    void toolSyncWipe(CloudDone<CloudNothing> done, CloudCallOptions options = {});
    // The same calls for the tool sync runner.
    void currentUser(CloudDone<std::optional<CloudUser>> done, CloudCallOptions options) override;
    void pull(std::int64_t since, std::optional<std::string> library, CloudDone<ToolSyncPull> done,
              CloudCallOptions options) override;
    void push(std::optional<std::string> library, std::string device, std::vector<ToolSyncChange> changes,
              CloudDone<ToolSyncPushResult> done, CloudCallOptions options) override;

    // The account's files under "v1/files".
    void filesChanges(std::int64_t since, CloudDone<CloudFilesChanges> done, CloudCallOptions options) override;
    void startFileUpload(CloudFileUploadRequest request, CloudDone<CloudFileUploadStart> done,
                         CloudCallOptions options) override;
    void sendUploadBytes(std::string bytes, CloudSignedRequest request, CloudDone<std::string> done,
                         CloudCallOptions options) override;
    void sendUploadFile(std::string path, CloudSignedRequest request, CloudDone<std::string> done,
                        CloudCallOptions options) override;
    // Asks again while the server is still checking, for about ten minutes.
    void completeFileUpload(std::string uploadID, std::vector<CloudUploadedPart> parts, CloudDone<CloudFile> done,
                            CloudCallOptions options) override;
    void fileDownloadURL(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) override;
    void putFileThumbnail(std::string fileID, std::string png, CloudDone<std::optional<CloudFile>> done,
                          CloudCallOptions options) override;
    void trashFile(std::string fileID, bool permanent, CloudDone<std::optional<CloudFile>> done,
                   CloudCallOptions options) override;
    void restoreFile(std::string fileID, CloudDone<std::optional<CloudFile>> done, CloudCallOptions options) override;
    void filesUsage(CloudDone<CloudFilesUsage> done, CloudCallOptions options) override;
    void fetchBytes(std::string url, CloudDone<std::string> done, CloudCallOptions options) override;
    void fileThumbnail(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) override;

    // Any thread: the live-event channel's word on conversions.
    void conversionFinished(const std::string& id);
    void wakeConversionPolls();
    void setLiveEventsConnected(bool connected);
    bool liveEventsConnected() const;

    struct Flight;
    struct Renewal;
    struct Waiting;

private:
    using Reply = std::function<void(std::optional<HttpResponse>, std::exception_ptr)>;

    // Posts `work` onto the session queue, and its end onto the caller's.
    template <class T> void run(CloudCallOptions options, CloudDone<T> done,
                                std::function<void(const CancellationToken&, CloudDone<T>)> work);
    // A refusal found before anything was sent, reported as the operation's failure.
    template <class T> void failAtOnce(CloudCallOptions options, CloudDone<T> done, std::exception_ptr error);
    void send(HttpRequest request, const CancellationToken& token, Reply then);
    std::optional<std::string> bearerFor(const std::string& path) const;
    bool insecureForSecrets() const;
    HttpRequest build(const CloudRequest& request, const std::optional<std::string>& bearer) const;
    void callOnQueue(std::shared_ptr<const CloudRequest> request, const CancellationToken& token,
                     CloudDone<std::string> done);
    void repeat(std::shared_ptr<const CloudRequest> request, bool withSession, const CancellationToken& token,
                CloudDone<std::string> done);
    void transfer(const std::string& method, std::string bytes, const std::string& url, HttpHeaders headers,
                  const CancellationToken& token, CloudDone<std::string> done, std::string bodyFile = {},
                  std::string saveTo = {}, HttpProgress progress = {});
    void refreshOnQueue(std::optional<std::string> after, CloudDone<bool> done);
    void exchange(CloudTokens sent, CloudDone<bool> done);
    void setTokens(std::optional<CloudTokens> tokens, std::optional<CloudSessionEnd> end, const std::string& why);
    void signIn(const std::string& bytes, CloudDone<CloudUser> done);
    void uploadOnQueue(std::shared_ptr<const std::string> bytes, std::string filename, std::string purpose,
                       const CancellationToken& token, CloudDone<std::string> done);
    void conversionOnQueue(const std::string& id, const CancellationToken& token, CloudDone<ConversionJob> done);
    void cancelOnQueue(const std::string& id, CloudDone<CloudNothing> done);
    void finish(std::shared_ptr<Waiting> waiting);
    void poll(std::shared_ptr<Waiting> waiting);
    void downloadResult(std::shared_ptr<Waiting> waiting, bool renewed);
    void giveUp(std::shared_ptr<Waiting> waiting, std::exception_ptr error, bool download);
    std::shared_ptr<ConversionTask> runConversion(bool mesh, std::string input, std::string filename,
                                                  ConversionProgress progress, ConversionDone done);

    Config config_;
    HttpTransport& transport_;
    TaskQueue& queue_;
    std::string clientHeader_;
    std::optional<CloudTokens> tokens_;
    std::optional<CloudVerificationNeeded> signedOutUnverified_;
    std::optional<CloudSessionEnd> ended_;
    std::shared_ptr<Renewal> refreshing_;
    ConversionPolling polling_;
    std::shared_ptr<ConversionWakeups> wakeups_;
    mutable std::mutex boxLock_; // the observer and the installation id
    Observer observer_;
    std::optional<std::string> installation_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn
