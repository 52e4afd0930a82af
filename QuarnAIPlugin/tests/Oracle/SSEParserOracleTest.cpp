#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnAIPlugin/Stream/SSEParser.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

const fs::path oraclesDir = QUARN_ORACLES_DIR;

// Runs eventsource-parser over the streams; one list of (name, data) per stream.
std::vector<std::vector<std::pair<std::optional<std::string>, std::string>>>
referenceEvents(const std::vector<std::string>& streams) {
    const ScratchFolder scratch("sse-oracle");
    const fs::path input = scratch / "streams.txt";
    {
        std::ofstream file(input);
        static constexpr char digits[] = "0123456789abcdef";
        for (const auto& stream : streams) {
            file << 'x';
            for (unsigned char c : stream)
                file << digits[c >> 4] << digits[c & 15];
            file << '\n';
        }
    }
    const std::string command =
        "node '" + (oraclesDir / "sse-events.mjs").string() + "' '" + input.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    fs::remove(input);
    std::vector<std::vector<std::pair<std::optional<std::string>, std::string>>> all;
    std::size_t from = 0;
    while (from < output.size()) {
        const std::size_t end = output.find('\n', from);
        const auto line = nlohmann::json::parse(output.substr(from, end - from));
        auto& events = all.emplace_back();
        for (const auto& e : line)
            events.emplace_back(e[0].is_null() ? std::nullopt : std::optional(e[0].get<std::string>()),
                                e[1].get<std::string>());
        from = end == std::string::npos ? output.size() : end + 1;
    }
    return all;
}

// A stream of the lines chat services send and of the odd lines a parser
// must survive. No carriage return stands alone, no stream starts with a
// byte-order mark and no "event" line lacks its colon: there the library reads
// differently (see below).
std::string generatedStream(std::mt19937& random) {
    static const std::vector<std::string> values = {"{\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}",
                                                    "",
                                                    " two spaces",
                                                    "caf\xC3\xA9",
                                                    "\xE2\x82\xAC 5",
                                                    "\xF0\x9F\x98\x80 face",
                                                    "bad \xE2\x82 cut",
                                                    "over\xC0\xAFlong",
                                                    "\xED\xA0\x80surrogate",
                                                    "[DONE]",
                                                    "a: colon",
                                                    "\xEF\xBB\xBF"
                                                    "mark inside",
                                                    "tab\there",
                                                    "x"};
    static const std::vector<std::string> fields = {"data", "data",  "data", "event",
                                                    "id",   "retry", "Data", "dat"};
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::size_t> pickValue(0, values.size() - 1);
    std::uniform_int_distribution<std::size_t> pickField(0, fields.size() - 1);
    std::uniform_int_distribution<int> lineCount(0, 30);
    std::string stream;
    const int count = lineCount(random);
    for (int i = 0; i < count; ++i) {
        const int k = kind(random);
        std::string line;
        if (k <= 1)
            line = "";
        else if (k == 2)
            line = ": comment " + values[pickValue(random)];
        else if (k == 3)
            line = random() % 2 ? "data" : "dat";
        else if (k == 4)
            line = fields[pickField(random)] + ":" + values[pickValue(random)];
        else
            line = fields[pickField(random)] + ": " + values[pickValue(random)];
        if (i == 0 && line.starts_with("\xEF\xBB\xBF"))
            line = "x" + line;
        stream += line;
        // The last line may lack its ending.
        if (i + 1 < count || random() % 4 != 0)
            stream += random() % 3 == 0 ? "\r\n" : "\n";
    }
    return stream;
}

std::vector<SSEEvent> oursInRandomPieces(const std::string& stream, std::mt19937& random) {
    SSEParser parser;
    std::vector<SSEEvent> events;
    std::uniform_int_distribution<std::size_t> piece(1, 7);
    for (std::size_t from = 0; from < stream.size();) {
        const std::size_t size = std::min(piece(random), stream.size() - from);
        for (auto& e : parser.feed(std::string_view(stream).substr(from, size)))
            events.push_back(std::move(e));
        from += size;
    }
    for (auto& e : parser.finish())
        events.push_back(std::move(e));
    return events;
}

bool referenceInstalled() {
    return fs::exists(oraclesDir / "node_modules" / "eventsource-parser" / "package.json") &&
           std::system("node --version > /dev/null 2>&1") == 0;
}

// Differences between eventsource-parser and ours, each deliberate:
// 1. A lone carriage return ends a line there; here only a line feed does.
// 2. A leading byte-order mark is stripped there; here it stays part of the
//    first line (so a first "data" field is not recognised).
// 3. An "event:" line with an empty value gives no name there; here an empty,
//    present one. Compared with empty names read as none.
// 4. A bare "event" line (no colon) forgets the pending name there; here it is
//    ignored like any other line without a colon but "data".
// 5. At the end of the stream a last event without its blank line is dropped
//    there and delivered here; the script ends each stream with a blank line.
TEST(SSEParserOracle, AgreesWithEventSourceParserOnGeneratedStreams) {
    if (!referenceInstalled())
        GTEST_SKIP() << "eventsource-parser is not installed (scripts/setup)";
    std::mt19937 random(31337);
    std::vector<std::string> streams;
    for (int i = 0; i < 200; ++i)
        streams.push_back(generatedStream(random));
    const auto reference = referenceEvents(streams);
    ASSERT_EQ(reference.size(), streams.size());
    std::size_t eventsCompared = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::vector<std::pair<std::optional<std::string>, std::string>> ours;
        for (auto& e : oursInRandomPieces(streams[i], random))
            ours.emplace_back(e.event && e.event->empty() ? std::nullopt : e.event, e.data);
        EXPECT_EQ(ours, reference[i]) << "stream " << i << ": " << ::testing::PrintToString(streams[i]);
        eventsCompared += ours.size();
    }
    EXPECT_GT(eventsCompared, 200u) << "the generator should make streams with events";
}

TEST(SSEParserOracle, TheDifferencesAreWhereTheyAreNamed) {
    if (!referenceInstalled())
        GTEST_SKIP() << "eventsource-parser is not installed (scripts/setup)";
    const std::vector<std::string> streams = {"data: a\rdata: b\n\n",
                                              "\xEF\xBB\xBF"
                                              "data: a\n\n",
                                              "event:\ndata: a\n\n", "event: e\nevent\ndata: a\n\n",
                                              "data: a"};
    const auto reference = referenceEvents(streams);
    ASSERT_EQ(reference.size(), streams.size());
    using Events = std::vector<std::pair<std::optional<std::string>, std::string>>;
    EXPECT_EQ(reference[0], (Events{{std::nullopt, "a\nb"}}));
    EXPECT_EQ(reference[1], (Events{{std::nullopt, "a"}}));
    EXPECT_EQ(reference[2], (Events{{std::nullopt, "a"}}));
    EXPECT_EQ(reference[3], (Events{{std::nullopt, "a"}}));
    const std::vector<std::vector<SSEEvent>> ours = {
        {{std::nullopt, "a\rdata: b"}}, {}, {{"", "a"}}, {{"e", "a"}}, {{std::nullopt, "a"}}};
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SSEParser parser;
        auto events = parser.feed(streams[i]);
        for (auto& e : parser.finish())
            events.push_back(std::move(e));
        EXPECT_EQ(events, ours[i]) << "stream " << i;
    }
}

} // namespace
} // namespace quarn
