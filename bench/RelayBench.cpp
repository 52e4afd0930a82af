// The relay session's wire: writing a whole job as one "job" message, against
// nlohmann's encoder in the same process, and splitting and decoding the
// controller lines the relay forwards, against nlohmann parsing them; each
// pair in turns.

#include <fmt/format.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/RemoteLaser/RemoteLaser.h"
#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Lines run along x in steps of 0.1 and move up 0.1 in y after 4000 of them, while S cycles
// through 0 to 999. Line i = 4001 gives "G1X0.100Y0.100S1".
std::vector<std::string> benchProgram(std::size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(fmt::format("G1X{:.3f}Y{:.3f}S{}", (i % 4000) * 0.1, (i / 4000) * 0.1, i % 1000));
    return lines;
}

void BM_JobMessage(benchmark::State& state) {
    const auto lines = benchProgram(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto message = RemoteLaser::job("plate", lines);
        bytes = message->size();
        benchmark::DoNotOptimize(message);
    }
    // The numerator is the size of the last whole message, so the fixed part around the lines is
    // spread over them too.
    state.counters["bytes_per_line"] = static_cast<double>(bytes) / static_cast<double>(lines.size());
    // Peak memory above what the program itself holds, against the message's size.
    const double before = bench::peakMemoryOfMB([] {});
    // Measured on one extra build after the timed loop, with the lines already in memory for both
    // readings, so their own size cancels out.
    const double peak = bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(RemoteLaser::job("plate", lines)); });
    // Peaks come in MB and the message in bytes, hence the two factors of 1024. A 32 MiB message
    // whose build peaks 64 MB above the baseline gives 2.
    state.counters["peak_over_message"] = (peak - before) * 1024 * 1024 / static_cast<double>(bytes);
}
BENCHMARK(BM_JobMessage)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_JobMessageNlohmann(benchmark::State& state) {
    const auto lines = benchProgram(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Pairs that each start with a string make nlohmann build an object. It copies every line
        // into its own value tree, and that copy is part of the time measured here.
        const nlohmann::json message = {{"cmd", "job"}, {"name", "plate"}, {"lines", lines}};
        auto text = message.dump() + "\n";
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_JobMessageNlohmann)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Ours and nlohmann's encoder in turns, on the calling thread; above 1, ours takes longer.
void BM_JobMessageAgainstNlohmann(benchmark::State& state) {
    const auto lines = benchProgram(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            7, [&] { benchmark::DoNotOptimize(RemoteLaser::job("plate", lines)); },
            [&] {
                const nlohmann::json message = {{"cmd", "job"}, {"name", "plate"}, {"lines", lines}};
                auto text = message.dump() + "\n";
                benchmark::DoNotOptimize(text);
            });
        bench::reportTurns(state, fmt::format("Job message of {} lines", state.range(0)), "nlohmann encoder", 1, t);
    }
}
// One iteration is enough, because inTurns repeats both sides itself and each pass of the loop
// reports its own figures.
BENCHMARK(BM_JobMessageAgainstNlohmann)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A connection that hands the session whatever the bench feeds it.
class FedConnection : public NetworkConnection {
  public:
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start(TaskQueue& queue) override {
        queue_ = &queue;
        // Posted rather than called from within start, so the state handler hears of ready when
        // the queue is drained. The handler must be set, and this object still alive, by then.
        queue.post([this] { handler_(State::ready, std::nullopt); });
    }
    // Outgoing bytes are dropped and the completion is never called.
    void send(const std::string&, SendCompletion) override {}
    // Holds one completion at a time, and a second receive before a feed replaces the first. The
    // size limits are ignored, so whoever feeds must keep each piece within them, as rxChunks
    // does.
    void receive(std::size_t, std::size_t, ReceiveCompletion completion) override { pending_ = std::move(completion); }
    void cancel() override {}
    std::optional<NetworkPath> currentPath() const override { return NetworkPath{}; }
    void feed(const std::string& bytes) {
        // Taken out before it is called, because the completion may ask for the next receive at
        // once and store it in pending_. A receive must be waiting whenever feed is called.
        auto c = std::move(pending_);
        c(bytes, false, std::nullopt);
    }

  private:
    StateHandler handler_;
    TaskQueue* queue_ = nullptr;
    ReceiveCompletion pending_;
};

class FedConnector : public NetworkConnector {
  public:
    // The connection handed out most recently, shared with the session so that the bench can feed
    // the very object the session listens to.
    std::shared_ptr<FedConnection> last;
    std::shared_ptr<NetworkConnection> connection(const std::string&, std::uint16_t, const NetworkParameters&) override {
        last = std::make_shared<FedConnection>();
        return last;
    }
    std::unique_ptr<TaskQueue> queue(const std::string& label) override { return std::make_unique<ManualTaskQueue>(label); }
    bool answers(const std::string&, std::uint16_t, double) override { return false; }
};

// Status reports and replies as the relay forwards them, cut into receives of 64 KiB.
std::vector<std::string> rxChunks(std::size_t& total) {
    std::string all;
    // Stops after the first line that reaches 32 MiB, so the text is slightly longer than that and
    // ends with a whole line.
    for (int i = 0; all.size() < (32u << 20); ++i) {
        // One line in four is a plain reply and the others are status reports. For i = 5 the
        // report is "<Run|MPos:0.500,0.000,0.000|FS:1500,5>".
        const std::string line = i % 4 == 0 ? "ok"
                                            : fmt::format("<Run|MPos:{:.3f},{:.3f},0.000|FS:1500,{}>", (i % 4000) * 0.1,
                                                          (i / 4000) * 0.1, i % 1000);
        // The line is pasted in unescaped, which holds only as long as it contains no quote,
        // backslash or control character.
        all += "{\"ev\":\"rx\",\"line\":\"" + line + "\"}\n";
    }
    total = all.size();
    std::vector<std::string> chunks;
    // Cuts fall at any byte, so a line may begin in one chunk and end in the next, and the session
    // has to join the two. The last chunk may be shorter.
    for (std::size_t at = 0; at < all.size(); at += NetworkConnection::largestReceive)
        chunks.push_back(all.substr(at, NetworkConnection::largestReceive));
    return chunks;
}

// A connected session that the bench feeds the relay's lines.
struct RxSession {
    // Must stay above chunks: members are initialised in order of declaration, and rxChunks writes
    // the length here. Declared after it, total would be set back to 0.
    std::size_t total = 0;
    std::vector<std::string> chunks = rxChunks(total);
    ManualTaskQueue queue{RemoteLaserConnection::queueLabel};
    std::shared_ptr<FedConnector> network = std::make_shared<FedConnector>();
    std::shared_ptr<RemoteLaserConnection> session = RemoteLaserConnection::make(queue, network);
    std::size_t statuses = 0;
    RxSession() {
        session->logEvents([](const std::string&) {});
        // The callback keeps a pointer to this object, so an RxSession must stay where it was
        // built.
        session->setOnEvent([this](const GrblEvent& e) { statuses += e.as<GrblEvent::Status>() != nullptr; });
        session->connect(*RelayEndpoint::address("127.0.0.1"), "Pi", GrblFlavor::grbl11);
        // Delivers the ready state posted by start. The feed below needs a receive to be waiting,
        // so the queue is drained first.
        queue.runPending();
        network->last->feed("{\"ev\":\"hello\",\"laser\":true}\n");
        queue.runPending();
    }
    // Can be called again and again on one session, as the chunks together end with a newline and
    // the next pass starts on a fresh line.
    void feedAll() {
        for (const auto& chunk : chunks) {
            network->last->feed(chunk);
            // Drained after each chunk so that the session handles it and has a new receive
            // waiting before the next feed.
            queue.runPending();
        }
    }
};

// The peer: each line parsed by nlohmann, nothing else.
void decodeRxNlohmann(const std::string& all) {
    std::size_t at = 0, n = 0;
    while (at < all.size()) {
        // The text must end with a newline, as that of rxChunks does. Without one, find returns
        // npos and end + 1 wraps round to 0, starting the scan over.
        const auto end = all.find('\n', at);
        // With exceptions switched off, a malformed line yields a discarded value, which is no
        // object and adds nothing to the count.
        const auto j = nlohmann::json::parse(std::string_view(all).substr(at, end - at), nullptr, false);
        n += j.is_object();
        at = end + 1;
    }
    benchmark::DoNotOptimize(n);
}

std::string joined(const std::vector<std::string>& chunks) {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
}

void BM_SplitAndDecodeRx(benchmark::State& state) {
    // Building the text and connecting happen before the loop, so only feeding and decoding are
    // timed.
    RxSession rx;
    for (auto _ : state) rx.feedAll();
    benchmark::DoNotOptimize(rx.statuses);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rx.total));
}
BENCHMARK(BM_SplitAndDecodeRx)->Unit(benchmark::kMillisecond);

void BM_DecodeRxNlohmannAlone(benchmark::State& state) {
    std::size_t total = 0;
    const std::string all = joined(rxChunks(total));
    for (auto _ : state) decodeRxNlohmann(all);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_DecodeRxNlohmannAlone)->Unit(benchmark::kMillisecond);

void BM_SplitAndDecodeRxAgainstNlohmann(benchmark::State& state) {
    RxSession rx;
    // Joined from the session's own chunks, so both sides work through the same bytes.
    const std::string all = joined(rx.chunks);
    for (auto _ : state)
        bench::reportTurns(state, "Rx lines through the session", "nlohmann parse of each line", 1,
                           bench::inTurns(7, [&] { rx.feedAll(); }, [&] { decodeRxNlohmann(all); }));
}
BENCHMARK(BM_SplitAndDecodeRxAgainstNlohmann)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// The allocator is set before any benchmark runs, as the peaks are taken inside them. Setting the
// threshold also stops glibc from raising it by itself when mapped blocks are freed.
int main(int argc, char** argv) {
    // A fixed threshold: large blocks are mapped and given back when freed, so
    // the peak of one build is not hidden in memory the allocator kept.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    bench::RatioReporter reporter;
    if (!bench::runReported(argc, argv, reporter)) return 1;
    return 0;
}
