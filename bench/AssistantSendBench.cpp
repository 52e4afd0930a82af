// A prompt sent after a 10 MiB reply, through the real transport and chat
// provider to a loopback server: how long the main thread is held from the
// send until the server has the whole request (the longest single turn of the
// event loop, and the main thread's CPU over the whole send), against writing
// the same request's JSON once on the same thread; and the heap the next turn
// holds while its reply streams, as a multiple of the request (the server's
// own copy of what it received left out). Five sends, min and median.
// build/release/bench/AssistantSendBench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "FakeHttpServer.h"
#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

constexpr std::size_t replyBytes = std::size_t{10} << 20;
constexpr int runs = 5;

std::string event(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump() + "\n\n";
}
const char* const finish = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";

// The long reply in 64 KiB pieces of prose.
std::vector<std::string> longReply() {
    const std::string unit = "A down-cut bit leaves a clean top edge in plywood; run it at 18000 rpm. ";
    std::string piece;
    while (piece.size() < (std::size_t{64} << 10)) piece += unit;
    std::vector<std::string> chunks;
    for (std::size_t sent = 0; sent < replyBytes; sent += piece.size()) chunks.push_back(event(piece));
    chunks.push_back(finish);
    return chunks;
}

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run {
    double longestTurnMs = 0, mainCpuMs = 0, encodeMs = 0, heldTimes = 0;
    std::size_t requestBytes = 0;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeHttpServer server;
    QtTaskQueue ai{"com.quarn.bench.ai"};
    QtHttpTransport transport;
    auto provider = std::make_shared<OpenAIChatProvider>(transport, ai, server.url("/"));
    {
        AssistantHarness h{false};
        // After the harness, which hides the providers registered before it.
        ChatProviderRegistry::shared().registerProvider(provider);
        h.app().plugins().refresh();
        // The real turn loop, which records each reply in the chat's history.
        h.assistant().finish = AssistantTurn::finisher({[](const char*) { return std::optional<std::string>(); }});
        (void)h.keys.setSecret(KeychainStore::service(), provider->keychainAccount(), "sk-bench");
        const auto turnUntil = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                h.settle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            return done();
        };
        const auto chunks = longReply();
        std::vector<Run> results;
        for (int i = 0; i < runs; ++i) {
            // A long reply first: the chat's history keeps it for the next request only.
            server.enqueue(FakeHttpServer::Reply::chunked(200, chunks));
            h.assistant().send("Tell me everything about bits.");
            if (!turnUntil([&] { return !h.assistant().isRunning(); })) {
                std::fprintf(stderr, "the long reply did not end\n");
                return 1;
            }
            // The next reply streams its first words and waits, so the turn is in flight.
            server.enqueue(FakeHttpServer::Reply::chunked(200, {event("Sure."), event(" Done."), finish}, true));
            h.settle();
            QCoreApplication::processEvents();
            const std::size_t before = heapInUse();
            Run r;
            const double cpu0 = bench::threadCpuSeconds();
            QElapsedTimer turn;
            turn.start();
            h.assistant().send("And which bit for oak, number " + std::to_string(i) + "?");
            r.longestTurnMs = turn.nsecsElapsed() / 1e6;
            // Until the reply's first words are shown: the server had the
            // whole request. The main thread's own turns, not the harness's
            // wait for the assistant's workers.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const auto answered = [&] {
                const auto& items = h.assistant().items();
                return !items.empty() && items.back().text == "Sure.";
            };
            while (!answered() && std::chrono::steady_clock::now() < deadline) {
                turn.restart();
                h.clock().runPending();
                QCoreApplication::processEvents();
                r.longestTurnMs = std::max(r.longestTurnMs, turn.nsecsElapsed() / 1e6);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const bool arrived = answered();
            r.mainCpuMs = (bench::threadCpuSeconds() - cpu0) * 1e3;
            const std::size_t during = heapInUse();
            if (!arrived) {
                std::fprintf(stderr, "the next request did not arrive\n");
                return 1;
            }
            const std::string body = server.requests().back().body;
            r.requestBytes = body.size();
            // The server holds what it received, once.
            r.heldTimes = (double(during) - double(before) - double(body.size())) / double(body.size());
            // The peer: the same request written as JSON once, here.
            const nlohmann::json parsed = nlohmann::json::parse(body);
            QElapsedTimer encode;
            encode.start();
            const std::string written = parsed.dump();
            r.encodeMs = encode.nsecsElapsed() / 1e6;
            if (written.size() < body.size() / 2) return 1;
            server.release();
            server.release();
            if (!turnUntil([&] { return !h.assistant().isRunning(); })) return 1;
            std::printf("send %d: request %.1f MB, longest main-thread turn %.1f ms, main-thread CPU %.1f ms, "
                        "JSON written once %.1f ms, held in flight %.2f x the request\n",
                        i + 1, r.requestBytes / 1e6, r.longestTurnMs, r.mainCpuMs, r.encodeMs, r.heldTimes);
            results.push_back(r);
        }
        std::vector<double> turnRatio, cpuRatio, held;
        for (const Run& r : results) {
            turnRatio.push_back(r.longestTurnMs / r.encodeMs);
            cpuRatio.push_back(r.mainCpuMs / r.encodeMs);
            held.push_back(r.heldTimes);
        }
        std::printf("longest main-thread turn / JSON written once: min %.2f, median %.2f\n",
                    *std::min_element(turnRatio.begin(), turnRatio.end()), median(turnRatio));
        std::printf("main-thread CPU of the send / JSON written once: min %.2f, median %.2f\n",
                    *std::min_element(cpuRatio.begin(), cpuRatio.end()), median(cpuRatio));
        std::printf("heap held in flight / the request: min %.2f, median %.2f (load %.1f)\n",
                    *std::min_element(held.begin(), held.end()), median(held), bench::loadAverage());
    }
    ChatProviderRegistry::shared().unregisterProvider(provider->id());
    return 0;
}
