/*
 * Checks the search for the port on which a machine answers, the reading of its Telnet settings,
 * and the texts shown to the user about both. The finder gets its network access through two
 * callbacks, one that opens a port and one that fetches the settings, so the tests replace both
 * and record every call. The search tries the configured port first, asks for the settings only if
 * that fails, and then goes on to the fallback ports. Most cases are table rows, and the row's
 * name is attached to a failure. Network names and the wording of HTTP errors are covered at the
 * end.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Links/CardHTTPError.h"
#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Links/LaserNetworkName.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Platform/MachineLink.h"

using namespace quarn;
using Ports = std::vector<std::uint16_t>;
using Kind = GrblPortFinder::Outcome::Kind;

namespace {

// The finder hands a link on without using it here, so empty methods are enough; the tests only
// look at whether the pointer is set.
struct StubLink : MachineLink {
    void open(int, TaskQueue&, DataHandler, CloseHandler) override {}
    void write(const std::string&) override {}
    void close() override {}
};

// Wraps ready-made JSON entries in the reply's outer object. The caller writes the commas between
// entries, and may pass malformed ones on purpose.
std::string esp400(const std::string& entries) { return R"({"EEPROM":[)" + entries + "]}"; }

// A search where only the ports in `answering` open; the others are refused.
struct FinderRun {
    // Every port the finder asked for, in order, including those that were refused.
    Ports tried;
    int fetches = 0;
    GrblPortFinder::Outcome outcome;

    // The whole search runs inside the constructor, so a test builds the object and then reads its
    // fields. The callbacks capture locals and `this`, which is fine because the finder lives no
    // longer than the constructor.
    FinderRun(std::uint16_t configured, std::optional<std::string> settings, Ports answering,
              Ports fallback = GrblPortFinder::commonPorts, bool denyFirst = false) {
        GrblPortFinder finder;
        finder.fallbackPorts = fallback;
        finder.fetchSettings = [this, settings] {
            ++fetches;
            // An empty optional stands for settings that could not be fetched; the finder must
            // then carry on with the fallback ports.
            return settings;
        };
        outcome = finder.connect(configured, [&](std::uint16_t port) -> std::shared_ptr<MachineLink> {
            // Recorded before the result is decided, so refused ports count too, and a size of 1
            // below means the first attempt.
            tried.push_back(port);
            if (std::find(answering.begin(), answering.end(), port) != answering.end())
                return std::make_shared<StubLink>();
            // Reached only when the port isn't in `answering`, so a denied run needs a first port
            // that doesn't answer.
            if (denyFirst && tried.size() == 1)
                throw TCPLinkError::localNetworkDenied("cnc", port, "NWError dns -65570 PolicyDenied");
            throw TCPLinkError::unreachable("cnc", port, "connection refused", "", "NWError posix 111 ECONNREFUSED");
        });
    }
    // An exception_ptr can't be inspected directly, so the error is thrown again and caught by
    // type. Call it only when the outcome holds an error.
    std::uint16_t firstErrorPort() const {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const TCPLinkError& e) {
            return e.port();
        }
    }
};

TEST(GrblPortFinder, SearchOrder) {
    const std::string names8888 = esp400(R"({"P":"Telnet/Enable","V":"1"},{"P":"Telnet/Port","V":"8888"})");
    struct Row {
        const char* name;
        std::uint16_t configured;
        std::optional<std::string> settings;
        Ports answering;
        Ports fallback;
        Kind kind;
        Ports tried;
        int fetches;
    };
    // In the silent 8888 row 23 is also a fallback, but a port already tried is skipped, which
    // gives 23, 8888, 8080. With Telnet reported off the search stops after 23, even though 8888
    // would answer. In the row with four fallbacks the limit of three tries leaves 23, 9000 and
    // 8080, and 7000 and 6000 are never reached.
    const std::vector<Row> rows = {
        {"configured answers", 23, names8888, {23}, {23, 8080}, Kind::connected, {23}, 0},
        {"settings name 8888, silent", 23, names8888, {}, {23, 8080}, Kind::noAnswer, {23, 8888, 8080}, 1},
        {"settings name 8888, it answers", 23, names8888, {8888}, {23, 8080}, Kind::connected, {23, 8888}, 1},
        {"no settings", 23, std::nullopt, {}, {23, 8080}, Kind::noAnswer, {23, 8080}, 1},
        {"settings not JSON", 23, "<html>", {}, {23, 8080}, Kind::noAnswer, {23, 8080}, 1},
        {"Telnet off, port named", 23,
         esp400(R"({"P":"Telnet/Port","V":"8888"},{"P":"Telnet/Enable","V":"0"})"), {8888}, {23, 8080},
         Kind::telnetOff, {23}, 1},
        {"configured port also a fallback", 8080, std::nullopt, {}, {23, 8080}, Kind::noAnswer, {8080, 23}, 1},
        {"at most three tries", 23, esp400(R"({"P":"Telnet/Port","V":9000})"), {}, {23, 8080, 7000, 6000},
         Kind::noAnswer, {23, 9000, 8080}, 1},
        {"fallback found", 23, std::nullopt, {8080}, {23, 8080}, Kind::connected, {23, 8080}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FinderRun run(r.configured, r.settings, r.answering, r.fallback);
        EXPECT_EQ(run.outcome.kind, r.kind);
        EXPECT_EQ(run.tried, r.tried);
        EXPECT_EQ(run.fetches, r.fetches);
        // The search stops at the first port that opens, so the port reported must be the last one
        // tried.
        if (r.kind == Kind::connected) {
            EXPECT_TRUE(run.outcome.link);
            EXPECT_EQ(run.outcome.port, r.tried.back());
        }
        // Later ports fail with errors of their own, but the user should hear about the port that
        // was configured.
        if (r.kind == Kind::noAnswer) {
            EXPECT_EQ(run.firstErrorPort(), r.configured) << "the first error is kept";
        }
    }
}

TEST(GrblPortFinder, LocalNetworkDenialEndsTheSearch) {
    // Both 8888 and the settings naming it are available, so nothing but the denial can end this
    // search early. Another port would meet the same denial, which is why neither a second try nor
    // a fetch is expected.
    FinderRun run(23, esp400(R"({"P":"Telnet/Port","V":"8888"})"), {8888}, {23, 8080}, true);
    EXPECT_EQ(run.outcome.kind, Kind::noAnswer);
    EXPECT_EQ(run.tried, Ports{23});
    EXPECT_EQ(run.fetches, 0);
    try {
        std::rethrow_exception(run.outcome.error);
    } catch (const TCPLinkError& e) {
        EXPECT_TRUE(e.isLocalNetworkDenied());
    }
}

TEST(GrblPortFinder, TelnetSettingReading) {
    using Setting = GrblPortFinder::TelnetSetting;
    struct Row {
        const char* name;
        std::string reply;
        std::optional<Setting> setting;
    };
    // The two values are read independently: "yes" is no valid switch, yet port 24 beside it still
    // counts. If neither is usable the result is empty, not a setting with two empty halves. The
    // first entry of a name decides even when its value is bad, so "x" hides the later 24. Ports
    // must lie in 1 to 65535 and be plain digits, and a single element that isn't an object, like
    // the 7, voids the whole reply.
    const std::vector<Row> rows = {
        {"both", esp400(R"({"P":"Telnet/Enable","V":"1"},{"P":"Telnet/Port","V":"2323"})"), Setting{true, 2323}},
        {"names in any case, V a number", esp400(R"({"P":"TELNET/port","V":8888})"), Setting{std::nullopt, 8888}},
        {"value trimmed", esp400(R"({"P":"telnet/enable","V":" 0 "})"), Setting{false, std::nullopt}},
        {"first match wins", esp400(R"({"P":"Telnet/Port","V":"x"},{"P":"Telnet/Port","V":"24"})"), std::nullopt},
        {"enable not 0 or 1", esp400(R"({"P":"Telnet/Enable","V":"yes"},{"P":"Telnet/Port","V":"24"})"),
         Setting{std::nullopt, 24}},
        {"port 0", esp400(R"({"P":"Telnet/Port","V":"0"})"), std::nullopt},
        {"port too big", esp400(R"({"P":"Telnet/Port","V":"65536"})"), std::nullopt},
        {"port with sign", esp400(R"({"P":"Telnet/Port","V":"+23"})"), std::nullopt},
        {"V a list", esp400(R"({"P":"Telnet/Port","V":[23]})"), std::nullopt},
        {"other settings only", esp400(R"({"P":"Sta/SSID","V":"shop"})"), std::nullopt},
        {"element not an object", esp400(R"({"P":"Telnet/Port","V":"23"},7)"), std::nullopt},
        {"EEPROM not a list", R"({"EEPROM":{"P":"Telnet/Port","V":"23"}})", std::nullopt},
        {"top not an object", R"([{"EEPROM":[]}])", std::nullopt},
        {"not JSON", "<html>Telnet/Port</html>", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(GrblPortFinder::telnetSetting(r.reply), r.setting) << r.name;
}

TEST(GrblPortFinder, Texts) {
    struct Row {
        Ports ports;
        std::string text;
    };
    // A port tried twice is named once, so 23, 23, 8080 reads "23 or 8080". The comma before "or"
    // appears from three ports on, and an empty list adds no text, not even the leading space.
    const std::vector<Row> rows = {
        {{}, ""},
        {{23}, " on port 23"},
        {{23, 23, 8080}, " on port 23 or 8080"},
        {{23, 8080, 8888}, " on port 23, 8080, or 8888"},
        {{1, 2, 3, 4}, " on port 1, 2, 3, or 4"},
    };
    for (const Row& r : rows) EXPECT_EQ(GrblPortFinder::portsTried(r.ports), r.text);

    // The saved name is trimmed before it is put in quotes.
    EXPECT_EQ(GrblPortFinder::noAnswerMessage("laser", "192.168.4.1", "computer", " Shop Laser ", {23, 8080}),
              "No answer from 192.168.4.1 on port 23 or 8080. Is the laser switched on, and is this computer on its "
              "Wi-Fi network (“Shop Laser”)?");
    // A blank name or a bare prefix doesn't single out one network, so the message leaves the
    // parentheses out.
    for (const char* generic : {"", "  ", "MKS_DLC32", "MECPOW_"})
        EXPECT_EQ(GrblPortFinder::noAnswerMessage("laser", "cnc", "computer", generic, {23}),
                  "No answer from cnc on port 23. Is the laser switched on, and is this computer on its Wi-Fi network?")
            << generic;
    EXPECT_EQ(GrblPortFinder::telnetOffMessage("laser", "192.168.4.1"),
              "The laser's network connection (Telnet) is turned off. Open http://192.168.4.1 in a browser, turn "
              "Telnet on in its settings, then try again.");
    EXPECT_EQ(GrblPortFinder::foundMessage("machine", 8888), "Found the machine's GRBL port: 8888.");
}

TEST(LaserNetworkName, OnlyPrefixes) {
    struct Row {
        const char* name;
        bool onlyPrefix;
        const char* stem;
    };
    // The stem is the name trimmed, in lower case, and without trailing separators: "MKS-…" loses
    // the ellipsis and the hyphen and becomes "mks". Separators inside stay, as in "mks_dlc32". An
    // empty stem counts as only a prefix, since it identifies nothing. The last row shows that
    // letters outside ASCII are lowered too.
    const Row rows[] = {
        {"", true, ""},
        {"   \t", true, ""},
        {"MKS", true, "mks"},
        {"mks_", true, "mks"},
        {"MECPOW_", true, "mecpow"},
        {"Mecpow-", true, "mecpow"},
        {"MKS-…", true, "mks"},
        {"MKS_DLC32", true, "mks_dlc32"},
        {"mks_dlc32…", true, "mks_dlc32"},
        {"_-.", true, ""},
        {"MKS_DLC32_A1B2", false, "mks_dlc32_a1b2"},
        {"MECPOW_X1234", false, "mecpow_x1234"},
        {" Shop Laser ", false, "shop laser"},
        {"ÉCOLE_", false, "école"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LaserNetworkName::isOnlyPrefix(r.name), r.onlyPrefix) << r.name;
        EXPECT_EQ(LaserNetworkName::stem(r.name), r.stem) << r.name;
    }
    // "mks_dlc32" is treated as a bare prefix above although it isn't in this list.
    EXPECT_EQ(LaserNetworkName::prefixes, (std::vector<std::string>{"mecpow", "mks"}));
}

// The caller supplies the noun that goes into the sentence, while what() has no such argument and
// says "board".
TEST(CardHTTPError, Reasons) {
    EXPECT_EQ(CardHTTPError::unreachable("192.168.4.1").reason("board"), "no answer from 192.168.4.1");
    EXPECT_EQ(CardHTTPError::status(507).reason("laser"), "the laser answered 507");
    EXPECT_EQ(CardHTTPError::timedOut().reason("laser"), "it timed out");
    EXPECT_EQ(CardHTTPError::connectionLost().reason("laser"), "the Wi-Fi connection dropped");
    EXPECT_EQ(CardHTTPError::cancelled().reason("laser"), "canceled");
    EXPECT_EQ(CardHTTPError::badReply().reason("laser"), "the laser's reply wasn't understood");
    EXPECT_STREQ(CardHTTPError::badReply().what(), "the board's reply wasn't understood");
    // Equality covers the host or status carried, not just the kind of error.
    EXPECT_EQ(CardHTTPError::unreachable("a"), CardHTTPError::unreachable("a"));
    EXPECT_FALSE(CardHTTPError::unreachable("a") == CardHTTPError::unreachable("b"));
    EXPECT_FALSE(CardHTTPError::status(404) == CardHTTPError::status(500));
}

} // namespace
