// The controllers' protocol costs: reading a large reply as it arrives against
// one pass over the whole, one state message, building an upload, and sending
// it to a loopback reader against plain blocking sends of the same bytes; each
// comparison in turns.
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <malloc.h>

#include <QCoreApplication>
#include <fmt/format.h>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "QuarnCore/Buildbotics/Buildbotics.h"
#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/LoopbackServers.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Takes one request after another: reads the head and the body its
// Content-Length announces, answers 200 and closes, as a controller does.
class UploadReader {
  public:
    UploadReader() {
        thread_ = std::thread([this] {
            std::vector<char> sink(256 * 1024);
            while (!stop_) {
                const int fd = listener_.accept(50);
                if (fd < 0) continue;
                std::string head = loopback::readRequestHead(fd);
                const auto end = head.find("\r\n\r\n");
                const auto at = head.find("Content-Length: ");
                std::size_t left = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
                if (end != std::string::npos) left -= std::min(left, head.size() - end - 4);
                while (left > 0) {
                    const ssize_t n = ::recv(fd, sink.data(), std::min(sink.size(), left), 0);
                    if (n <= 0) break;
                    left -= std::size_t(n);
                }
                loopback::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                ::close(fd);
            }
        });
    }
    ~UploadReader() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

  private:
    loopback::Listener listener_{16};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string programOf(std::size_t megabytes) {
    const std::size_t size = megabytes << 20;
    std::string program;
    program.reserve(size);
    while (program.size() + 20 < size) program += "G1 X12.345 Y67.890\n";
    return program;
}

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The peer: the same head and body written with blocking sends on one socket;
// false when the reader is not there.
bool plainSends(const UploadReader& reader, const std::string& program) {
    const std::string head = "PUT /api/file/job.nc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(program.size()) + "\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(reader.port());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (connected) {
        loopback::sendAll(fd, head);
        loopback::sendAll(fd, program);
        benchmark::DoNotOptimize(loopback::readBytes(fd, 1));
    }
    ::close(fd);
    return connected;
}

// The raw upload of a program through the controllers' HTTP client and the POSIX connection.
void BM_UploadToLoopback(benchmark::State& state) {
    UploadReader reader;
    const std::string program = programOf(std::size_t(state.range(0)));
    BuildboticsEndpoint endpoint = *BuildboticsEndpoint::parse("127.0.0.1:" + std::to_string(reader.port()));
    QtTaskQueue deliver("com.quarn.buildbotics");
    PosixNetworkConnector network;
    auto upload = [&](std::string body) {
        std::promise<int> done;
        BuildboticsHTTP::Request request{"PUT", "/api/file/job.nc", {}, "application/octet-stream", std::move(body),
                                         120, true};
        BuildboticsHTTP::request(network, deliver, endpoint, std::move(request), [&done](BuildboticsHTTP::Result r) {
            auto* reply = std::get_if<BuildboticsHTTP::Reply>(&r);
            done.set_value(reply ? reply->status : -1);
        });
        return done.get_future().get() == 200;
    };
    // Memory one upload adds beyond the program and the copy given to the request, measured once, untimed.
    {
        std::string body = program;
        const double before = residentMB();
        const double peak = bench::peakMemoryOfMB([&] { upload(std::move(body)); });
        state.counters["peak_added_MB"] = peak - before;
    }
    if (state.range(1)) {
        // In turns with plain blocking sends of the same bytes; above 1, ours takes longer.
        std::string body;
        bool failed = false;
        for (auto _ : state) {
            const bench::Turns t = bench::inTurns(
                7, [&] { failed |= !upload(std::move(body)); }, [&] { failed |= !plainSends(reader, program); },
                [&] { body = program; });
            bench::reportTurns(state, fmt::format("Upload of {} MB to a loopback reader", state.range(0)),
                               "plain blocking sends", 1, t);
        }
        if (failed) state.SkipWithError("an upload failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = program; // the request takes its body; the program stays, as the session's lines do
        state.ResumeTiming();
        if (!upload(std::move(body))) state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    state.counters["program_MB"] = double(program.size()) / (1 << 20);
}
BENCHMARK(BM_UploadToLoopback)
    ->Args({1, 0})->Args({10, 0})->Args({50, 0})
    ->ArgNames({"MB", "inTurns"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadToLoopback)
    ->Args({1, 1})->Args({10, 1})->Args({50, 1})
    ->ArgNames({"MB", "inTurns"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UploadToLoopbackPlainSends(benchmark::State& state) {
    UploadReader reader;
    const std::string program = programOf(std::size_t(state.range(0)));
    for (auto _ : state)
        if (!plainSends(reader, program)) state.SkipWithError("no reader");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_UploadToLoopbackPlainSends)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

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
void readIn64KiBDeliveries(const std::string& reply) {
    BuildboticsHTTP::ReplyReader reader;
    std::optional<BuildboticsHTTP::Reply> done;
    for (std::size_t at = 0; at < reply.size() && !done; at += 65536) {
        reader.append(std::string_view(reply).substr(at, 65536));
        done = reader.reply(false);
    }
    benchmark::DoNotOptimize(done);
}

void BM_ReplyIn64KiBDeliveries(benchmark::State& state) {
    const std::string reply = bigReply();
    for (auto _ : state) readIn64KiBDeliveries(reply);
}
BENCHMARK(BM_ReplyIn64KiBDeliveries)->Unit(benchmark::kMillisecond);

void BM_ReplyIn64KiBDeliveriesAgainstOnePass(benchmark::State& state) {
    const std::string reply = bigReply();
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9, [&] { readIn64KiBDeliveries(reply); },
            [&] { benchmark::DoNotOptimize(BuildboticsHTTP::parse(reply, false)); });
        bench::reportTurns(state, "4 MiB reply in 64 KiB deliveries (limit 2x)", "one pass", 1, t);
    }
}
BENCHMARK(BM_ReplyIn64KiBDeliveriesAgainstOnePass)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    // Large blocks are mapped and given back when freed, so one upload's peak is its own.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    bench::RatioReporter reporter;
    if (!bench::runReported(argc, argv, reporter)) return 1;
    return 0;
}
