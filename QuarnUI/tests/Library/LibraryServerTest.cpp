/*
 * Drives LibraryModel against an in-memory library server and checks what it sends, lists,
 * remembers and reports, from connecting through browsing and accounts to publishing. FakeLibrary
 * answers by method and path and logs the traffic, while ServerRig joins it to the model with
 * memory stores and a hand-driven task queue, so server replies arrive when a test runs that queue
 * or advances its clock. A test calls open() and reload() before it can browse or sign in, and
 * search() to fill the list. The settings and secret stores belong to the rig rather than the
 * model, so a second open() behaves like the next run of the program. ShareRig adds the steps
 * needed to publish an item.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/tests/Library/LibraryTestImporter.h"
#include "QuarnUI/library/LibrarySettings.h"

namespace quarn {
namespace libserver_test {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeHttpTransport;
using testing::ScriptedReply;

// Tokens carry this marker, so a line that leaks one is found.
constexpr const char* secret = "tok-secret";

// The file path is relative, so the model has to resolve it against the server's base before
// fetching.
json design(const std::string& id, const std::string& title, bool liked = false, int likes = 0) {
    return {{"id", id},         {"title", title}, {"file", "files/" + id + ".box"}, {"format", "box"},
            {"counts", {{"likes", likes}}}, {"viewer", {{"liked", liked}}}};
}

// Without a cursor the key is left out altogether, not sent as null, which marks the last page.
json page(std::vector<json> items, std::optional<std::string> cursor = std::nullopt) {
    json p{{"items", items}};
    if (cursor) p["nextCursor"] = *cursor;
    return p;
}

// The URL must start with base, which answer() checks before calling; a shorter URL would make
// substr throw. With a base ending in "library/", a URL ending in "library/v1/feed?limit=24" gives
// "v1/feed". Without a '?', find returns npos and the whole rest is kept.
std::string pathOf(const std::string& url, const std::string& base) {
    std::string rest = url.substr(base.size());
    return rest.substr(0, rest.find('?'));
}

// A library server of our own behind a scripted transport: answers by path,
// records "METHOD path?query" and the bearer of every request.
struct FakeLibrary : FakeHttpTransport {
    // Ends in a slash, so the paths cut from it start at "v1/". Requests outside it get a bare 404
    // and are not logged.
    std::string base; // "https://makers.test/library/"
    std::vector<std::string> lines;
    // lines, bearers and bodies grow together in answer(), so one index names the same request in
    // all three. Tests rely on this to find the body or token that belongs to a line.
    std::vector<std::string> bearers;
    std::vector<std::string> bodies;
    // Looked up before the usual answers, and without the query, so "GET v1/search" also catches a
    // request that carries a cursor.
    std::map<std::string, ScriptedReply> once; // "METHOD path" → a reply used once
    json feed = page({design("f1", "Featured Oak"), design("d2", "Elm")});
    std::map<std::string, json> searches; // "q" → page; "" for the rest
    std::map<std::string, json> designs;
    // A sorted set, so the collection comes back in id order, whatever order the designs were
    // added in.
    std::set<std::string> favourites;
    std::vector<std::string> imported;
    // While set, login and registration are both refused with email_unverified.
    bool unverified = false;
    // When false the categories path gives 404, which makes the address look like a plain catalog
    // and not a server.
    bool categoriesAnswer = true;
    int uploads = 0;
    std::map<int, json> uploadStarts; // by upload number, from 1: replaces the usual start
    // Kept apart from lines, so counts and positions there are not shifted by uploads to the
    // storage. "-" stands for a request without an Authorization header.
    std::vector<std::string> stored;  // "PUT <url> <Authorization>" at the storage

    // The reply is worked out and queued just before the base class sends, so each request meets
    // its own answer. answer() must read the request before it is moved away.
    AsyncStream<HttpResponse> send(HttpRequest request) override {
        enqueue(answer(request));
        return FakeHttpTransport::send(std::move(request));
    }

    ScriptedReply ok(const json& body) { return ScriptedReply::body(200, body.dump()); }
    // The error envelope the model reads its message from; tests expect that message word for word
    // from describe().
    ScriptedReply error(int status, const std::string& code, const std::string& message) {
        return ScriptedReply::body(status, json{{"error", {{"code", code}, {"message", message}}}}.dump());
    }

    ScriptedReply answer(const HttpRequest& r) {
        // Checked first because the storage lies outside base and would otherwise fall into the
        // 404 below.
        if (r.url.starts_with("https://storage.test/")) {
            stored.push_back(r.method + " " + r.url + " " + httpHeader(r.headers, "Authorization").value_or("-"));
            return ScriptedReply::body(200, "", {{"ETag", "\"e\""}});
        }
        if (!r.url.starts_with(base)) return ScriptedReply::body(404, "");
        const std::string path = pathOf(r.url, base);
        const std::string query = r.url.find('?') == std::string::npos ? "" : r.url.substr(r.url.find('?'));
        // Logged before any reply is chosen, so refused, scripted and unknown requests count as
        // sent too.
        lines.push_back(r.method + " " + path + query);
        bearers.push_back(httpHeader(r.headers, "Authorization").value_or(""));
        bodies.push_back(r.body);
        const std::string key = r.method + " " + path;
        if (const auto it = once.find(key); it != once.end()) {
            // Copied out before the erase, which destroys the stored reply and invalidates the
            // iterator.
            ScriptedReply reply = it->second;
            once.erase(it);
            return reply;
        }
        // With exceptions off, a malformed body becomes a discarded value instead of throwing
        // here. The login, registration and deletion branches call value(), which needs an object,
        // so those requests must carry a JSON object.
        const json body = r.body.empty() ? json() : json::parse(r.body, nullptr, false);
        if (path == "v1/categories") {
            if (!categoriesAnswer) return ScriptedReply::body(404, "");
            return ok(json::array({{{"id", "signs"}, {"name", "Signs"}, {"designs", 3}}}));
        }
        if (path == "v1/licenses")
            return ok(json::array({{{"id", "CC0-1.0"}, {"name", "CC0"}, {"commercial", true}},
                                   {{"id", "CC-BY-NC-4.0"}, {"name", "BY-NC"}, {"commercial", false}}}));
        if (path == "v1/feed") return ok(feed);
        if (path == "v1/search") {
            std::string q;
            // Takes the raw text after "q=" up to the next '&'. In
            // "?limit=48&q=oakle&category=signs", "q=" is at 10 and the '&' at 17, so 17 - 10 - 2
            // = 5 characters give "oakle". When q comes last, find returns npos, the length
            // becomes huge and substr stops at the end.
            if (const auto at = query.find("q="); at != std::string::npos) q = query.substr(at + 2, query.find('&', at) - at - 2);
            const auto it = searches.find(q);
            if (it != searches.end()) return ok(it->second);
            // A text with no page of its own falls back to the "" page, so a test that fills just
            // that entry gets it for every query. The count() check keeps operator[] from adding
            // an empty entry.
            return ok(searches.count("") ? searches[""] : page({}));
        }
        if (path == "v1/auth/login" || path == "v1/auth/register") {
            if (unverified) return error(403, "email_unverified", "Confirm your address first.");
            // Both tokens contain the marker, so a log check for the one word finds either of
            // them. The email echoes the request, while the id and handle are fixed.
            return ok({{"accessToken", std::string(secret) + "-access"},
                       {"refreshToken", std::string(secret) + "-refresh"},
                       {"user", {{"id", "u1"}, {"handle", "alice"}, {"email", body.value("email", "")}}}});
        }
        if (path == "v1/auth/revoke" || path == "v1/auth/verify-email/resend" || path == "v1/auth/resend-verification")
            return ok(json::object());
        if (path == "v1/me") return ok({{"id", "u1"}, {"handle", "alice"}, {"emailVerified", true}});
        if (path == "v1/me/delete") {
            // "right" is the one password accepted; a missing one counts as wrong.
            if (body.value("password", "") != "right") return error(403, "wrong_password", "Wrong password.");
            return ScriptedReply::body(204, "");
        }
        if (path == "v1/me/favourites/import") {
            // imported keeps the order and any repeats of the ids sent, so a second import would
            // show up there even though the favourites set would not change.
            for (const auto& id : body["designs"]) {
                imported.push_back(id.get<std::string>());
                favourites.insert(id.get<std::string>());
            }
            return ok({{"collectionId", "fav-1"}});
        }
        if (path == "v1/collections/fav-1") {
            std::vector<json> items;
            // A favourite with no registered design is made up on the spot with its id as title,
            // so tests need not register each one.
            for (const auto& id : favourites) items.push_back(designs.count(id) ? designs[id] : design(id, id));
            return ok({{"designs", page(items)}});
        }
        if (path.starts_with("v1/collections/fav-1/items/")) {
            const std::string id = path.substr(std::string("v1/collections/fav-1/items/").size());
            // Any method other than PUT removes the item; erasing an id that is not there is
            // harmless.
            if (r.method == "PUT") favourites.insert(id);
            else favourites.erase(id);
            return ScriptedReply::body(204, "");
        }
        if (path == "v1/uploads") {
            // Counted from 1 before the lookup, so the first upload is "up-1" and uploadStarts[2]
            // replaces the second. Sharing an item uploads the design first and the preview
            // second.
            const int n = ++uploads;
            if (const auto it = uploadStarts.find(n); it != uploadStarts.end()) return ok(it->second);
            const std::string id = "up-" + std::to_string(n);
            // The usual start offers a single request for the whole file; a replacement can offer
            // numbered parts instead.
            return ok({{"id", id}, {"request", {{"url", "https://storage.test/" + id}}}});
        }
        if (path.starts_with("v1/uploads/") && path.ends_with("/complete")) return ok({{"status", "valid"}});
        if (path == "v1/designs" && r.method == "POST") return ok({{"id", "new-1"}});
        if (path == "v1/designs/new-1/versions" || path == "v1/designs/new-1/media") return ok(json::object());
        if (path == "v1/designs/new-1/publish") return ok(design("new-1", "Published"));
        if (path.starts_with("v1/designs/") && path.ends_with("/like")) {
            const std::string id = path.substr(11, path.size() - 16);
            // The counts are fixed and ignore the design's own. Starting from 7, a like gives 8
            // and the unlike after it gives 6, where counting locally would give 7, so the 6 shows
            // that the model takes the server's number.
            return ok({{"liked", r.method == "PUT"}, {"likes", r.method == "PUT" ? 8 : 6}});
        }
        // Must stay below the more specific design paths: this prefix matches them too and would
        // answer 404 for "v1/designs/f1/like".
        if (path.starts_with("v1/designs/")) {
            const std::string id = path.substr(11);
            if (const auto it = designs.find(id); it != designs.end()) return ok(it->second);
            return error(404, "not_found", "No such design.");
        }
        return error(404, "not_found", "No such endpoint.");
    }

    // Matches by prefix, so "GET v1/search" counts every search whatever its query, and "PUT
    // v1/designs" counts likes of any design.
    std::size_t count(const std::string& prefix) const {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
};

// Every log line written while it is installed.
struct LogLines : LogChannel::Sink {
    std::mutex lock;
    std::vector<std::string> lines;
    // Replaces the sink for the whole process, so a LogLines must exist before the calls whose
    // output a test checks, and two should not overlap: the destructor sets the sink to null, not
    // back to an earlier one.
    LogLines() { LogChannel::setSink(this); }
    ~LogLines() override { LogChannel::setSink(nullptr); }
    // Accepts each channel and level, so a secret written in a low-level line is caught as well.
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel&, LogChannel::Level, std::string_view text) override {
        const std::lock_guard guard(lock);
        lines.emplace_back(text);
    }
};

using librarytest::RectImporter;

// Owns everything the model is given by pointer or reference. These members must outlive the
// model, which is declared last and reset first in the destructor.
struct ServerRig {
    // The address has no trailing slash; the fake server's base adds one.
    explicit ServerRig(std::string address = "https://makers.test/library") : address(std::move(address)) {
        root = scratchFolder("quarn-libserver");
        importers.registerImporter(std::make_shared<RectImporter>());
        // Reads the member through this, because the parameter of the same name has already been
        // moved from and may be empty.
        server.base = this->address + "/";
    }
    // The model goes first, then the tasks it left behind run while the queue and the fake server
    // still exist. The settings and the scratch folder are removed last.
    ~ServerRig() {
        model.reset();
        main.runPending();
        settings.reset();
        fs::remove_all(root);
    }
    // Builds a new model over the same stores, so saved sessions and settings carry over while
    // in-memory state is lost. References returned by earlier calls stop being valid. No request
    // is made here; the model has no server until reload().
    LibraryModel& open() {
        settings = std::make_unique<LibrarySettings>(defaults, address, "", root / "none.json");
        LibraryModel::Services services;
        services.fetch = [this](const std::string& url, std::optional<std::int64_t>, CatalogDone<std::string> done) {
            fetched.push_back(url);
            // Answers before returning, so file downloads need no queue run. "40 20" is the text
            // the rect importer reads as a design 40 wide and 20 high.
            done({"40 20", nullptr});
        };
        services.clock = [] { return 800'000'000.0; };
        services.painter = &painter;
        services.http = &server;
        services.main = &main;
        // Aliasing an empty shared_ptr gives a pointer without an owner: the model gets the
        // shared_ptr type it asks for, and the rig's member is not deleted when the last copy
        // goes.
        services.secrets = std::shared_ptr<SecretStore>(std::shared_ptr<SecretStore>(), &secrets);
        services.clientVersion = "1.4";
        // Destroys the old model before the new one is built; the assignment alone would build the
        // new one first, and both would be alive at once on the same folders and server.
        model.reset();
        model = std::make_unique<LibraryModel>(*settings, importers, services, root, root / "Library", root / "Cache");
        return *model;
    }
    // Connects, then runs the search the panel would start.
    LibraryModel& connect() {
        open();
        reload();
        search();
        return *model;
    }
    // ended lives on this stack frame, so the callback has to run before the return; the
    // expectation also reports a reload that never finishes.
    void reload() {
        bool ended = false;
        model->reload(true, [&] { ended = true; });
        main.runPending();
        EXPECT_TRUE(ended);
    }
    void search() {
        bool ended = false;
        model->searchServer({}, [&] { ended = true; });
        // A search waits out searchDelay before it asks the server, so running pending tasks
        // without moving the clock would not be enough.
        main.advance(LibraryModel::searchDelay);
        EXPECT_TRUE(ended);
    }
    // True means signed in. False without a failed expectation means the server wants the address
    // confirmed first, which the model reports as a value of false and not as an error.
    bool signIn(const std::string& email = "alice@example.com") {
        std::optional<CloudResult<bool>> got;
        model->signIn(email, "pw", [&](CloudResult<bool> r) { got = r; });
        main.runPending();
        EXPECT_TRUE(got && !got->error) << LibraryModel::describe(got ? got->error : nullptr);
        return got && got->value && *got->value;
    }
    // Returns null on success, so tests write EXPECT_FALSE(rig.toggle(...)) for a toggle that
    // worked.
    std::exception_ptr toggle(bool like, const std::string& id) {
        // The optional separates a callback that never came from one that came with a null
        // exception.
        std::optional<std::exception_ptr> got;
        // Asks the model for its current copy each time, because toggleLike picks like or unlike
        // from the entry's state: the second toggle of "f1" sends DELETE. An id the model has not
        // seen goes in bare.
        const CatalogEntry entry = model->cloudDesign(CatalogEntry{id})
                                       ? model->cloudDesign(CatalogEntry{id})->entry
                                       : CatalogEntry{id};
        auto done = [&](std::exception_ptr e) { got = e; };
        if (like) model->toggleLike(entry, done);
        else model->toggleFavorite(entry, done);
        main.runPending();
        EXPECT_TRUE(got);
        return got ? *got : nullptr;
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const CatalogEntry& e : model->entries()) ids.push_back(e.id);
        return ids;
    }
    // Looks under the address the rig was built with, even after a test has pointed the settings
    // at another server.
    std::optional<std::string> savedSession() const {
        return secrets.secret(KeychainStore::librarySessions(), LibraryAccounts::accountName(address));
    }

    std::string address;
    fs::path root;
    ManualTaskQueue main{"com.quarn.main"};
    FakeLibrary server;
    MemorySecretStore secrets;
    MemorySettingsStore defaults;
    ImporterRegistry importers{true};
    QtVectorPainter painter;
    std::vector<std::string> fetched;
    std::unique_ptr<LibrarySettings> settings;
    std::unique_ptr<LibraryModel> model;
};

TEST(LibraryServerConnect, AServerIsProbedConnectedAndListed) {
    ServerRig rig;
    // "d2" is in the default feed as well, so this page also exercises the removal of repeats:
    // feed f1, d2 plus search d2, d3 gives f1, d2, d3.
    rig.server.searches[""] = page({design("d2", "Elm"), design("d3", "Owl")}, "c2");
    LibraryModel& m = rig.open();
    rig.reload();
    ASSERT_TRUE(m.server());
    EXPECT_EQ(m.server()->baseURL(), rig.address);
    EXPECT_EQ(m.serverName(), "Tavren Library");
    EXPECT_EQ(m.loadedFrom(), rig.address);
    EXPECT_EQ(m.catalogKey(), rig.address);
    ASSERT_TRUE(m.loaded());
    EXPECT_EQ(m.loaded()->index.name, "Tavren Library");
    EXPECT_EQ(m.loaded()->index.summary, rig.address);
    ASSERT_EQ(m.loaded()->index.categories.size(), 1u);
    EXPECT_EQ(m.loaded()->index.categories[0].name, "Signs");
    EXPECT_EQ(m.serverLicenses().size(), 2u);
    EXPECT_FALSE(m.account());
    EXPECT_FALSE(m.loading());
    // The literal is split because a hex escape takes every hex digit after it: "\x1f0" would be
    // read as one character. The part after the last separator is the account's id, empty while
    // signed out.
    EXPECT_EQ(m.serverSearchKey(), rig.address + "\x1f" "\x1f" "\x1f" "0\x1f");

    // The panel's search: featured first, then the newest without repeats.
    rig.search();
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"f1", "d2", "d3"}));
    // The reload has already sent three requests, at indexes 0 to 2. A change in what it asks
    // shifts these positions.
    EXPECT_EQ(rig.server.lines[3], "GET v1/feed?section=featured&limit=24");
    EXPECT_EQ(rig.server.lines[4], "GET v1/search?limit=48&sort=newest");
    EXPECT_EQ(m.nextCursor(), "c2");
    // Every design seen is in the index, so selection finds it.
    m.setSelectedEntryID("d3");
    ASSERT_TRUE(m.selectedEntry());
    EXPECT_EQ(m.selectedEntry()->title, "Owl");

    // Mend: the server's base is a folder, so its files stay under its path.
    std::optional<std::string> file;
    // The rig's fetch answers at once, so there is no queue to run before the check.
    m.file(*m.selectedEntry(), [&](CatalogResult<std::string> r) { file = r.value; });
    ASSERT_FALSE(rig.fetched.empty());
    // Without the slash after "library", resolving "files/d3.box" would replace that last segment
    // and lose the folder.
    EXPECT_EQ(rig.fetched.back(), "https://makers.test/library/files/d3.box");
}

TEST(LibraryServerConnect, AnAddressThatIsNoServerIsReadAsACatalog) {
    ServerRig rig("https://shop.test/catalog");
    rig.server.categoriesAnswer = false;
    LibraryModel& m = rig.open();
    rig.reload();
    EXPECT_FALSE(m.server());
    ASSERT_FALSE(rig.fetched.empty());
    EXPECT_EQ(rig.fetched[0], "https://shop.test/catalog/index.json");
    // The comparison is exact: after the failed probe, no licences, feed or search may be asked
    // for.
    EXPECT_EQ(rig.server.lines, (std::vector<std::string>{"GET v1/categories"}));
}

TEST(LibraryServerConnect, AnotherServerStartsFromNothing) {
    ServerRig rig;
    rig.server.searches[""] = page({design("d2", "Elm")});
    LibraryModel& m = rig.connect();
    ASSERT_TRUE(rig.signIn());
    ASSERT_FALSE(m.results().empty());
    const auto first = m.server();

    // The same server again reuses its session and searches again.
    rig.reload();
    EXPECT_EQ(m.server(), first);
    // connect() made the first search. Nothing in between calls rig.search(), so the second is the
    // model's own.
    EXPECT_EQ(rig.server.count("GET v1/search"), 2u);

    // Another server: a new session and nothing of the old one's.
    rig.settings->setCatalogAddress("https://other.test/lib");
    // The fake has to move before the reload, or the probe of the new address would get a 404 and
    // be taken for a catalog.
    rig.server.base = "https://other.test/lib/";
    rig.reload();
    ASSERT_TRUE(m.server());
    EXPECT_NE(m.server(), first);
    EXPECT_EQ(m.server()->baseURL(), "https://other.test/lib");
    EXPECT_TRUE(m.results().empty());
    EXPECT_FALSE(m.account());
    EXPECT_TRUE(m.remoteFavorites().empty());
    EXPECT_FALSE(m.favoritesCollectionID());
    EXPECT_FALSE(m.cloudDesign(CatalogEntry{"d2"}));
    EXPECT_TRUE(m.loaded()->index.entries.empty());

    // Clearing the cache forgets the server too; the client stays for the reload that follows.
    rig.search();
    ASSERT_FALSE(m.results().empty());
    m.clearCache();
    EXPECT_FALSE(m.server());
    EXPECT_FALSE(m.loaded());
    EXPECT_TRUE(m.results().empty());
    EXPECT_TRUE(m.serverLicenses().empty());
    // Unlike the server, the client survives clearCache().
    EXPECT_TRUE(m.client());
}

TEST(LibraryServerConnect, TheAccountsOwnServerLendsItsSession) {
    ServerRig rig;
    std::shared_ptr<CloudSession> lent;
    LibraryModel& m = rig.open();
    // Set after open(), since the hook belongs to the model, and before reload(), which asks it
    // for a session. It gives null for any address but the rig's.
    m.accountSession = [&](const std::string& server) -> std::shared_ptr<CloudSession> {
        if (server != rig.address) return nullptr;
        CloudSession::Config config;
        config.baseURL = server;
        config.clientVersion = "1.4";
        // The lent session saves nothing, so it leaves no tokens in the rig's secret store.
        config.persist = [](const auto&) {};
        // Uses the rig's transport and queue, so its requests reach the same fake and run under
        // the same clock.
        lent = std::make_shared<CloudSession>(std::move(config), rig.server, rig.main);
        return lent;
    };
    rig.reload();
    ASSERT_TRUE(lent);
    // Compares pointers: the model must use the lent session itself, not build its own for the
    // same address.
    EXPECT_EQ(m.server(), lent);
}

TEST(LibraryServerBrowse, TypingSendsOneSearchAQuarterSecondAfterTheLastKey) {
    ServerRig rig;
    rig.server.searches["oakle"] = page({design("o1", "Oak Leaf")});
    LibraryModel& m = rig.connect();
    const std::size_t before = rig.server.count("GET v1/search");
    // The panel restarts its task at every key: the previous search is cancelled.
    CancellationToken running;
    int finished = 0;
    const std::string typed = "oakle";
    for (std::size_t i = 1; i <= typed.size(); ++i) {
        running.cancel();
        // A cancelled token stays cancelled, so each key needs a fresh one or its search would be
        // dead from the start.
        running = CancellationToken();
        m.setQuery(typed.substr(0, i));
        m.searchServer(running, [&] { ++finished; });
        rig.main.advance(0.1);
    }
    // The fifth key came at 0.4 s and its search has now waited 0.1 s. The next steps bring that
    // to 0.24 s, still short of the quarter second, and then to 0.26 s, just past it.
    EXPECT_EQ(rig.server.count("GET v1/search"), before);
    rig.main.advance(0.14);
    EXPECT_EQ(rig.server.count("GET v1/search"), before);
    rig.main.advance(0.02);
    EXPECT_EQ(rig.server.count("GET v1/search"), before + 1);
    EXPECT_EQ(rig.server.lines.back(), "GET v1/search?limit=48&q=oakle");
    // Cancelled searches call their completion too, so a caller that waits for one is not left
    // hanging: five keys, five calls, one request.
    EXPECT_EQ(finished, 5);
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"o1"}));

    // Query order: limit, q, category, commercial; a query asks no sort and no feed.
    const std::size_t feeds = rig.server.count("GET v1/feed");
    m.setCategory("signs");
    m.setCommercialOnly(true);
    rig.search();
    EXPECT_EQ(rig.server.lines.back(), "GET v1/search?limit=48&q=oakle&category=signs&commercial=true");
    EXPECT_EQ(rig.server.count("GET v1/feed"), feeds);
    // Only spaces: the featured designs, then a search without text and without a sort.
    m.setCategory(std::nullopt);
    m.setCommercialOnly(false);
    m.setQuery("  ");
    rig.search();
    EXPECT_EQ(rig.server.count("GET v1/feed"), feeds + 1);
    EXPECT_EQ(rig.server.lines.back(), "GET v1/search?limit=48");
}

TEST(LibraryServerBrowse, PagesAddOnlyNewDesignsAndFailuresKeepTheList) {
    ServerRig rig;
    rig.server.searches[""] = page({design("d2", "Elm"), design("d3", "Owl")}, "c2");
    LibraryModel& m = rig.connect();
    // Repeats d3 under a new title next to the unseen d4, to tell adding to the list apart from
    // refreshing a known design.
    rig.server.searches[""] = page({design("d3", "Owl, renamed"), design("d4", "Fox")}, "c3");
    bool ended = false;
    m.loadMore([&] { ended = true; });
    rig.main.runPending();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.server.lines.back(), "GET v1/search?limit=48&sort=newest&cursor=c2");
    // d3 keeps its place and is not added twice, while the model's remembered copy takes the new
    // title.
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"f1", "d2", "d3", "d4"}));
    EXPECT_EQ(m.cloudDesign(CatalogEntry{"d3"})->entry.title, "Owl, renamed") << "seen designs still refresh";
    EXPECT_EQ(m.nextCursor(), "c3");

    // A failing page: the list stays, the message shows.
    rig.server.once["GET v1/search"] = rig.server.error(500, "boom", "The Library is down.");
    m.loadMore();
    rig.main.runPending();
    EXPECT_EQ(m.loadError(), "The Library is down.");
    EXPECT_EQ(rig.listed().size(), 4u);
    EXPECT_FALSE(m.searching());

    // A failing search keeps the list too; a good one clears the message.
    rig.server.once["GET v1/feed"] = ScriptedReply::body(200, "{}");
    rig.search();
    EXPECT_EQ(rig.listed().size(), 4u);
    // A reply with status 200 but no page in it is a failure as well. Just the start of the
    // message is checked; the rest carries the detail of the reading error.
    EXPECT_TRUE(m.loadError()->starts_with("The Library server sent a reply Tavren can't read: "));
    // The scripted reply was used up by the search before, so this one gets the normal feed.
    rig.search();
    EXPECT_FALSE(m.loadError());

    // A page load while a search runs does nothing.
    m.setQuery("x");
    m.searchServer({}, {});
    rig.main.advance(0.25 / 2);
    const std::size_t asked = rig.server.lines.size();
    // Scripted halfway through the delay, at 0.125 s, before any request has gone out. The next
    // advance reaches 0.375 s and sends the search. A query with text asks no feed, so exactly one
    // line is added.
    rig.server.once["GET v1/search"] = rig.server.ok(page({}, "c9"));
    rig.main.advance(0.25);
    ASSERT_EQ(m.nextCursor(), "c9");
    EXPECT_EQ(rig.server.lines.size(), asked + 1);
}

TEST(LibraryServerBrowse, APinnedDesignStaysOnTopWhileSelected) {
    ServerRig rig;
    rig.server.searches[""] = page({design("d2", "Elm")});
    // p1 is in neither the feed nor the search page, so it can reach the list through the pin
    // alone.
    rig.server.designs["p1"] = design("p1", "Pinned");
    LibraryModel& m = rig.connect();
    std::optional<CatalogEntry> found;
    m.lookUp("p1", [&](std::optional<CatalogEntry> e) { found = e; });
    rig.main.runPending();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Pinned");
    m.setSelectedEntryID("p1");
    m.setPinned(m.cloudDesign(*found));
    rig.search();
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"p1", "f1", "d2"}));
    // Selecting another design drops the pin at once, but the list loses p1 when the next search
    // rebuilds it.
    m.setSelectedEntryID("d2");
    EXPECT_FALSE(m.pinned());
    rig.search();
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"f1", "d2"}));

    // Unknown to the server, or refused before asking.
    for (const std::string id : {"nope", ".."}) {
        // The outer optional tells whether the callback ran, the inner one whether a design was
        // found.
        std::optional<std::optional<CatalogEntry>> missing;
        m.lookUp(id, [&](std::optional<CatalogEntry> e) { missing = e; });
        rig.main.runPending();
        ASSERT_TRUE(missing);
        EXPECT_FALSE(*missing);
    }
    // ".." would climb out of the designs path, so the model has to turn it down without sending a
    // request.
    EXPECT_EQ(rig.server.count("GET v1/designs/.."), 0u);
}

TEST(LibraryServerLikes, LikesNeedAnAccountAndFollowTheServersAnswer) {
    ServerRig rig;
    rig.server.feed = page({design("f1", "Oak", false, 7)});
    LibraryModel& m = rig.connect();
    const std::exception_ptr signedOut = rig.toggle(true, "f1");
    EXPECT_EQ(LibraryModel::describe(signedOut), "Sign in to the Tavren Library first (Settings → Library).");
    EXPECT_EQ(rig.server.count("PUT v1/designs"), 0u);

    ASSERT_TRUE(rig.signIn());
    ASSERT_EQ(m.results().size(), 1u);
    EXPECT_FALSE(rig.toggle(true, "f1"));
    EXPECT_EQ(rig.server.lines.back(), "PUT v1/designs/f1/like");
    EXPECT_EQ(rig.server.bearers.back(), std::string("Bearer ") + secret + "-access");
    // The list entry itself changes, not just the remembered design, so the panel shows the new
    // state without another search.
    EXPECT_TRUE(m.results()[0].liked);
    EXPECT_EQ(m.results()[0].likes, 8);
    EXPECT_FALSE(rig.toggle(true, "f1"));
    EXPECT_EQ(rig.server.lines.back(), "DELETE v1/designs/f1/like");
    EXPECT_EQ(m.results()[0].likes, 6);

    // A refused like changes nothing.
    rig.server.once["PUT v1/designs/f1/like"] = rig.server.error(429, "slow_down", "Too many likes.");
    EXPECT_EQ(LibraryModel::describe(rig.toggle(true, "f1")), "Too many likes.");
    // Neither the flag nor the count may be changed ahead of the reply, or they would have to be
    // put back here.
    EXPECT_FALSE(m.results()[0].liked);
    EXPECT_EQ(m.results()[0].likes, 6);

    // A design never seen is liked, not unliked.
    EXPECT_FALSE(rig.toggle(true, "never-seen"));
    EXPECT_EQ(rig.server.lines.back(), "PUT v1/designs/never-seen/like");
}

TEST(LibraryServerFavorites, LocalWhileSignedOutThenImportedOnceIntoTheAccount) {
    ServerRig rig;
    rig.server.searches[""] = page({design("d2", "Elm"), design("d3", "Owl")});
    LibraryModel& m = rig.connect();
    EXPECT_FALSE(rig.toggle(false, "d2"));
    EXPECT_FALSE(rig.toggle(false, "d3"));
    EXPECT_FALSE(rig.toggle(false, "d3"));
    // d2 was added once and d3 added and removed again, which leaves d2 alone.
    ASSERT_EQ(m.favorites().size(), 1u);
    EXPECT_EQ(m.favorites()[0].catalog, rig.address);
    EXPECT_EQ(rig.server.count("PUT v1/collections"), 0u) << "signed out, nothing goes to the server";
    EXPECT_EQ(m.favoriteEntries().size(), 1u);

    ASSERT_TRUE(rig.signIn());
    // Signing in imports the local favourites during the same queue run, so the list is ready when
    // signIn() returns.
    EXPECT_EQ(rig.server.imported, (std::vector<std::string>{"d2"}));
    EXPECT_EQ(m.favoritesCollectionID(), "fav-1");
    ASSERT_EQ(m.remoteFavorites().size(), 1u);
    EXPECT_TRUE(m.isFavorite(CatalogEntry{"d2"}));

    // Signed in: the account's collection, one design at a time.
    EXPECT_FALSE(rig.toggle(false, "d3"));
    EXPECT_EQ(rig.server.lines.back(), "PUT v1/collections/fav-1/items/d3");
    // The design added last comes first, in front of the imported d2.
    EXPECT_EQ(m.remoteFavorites()[0].entry.id, "d3");
    EXPECT_EQ(m.favorites().size(), 1u) << "My Library's favourites are left as they were";
    EXPECT_FALSE(rig.toggle(false, "d2"));
    EXPECT_EQ(rig.server.lines.back(), "DELETE v1/collections/fav-1/items/d2");
    EXPECT_FALSE(m.isFavorite(CatalogEntry{"d2"}));

    // A failure leaves the list as it was.
    rig.server.once["PUT v1/collections/fav-1/items/d2"] = rig.server.error(500, "boom", "No.");
    EXPECT_EQ(LibraryModel::describe(rig.toggle(false, "d2")), "No.");
    EXPECT_FALSE(m.isFavorite(CatalogEntry{"d2"}));

    // Loading again asks the collection only; the import happened once.
    bool ended = false;
    m.loadFavorites([&] { ended = true; });
    rig.main.runPending();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.server.count("POST v1/me/favourites/import"), 1u);
    EXPECT_EQ(rig.server.lines.back(), "GET v1/collections/fav-1?limit=100");

    // Signed out again: the local list.
    bool out = false;
    m.signOut([&] { out = true; });
    rig.main.runPending();
    EXPECT_TRUE(out);
    EXPECT_TRUE(m.remoteFavorites().empty());
    ASSERT_EQ(m.favoriteEntries().size(), 1u);
    // d2 was removed from the account's collection but is still here, because changes made while
    // signed in do not touch the local list.
    EXPECT_EQ(m.favoriteEntries()[0].id, "d2");
}

TEST(LibraryServerFavorites, SignedOutFavoritesFetchTheDesignsNotSeenYet) {
    ServerRig rig;
    rig.server.designs["far"] = design("far", "Far away");
    LibraryModel& m = rig.connect();
    // Written straight to the store, past the model, which is why refreshItems() has to follow
    // before the model is asked about them.
    m.store().setFavorite(true, rig.address, "far");
    m.store().setFavorite(true, rig.address, "gone");
    m.refreshItems();
    bool ended = false;
    m.loadFavorites([&] { ended = true; });
    rig.main.runPending();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.server.count("GET v1/designs/far"), 1u);
    EXPECT_EQ(rig.server.count("GET v1/designs/gone"), 1u);
    // The server does not know "gone". It is left out, and the load still finishes with the design
    // that was found.
    ASSERT_EQ(m.favoriteEntries().size(), 1u);
    EXPECT_EQ(m.favoriteEntries()[0].title, "Far away");
}

TEST(LibraryServerAccounts, SignInConfirmationAndCreation) {
    ServerRig rig;
    LibraryModel& m = rig.open();
    // No server: refused, nothing changes.
    std::optional<CloudResult<bool>> got;
    m.signIn("a@b.c", "pw", [&](CloudResult<bool> r) { got = r; });
    // No queue run is needed: without a server the refusal comes back before signIn() returns.
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), "Sign in to the Tavren Library first (Settings → Library).");

    rig.reload();
    rig.server.unverified = true;
    EXPECT_FALSE(rig.signIn("new@example.com"));
    ASSERT_TRUE(m.verification());
    EXPECT_EQ(m.verification()->email, "new@example.com");
    // The model keeps the server's own wording along with the address, so the panel can show both
    // and offer to send the mail again.
    EXPECT_EQ(m.verification()->message, "Confirm your address first.");
    EXPECT_FALSE(m.account());

    // The pending address gets its mail again, without a session.
    std::optional<CloudResult<CloudNothing>> sent;
    m.resendVerificationEmail([&](CloudResult<CloudNothing> r) { sent = r; });
    rig.main.runPending();
    ASSERT_TRUE(sent && !sent->error);
    EXPECT_EQ(rig.server.lines.back(), "POST v1/auth/resend-verification");
    // Compared whole: nothing but the address is sent, in particular not the password.
    EXPECT_EQ(json::parse(rig.server.bodies.back()), json({{"email", "new@example.com"}}));

    rig.server.unverified = false;
    EXPECT_TRUE(rig.signIn("new@example.com"));
    EXPECT_FALSE(m.verification());
    ASSERT_TRUE(m.account());
    EXPECT_EQ(m.account()->handle, "alice");
    // The key ends in the account's id, so signing in changes it even when the query and filters
    // stay the same.
    EXPECT_EQ(m.serverSearchKey().substr(m.serverSearchKey().rfind('\x1f') + 1), "u1");
    ASSERT_TRUE(rig.savedSession()) << "the session keeps its tokens in the key ring";
    EXPECT_NE(rig.savedSession()->find(secret), std::string::npos);

    // "Send the Link Again" signed in carries the bearer.
    sent.reset();
    m.resendVerification([&](CloudResult<CloudNothing> r) { sent = r; });
    rig.main.runPending();
    ASSERT_TRUE(sent && !sent->error);
    EXPECT_EQ(rig.server.lines.back(), "POST v1/auth/verify-email/resend");
    EXPECT_EQ(rig.server.bearers.back(), std::string("Bearer ") + secret + "-access");

    // Creating an account: asked to confirm, or signed in at once.
    m.signOut();
    rig.main.runPending();
    // Needed before the loop: with a session still saved, the next open() and reload() would start
    // signed in and the account check for confirm would fail.
    ASSERT_FALSE(rig.savedSession());
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        rig.open();
        rig.reload();
        rig.server.unverified = confirm;
        std::optional<CloudResult<bool>> made;
        rig.model->createAccount("bo@example.com", "long enough pw", "Bo", [&](CloudResult<bool> r) { made = r; });
        rig.main.runPending();
        ASSERT_TRUE(made && made->value);
        // Both cases succeed with a value: false when the address must be confirmed first, true
        // when the new account is signed in at once.
        EXPECT_EQ(*made->value, !confirm);
        EXPECT_EQ(rig.model->verification().has_value(), confirm);
        EXPECT_EQ(rig.model->account().has_value(), !confirm);
        const auto at = std::find(rig.server.lines.rbegin(), rig.server.lines.rend(), "POST v1/auth/register");
        ASSERT_NE(at, rig.server.lines.rend());
        EXPECT_EQ(json::parse(rig.server.bodies[rig.server.lines.rend() - at - 1])["displayName"], "Bo");
    }
}

TEST(LibraryServerAccounts, SignOutForgetsTheSavedSessionAndTheNextRunStartsSignedOut) {
    ServerRig rig;
    rig.connect();
    ASSERT_TRUE(rig.signIn());
    ASSERT_TRUE(rig.savedSession());

    // A new model on the same server starts signed in from the key ring.
    LibraryModel& again = rig.open();
    rig.reload();
    ASSERT_TRUE(again.account());
    // The saved tokens are checked with the server before the account counts as signed in.
    EXPECT_EQ(rig.server.lines.back(), "GET v1/me");
    EXPECT_EQ(rig.server.bearers.back(), std::string("Bearer ") + secret + "-access");

    bool out = false;
    again.signOut([&] { out = true; });
    rig.main.runPending();
    EXPECT_TRUE(out);
    EXPECT_EQ(rig.server.lines.back(), "POST v1/auth/revoke");
    EXPECT_FALSE(again.account());
    EXPECT_FALSE(rig.savedSession());

    LibraryModel& third = rig.open();
    rig.reload();
    EXPECT_FALSE(third.account());
}

TEST(LibraryServerAccounts, DeletionRunsTheHooksInOrder) {
    ServerRig rig;
    LibraryModel& m = rig.connect();
    ASSERT_TRUE(rig.signIn());
    std::vector<std::string> calls;
    // The hook calls done at once, so the order in calls is the order in which the model reached
    // each hook.
    const auto hook = [&](const char* name) {
        return [&calls, name](const std::string& server, std::function<void()> done) {
            calls.push_back(std::string(name) + " " + server);
            done();
        };
    };
    m.willDeleteAccount = hook("will");
    m.onAccountDeleted = hook("deleted");
    m.accountKept = hook("kept");

    std::optional<CloudResult<CloudNothing>> got;
    m.deleteAccount("wrong", [&](CloudResult<CloudNothing> r) { got = r; });
    rig.main.runPending();
    ASSERT_TRUE(got && got->error);
    // "will" runs before the server has judged the password, so a refusal must be followed by
    // "kept" to let the owner of the hooks undo what it prepared.
    EXPECT_EQ(calls, (std::vector<std::string>{"will " + rig.address, "kept " + rig.address}));
    EXPECT_TRUE(m.account()) << "a wrong password keeps the account";

    calls.clear();
    got.reset();
    m.deleteAccount("right", [&](CloudResult<CloudNothing> r) { got = r; });
    rig.main.runPending();
    ASSERT_TRUE(got && !got->error);
    EXPECT_EQ(calls, (std::vector<std::string>{"will " + rig.address, "deleted " + rig.address}));
    EXPECT_FALSE(m.account());
    EXPECT_FALSE(rig.savedSession());

    // Without a server, no hook runs.
    calls.clear();
    // Opened without a reload, so it has no server. Hooks belong to one model and have to be set
    // again on this one.
    LibraryModel& none = rig.open();
    none.willDeleteAccount = hook("will");
    got.reset();
    none.deleteAccount("right", [&](CloudResult<CloudNothing> r) { got = r; });
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), "You're signed out. Sign in again, then try again.");
    EXPECT_TRUE(calls.empty());
}

TEST(LibraryServerAccounts, PlainHttpOffLoopbackTakesNoPassword) {
    ServerRig rig("http://makers.example/library");
    LogLines log;
    LibraryModel& m = rig.open();
    rig.reload();
    // Browsing over plain http is allowed; the limit starts at sending a password.
    ASSERT_TRUE(m.server());
    std::optional<CloudResult<bool>> got;
    m.signIn("a@b.c", "hunter2", [&](CloudResult<bool> r) { got = r; });
    rig.main.runPending();
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), "Use an https:// address to sign in to this server.");
    // The refusal must come before the request, as the password would already be on the wire by
    // the time a reply arrived.
    EXPECT_EQ(rig.server.count("POST v1/auth/login"), 0u);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

struct ShareRig : ServerRig {
    using ServerRig::ServerRig;
    LibraryDesign item(bool withPreview) {
        const fs::path file = root / "Oak Leaf.box";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before addFile reads it.
        std::ofstream(file) << "40 20";
        LibraryDesign added = model->addFile(file);
        // addFile has made a thumbnail; deleting it forces share() to render the preview from the
        // design.
        if (!withPreview) fs::remove(model->store().thumbnailURL(added));
        return added;
    }
    // The title is chosen to need cleaning for the upload's file name, where spaces, brackets and
    // '#' become dashes. An empty result means the callback never ran.
    std::optional<CloudResult<CloudDesign>> share(const LibraryDesign& item) {
        std::optional<CloudResult<CloudDesign>> got;
        model->share(item, "Oak Leaf (large) #2", "A leaf", "signs", "CC0-1.0", {"leaf"},
                     [&](CloudResult<CloudDesign> r) { got = r; });
        main.runPending();
        return got;
    }
    // Compares the whole line, and nth counts matches from 0, since && lowers it just on lines
    // that match. Asking for the second upload with nth 1, the first match compares 1 and lowers
    // it to 0, and the second match is returned. With no match the test fails and a null value
    // comes back.
    json bodyOf(const std::string& line, std::size_t nth = 0) const {
        for (std::size_t i = 0; i < server.lines.size(); ++i)
            if (server.lines[i] == line && nth-- == 0) return json::parse(server.bodies[i]);
        ADD_FAILURE() << "no " << line;
        return nullptr;
    }
};

TEST(LibraryServerShare, PublishesAnItemWithItsStepsNamed) {
    ShareRig rig;
    LibraryModel& m = rig.connect();
    ASSERT_TRUE(rig.signIn());
    LogLines log;
    const LibraryDesign item = rig.item(false);
    std::vector<std::string> busy;
    // The signal also fires for changes that leave busy alone, so repeats are dropped. Connecting
    // after the sign-in and addFile keeps their signals out of the list.
    QObject::connect(&m, &LibraryModel::changed, [&] {
        const std::string now = m.busy().value_or("<none>");
        if (busy.empty() || busy.back() != now) busy.push_back(now);
    });
    const std::size_t before = rig.server.lines.size();
    const auto got = rig.share(item);
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->value) << LibraryModel::describe(got->error);
    EXPECT_EQ(got->value->entry.id, "new-1");
    EXPECT_EQ(busy, (std::vector<std::string>{"Sharing Oak Leaf (large) #2…", "Creating the design…",
                                              "Uploading Oak-Leaf-large-2.box…", "Uploading the preview…",
                                              "Publishing…", "<none>"}));
    const std::vector<std::string> sent(rig.server.lines.begin() + static_cast<long>(before), rig.server.lines.end());
    // Publishing comes last: until then a failed step leaves a draft on the server and not a
    // public design without its file or preview.
    EXPECT_EQ(sent, (std::vector<std::string>{"POST v1/designs", "POST v1/uploads", "POST v1/uploads/up-1/complete",
                                              "POST v1/designs/new-1/versions", "POST v1/uploads",
                                              "POST v1/uploads/up-2/complete", "POST v1/designs/new-1/media",
                                              "POST v1/designs/new-1/publish"}));
    // Starts at before, because the requests made ahead of the sign-in carry no bearer.
    for (std::size_t i = before; i < rig.server.lines.size(); ++i)
        EXPECT_EQ(rig.server.bearers[i], std::string("Bearer ") + secret + "-access") << rig.server.lines[i];
    EXPECT_EQ(rig.server.stored, (std::vector<std::string>{"PUT https://storage.test/up-1 -",
                                                           "PUT https://storage.test/up-2 -"}))
        << "the storage never sees the session";
    const json create = rig.bodyOf("POST v1/designs");
    EXPECT_EQ(create, json({{"title", "Oak Leaf (large) #2"}, {"summary", "A leaf"}, {"category", "signs"},
                            {"license", "CC0-1.0"}, {"tags", {"leaf"}}}));
    const auto at = std::find(rig.server.lines.begin(), rig.server.lines.end(), "POST v1/uploads");
    ASSERT_NE(at, rig.server.lines.end());
    // Compared as text, which fixes the compact form and the alphabetical key order as well as the
    // values. The size is the 5 characters of "40 20".
    EXPECT_EQ(rig.server.bodies[at - rig.server.lines.begin()],
              R"({"bytes":5,"filename":"Oak-Leaf-large-2.box","purpose":"design","sha256":"c754af51975458ec962c4e0ae780e3345a00b92d8820f98d0e48abe26fb80e20"})");
    const json version = rig.bodyOf("POST v1/designs/new-1/versions");
    EXPECT_EQ(version["files"], json::parse(R"([{"uploadId":"up-1","role":"design"}])"));
    // Width and height come from reading the design file, "40 20", not from anything passed to
    // share().
    EXPECT_EQ(version["width"], 40);
    EXPECT_EQ(version["height"], 20);
    const json preview = rig.bodyOf("POST v1/uploads", 1);
    EXPECT_EQ(preview["filename"], "thumbnail.png");
    EXPECT_EQ(preview["purpose"], "media");
    // The exact size depends on how the image is drawn and encoded, so the test asks just for more
    // than an empty or broken file would have.
    EXPECT_GT(preview["bytes"].get<int>(), 100) << "a preview rendered from the design";
    EXPECT_EQ(rig.bodyOf("POST v1/designs/new-1/media"), json::parse(R"({"uploadId":"up-2","kind":"thumbnail"})"));
    EXPECT_TRUE(m.cloudDesign(CatalogEntry{"new-1"})) << "the published design is remembered";
    for (const std::string& line : log.lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(LibraryServerShare, AFailingStepClearsBusyAndLeavesMyLibraryAlone) {
    ShareRig rig;
    LibraryModel& m = rig.connect();
    const LibraryDesign item = rig.item(true);
    // Signed out: refused before anything, busy untouched.
    auto got = rig.share(item);
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), "Sign in to the Tavren Library first (Settings → Library).");
    EXPECT_FALSE(m.busy());

    ASSERT_TRUE(rig.signIn());
    // Keeps the library file's full text, so the comparison after the failure notices any change
    // to it, not just a lost item.
    const std::string libraryBefore = [&] {
        std::ifstream in(m.store().fileURL());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    // The preview's upload address is a file on this computer.
    const fs::path scratch = rig.root / "scratch.png";
    // The second upload is the preview, so the design file goes through normally and the failure
    // hits a half-finished share. A transport that followed this address would write to the disk.
    rig.server.uploadStarts[2] = {{"id", "up-2"}, {"request", {{"url", "file://" + scratch.string()}}}};
    got = rig.share(item);
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), "The server sent an upload address Tavren can't use.");
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(rig.server.count("POST v1/designs/new-1/publish"), 0u) << "the design stays unpublished";
    EXPECT_EQ(rig.server.count("POST v1/designs/new-1/media"), 0u);
    std::ifstream in(m.store().fileURL());
    std::stringstream after;
    after << in.rdbuf();
    EXPECT_EQ(after.str(), libraryBefore);

    // Part numbers the bytes can't have: the unreadable start, nothing sent to storage.
    for (const json& parts : {json::parse(R"([{"partNumber":0,"request":{"url":"https://storage.test/p"}}])"),
                             json::parse(R"([{"partNumber":3,"request":{"url":"https://storage.test/p"}}])"),
                             json::parse(R"([{"partNumber":4611686018427387904,"request":{"url":"https://storage.test/p"}}])")}) {
        SCOPED_TRACE(parts.dump());
        // Set back to 0 so the next upload is number 1 again and meets the scripted start below.
        // Earlier storage requests are cleared for the same reason: each round must show that it
        // sent none.
        rig.server.uploads = 0;
        rig.server.stored.clear();
        // Five bytes with a part size of 5 leave part 1 as the one valid number, so 0 is too low
        // and 3 too high. The third number is 2 to the power 62; multiplied by 5 it no longer fits
        // in 64 bits, so the range has to be checked before an offset is worked out.
        rig.server.uploadStarts = {{1, {{"id", "up-1"}, {"partSize", 5}, {"parts", parts}}}};
        got = rig.share(item);
        ASSERT_TRUE(got);
        EXPECT_TRUE(LibraryModel::describe(got->error).starts_with("The Library server sent a reply Tavren can't read: "))
            << LibraryModel::describe(got->error);
        EXPECT_TRUE(rig.server.stored.empty());
        EXPECT_FALSE(m.busy());
    }

    // No preview and no reader for the format.
    LibraryDesign odd = rig.item(false);
    odd.format = "xyz";
    // Puts a readable file where the store looks for the altered item, so the refusal comes from
    // the unknown format and not from a missing file.
    std::ofstream(*m.store().fileURL(odd)) << "40 20";
    got = rig.share(odd);
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), CatalogError::noVectors(odd.title).what());
}

TEST(LibraryServerShare, PlainHttpOffLoopbackRefusesPublishing) {
    ShareRig rig("http://makers.example/library");
    LibraryModel& m = rig.open();
    rig.reload();
    // A session kept from elsewhere, as if signed in over a safe address once.
    CloudTokens tokens;
    tokens.accessToken = std::string(secret) + "-a";
    tokens.refreshToken = std::string(secret) + "-r";
    tokens.user.id = "u1";
    tokens.user.handle = "alice";
    // Written straight into the secret store, because signIn() refuses this address and could not
    // produce a session. The reload of the next model picks it up.
    LibraryAccounts::save(rig.secrets, tokens, rig.address);
    LibraryModel& again = rig.open();
    rig.reload();
    ASSERT_TRUE(again.account());
    const LibraryDesign item = rig.item(true);
    const std::size_t asked = rig.server.lines.size();
    const auto got = rig.share(item);
    ASSERT_TRUE(got);
    EXPECT_EQ(LibraryModel::describe(got->error), "Use an https:// address to sign in to this server.");
    // Being signed in is not enough: the check on the address comes before the first request, so
    // not even an empty draft is created.
    EXPECT_EQ(rig.server.lines.size(), asked) << "nothing sent";
    (void)m;
}

TEST(LibraryServerShare, UploadNames) {
    struct Row {
        std::string title, format, name;
    };
    // Each run of characters other than letters, digits and underscores becomes one dash, and
    // dashes at the ends go, so ") #" turns into a single "-". Letters and digits of any script
    // stay. An empty result becomes "design", and the format is lowercased. The limit is 80
    // characters, not bytes: 79 x and "é" are 80 characters in 81 bytes and are kept whole, while
    // the "e" after them is cut.
    const Row rows[] = {
        {"Oak Leaf (large) #2", "SVG", "Oak-Leaf-large-2.svg"},
        {"...!!! ()", "dxf", "design.dxf"},
        {"", "svg", "design.svg"},
        {"__a--b__", "svg", "__a-b__.svg"},
        {"Ćmielów Teller 東京 ٣", "svg", "Ćmielów-Teller-東京-٣.svg"},
        {std::string(100, 'x'), "svg", std::string(80, 'x') + ".svg"},
        {std::string(79, 'x') + "ée", "svg", std::string(79, 'x') + "é.svg"},
    };
    for (const Row& row : rows) EXPECT_EQ(LibraryModel::uploadName(row.title, row.format), row.name) << row.title;
}

} // namespace libserver_test
} // namespace quarn

namespace quarn {
namespace libserver_test {

TEST(LibraryServerBrowse, RevealingADesignPinsItOnce) {
    ServerRig rig;
    rig.server.searches[""] = page({design("d2", "Elm")});
    rig.server.designs["p1"] = design("p1", "Pinned");
    // d2 is in the list already and is also registered here, so a lookup by its id succeeds.
    rig.server.designs["d2"] = design("d2", "Elm");
    LibraryModel& m = rig.connect();
    struct Row {
        std::string id;
        std::size_t result; // 0 found, 1 not found, 2 failed
        std::vector<std::string> listed;
    };
    // The rows run in order on one model, so p1, added by the first, is still at the top in the
    // others. In the second row the pin moves to d2 while the list keeps p1, as no search has
    // rebuilt it.
    const Row rows[] = {
        {"p1", 0, {"p1", "f1", "d2"}},
        {"d2", 0, {"p1", "f1", "d2"}}, // already listed: selected, not added again
        {"gone", 1, {"p1", "f1", "d2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        std::optional<DesignLookup> got;
        // Set back in each round, so the check below proves that reveal() itself switches to the
        // catalog, even for an id the server does not know.
        m.setSource(LibraryModel::Source::mine);
        m.reveal(row.id, [&](DesignLookup l) { got = l; });
        rig.main.runPending();
        ASSERT_TRUE(got);
        // The position within the variant tells "not found" apart from "failed", which an empty
        // result could not.
        EXPECT_EQ(got->result.index(), row.result);
        EXPECT_EQ(m.source(), LibraryModel::Source::catalog);
        EXPECT_EQ(rig.listed(), row.listed);
        if (row.result == 0) {
            EXPECT_EQ(m.selectedEntryID(), row.id);
            ASSERT_TRUE(m.pinned());
            EXPECT_EQ(m.pinned()->entry.id, row.id);
        }
    }
}

} // namespace libserver_test
} // namespace quarn
