/*
 * Runs the library model end to end against a fake cloud server over TLS on the local machine:
 * browsing, liking, publishing, moving favourites and signing in and out. The rig owns the server,
 * the transport, the task queues and the model, and the model is created, called and destroyed on
 * the rig's main queue. A test posts work there and blocks until its completion callback runs,
 * then reads the model from its own thread. Claims about traffic are checked against the server's
 * own record of requests, and claims about secrets against captured log lines or the key ring.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Secrets/LibsecretStore.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"
#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/tests/Library/LibraryTestImporter.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace libloop_test {

namespace fs = std::filesystem;
using nlohmann::json;

// Every log line while installed; the fake's tokens start "acc-" and "ref-".
struct TokenWatch : LogChannel::Sink {
    // Lines can arrive from several queue threads at once, so the list is guarded.
    std::mutex lock;
    std::vector<std::string> lines;
    // The sink is global to the process, so a second watch would replace the first, and destroying
    // either one clears it.
    TokenWatch() { LogChannel::setSink(this); }
    ~TokenWatch() override { LogChannel::setSink(nullptr); }
    // Accepting all levels makes debug lines count as well.
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel&, LogChannel::Level, std::string_view text) override {
        const std::lock_guard guard(lock);
        lines.emplace_back(text);
    }
};

// Returns what the command prints to standard output, or an empty string if it cannot be started.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
    return out;
}

using librarytest::RectImporter;

// The fake over TLS under "/library"; the model lives on `main`, and the
// test hands it work there and waits for its completion.
struct LoopRig {
    // Without a key ring, sessions go to the rig's own memory store. If the server does not start,
    // the constructor returns early and the model stays null, so a test must check cloud->ready()
    // before it uses anything else.
    explicit LoopRig(SecretStore* keyring = nullptr) {
        root = scratchFolder("quarn-libloop");
        fs::create_directories(root / "tls");
        cloud = std::make_unique<testing::FakeCloud>((root / "tls").string(), "/library");
        if (!cloud->ready()) return;
        // The certificate file is read after the server is up and handed to the transport, which
        // needs it to accept the fake's TLS connection.
        std::ifstream in(root / "tls" / "ca.pem");
        const std::string ca((std::istreambuf_iterator<char>(in)), {});
        http = std::make_shared<QtHttpTransport>(ca);
        address = cloud->api("https") + "library";
        importers.registerImporter(std::make_shared<RectImporter>());
        settings = std::make_unique<LibrarySettings>(defaults, address, "", root / "none.json");
        secrets = keyring ? keyring : &memory;
        open();
    }
    ~LoopRig() {
        // The model has to be destroyed on the queue it lives on. The folder goes last, since the
        // model keeps its library and cache in it.
        if (model) run([this](auto done) {
            model.reset();
            done();
        });
        fs::remove_all(root);
    }
    // Also called by a test to replace the model, which stands in for restarting the application:
    // settings, stores and folders stay, while anything held in the old model is gone.
    void open() {
        run([this](auto done) {
            LibraryModel::Services services;
            services.fetch = CatalogTransport::http(http, main);
            // A fixed time makes results independent of when the test runs.
            services.clock = [] { return 800'000'000.0; };
            services.painter = &painter;
            services.http = http.get();
            services.main = &main;
            // A shared pointer with an empty owner: it points at the store but never deletes it.
            // The store belongs to the rig or to the test and must outlive the model.
            services.secrets = std::shared_ptr<SecretStore>(std::shared_ptr<SecretStore>(), secrets);
            services.keyring = &keyringQueue;
            services.clientVersion = "1.4";
            services.allowLoopbackHttpTransfers = true; // the fake's storage is plain http on loopback
            // The old model is destroyed before the new one is built, so two models never share
            // the same folders.
            model.reset();
            model = std::make_unique<LibraryModel>(*settings, importers, services, root, root / "Library",
                                                   root / "Cache");
            done();
        });
    }
    // Runs `start` on the main queue and waits until it calls its `done`.
    template <class Start> bool run(Start start) {
        // The promise is shared with the callback, so a callback that comes after the 30 second
        // limit still finds it alive. Calling done twice would throw, as a promise can be set
        // once. Calling run from the main queue would wait for itself until the limit.
        auto finished = std::make_shared<std::promise<void>>();
        main.post([start, finished]() mutable { start([finished] { finished->set_value(); }); });
        return finished->get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    bool reload() {
        return run([this](auto done) { model->reload(true, done); });
    }
    bool search() {
        return run([this](auto done) { model->searchServer({}, done); });
    }
    bool signIn() {
        bool ok = false;
        const bool ran = run([this, &ok](auto done) {
            model->signIn("alice@example.com", "pw", [&ok, done](CloudResult<bool> r) {
                // An error and a plain false both count as not signed in.
                ok = r.value && *r.value;
                done();
            });
        });
        // A timeout also fails, even if no result was delivered.
        return ran && ok;
    }
    // Asks the server's control address, which sits at its root and not under "/library".
    json requests() { return testing::control(*http, timers, cloud->api("https") + "_fake/requests"); }
    // Gives entries such as "GET /library/files/oak.svg", limited to the API or to the "storage"
    // port.
    std::vector<std::string> lines(const std::string& port = "api") {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (r["port"] == port)
                out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
        return out;
    }

    // Task queues run Qt event loops on their threads, which need the application object.
    bool app = (quarn::testing::guiTestApp(), true);
    fs::path root;
    std::unique_ptr<testing::FakeCloud> cloud;
    QtTaskQueue timers{"com.quarn.test.timers"};
    QtTaskQueue main{"com.quarn.test.main"};
    QtTaskQueue keyringQueue{"com.quarn.test.keyring"};
    std::shared_ptr<QtHttpTransport> http;
    std::string address;
    MemorySecretStore memory;
    SecretStore* secrets = nullptr;
    MemorySettingsStore defaults;
    ImporterRegistry importers{true};
    QtVectorPainter painter;
    // Settings, importers and painter are used by the model through references or plain pointers.
    // Declaring the model last means it would be destroyed first.
    std::unique_ptr<LibrarySettings> settings;
    std::unique_ptr<LibraryModel> model;
};

// Compares whole lines. A prefix match would let "POST /library/v1/designs" pass on a request for
// one of its sub-paths.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LibraryLoopback, AServerUnderAPathBrowsesLikesAndPublishes) {
    // Declared before the rig, so it is destroyed after it and also receives what the rig logs
    // while shutting down.
    TokenWatch log;
    LoopRig rig;
    ASSERT_TRUE(rig.cloud->ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
    ASSERT_TRUE(rig.reload());
    LibraryModel& m = *rig.model;
    ASSERT_TRUE(m.server()) << m.loadError().value_or("");
    ASSERT_TRUE(rig.search());
    std::vector<std::string> titles;
    for (const CatalogEntry& e : m.entries()) titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Oak Leaf", "Elm"}));

    // The design's file comes from under the server's path.
    std::optional<CatalogResult<std::string>> file;
    // A copy, because the model's list may change during the later steps.
    const CatalogEntry oak = m.entries()[0];
    // An empty optional means that the callback never ran, while a result without a value means
    // that the fetch failed. The assertions below keep the two apart.
    ASSERT_TRUE(rig.run([&](auto done) {
        m.file(oak, [&file, done](CatalogResult<std::string> r) {
            file = r;
            done();
        });
    }));
    ASSERT_TRUE(file && file->value) << LibraryModel::describe(file ? file->error : nullptr);
    EXPECT_TRUE(file->value->starts_with("<svg"));
    EXPECT_TRUE(contains(rig.lines(), "GET /library/files/oak.svg"));

    // Liking needs the account; then the server's count comes back.
    ASSERT_TRUE(rig.signIn());
    // A null exception pointer stands for success.
    std::exception_ptr liked;
    ASSERT_TRUE(rig.run([&](auto done) {
        m.toggleLike(oak, [&liked, done](std::exception_ptr e) {
            liked = e;
            done();
        });
    }));
    EXPECT_FALSE(liked) << LibraryModel::describe(liked);
    EXPECT_TRUE(m.cloudDesign(oak)->liked);
    EXPECT_EQ(m.cloudDesign(oak)->likes, 3);

    // Publishing a My Library design: every step reaches the fake, the storage without the session.
    const fs::path source = rig.root / "Leaf.box";
    // Two numbers are the whole design file. The same text is expected back at the end of the
    // test.
    std::ofstream(source) << "40 20";
    std::optional<LibraryDesign> item;
    ASSERT_TRUE(rig.run([&](auto done) {
        item = m.addFile(source);
        done();
    }));
    std::optional<CloudResult<CloudDesign>> shared;
    std::vector<std::string> busy;
    QMetaObject::Connection watching;
    ASSERT_TRUE(rig.run([&](auto done) {
        // Connected on the main queue, where the model emits, so the list is filled from one
        // thread. The signal can repeat while the text stays the same, hence the check against the
        // last entry.
        watching = QObject::connect(&m, &LibraryModel::changed, [&] {
            if (m.busy() && (busy.empty() || busy.back() != *m.busy())) busy.push_back(*m.busy());
        });
        m.share(*item, "Oak Leaf (large) #2", "A leaf", "signs", "CC0-1.0", {"leaf"},
                [&shared, done](CloudResult<CloudDesign> r) {
                    shared = r;
                    done();
                });
    }));
    // Disconnected on the same queue, because the handler refers to variables of this test.
    ASSERT_TRUE(rig.run([&](auto done) {
        QObject::disconnect(watching);
        done();
    }));
    ASSERT_TRUE(shared && shared->value) << LibraryModel::describe(shared ? shared->error : nullptr);
    // The upload name comes from the title: each run of spaces and punctuation becomes one dash,
    // so "Oak Leaf (large) #2" turns into "Oak-Leaf-large-2", with the extension of the source
    // file.
    EXPECT_EQ(busy, (std::vector<std::string>{"Sharing Oak Leaf (large) #2…", "Creating the design…",
                                              "Uploading Oak-Leaf-large-2.box…", "Uploading the preview…",
                                              "Publishing…"}));
    EXPECT_FALSE(m.busy());
    const std::string id = shared->value->entry.id;
    const auto api = rig.lines();
    // The new id is part of three of the paths. This shows that the requests were made, while the
    // busy texts above show their order.
    for (const std::string& step : std::vector<std::string>{"POST /library/v1/designs", "POST /library/v1/uploads",
                                    "POST /library/v1/designs/" + id + "/versions",
                                    "POST /library/v1/designs/" + id + "/media",
                                    "POST /library/v1/designs/" + id + "/publish"})
        EXPECT_TRUE(contains(api, step)) << step;
    EXPECT_EQ(rig.lines("storage").size(), 2u) << "the design file and its preview";
    for (const auto& r : rig.requests()) {
        if (r["port"] == "storage") {
            // Each header is a pair with the name first. Storage is a separate port, and the
            // account's token must not be sent to it.
            for (const auto& h : r["headers"]) EXPECT_NE(h[0], "Authorization") << r["path"];
        }
    }

    // The published design is searchable and its file is served under the mount.
    std::optional<CatalogResult<std::string>> again;
    const CatalogEntry published = shared->value->entry;
    ASSERT_TRUE(rig.run([&](auto done) {
        m.file(published, [&again, done](CatalogResult<std::string> r) {
            again = r;
            done();
        });
    }));
    // Fetching the published entry proves that the uploaded bytes arrived unchanged.
    ASSERT_TRUE(again && again->value) << LibraryModel::describe(again ? again->error : nullptr);
    EXPECT_EQ(*again->value, "40 20");

    // Taken because the rig's queues are still running. As the last local it is released first, so
    // log lines written during shutdown do not block on it.
    const std::lock_guard guard(log.lock);
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("acc-"), std::string::npos) << line;
        EXPECT_EQ(line.find("ref-"), std::string::npos) << line;
    }
}

// A favourite starred while signed out is kept locally, and signing in uploads it through the
// import request. Loading favourites again must not repeat that request, so its count stays at 1.
TEST(LibraryLoopback, FavouritesMoveToTheAccountOnce) {
    LoopRig rig;
    ASSERT_TRUE(rig.cloud->ready());
    ASSERT_TRUE(rig.reload());
    ASSERT_TRUE(rig.search());
    LibraryModel& m = *rig.model;
    // Entry 1 is "Elm", which follows "Oak Leaf" in the server's results.
    const CatalogEntry elm = m.entries().at(1);
    std::exception_ptr starred;
    ASSERT_TRUE(rig.run([&](auto done) {
        m.toggleFavorite(elm, [&starred, done](std::exception_ptr e) {
            starred = e;
            done();
        });
    }));
    ASSERT_FALSE(starred);
    ASSERT_TRUE(rig.signIn());
    // Read straight after signing in, so the move has to be finished before sign-in reports its
    // completion.
    ASSERT_EQ(m.remoteFavorites().size(), 1u);
    EXPECT_EQ(m.remoteFavorites()[0].entry.id, "signs/elm");
    const auto api = rig.lines();
    EXPECT_EQ(std::count(api.begin(), api.end(), "POST /library/v1/me/favourites/import"), 1);
    ASSERT_TRUE(rig.run([&](auto done) { m.loadFavorites(done); }));
    const auto after = rig.lines();
    EXPECT_EQ(std::count(after.begin(), after.end(), "POST /library/v1/me/favourites/import"), 1);
}

TEST(LibraryLoopbackKeyring, SignOutRemovesTheSavedSignIn) {
    const char* flag = std::getenv("QUARN_TEST_KEYRING");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "run through cmake/with-test-keyring.sh";
    // Declared before the rig, because the model holds this store without owning it.
    LibsecretStore store;
    LoopRig rig(&store);
    ASSERT_TRUE(rig.cloud->ready());
    ASSERT_TRUE(rig.reload());
    ASSERT_TRUE(rig.signIn());
    // The lookup prints the secret itself, and error output is discarded so that an absent entry
    // gives an empty string.
    const std::string lookup = "secret-tool lookup service '" + KeychainStore::librarySessions() + "' account 'session:" +
                               rig.address + "' 2>/dev/null";
    // The key ring is written off the main queue: wait for it to be idle.
    auto idle = [&] {
        // The queue runs its tasks in order, so once this marker has run, the writes posted before
        // it are done.
        std::promise<void> p;
        rig.keyringQueue.post([&p] { p.set_value(); });
        p.get_future().wait();
    };
    idle();
    EXPECT_NE(shell(lookup).find("accessToken"), std::string::npos);

    // A new model on the same server starts signed in from the key ring.
    rig.open();
    ASSERT_TRUE(rig.reload());
    ASSERT_TRUE(rig.model->account());
    ASSERT_TRUE(rig.run([&](auto done) { rig.model->signOut(done); }));
    EXPECT_FALSE(rig.model->account());
    idle();
    // The same command found the session earlier, so an empty answer now means that the entry was
    // removed.
    EXPECT_EQ(shell(lookup), "");
    // Signing out also tells the server to revoke the session, besides deleting the local copy.
    EXPECT_TRUE(contains(rig.lines(), "POST /library/v1/auth/revoke"));
}

} // namespace libloop_test
} // namespace quarn
