#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../Chat/ChatStreamCollect.h"
#include "FakeHttpServer.h"
#include "FakeHttpTransports.h"
#include "QuarnAIPlugin/Chat/AnthropicChatProvider.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

const fs::path chatOraclesDir = QUARN_ORACLES_DIR;
const fs::path chatFixturesDir = QUARN_AI_CHAT_FIXTURES;

bool vendorLibrariesInstalled() {
    return fs::exists(chatOraclesDir / "node_modules" / "openai" / "package.json") &&
           fs::exists(chatOraclesDir / "node_modules" / "@anthropic-ai" / "sdk" / "package.json") &&
           std::system("node --version > /dev/null 2>&1") == 0;
}

std::string readFixture(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The body cut after each line feed, as a line-reading transport delivers it.
std::vector<std::string> lines(const std::string& body) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < body.size()) {
        const std::size_t end = std::min(body.find('\n', from), body.size() - 1);
        out.push_back(body.substr(from, end + 1 - from));
        from = end + 1;
    }
    return out;
}

// What the vendor library assembled from the fixture served by our fake.
nlohmann::json vendorSummary(const std::string& script, const std::string& body, const std::string& baseSuffix) {
    testing::FakeHttpServer server;
    server.enqueue(testing::FakeHttpServer::Reply::chunked(200, lines(body)));
    std::string base = server.url("/");
    base.pop_back();
    const std::string command = "node '" + (chatOraclesDir / script).string() + "' '" + base + baseSuffix + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    const auto parsed = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << output;
    return parsed;
}

// The same summary of our events: text joined, calls with parsed arguments, the last usage.
nlohmann::json ourSummary(const testing::Seen<ChatEvent>& seen) {
    nlohmann::json summary = {{"text", ""}, {"toolCalls", nlohmann::json::array()}, {"usage", nullptr}};
    std::string text;
    for (const auto& event : seen.values) {
        if (const auto* t = std::get_if<ChatEvent::Text>(&event.value)) text += t->text;
        if (const auto* c = std::get_if<ToolCall>(&event.value))
            summary["toolCalls"].push_back(
                {{"id", c->id}, {"name", c->name}, {"arguments", nlohmann::json::parse(c->argumentsJSON)}});
        if (const auto* u = std::get_if<ChatEvent::Usage>(&event.value)) summary["usage"] = {u->input, u->output};
    }
    summary["text"] = text;
    return summary;
}

std::vector<fs::path> fixtures(const std::string& service) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(chatFixturesDir / service)) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

using Decoder = std::function<AsyncStream<ChatEvent>(HttpTransport&, TaskQueue&)>;

// Each fixture of `service`, decoded by us and by the vendor's library.
void expectAgreement(const std::string& service, const std::string& script, const std::string& baseSuffix,
                     const Decoder& decode) {
    for (const auto& path : fixtures(service)) {
        SCOPED_TRACE(path.filename().string());
        const std::string body = readFixture(path);
        testing::FakeStreamTransport transport;
        testing::ScriptedReply reply;
        reply.chunks = lines(body);
        transport.enqueue(reply);
        ManualTaskQueue queue;
        const auto seen = testing::drain(decode(transport, queue), queue);
        ASSERT_FALSE(seen.error) << seen.message();
        EXPECT_EQ(ourSummary(seen), vendorSummary(script, body, baseSuffix));
    }
}

TEST(ChatStreamOracle, OpenAIFixturesAgreeWithTheOpenAILibrary) {
    if (!vendorLibrariesInstalled()) GTEST_SKIP() << "openai is not installed (scripts/setup)";
    expectAgreement("openai", "openai-stream.mjs", "/v1",
                    [](HttpTransport& t, TaskQueue& q) { return OpenAIChatCore::stream({}, t, q); });
}

TEST(ChatStreamOracle, AnthropicFixturesAgreeWithTheAnthropicLibrary) {
    if (!vendorLibrariesInstalled()) GTEST_SKIP() << "@anthropic-ai/sdk is not installed (scripts/setup)";
    expectAgreement("anthropic", "anthropic-stream.mjs", "",
                    [](HttpTransport& t, TaskQueue& q) { return AnthropicChatProvider::stream({}, t, q); });
}

} // namespace
} // namespace quarn
