// The chat stream's hot paths: the server-sent-event parser over 8 MB of chat
// chunks fed a line at a time (limit: at least 200 MB/s) and over 1 MB fed a
// byte at a time (at least 20 MB/s); a reply of 8,192 text tokens and 200
// tool calls in 4,000 fragments decoded from its bytes (limit 20 ms); and a
// 1 MB pretty-printed JSON error body inspected before it is reported (limit
// 50 ms); and a Gemini reply carrying a 2048 x 2048 picture (about 20 MB of
// Base64) turned into the picture's bytes. Peers: a plain line splitter that
// copies each line, one JSON parse per chunk, one JSON parse of the whole error
// body, and decoding the picture's Base64 text already cut out, each run in
// turns with its case. Limits are printed, never asserted. Last, the memory of
// one long streamed reply (1, 10 and 50 MB of text in 1 KiB pieces, each
// measured in a child process): its peak resident growth against the goal of
// 3 times the reply, and the time per piece at the end of the reply against
// the start (the goal: about 1, the work per piece does not grow with the
// text so far). Replies past the assistant's cap stop there.

#include <cstring>
#include <fstream>
#include <random>

#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "QuarnAIPlugin/Chat/ChatHTTP.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"
#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"
#include "QuarnAIPlugin/Stream/SSEParser.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "Turns.h"

namespace {

using namespace quarn;

// Answers every request with one status and the body in the given chunks.
class ReplayTransport : public HttpTransport {
  public:
    ReplayTransport(int status, const std::vector<std::string>& chunks) : status_(status), chunks_(chunks) {}
    AsyncStream<HttpStreamReply> stream(HttpRequest) override {
        auto head = AsyncStream<HttpStreamReply>::make();
        auto body = AsyncStream<std::string>::make();
        for (const auto& chunk : chunks_) body.continuation.yield(chunk);
        body.continuation.finish();
        head.continuation.yield(HttpStreamReply{{status_, {}}, std::move(body.stream)});
        head.continuation.finish();
        return std::move(head.stream);
    }
    AsyncStream<HttpResponse> send(HttpRequest) override { return AsyncStream<HttpResponse>::make().stream; }

  private:
    int status_;
    const std::vector<std::string>& chunks_;
};

std::string chunkLine(const nlohmann::json& delta) {
    return "data: " + nlohmann::json{{"id", "chatcmpl-b"}, {"object", "chat.completion.chunk"},
                                     {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}}}}
                          .dump() +
           "\n";
}

// The body as a line-reading transport delivers it: each line with its line feed.
std::vector<std::string> replyLines(int tokens, int calls, int fragmentsPerCall) {
    std::vector<std::string> lines;
    for (int i = 0; i < tokens; ++i) {
        lines.push_back(chunkLine({{"content", i % 7 == 0 ? " café" : " word"}}));
        lines.push_back("\n");
    }
    for (int c = 0; c < calls; ++c) {
        lines.push_back(chunkLine({{"tool_calls", {{{"index", c}, {"id", "call_" + std::to_string(c)},
                                                    {"type", "function"},
                                                    {"function", {{"name", "add_circle"}, {"arguments", ""}}}}}}}));
        lines.push_back("\n");
        for (int f = 0; f < fragmentsPerCall; ++f) {
            const std::string piece = f == 0 ? "{\"r\":" : f + 1 == fragmentsPerCall ? "1}" : "1";
            lines.push_back(chunkLine({{"tool_calls", {{{"index", c}, {"function", {{"arguments", piece}}}}}}}));
            lines.push_back("\n");
        }
    }
    lines.push_back("data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n");
    lines.push_back("\n");
    lines.push_back("data: {\"choices\":[],\"usage\":{\"prompt_tokens\":9000,\"completion_tokens\":8192}}\n");
    lines.push_back("\n");
    lines.push_back("data: [DONE]\n");
    lines.push_back("\n");
    return lines;
}

std::vector<std::string> linesOfSize(std::size_t bytes) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    while (total < bytes)
        for (const auto& line : replyLines(64, 4, 8)) {
            total += line.size();
            lines.push_back(line);
        }
    return lines;
}

std::size_t totalBytes(const std::vector<std::string>& chunks) {
    std::size_t n = 0;
    for (const auto& c : chunks) n += c.size();
    return n;
}

const std::vector<std::string>& eightMegabytes() {
    static const auto lines = linesOfSize(8 << 20);
    return lines;
}

const std::string& oneMegabyte() {
    static const std::string body = [] {
        std::string all;
        for (const auto& line : linesOfSize(1 << 20)) all += line;
        return all;
    }();
    return body;
}

void parserLines() {
    SSEParser parser;
    std::size_t events = 0;
    for (const auto& line : eightMegabytes()) events += parser.feed(line).size();
    benchmark::DoNotOptimize(events);
}

void lineSplitPeer() {
    std::string pending;
    std::size_t count = 0;
    for (const auto& chunk : eightMegabytes()) {
        pending += chunk;
        std::size_t from = 0;
        for (const char* at;
             (at = static_cast<const char*>(std::memchr(pending.data() + from, '\n', pending.size() - from)));) {
            const std::string line(static_cast<const char*>(pending.data()) + from, at);
            count += line.size();
            from = static_cast<std::size_t>(at - pending.data()) + 1;
        }
        pending.erase(0, from);
    }
    benchmark::DoNotOptimize(count);
}

void BM_ParserLines(benchmark::State& state) {
    const auto& lines = eightMegabytes();
    for (auto _ : state) parserLines();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(lines)));
}
BENCHMARK(BM_ParserLines)->Unit(benchmark::kMillisecond);

void BM_LineSplitPeer(benchmark::State& state) {
    const auto& lines = eightMegabytes();
    for (auto _ : state) lineSplitPeer();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(lines)));
}
BENCHMARK(BM_LineSplitPeer)->Unit(benchmark::kMillisecond);

void parserBytes() {
    const std::string& body = oneMegabyte();
    SSEParser parser;
    std::size_t events = 0;
    for (std::size_t i = 0; i < body.size(); ++i) events += parser.feed(std::string_view(body).substr(i, 1)).size();
    benchmark::DoNotOptimize(events);
}

void byteSplitPeer() {
    std::string line;
    std::size_t count = 0;
    for (const char c : oneMegabyte()) {
        if (c == '\n') {
            count += line.size();
            line.clear();
        } else {
            line += c;
        }
    }
    benchmark::DoNotOptimize(count);
}

void BM_ParserBytes(benchmark::State& state) {
    const std::string& body = oneMegabyte();
    for (auto _ : state) parserBytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParserBytes)->Unit(benchmark::kMillisecond);

void BM_ByteSplitPeer(benchmark::State& state) {
    const std::string& body = oneMegabyte();
    for (auto _ : state) byteSplitPeer();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ByteSplitPeer)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& toolReply() {
    static const auto lines = replyLines(8192, 200, 20);
    return lines;
}

// The tool calls decoded from the reply.
std::size_t decodeReply() {
    ReplayTransport transport(200, toolReply());
    ManualTaskQueue queue;
    auto stream = OpenAIChatCore::stream({}, transport, queue);
    std::size_t calls = 0;
    stream.consume(
        queue, [&](ChatEvent e) { calls += std::holds_alternative<ToolCall>(e.value); }, [](std::exception_ptr) {});
    queue.runPending();
    return calls;
}

void parseChunksPeer() {
    std::size_t objects = 0;
    for (const auto& line : toolReply())
        if (line.size() > 6 && line.compare(0, 6, "data: ") == 0)
            objects += nlohmann::json::parse(line.substr(6), nullptr, false).is_object();
    benchmark::DoNotOptimize(objects);
}

void BM_DecodeReply(benchmark::State& state) {
    std::size_t calls = 0;
    for (auto _ : state) calls = decodeReply();
    if (calls != 200) state.SkipWithError("the reply did not decode");
}
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMillisecond);

void BM_ParseChunksPeer(benchmark::State& state) {
    for (auto _ : state) parseChunksPeer();
}
BENCHMARK(BM_ParseChunksPeer)->Unit(benchmark::kMillisecond);

const std::string& prettyError() {
    static const std::string text = [] {
        nlohmann::json details = nlohmann::json::array();
        while (details.dump(2).size() < (1 << 20))
            details.push_back({{"field", "messages[3].content"}, {"reason", "The value is not accepted {here}."},
                               {"nested", {{"a", {1, 2, 3}}, {"b", "]}"}}}});
        return nlohmann::json{{"error", {{"message", "Invalid request"}, {"details", details}}}}.dump(2);
    }();
    return text;
}

std::vector<std::string> errorLines() {
    std::vector<std::string> lines;
    std::size_t from = 0;
    const std::string& text = prettyError();
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size() - 1);
        lines.push_back(text.substr(from, end + 1 - from));
        from = end + 1;
    }
    return lines;
}

// Whether the error body was reported as an error.
bool inspectErrorBody(const std::vector<std::string>& lines) {
    ReplayTransport transport(200, lines);
    ManualTaskQueue queue;
    auto events = ChatHTTP::events({}, transport, queue);
    bool reported = false;
    events.consume(queue, [](SSEEvent) {}, [&](std::exception_ptr error) { reported = error != nullptr; });
    queue.runPending();
    return reported;
}

void BM_InspectErrorBody(benchmark::State& state) {
    const auto lines = errorLines();
    bool reported = false;
    for (auto _ : state) reported = inspectErrorBody(lines);
    if (!reported) state.SkipWithError("the error was not reported");
}
BENCHMARK(BM_InspectErrorBody)->Unit(benchmark::kMillisecond);

void BM_ParseErrorPeer(benchmark::State& state) {
    const std::string& text = prettyError();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(BM_ParseErrorPeer)->Unit(benchmark::kMillisecond);

// 2048 x 2048 RGBA-sized bytes stand in for a large PNG: about 20 MB as Base64.
const std::string& pictureBase64() {
    static const std::string text = [] {
        ImageGenerator::Bytes bytes(2048 * 2048 * 15 / 4);
        std::mt19937 random(5);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        return base64::encode(bytes);
    }();
    return text;
}

std::string geminiReply() {
    return R"({"candidates":[{"content":{"parts":[{"text":"Here it is."},{"inlineData":)"
           R"({"mimeType":"image/png","data":")" +
           pictureBase64() + R"("}}]}}]})";
}

void BM_GeminiPicture(benchmark::State& state) {
    const std::string reply = geminiReply();
    for (auto _ : state) benchmark::DoNotOptimize(GeminiImageGenerator::picture(*looseJson::parse(reply)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_GeminiPicture)->Unit(benchmark::kMillisecond);

void BM_Base64Peer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(base64::decode(pictureBase64()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pictureBase64().size()));
}
BENCHMARK(BM_Base64Peer)->Unit(benchmark::kMillisecond);

// Each case and its peer in turns, on the calling thread; above 1, ours takes longer.
void BM_InTurnsWithThePeers(benchmark::State& state) {
    const auto errors = errorLines();
    const std::string reply = geminiReply();
    for (auto _ : state) {
        bench::reportTurns(state, "SSE parser, a line at a time", "line splitter", 1,
                           bench::inTurns(7, parserLines, lineSplitPeer), "lines.");
        bench::reportTurns(state, "SSE parser, a byte at a time", "byte splitter", 1,
                           bench::inTurns(7, parserBytes, byteSplitPeer), "bytes.");
        bench::reportTurns(state, "8,192 tokens and 200 calls in 4,000 fragments", "one JSON parse a chunk", 1,
                           bench::inTurns(7, decodeReply, parseChunksPeer), "reply.");
        bench::reportTurns(state, "1 MB pretty-printed error body", "one JSON parse of the body", 1,
                           bench::inTurns(7, [&] { benchmark::DoNotOptimize(inspectErrorBody(errors)); },
                                          [&] { benchmark::DoNotOptimize(nlohmann::json::parse(prettyError())); }),
                           "error.");
        bench::reportTurns(
            state, "Gemini reply to its picture", "Base64 decode alone", 1,
            bench::inTurns(
                7, [&] { benchmark::DoNotOptimize(GeminiImageGenerator::picture(*looseJson::parse(reply))); },
                [] { benchmark::DoNotOptimize(base64::decode(pictureBase64())); }),
            "gemini.");
    }
}
BENCHMARK(BM_InTurnsWithThePeers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A transport whose one reply body the caller feeds a piece at a time.
class FedTransport : public HttpTransport {
  public:
    AsyncStream<HttpStreamReply> stream(HttpRequest) override {
        auto head = AsyncStream<HttpStreamReply>::make();
        auto body = AsyncStream<std::string>::make();
        body_.emplace(body.continuation);
        head.continuation.yield(HttpStreamReply{{200, {}}, std::move(body.stream)});
        head.continuation.finish();
        return std::move(head.stream);
    }
    AsyncStream<HttpResponse> send(HttpRequest) override { return AsyncStream<HttpResponse>::make().stream; }
    std::optional<AsyncStream<std::string>::Continuation> body_;
};

long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

struct StreamMemory {
    long growthKB = -1;
    std::size_t shown = 0;
    double firstPieceSeconds = 0, lastPieceSeconds = 0; // mean over the first and the last tenth
};

// In this process: the pieces through the decoder and the collection, each
// piece queued for the row as the chat model queues it.
StreamMemory streamReply(std::size_t bytes) {
    FedTransport transport;
    ManualTaskQueue queue;
    ChatText row;
    bool over = false;
    AssistantConversation::collect(
        OpenAIChatCore::stream({}, transport, queue), queue, CancellationToken(),
        [&](AssistantReply) { over = true; }, [&](std::exception_ptr) { over = true; },
        [&](std::string_view, const ChatText& text) { queue.post([&row, text] { row = text; }); });
    queue.runPending();
    const std::string text(1024, 'w');
    const std::size_t pieces = bytes / text.size();
    const std::string line =
        chunkLine({{"content", text}}) + "\n";
    std::vector<double> took;
    took.reserve(pieces);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = statusKilobytes("VmRSS:");
    StreamMemory m;
    for (std::size_t i = 0; i < pieces && !over; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        transport.body_->yield(line);
        queue.runPending();
        took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The first and the last tenth of the pieces that went in (a capped reply stops early).
    const std::size_t tenth = std::max<std::size_t>(took.size() / 10, 1);
    for (std::size_t i = 0; i < tenth && i < took.size(); ++i) {
        m.firstPieceSeconds += took[i] / static_cast<double>(tenth);
        m.lastPieceSeconds += took[took.size() - 1 - i] / static_cast<double>(tenth);
    }
    transport.body_->yield("data: [DONE]\n\n");
    transport.body_->finish();
    queue.runPending();
    m.growthKB = statusKilobytes("VmHWM:") - before;
    m.shown = row.size();
    return m;
}

// The same in a child process, so that its peak is the stream's alone.
std::optional<StreamMemory> streamReplyInChild(std::size_t bytes) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(out[0]);
        const StreamMemory m = streamReply(bytes);
        [[maybe_unused]] const auto written = ::write(out[1], &m, sizeof m);
        ::_exit(0);
    }
    ::close(out[1]);
    StreamMemory m;
    const bool read = ::read(out[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status)) return std::nullopt;
    return m;
}

void printStreamMemory() {
    for (const std::size_t mb : {1, 10, 50}) {
        const std::size_t bytes = mb << 20;
        const auto m = streamReplyInChild(bytes);
        if (!m) {
            fmt::print("streamed reply of {} MiB: the child failed\n", mb);
            continue;
        }
        const double reply = static_cast<double>(bytes);
        fmt::print("streamed reply of {} MiB: {:.1f} MiB shown{}, peak growth {:.1f} MiB = {:.2f} x the reply "
                   "(goal at most 3 x); time per piece at the end / at the start {:.2f} ({:.1f} / {:.1f} us)\n",
                   mb, static_cast<double>(m->shown) / (1 << 20),
                   m->shown < bytes ? " (stopped at the assistant's cap)" : "", m->growthKB / 1024.0,
                   m->growthKB * 1024.0 / reply, m->lastPieceSeconds / std::max(m->firstPieceSeconds, 1e-12),
                   m->lastPieceSeconds * 1e6, m->firstPieceSeconds * 1e6);
    }
}

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    const auto seconds = [&](const char* name) {
        const auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    // Against the limits; the ratios to the peers are those of the runs in turns below.
    const auto rate = [&](const char* what, const char* name, double bytes, double limit) {
        if (seconds(name) > 0)
            fmt::print("{}: {:.0f} MB/s (limit at least {:g} MB/s)\n", what, bytes / seconds(name) / 1e6, limit);
    };
    rate("parser, a line at a time", "BM_ParserLines", static_cast<double>(totalBytes(eightMegabytes())), 200);
    rate("parser, a byte at a time", "BM_ParserBytes", static_cast<double>(oneMegabyte().size()), 20);
    const auto row = [&](const char* what, const char* name, double limitMs) {
        if (seconds(name) > 0) fmt::print("{}: {:.2f} ms (limit {:g} ms)\n", what, seconds(name) * 1e3, limitMs);
    };
    row("8,192 tokens and 200 calls in 4,000 fragments", "BM_DecodeReply", 20);
    row("1 MB pretty-printed error body", "BM_InspectErrorBody", 50);
    if (seconds("BM_GeminiPicture") > 0)
        fmt::print("Gemini reply with {:.1f} MB of Base64 to the picture: {:.1f} ms\n",
                   static_cast<double>(pictureBase64().size()) / 1e6, seconds("BM_GeminiPicture") * 1e3);
    printStreamMemory();
    fmt::print("load average {:.2f}; 1 worker: every case runs on the calling thread\n", bench::loadAverage());
    return 0;
}
