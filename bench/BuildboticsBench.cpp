// The controllers' protocol costs: reading a large reply as it arrives against
// one pass over the whole, one state message, and building an upload.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "QuarnCore/Buildbotics/Buildbotics.h"
#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"

using namespace quarn;

namespace {

std::string bigReply() {
    const std::size_t size = 4u << 20;
    std::string body(size - 64, 'x');
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The peer: the whole reply parsed once.
void BM_ReplyOnePass(benchmark::State& state) {
    const std::string reply = bigReply();
    for (auto _ : state) benchmark::DoNotOptimize(BuildboticsHTTP::parse(reply, false));
}
BENCHMARK(BM_ReplyOnePass)->Unit(benchmark::kMillisecond);

// The same reply in 64 KiB deliveries, asked for completion after each (limit: under 2× one pass).
void BM_ReplyIn64KiBDeliveries(benchmark::State& state) {
    const std::string reply = bigReply();
    for (auto _ : state) {
        BuildboticsHTTP::ReplyReader reader;
        std::optional<BuildboticsHTTP::Reply> done;
        for (std::size_t at = 0; at < reply.size() && !done; at += 65536) {
            reader.append(std::string_view(reply).substr(at, 65536));
            done = reader.reply(false);
        }
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_ReplyIn64KiBDeliveries)->Unit(benchmark::kMillisecond);

void BM_StateMessage(benchmark::State& state) {
    nlohmann::json doc = {{"xx", "RUNNING"}, {"cycle", "running"}, {"xp", 1.0}, {"yp", 2.0}, {"zp", -3.0},
                          {"offset_x", 0.5}, {"messages", nlohmann::json::array({"Tool change"})}};
    const std::string message = R"({"xp": 12.3456, "yp": 45.678, "zp": -1.25, "line": 1234, "feed": 1500, "speed": 18000})";
    for (auto _ : state) {
        const auto update = nlohmann::json::parse(message);
        Buildbotics::merge(update, doc);
        benchmark::DoNotOptimize(Buildbotics::status(doc));
        benchmark::DoNotOptimize(Buildbotics::messages(doc));
    }
}
BENCHMARK(BM_StateMessage)->Unit(benchmark::kMicrosecond);

// Building the multipart body of a 1, 10 and 50 MB program (limit: one copy beyond the text).
void BM_UploadBody(benchmark::State& state) {
    const std::size_t size = std::size_t(state.range(0)) << 20;
    std::string program;
    program.reserve(size);
    while (program.size() + 20 < size) program += "G1 X12.345 Y67.890\n";
    double peak = 0;
    for (auto _ : state) {
        peak = bench::peakMemoryOfMB([&] {
            auto upload = Buildbotics::upload(BuildboticsAPI::upstream, "job.nc", program, "tavren-B");
            benchmark::DoNotOptimize(upload.body.data());
        });
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    state.counters["peak_MB"] = peak;
    state.counters["program_MB"] = double(program.size()) / (1 << 20);
}
BENCHMARK(BM_UploadBody)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
