// A long streamed reply costs memory in proportion to its length: measured in
// a child process of this program, so that the peak belongs to the stream alone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QApplication>

#include "ChildRun.h"
#include "FakeHttpServer.h"
#include "ResidentMemory.h"
#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/model/Document.h"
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

// A chat service on loopback: the fake server streams `chunks`, the first at
// once and each further one when released, through the real transport and
// provider into a real assistant.
struct LoopbackChat {
    FakeHttpServer server;
    QtTaskQueue ai{"com.quarn.test.ai"};
    QtHttpTransport transport;
    std::shared_ptr<OpenAIChatProvider> provider;
    AssistantHarness h{false};

    explicit LoopbackChat(const std::vector<std::string>& chunks) {
        server.enqueue(FakeHttpServer::Reply::chunked(200, chunks, true));
        provider = std::make_shared<OpenAIChatProvider>(transport, ai, server.url("/"));
        ChatProviderRegistry::shared().registerProvider(provider);
        h.app().plugins().refresh();
        (void)h.keys.setSecret(KeychainStore::service(), provider->keychainAccount(), "sk-test");
    }
    ~LoopbackChat() { ChatProviderRegistry::shared().unregisterProvider(provider->id()); }
};

// The resident peak from now. A stream that grows without bound ends the
// child, printing `runaway` and the growth, before it takes the machine's memory.
class Growth {
public:
    explicit Growth(std::string runaway) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        before_ = statusKilobytes("VmRSS:");
        watchdog_ = std::thread([this, runaway = std::move(runaway)] {
            while (watching_) {
                if (statusKilobytes("VmRSS:") - before_ > 1024 * 1024) {
                    std::printf("%s growth-kb=%ld\n", runaway.c_str(), statusKilobytes("VmRSS:") - before_);
                    std::fflush(stdout);
                    ::_exit(3);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Growth() { stop(); }
    // Kilobytes over the start, at the peak; the watch ends.
    long peak() {
        stop();
        return statusKilobytes("VmHWM:") - before_;
    }

private:
    void stop() {
        watching_ = false;
        if (watchdog_.joinable()) watchdog_.join();
    }
    long before_ = 0;
    std::atomic<bool> watching_ = true;
    std::thread watchdog_;
};

// Releases the chunks after the first as a service writes, a piece at a time,
// not faster than the loopback can take them all at once.
class Pacer {
public:
    Pacer(FakeHttpServer& server, std::size_t chunks)
        : thread_([this, &server, chunks] {
              for (std::size_t i = 1; i < chunks && !done_; ++i) {
                  std::this_thread::sleep_for(std::chrono::microseconds(20));
                  server.release();
              }
          }) {}
    ~Pacer() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// Runs the harness's queue, moving its clock `step` seconds a turn, and Qt's
// loop until `done` holds, each turn woken by either; `seconds` guard a failure.
bool turnUntil(AssistantHarness& h, const std::function<bool()>& done, double step = 0, int seconds = 120) {
    return settleWith(
        h.clock(),
        [&] {
            h.settle();
            if (step > 0) h.clock().advance(step);
            return done();
        },
        seconds * 1000);
}

// The child: the whole reply through the loopback server, the transport, the
// provider, the collection and the chat row; prints the peak growth.
int runChild() {
    testApp(); // the queues' threads run Qt event loops
    const auto chunks = replyChunks();
    LoopbackChat chat(chunks);
    AssistantHarness& h = chat.h;
    Growth growth("stream-memory shown=0");
    h.assistant().send("Write at length.");
    {
        Pacer pacer(chat.server, chunks.size());
        turnUntil(h, [&] { return !h.assistant().isRunning(); });
    }
    const long peak = growth.peak();
    const auto& items = h.assistant().items();
    const std::size_t shown = items.size() >= 2 ? items[1].text.size() : 0;
    std::printf("stream-memory shown=%zu growth-kb=%ld\n", shown, peak);
    std::fflush(stdout);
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

// The reply as prose in paragraphs, whose sentences name no toolpath, and
// its chat-completions stream: about 1 KiB of text a chunk.
std::string proseReply() {
    const std::string sentences[] = {
        "The grain runs along the board, so the engraving reads darker across it. ",
        "A slower pass burns deeper; a faster one leaves only a shadow on the wood. ",
        "Test squares on a scrap of the same board tell more than any table.\n\n",
        "Keep the lens clean and the bed level, and the dots stay round. ",
        "Birch ply takes a photo well; pine's soft rings burn unevenly.\n\n",
    };
    std::string text;
    for (std::size_t n = 0; text.size() < replyBytes; ++n) text += sentences[n % 5];
    text.resize(replyBytes);
    return text;
}

std::vector<std::string> streamOf(const std::string& text) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size(); at += 1024)
        chunks.push_back(
            "data: " +
            nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text.substr(at, 1024)}}}}}}}.dump() +
            "\n\n");
    chunks.push_back("data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n");
    return chunks;
}

constexpr const char* transcriptChildVariable = "QUARN_TRANSCRIPT_MEMORY_CHILD";

// The child: the whole reply through the transport, the provider, the turn
// loop and the transcript on screen; prints the peak growth and whether the
// reply's text is whole where it is kept.
int runTranscriptChild() {
    guiTestApp();
    const std::string text = proseReply();
    const auto chunks = streamOf(text);
    LoopbackChat chat(chunks);
    AssistantHarness& h = chat.h;
    h.assistant().finish = AssistantTurn::finisher({[](const char*) { return std::optional<std::string>(); }});
    ChatMessages view(h.assistant(), h.app().document());
    view.resize(420, 700);
    view.show();
    QApplication::processEvents();

    // The peak starts again once the first piece is shown: what sending the
    // request and the first rows take does not grow with the reply.
    h.assistant().send("Tell me about engraving photos on wood.");
    const auto started = [&] {
        const auto& items = h.assistant().items();
        return items.size() >= 2 && !items[1].text.empty() && view.rows().size() >= 2;
    };
    turnUntil(h, started, ChatMessages::streamRedraw, 180);
    Growth growth("transcript-memory whole=0");
    // Until the transcript has shown the finished reply.
    const auto shown = [&] {
        const auto& rows = view.rows();
        return rows.size() >= 2 && rows[1]->replyText() && !rows[1]->replyText()->busy() && !rows[1]->item().streaming;
    };
    {
        Pacer pacer(chat.server, chunks.size());
        turnUntil(h, [&] { return !h.assistant().isRunning(); }, ChatMessages::streamRedraw, 180);
    }
    turnUntil(h, shown, ChatMessages::streamRedraw, 180);
    const long peak = growth.peak();
    const auto& items = h.assistant().items();
    const auto& history = h.assistant().conversation.history;
    const bool whole = shown() && items.size() >= 2 && items[1].text == text && !history.empty() &&
                       history.back().role == ChatRole::assistant && history.back().text == text &&
                       items[1].text.sharesBufferWith(history.back().text);
    std::printf("transcript-memory whole=%d growth-kb=%ld\n", whole ? 1 : 0, peak);
    std::fflush(stdout);
    return whole ? 0 : 1;
}

} // namespace

namespace {

// The same reply through the whole turn and on screen: the row, the turn and
// the chat's history hold its text once between them, and the
// work at the turn's end makes no copies of it that grow with its length.
TEST(AssistantStreamMemory, ATenMegabyteReplyShownAndRecordedCostsAtMostThreeTimesItsSize) {
    if (sanitizedAllocator) GTEST_SKIP() << "resident memory is the sanitizer's here";
    if (std::getenv(transcriptChildVariable)) {
        const int code = runTranscriptChild();
        std::fflush(nullptr);
        ::_exit(code);
    }
    const ChildRun run = runTestInChild(
        transcriptChildVariable, "AssistantStreamMemory.ATenMegabyteReplyShownAndRecordedCostsAtMostThreeTimesItsSize");
    const std::string& output = run.output;
    int whole = 0;
    long growth = -1;
    const auto at = output.find("transcript-memory ");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "transcript-memory whole=%d growth-kb=%ld", &whole, &growth), 2);
    EXPECT_TRUE(run.succeeded()) << output;
    EXPECT_EQ(whole, 1) << "the row and the history hold the reply as it streamed, once";
    EXPECT_LE(growth * 1024, static_cast<long>(3 * replyBytes)) << "peak growth " << growth << " KiB";
    std::printf("peak growth for a %zu MiB reply shown and recorded: %.1f MiB (%.2f times the reply)\n",
                replyBytes >> 20, growth / 1024.0, growth * 1024.0 / static_cast<double>(replyBytes));
}

// The prompt sent after a 10 MiB reply carries the reply in its request:
// while its answer streams, the request is held once, by Qt for the transfer.
// The worker's copies and the JSON body went as it was handed on; the request
// written on the main thread, its body and the transport's copy held 2.7
// times the request through the whole turn.
TEST(AssistantStreamMemory, TheNextRequestIsHeldOnceWhileItsAnswerStreams) {
    if (sanitizedAllocator) GTEST_SKIP() << "the heap's books are the sanitizer's here";
    testApp();
    const auto chunks = replyChunks();
    LoopbackChat chat(chunks);
    AssistantHarness& h = chat.h;
    h.assistant().finish = AssistantTurn::finisher({[](const char*) { return std::optional<std::string>(); }});
    const auto stopped = [&] { return !h.assistant().isRunning(); };
    h.assistant().send("Write at length.");
    {
        Pacer pacer(chat.server, chunks.size());
        turnUntil(h, stopped);
    }
    ASSERT_FALSE(h.assistant().isRunning());
    ASSERT_EQ(h.assistant().conversation.history.back().text.size(), replyBytes);

    // The answer's first words come at once, the rest when released.
    const std::string last = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    chat.server.enqueue(FakeHttpServer::Reply::chunked(
        200, {"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Sure.\"}}]}\n\n", last}, true));
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    const double before = heap();
    h.assistant().send("And which bit for oak?");
    const auto answering = [&] {
        const auto& items = h.assistant().items();
        return h.assistant().isRunning() && items.back().text == "Sure.";
    };
    ASSERT_TRUE(turnUntil(h, answering));
    const double during = heap();
    const auto requests = chat.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const double request = double(requests[1].body.size());
    ASSERT_GT(request, double(replyBytes)) << "the next request carries the long reply";
    // The server holds what it received, once.
    const double held = (during - before - request) / request;
    std::printf("held while the answer streams: %.2f times the %.1f MB request\n", held, request / 1e6);
    EXPECT_LE(held, 1.3);
    chat.server.release();
    turnUntil(h, stopped);
}

} // namespace
