/*
 * Tries a serial device at one speed after another and records what it says unasked and what it
 * answers to "?". Each attempt has its own queue and port; the port's calls run on that queue
 * while the attempt's thread sleeps through the two listening periods. Received bytes reach the
 * attempt through a buffer guarded by a lock.
 */
#include "QuarnPlatform/Serial/ControllerProbeRunner.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {

namespace {

// Runs `work` on the queue and waits for it to finish. `work` must not throw, or the promise is
// not set, and a call from the queue's own thread would wait for ever.
void probeOnQueue(TaskQueue& queue, const std::function<void()>& work) {
    std::promise<void> done;
    queue.post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

struct ProbeBuffer {
    std::mutex lock;
    std::string bytes;
};

} // namespace

ControllerProbe::Attempt ControllerProbeRunner::attempt(const std::string& path, int baud, double listen) {
    ControllerProbe::Attempt result;
    result.baud = baud;
    QtTaskQueue queue("com.quarn.probe");
    auto buffer = std::make_shared<ProbeBuffer>();
    auto port = std::make_shared<SerialPort>(path);
    probeOnQueue(queue, [&] {
        try {
            port->open(
                baud, queue,
                [buffer](const std::string& bytes) {
                    std::lock_guard guard(buffer->lock);
                    buffer->bytes += bytes;
                },
                [](const std::optional<std::string>&) {});
        } catch (const std::exception& e) {
            result.error = e.what();
        }
    });
    if (result.error) return result;
    const auto pause = std::chrono::duration<double>(listen);
    std::this_thread::sleep_for(pause);
    {
        // Emptied so that the second listening period holds just what arrived after this point.
        std::lock_guard guard(buffer->lock);
        result.unprompted = std::move(buffer->bytes);
        buffer->bytes.clear();
    }
    probeOnQueue(queue, [&] {
        try {
            port->write("?");
        } catch (const std::exception& e) {
            result.error = e.what();
        }
    });
    std::this_thread::sleep_for(pause);
    {
        std::lock_guard guard(buffer->lock);
        result.reply = buffer->bytes;
    }
    probeOnQueue(queue, [&] { port->close(); });
    // close has joined the reader, so the report is already queued; this empty task runs after it,
    // before the queue and the port go away.
    probeOnQueue(queue, [] {}); // the close report
    return result;
}

void ControllerProbeRunner::run(const std::string& path, std::vector<int> speeds, double listen,
                                Completion completion) {
    std::thread([path, speeds = std::move(speeds), listen, completion = std::move(completion)] {
        std::vector<ControllerProbe::Attempt> attempts;
        for (int baud : speeds) {
            attempts.push_back(attempt(path, baud, listen));
            if (attempts.back().heardGRBL() || attempts.back().error) break;
        }
        if (completion) completion(attempts);
    }).detach();
}

} // namespace quarn
