// Reading AI services' replies: the server-sent-event parser over a chat
// stream fed a line at a time (goal 200 MB/s) and a byte at a time (goal
// 20 MB/s), and a Gemini reply carrying a 2048 x 2048 picture (about 20 MB of
// Base64) turned into the picture's bytes. The parser's peer only splits the
// same bytes into lines and joins the data lines, without decoding them; the
// picture's peer only decodes the Base64 text, already cut out. Goals are
// printed, never asserted.

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"
#include "QuarnAIPlugin/Stream/SSEParser.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Base64.h"

namespace {

using namespace quarn;

// An OpenAI-style chat stream of `bytes` or a little more: text deltas with
// accented letters, now and then a named event and a comment line.
std::vector<std::string> chatLines(std::size_t bytes) {
    std::vector<std::string> lines;
    std::mt19937 random(11);
    const char* words[] = {"cut", "pocket", "café", "V-carve", "→", "bridge", "tab", "ø6 mm"};
    std::size_t total = 0;
    for (int i = 0; total < bytes; ++i) {
        std::string text;
        for (int w = 0; w < 4; ++w) text += std::string(words[random() % 8]) + " ";
        std::string line = R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"m",)"
                           R"("choices":[{"index":0,"delta":{"content":")" +
                           text + R"("},"finish_reason":null}]})" "\n";
        if (i % 50 == 0) lines.push_back("event: message\n");
        if (i % 97 == 0) lines.push_back(": keep-alive\n");
        total += line.size() + 1;
        lines.push_back(std::move(line));
        lines.push_back("\n");
    }
    lines.push_back("data: [DONE]\n\n");
    return lines;
}

std::size_t byteCount(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.size();
    return n;
}

void BM_ParserLineChunks(benchmark::State& state) {
    const auto lines = chatLines(8 << 20);
    std::size_t events = 0;
    for (auto _ : state) {
        SSEParser parser;
        for (const auto& line : lines) events += parser.feed(line).size();
        events += parser.finish().size();
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * byteCount(lines)));
}
BENCHMARK(BM_ParserLineChunks)->Unit(benchmark::kMillisecond);

void BM_ParserByteChunks(benchmark::State& state) {
    const auto lines = chatLines(1 << 20);
    std::string all;
    for (const auto& l : lines) all += l;
    std::size_t events = 0;
    for (auto _ : state) {
        SSEParser parser;
        for (std::size_t i = 0; i < all.size(); ++i) events += parser.feed(std::string_view(all).substr(i, 1)).size();
        events += parser.finish().size();
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParserByteChunks)->Unit(benchmark::kMillisecond);

// The least any reader of the stream does: lines split at line feeds, data
// lines joined per event, nothing decoded.
struct PlainLineSplitter {
    std::string buffer, data;
    std::size_t events = 0;
    void feed(std::string_view chunk) {
        buffer.append(chunk);
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string_view line(buffer.data() + start, nl - start);
            if (line.empty()) {
                if (!data.empty()) ++events;
                data.clear();
            } else if (line.starts_with("data:")) {
                if (!data.empty()) data += '\n';
                data.append(line.substr(line.starts_with("data: ") ? 6 : 5));
            }
        }
        buffer.erase(0, start);
    }
};

void BM_PeerLineChunks(benchmark::State& state) {
    const auto lines = chatLines(8 << 20);
    std::size_t events = 0;
    for (auto _ : state) {
        PlainLineSplitter peer;
        for (const auto& line : lines) peer.feed(line);
        events += peer.events;
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * byteCount(lines)));
}
BENCHMARK(BM_PeerLineChunks)->Unit(benchmark::kMillisecond);

void BM_PeerByteChunks(benchmark::State& state) {
    const auto lines = chatLines(1 << 20);
    std::string all;
    for (const auto& l : lines) all += l;
    std::size_t events = 0;
    for (auto _ : state) {
        PlainLineSplitter peer;
        for (std::size_t i = 0; i < all.size(); ++i) peer.feed(std::string_view(all).substr(i, 1));
        events += peer.events;
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_PeerByteChunks)->Unit(benchmark::kMillisecond);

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

void BM_GeminiPicture(benchmark::State& state) {
    const std::string reply = R"({"candidates":[{"content":{"parts":[{"text":"Here it is."},{"inlineData":)"
                              R"({"mimeType":"image/png","data":")" +
                              pictureBase64() + R"("}}]}}]})";
    for (auto _ : state) benchmark::DoNotOptimize(GeminiImageGenerator::picture(*looseJson::parse(reply)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_GeminiPicture)->Unit(benchmark::kMillisecond);

void BM_Base64Peer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(base64::decode(pictureBase64()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pictureBase64().size()));
}
BENCHMARK(BM_Base64Peer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    const auto seconds = [&](const char* name) {
        const auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    const double lineBytes = static_cast<double>(byteCount(chatLines(8 << 20)));
    const double smallBytes = static_cast<double>(byteCount(chatLines(1 << 20)));
    const auto rate = [](double bytes, double s) { return s > 0 ? bytes / s / 1e6 : 0.0; };
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    fmt::print("load average {:.1f}\n", quarn::bench::loadAverage());
    fmt::print("parser, line-sized chunks: {:.0f} MB/s (goal 200 MB/s), {:.2f}x the line splitter's time\n",
               rate(lineBytes, seconds("BM_ParserLineChunks")),
               ratio(seconds("BM_ParserLineChunks"), seconds("BM_PeerLineChunks")));
    fmt::print("parser, byte by byte: {:.1f} MB/s (goal 20 MB/s), {:.2f}x the line splitter's time\n",
               rate(smallBytes, seconds("BM_ParserByteChunks")),
               ratio(seconds("BM_ParserByteChunks"), seconds("BM_PeerByteChunks")));
    fmt::print("Gemini reply with {:.1f} MB of Base64 to the picture: {:.1f} ms, {:.2f}x decoding the Base64 alone\n",
               static_cast<double>(pictureBase64().size()) / 1e6, seconds("BM_GeminiPicture") * 1e3,
               ratio(seconds("BM_GeminiPicture"), seconds("BM_Base64Peer")));
    return 0;
}
