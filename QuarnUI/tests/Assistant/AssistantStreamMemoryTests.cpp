// A long streamed reply costs memory in proportion to its length: measured in
// a child process of this program, so that the peak belongs to the stream alone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ChildRun.h"
#include "FakeHttpServer.h"
#include "ResidentMemory.h"
#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr const char* childVariable = "QUARN_STREAM_MEMORY_CHILD";
constexpr std::size_t replyBytes = std::size_t{10} << 20;

// Kilobytes of a /proc/self/status line ("VmRSS:", "VmHWM:").
long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// The reply as a chat-completions stream: 1 KiB of text a chunk.
std::vector<std::string> replyChunks() {
    std::vector<std::string> chunks;
    const std::string piece(1024, 'w');
    for (std::size_t sent = 0; sent < replyBytes; sent += piece.size())
        chunks.push_back("data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}.dump() +
                         "\n\n");
    chunks.push_back("data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n");
    return chunks;
}

// The child: the whole reply through the loopback server, the transport, the
// provider, the collection and the chat row; prints the peak growth.
int runChild() {
    testApp(); // the queues' threads run Qt event loops
    FakeHttpServer server;
    // Paced as a service writes, a piece at a time, not faster than the loopback can take it all at once.
    const auto chunks = replyChunks();
    server.enqueue(FakeHttpServer::Reply::chunked(200, chunks, true));
    QtTaskQueue ai("com.quarn.test.ai");
    QtHttpTransport transport;
    auto provider = std::make_shared<OpenAIChatProvider>(transport, ai, server.url("/"));
    AssistantHarness h(false);
    ChatProviderRegistry::shared().registerProvider(provider);
    h.app().plugins().refresh();
    (void)h.keys.setSecret(KeychainStore::service(), provider->keychainAccount(), "sk-test");

    { std::ofstream("/proc/self/clear_refs") << "5"; } // the peak starts again from here
    const long before = statusKilobytes("VmRSS:");
    // A stream that grows without bound ends the child before it takes the machine's memory.
    std::atomic<bool> watching = true;
    std::thread watchdog([&] {
        while (watching) {
            if (statusKilobytes("VmRSS:") - before > 1024 * 1024) {
                std::printf("stream-memory shown=0 growth-kb=%ld\n", statusKilobytes("VmRSS:") - before);
                std::fflush(stdout);
                ::_exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    h.assistant().send("Write at length.");
    std::atomic<bool> done = false;
    std::thread pacer([&] {
        for (std::size_t i = 1; i < chunks.size() && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            server.release();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (h.assistant().isRunning() && std::chrono::steady_clock::now() < deadline) {
        h.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    pacer.join();
    watching = false;
    watchdog.join();
    const long peak = statusKilobytes("VmHWM:");
    const auto& items = h.assistant().items();
    const std::size_t shown = items.size() >= 2 ? items[1].text.size() : 0;
    std::printf("stream-memory shown=%zu growth-kb=%ld\n", shown, peak - before);
    std::fflush(stdout);
    ChatProviderRegistry::shared().unregisterProvider(provider->id());
    return shown == replyBytes ? 0 : 1;
}

TEST(AssistantStreamMemory, ATenMegabyteReplyCostsAtMostThreeTimesItsSize) {
    // A sanitizer's allocator keeps freed memory in quarantine: the peak says nothing of the stream.
    if (sanitizedAllocator) GTEST_SKIP() << "resident memory is the sanitizer's here";
    if (std::getenv(childVariable)) {
        const int code = runChild();
        std::fflush(nullptr);
        ::_exit(code);
    }
    const ChildRun run =
        runTestInChild(childVariable, "AssistantStreamMemory.ATenMegabyteReplyCostsAtMostThreeTimesItsSize");
    const std::string& output = run.output;
    std::size_t shown = 0;
    long growth = -1;
    const auto at = output.find("stream-memory ");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "stream-memory shown=%zu growth-kb=%ld", &shown, &growth), 2);
    EXPECT_TRUE(run.succeeded()) << output;
    EXPECT_EQ(shown, replyBytes) << "the whole reply reaches the row";
    EXPECT_GT(growth, 0);
    EXPECT_LE(growth * 1024, static_cast<long>(3 * replyBytes)) << "peak growth " << growth << " KiB";
    std::printf("peak growth for a %zu MiB reply: %.1f MiB (%.2f times the reply)\n", replyBytes >> 20,
                growth / 1024.0, growth * 1024.0 / static_cast<double>(replyBytes));
}

} // namespace
