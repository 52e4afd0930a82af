// The catalog client against Debian's Python web server on loopback, whose log
// of requests (path and User-Agent) is the request counter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogBuilder.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/tests/Network/QtThreadWarnings.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

constexpr const char* serverScript = R"PY(
import http.server, sys, functools
# Requests go to a log of their own: the server's stderr also carries the
# tracebacks of transfers the client cut short.
requests = open(sys.argv[2], "w")
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        requests.write("%s %s\n" % (self.path, self.headers.get("User-Agent", "")))
        requests.flush()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("port", server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Owns one child process running serverScript, from construction until stop() or destruction.
class WebServer {
public:
    // Blocks until the child prints its port or its end of the pipe closes. If python3 can't be
    // started, the child exits with 127, the read meets end of file, the empty line doesn't match
    // and port_ stays 0.
    WebServer(const fs::path& folder, const fs::path& log) {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the Python process, while the dup2 copy on
        // descriptor 1 lacks the flag and survives the exec.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int err = ::open("/dev/null", O_WRONLY);
            ::dup2(err, 2);
            ::execl("/usr/bin/python3", "python3", "-c", serverScript, folder.c_str(), log.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end by now. Had it stayed open, a child that died
        // early would never produce end of file and this loop would hang.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        std::smatch m;
        if (std::regex_match(line, m, std::regex("port (\\d+)"))) port_ = std::stoi(m[1]);
    }
    ~WebServer() { stop(); }
    void stop() {
        // Without this guard a second stop(), such as the destructor's after a test has stopped
        // the server, would call kill with -1, which signals every process the user may signal.
        // Waiting for the child also means its listening socket is gone when stop() returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A site with a single design, the server for it, and the queue and transport that clients use.
// Clients made from one rig share its cache folder.
struct CatalogServerRig {
    testing::QtThreadWarningCheck threadWarnings; // first: outlives the transport
    CatalogServerRig() {
        dir = scratchFolder("quarn-catalog-web");
        fs::create_directories(dir / "site" / "files");
        CatalogEntry oak;
        oak.id = "signs/oak";
        oak.title = "Oak";
        oak.format = "svg";
        oak.file = "files/oak.svg";
        index.name = "Loopback";
        index.entries = {oak};
        fileio::writeFileAtomically(dir / "site" / "index.json", index.encoded());
        fileio::writeFileAtomically(dir / "site" / "files" / "oak.svg", "<svg/>");
        // Starts only after the site is written, and logs outside the served folder. The base
        // address needs the port the server reported.
        server = std::make_unique<WebServer>(dir / "site", dir / "requests.log");
        base = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    }
    // The server goes first, so no process is still using the folder when it is removed.
    ~CatalogServerRig() {
        server.reset();
        fs::remove_all(dir);
    }
    // The clock is fixed, so a cached index never ages during a test and only a refresh sends a
    // loaded client back to the server. Designs are limited to 25,000,000 bytes whatever index
    // limit is passed.
    CatalogClient client(const std::string& indexName = "index.json", std::int64_t maxIndex = 8'000'000) {
        return CatalogClient(base + indexName, CatalogCache{dir / "cache"}, CatalogTransport::http(transport, queue),
                             [] { return 800'000'000.0; }, 3600, maxIndex, 25'000'000);
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::ifstream in(dir / "requests.log");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Turns a callback call into a blocking one. The promise keeps the result, so it makes no
    // difference whether the callback runs inside start or later on another thread. It must run
    // only once, since a second set_value throws. After 20 seconds without an answer the caller
    // gets an error result instead of a hang.
    template <class T> CatalogResult<T> wait(const std::function<void(CatalogDone<T>)>& start) {
        std::promise<CatalogResult<T>> got;
        start([&got](CatalogResult<T> r) { got.set_value(std::move(r)); });
        auto future = got.get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return {std::nullopt, std::make_exception_ptr(std::runtime_error("no answer"))};
        return future.get();
    }
    CatalogResult<CatalogClient::Loaded> load(CatalogClient& c, bool refresh = false) {
        return wait<CatalogClient::Loaded>([&](auto done) { c.loadIndex(refresh, done); });
    }

    fs::path dir;
    CatalogIndex index;
    std::unique_ptr<WebServer> server;
    std::string base;
    QtTaskQueue queue{"com.quarn.test.catalog"};
    std::shared_ptr<QtHttpTransport> transport = std::make_shared<QtHttpTransport>();
};

// Gives "ok" for a null error, so an unexpected success shows up readably in a failed comparison.
std::string message(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

TEST(CatalogLoopback, AnIndexIsAskedForOnceAnHourAndShownFromTheCacheWhenTheHostIsGone) {
    CatalogServerRig rig;
    ASSERT_GT(rig.server->port(), 0);
    auto client = rig.client();
    const auto first = rig.load(client);
    ASSERT_TRUE(first.value) << message(first.error);
    EXPECT_EQ(first.value->index, rig.index);
    EXPECT_FALSE(first.value->fromCache);
    ASSERT_TRUE(rig.load(client).value->fromCache);
    EXPECT_EQ(rig.requests(), std::vector<std::string>{"/index.json Quarn"});
    ASSERT_TRUE(rig.load(client, true).value);
    EXPECT_EQ(rig.requests().size(), 2u);

    // This download also fills the cache that the last check relies on once the server has
    // stopped.
    const auto file = rig.wait<std::string>([&](auto d) { client.file(rig.index.entries[0], d); });
    EXPECT_EQ(file.value, "<svg/>");

    rig.server->stop();
    // Refreshing forces an attempt to reach the stopped server; the failure must come back as a
    // warning beside the cached index, not as an error.
    const auto offline = rig.load(client, true);
    ASSERT_TRUE(offline.value) << message(offline.error);
    EXPECT_TRUE(offline.value->fromCache);
    ASSERT_TRUE(offline.value->warning);
    EXPECT_NE(offline.value->warning->find("Couldn't reach 127.0.0.1"), std::string::npos) << *offline.value->warning;
    // The design file comes from the cache now.
    EXPECT_EQ(rig.wait<std::string>([&](auto d) { client.file(rig.index.entries[0], d); }).value, "<svg/>");
}

TEST(CatalogLoopback, MissingIndexesOversizedOnesAndUnusablePaths) {
    CatalogServerRig rig;
    auto missing = rig.client("nowhere/index.json");
    EXPECT_EQ(message(rig.load(missing).error), "The catalog was not found at " + rig.base + "nowhere/index.json.");

    // Padded to exactly the limit, then one byte over.
    std::string exact = rig.index.encoded();
    // Trailing spaces are valid JSON whitespace, so the padding changes the size but not the
    // index.
    exact.resize(8'000'000, ' ');
    fileio::writeFileAtomically(rig.dir / "site" / "exact.json", exact);
    auto atLimit = rig.client("exact.json");
    EXPECT_TRUE(rig.load(atLimit).value) << message(rig.load(atLimit).error);
    fileio::writeFileAtomically(rig.dir / "site" / "over.json", exact + " ");
    auto over = rig.client("over.json");
    EXPECT_EQ(message(rig.load(over).error), "The file is 8 MB; Tavren downloads catalog files up to 8 MB.");

    // An unchanged count proves the climbing path was turned down without asking the server.
    const auto before = rig.requests().size();
    CatalogEntry climbing = rig.index.entries[0];
    climbing.file = "../outside.svg";
    auto client = rig.client();
    const auto refused = rig.wait<std::string>([&](auto d) { client.file(climbing, d); });
    EXPECT_EQ(message(refused.error), "The design file is missing: ../outside.svg");
    EXPECT_EQ(rig.requests().size(), before) << ::testing::PrintToString(rig.requests());
}

TEST(CatalogLoopback, ADesignOverItsLimitIsRefusedBeforeItsBodyIsRead) {
    CatalogServerRig rig;
    fileio::writeFileAtomically(rig.dir / "site" / "files" / "big.svg", std::string(30'000'000, 'x'));
    CatalogEntry big = rig.index.entries[0];
    big.id = "big";
    big.file = "files/big.svg";
    auto client = rig.client();
    const auto got = rig.wait<std::string>([&](auto d) { client.file(big, d); });
    try {
        std::rethrow_exception(got.error);
    } catch (const CatalogError& e) {
        // The expected error carries the full 30,000,000 bytes, the size the server announces in
        // Content-Length, rather than a count stopped near the limit.
        EXPECT_EQ(e, CatalogError::tooLarge(30'000'000, 25'000'000));
    } catch (...) {
        ADD_FAILURE() << message(got.error);
    }
    EXPECT_FALSE(client.cachedFile(big));
}

// What the builder writes is what the client reads back from a web server.
TEST(CatalogLoopback, ABuiltCatalogServedOverHttpReadsBackAsBuilt) {
    CatalogServerRig rig;
    const fs::path designs = rig.dir / "designs";
    fs::create_directories(designs / "Signs");
    fileio::writeFileAtomically(designs / "Signs" / "plaque.svg",
                                R"(<svg xmlns="http://www.w3.org/2000/svg" width="80mm" height="40mm" viewBox="0 0 80 40">)"
                                R"(<rect width="80" height="40"/></svg>)");
    fileio::writeFileAtomically(designs / "disc.svg",
                                R"(<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="50mm" viewBox="0 0 50 50">)"
                                R"(<circle cx="25" cy="25" r="25"/></svg>)");
    CatalogBuilder::Options options;
    options.thumbnailSize = 160;
    options.maxFileBytes = 8'000'000;
    const QtVectorPainter painter;
    // Building inside the served folder needs no restart, because the server reads files from disk
    // at each request.
    const auto report =
        CatalogBuilder::build(designs, rig.dir / "site" / "built", ImporterRegistry(true), options, &painter);
    ASSERT_EQ(report.index.entries.size(), 2u);

    auto client = rig.client("built/index.json");
    const auto loaded = rig.load(client);
    ASSERT_TRUE(loaded.value) << message(loaded.error);
    EXPECT_EQ(loaded.value->index, report.index);
    for (const CatalogEntry& entry : loaded.value->index.entries) {
        ASSERT_TRUE(entry.thumbnail) << entry.id;
        const auto png = rig.wait<std::optional<std::string>>([&](auto d) { client.thumbnail(entry, d); });
        // Two optionals are nested here: the outer is empty when the call failed, the inner when
        // it succeeded without a picture.
        ASSERT_TRUE(png.value && *png.value) << message(png.error);
        // These eight bytes are the signature that opens every PNG file.
        EXPECT_EQ(png.value->value().substr(0, 8), "\x89PNG\r\n\x1a\n");
        const auto file = rig.wait<std::string>([&](auto d) { client.file(entry, d); });
        EXPECT_EQ(file.value, fileio::readFile(rig.dir / "site" / "built" / entry.file));
    }
}

} // namespace
} // namespace quarn
