// Card uploads: the web client's throughput against a plain blocking send of
// the same bytes to the same loopback sink (the peer, run in turns with it),
// its overhead when the board reads slowly, how far its progress trails what
// the board has read, how soon a cancel ends an exchange, and the whole card
// runner from its start to the run request for three job sizes.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "FakeCardBoard.h"
#include "QuarnCore/Card/CardJob.h"
#include "QuarnPlatform/Network/CardHTTP.h"
#include "Turns.h"

namespace {

using namespace quarn;
using Seconds = std::chrono::duration<double>;

// Comes from the steady clock, so a wall clock change cannot bend a measurement; only the
// difference between two calls means anything.
double nowSeconds() { return Seconds(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Accepts one connection at a time, reads the request at `rate` bytes a
// second (0: as fast as it comes; negative: stops reading after the head),
// and answers once the announced body is in, unless told to stay silent.
class Sink {
  public:
    // The port stays zero in the bind address, so the kernel picks a free one and getsockname
    // reads it back. Because listen comes before the constructor returns, a client may connect at
    // once, even if the thread has not yet reached accept.
    explicit Sink(double rate = 0, bool answer = true) : rate_(rate), answer_(answer) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        // Started last: the loop uses fd_ as soon as it runs, so the descriptor has to be ready by
        // then.
        thread_ = std::thread([this] { loop(); });
    }
    // The join comes before the close, so the loop never polls a closed descriptor. Its waits are
    // 20 ms or shorter, so it notices stop_ soon.
    ~Sink() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Counts what came off the current or latest connection, the request head included, not just
    // the body.
    std::int64_t read() const { return read_; }

  private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout lets the loop look at stop_ again; a blocking accept would hang the
            // destructor's join when no client comes.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }
    void serve(int c) {
        // With a paced or stalled reader, a large receive buffer would take in much of the body by
        // itself and hide the slowness from the sender. An unthrottled sink keeps the system's
        // default.
        if (rate_ != 0) {
            const int small = 16384;
            ::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        read_ = 0;
        std::string head;
        // A negative `wanted` means the head is not complete yet; `got` counts body bytes only.
        std::int64_t wanted = -1, got = 0;
        std::vector<char> buffer(65536);
        const double began = nowSeconds();
        while (!stop_) {
            // The stall begins once the head has been parsed. The connection stays open with its
            // bytes unread, so the sender's buffers fill and its send blocks until the sink is
            // stopped.
            if (rate_ < 0 && wanted >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::size_t take = buffer.size();
            if (rate_ > 0) {
                // The budget runs from the start of the connection, so a late wakeup is made up
                // for later. At 102,400 bytes a second, 0.5 s allows 51,200 bytes in all; with
                // 50,000 already read, the next recv may take 1,200.
                const double allowed = (nowSeconds() - began) * rate_ - static_cast<double>(read_);
                // A fraction of a byte would be cut to a zero length, and recv would then return
                // 0, which is taken below for a closed connection.
                if (allowed < 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                take = std::min<std::size_t>(take, static_cast<std::size_t>(allowed));
            }
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(c, buffer.data(), take, 0);
            if (n <= 0) return;
            read_ += n;
            if (wanted < 0) {
                head.append(buffer.data(), static_cast<std::size_t>(n));
                // Searches everything gathered so far, since the blank line may be split between
                // two reads.
                const auto end = head.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                const auto at = head.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoll stops at the carriage return
                // after the digits. The match is case-sensitive; a request without the field
                // counts as having no body.
                wanted = at == std::string::npos ? 0 : std::stoll(head.substr(at + 16));
                // The read that completes the head may carry the start of the body. With 300 bytes
                // gathered and the blank line found at 196, 300 - 196 - 4 = 100 body bytes are
                // already in.
                got = static_cast<std::int64_t>(head.size() - end - 4);
            } else {
                got += n;
            }
            if (got >= wanted) break;
        }
        // Returning here would close the connection and end the client's wait, so a silent sink
        // holds it open until it is stopped.
        if (!answer_) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        // The length matches the two bytes of "ok". MSG_NOSIGNAL turns a client that has already
        // gone into a send error; without it SIGPIPE could end the whole benchmark.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    double rate_;
    bool answer_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the benchmark reads it through read() while the sink's thread is still adding
    // to it.
    std::atomic<std::int64_t> read_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string jobBytes(std::size_t size) {
    std::string job;
    job.reserve(size);
    for (int i = 0; job.size() < size; ++i) job += "G1 X" + std::to_string(i % 300) + ".25 Y" + std::to_string(i % 97) + "\n";
    job.resize(size);
    return job;
}

// Both sides build their request here, so the client and the peer send the same multipart head,
// file and tail.
CardRequest uploadTo(std::uint16_t port, const CardMultipart& form, std::string_view file) {
    CardRequest r;
    r.host = "127.0.0.1";
    r.port = port;
    r.method = "POST";
    r.path = "/upload";
    r.contentType = form.contentType();
    r.body = {form.head, file, form.tail};
    r.timeout = 30;
    r.replyTimeout = 90;
    return r;
}

// The peer: the same request written with plain blocking sends and the
// reply read to the close.
void peerUpload(std::uint16_t port, const CardRequest& r, int sendBuffer = 0) {
    const int fd = CardHTTP::openSocket("127.0.0.1", port, 5);
    // Set before the first send so that the whole transfer runs under it; zero keeps the system's
    // default.
    if (sendBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const std::string head = CardHTTPWire::requestHead(r);
    std::vector<std::string_view> blocks{head};
    blocks.insert(blocks.end(), r.body.begin(), r.body.end());
    for (std::string_view block : blocks) {
        std::size_t done = 0;
        // A send may take only part of a block, so each round goes on from the bytes already
        // accepted.
        while (done < block.size()) {
            const ssize_t n = ::send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    char reply[256];
    // Waits for the sink to reply and close, so the measured time covers the board reading the
    // body, not just the kernel accepting the last bytes.
    while (::recv(fd, reply, sizeof reply, 0) > 0) {
    }
    ::close(fd);
}

// Our client, unthrottled, in turns with the peer; each run gets a fresh sink,
// made untimed.
void BM_UploadUnthrottled(benchmark::State& state) {
    const std::string file = jobBytes(static_cast<std::size_t>(state.range(0)) << 20);
    const CardMultipart form("job.nc", static_cast<std::int64_t>(file.size()), CardMultipart::makeBoundary());
    for (auto _ : state) {
        bench::Turns t;
        t.loadBefore = bench::loadAverage();
        // Alternating the two sides spreads a drift in the machine's load over both, where two
        // separate runs would charge it to one.
        for (int k = 0; k < 7; ++k) {
            {
                Sink sink;
                CardRequest r = uploadTo(sink.port(), form, file);
                // Does nothing itself, but keeps the client's progress reporting within the
                // measured time.
                r.progress = [](std::int64_t) {};
                t.ours.push_back(bench::secondsTaken([&] { CardHTTP::perform(r); }));
            }
            {
                Sink sink;
                const CardRequest r = uploadTo(sink.port(), form, file);
                t.peer.push_back(bench::secondsTaken([&] { peerUpload(sink.port(), r); }));
            }
        }
        t.loadAfter = bench::loadAverage();
        bench::reportTurns(state, fmt::format("Upload of {} MiB, unthrottled", state.range(0)), "plain blocking sends", 1, t);
        // MB here means 2^20 bytes, the same unit as the argument.
        const double mb = static_cast<double>(file.size()) / (1 << 20);
        state.counters["ours_MB_per_s"] = mb / bench::minAndMedian(t.ours).first;
        state.counters["peer_MB_per_s"] = mb / bench::minAndMedian(t.peer).first;
    }
}
// One iteration is enough because the repeats are the turns inside it. Real time matters here, as
// the sink works on another thread and much of an upload is waiting.
BENCHMARK(BM_UploadUnthrottled)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A board reading at a fixed rate: the client's time against the peer's
// through the same slow reader (in turns, five each), and how far its
// progress trails what the board has read.
void BM_UploadThrottled(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0)) * 1024;
    // For the argument 100 this is 102,400 bytes a second and a file of 307,200 bytes.
    const std::string file = jobBytes(static_cast<std::size_t>(rate * 3)); // about three seconds
    const CardMultipart form("job.nc", static_cast<std::int64_t>(file.size()), CardMultipart::makeBoundary());
    for (auto _ : state) {
        double worstLag = 0;
        std::int64_t last = 0, total = 0;
        bench::Turns peer, peerSmall;
        peer.loadBefore = peerSmall.loadBefore = bench::loadAverage();
        for (int k = 0; k < bench::minimumTurns; ++k) {
            {
                Sink sink(rate);
                CardRequest r = uploadTo(sink.port(), form, file);
                total = r.total();
                r.progress = [&](std::int64_t delivered) {
                    // Positive when the board has read more than the client has reported. The
                    // sink's count includes the request head, so that is part of the lag; progress
                    // that runs ahead leaves the worst value alone.
                    worstLag = std::max(worstLag, static_cast<double>(sink.read() - delivered));
                    last = delivered;
                };
                peer.ours.push_back(bench::secondsTaken([&] { CardHTTP::perform(r); }));
                // The client runs once a turn, and the same time is set against both peers.
                peerSmall.ours.push_back(peer.ours.back());
            }
            {
                Sink sink(rate);
                const CardRequest r = uploadTo(sink.port(), form, file);
                peer.peer.push_back(bench::secondsTaken([&] { peerUpload(sink.port(), r); }));
            }
            {
                // The same peer held to the client's 32 KiB send buffer.
                Sink sink(rate);
                const CardRequest r = uploadTo(sink.port(), form, file);
                peerSmall.peer.push_back(
                    bench::secondsTaken([&] { peerUpload(sink.port(), r, CardHTTPWire::sendBuffer); }));
            }
        }
        peer.loadAfter = peerSmall.loadAfter = bench::loadAverage();
        const std::string what = fmt::format("Upload to a board reading {} KiB/s", state.range(0));
        bench::reportTurns(state, what, "plain blocking sends", 1, peer);
        bench::reportTurns(state, what, "plain blocking sends with a 32 KiB buffer", 1, peerSmall, "32k.");
        const double ours = bench::minAndMedian(peer.ours).first;
        const double plain = bench::minAndMedian(peer.peer).first, small = bench::minAndMedian(peerSmall.peer).first;
        // Relative to the peer: 3.06 s against 3.00 s gives 2 percent, and a negative value means
        // the client was faster.
        state.counters["overhead_vs_peer_pct"] = 100 * (ours - plain) / plain;
        state.counters["overhead_vs_peer_32k_pct"] = 100 * (ours - small) / small;
        state.counters["progress_lag_KiB_worst"] = worstLag / 1024;
        state.counters["progress_end_pct"] = 100.0 * static_cast<double>(last) / static_cast<double>(total);
    }
}
BENCHMARK(BM_UploadThrottled)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Cancel while the body is blocked in send (0) or while the reply is awaited (1).
void BM_CancelLatency(benchmark::State& state) {
    const bool waitingForReply = state.range(0) == 1;
    // The small file is soon read in full, leaving only the reply to wait for. The 8 MiB are meant
    // to outgrow the socket buffers, so that the send is still blocked when the cancel comes.
    const std::string file = jobBytes(waitingForReply ? 1024 : 8 << 20);
    const CardMultipart form("job.nc", static_cast<std::int64_t>(file.size()), CardMultipart::makeBoundary());
    double worst = 0;
    for (auto _ : state) {
        Sink sink(waitingForReply ? 0 : -1, false);
        CardRequest r = uploadTo(sink.port(), form, file);
        r.cancel = std::make_shared<CardCancel>();
        std::atomic<double> cancelledAt{0};
        std::thread canceller([&] {
            // Gives the exchange time to connect and settle into the wait being measured.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Stamped before the call, so the time cancel() itself takes counts as latency.
            cancelledAt = nowSeconds();
            r.cancel->cancel();
        });
        try {
            CardHTTP::perform(r);
        } catch (const CardHTTPError&) {
        }
        // Read before the join, so that waiting for the canceller's thread to finish is left out.
        const double latency = nowSeconds() - cancelledAt.load();
        canceller.join();
        worst = std::max(worst, latency);
    }
    state.counters["cancel_ms_worst"] = worst * 1000;
}
// The reported time per iteration includes the 200 ms pause and the sink's shutdown;
// cancel_ms_worst is the figure to read.
BENCHMARK(BM_CancelLatency)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The whole runner against the fake card board: space check, upload,
// verification and the run request.
void BM_RunnerToRunRequest(benchmark::State& state) {
    const std::string job = jobBytes(static_cast<std::size_t>(state.range(0)) << 10);
    for (auto _ : state) {
        fake::FakeCardBoard board({});
        fake::FakeCardServer server(board);
        // The runner's board is set to port 80, while the fake server listens on a port of its
        // own. This copies each request, swaps the port and hands it to the real client, so `port`
        // must be set before the run.
        struct Mapped : CardExchange {
            std::uint16_t port;
            CardHTTPResponse perform(const CardRequest& request) override {
                CardRequest r = request;
                r.port = port;
                return CardHTTP::perform(r);
            }
        };
        auto exchange = std::make_shared<Mapped>();
        exchange->port = server.port();
        CardJobRunner runner;
        std::string lastLine;
        runner.board = CardBoard{"127.0.0.1", 80, "laser", CardDialect::fluidNC,
                                 [&lastLine](const std::string& l) { lastLine = l; }, exchange, {}};
        const auto failure = runner.run("tavren-20250131-142501.nc", job, std::make_shared<CardCancel>(), {});
        if (failure) state.SkipWithError(("the run failed: " + lastLine).c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(job.size()));
}
BENCHMARK(BM_RunnerToRunRequest)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
