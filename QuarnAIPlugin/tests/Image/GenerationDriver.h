#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpTransports.h"
#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::testing {

// A manual clock that also notes every pause asked of it.
class PauseLog : public TaskQueue {
public:
    const std::string& label() const override { return clock.label(); }
    void post(Task task) override { clock.post(std::move(task)); }
    TimerId after(double delay, Task task) override {
        pauses.push_back(delay);
        return clock.after(delay, std::move(task));
    }
    TimerId every(double interval, Task task) override { return clock.every(interval, std::move(task)); }
    void cancel(TimerId timer) override { clock.cancel(timer); }
    double uptime() const override { return clock.uptime(); }
    double wallClock() const override { return clock.wallClock(); }

    ManualTaskQueue clock;
    std::vector<double> pauses;
};

// What one generation ended with.
struct Generated {
    std::optional<ImageGenerator::Bytes> picture;
    std::exception_ptr error;

    std::string text() const {
        return picture ? std::string(picture->begin(), picture->end()) : std::string();
    }
    // The image error, if it ended with one.
    std::optional<ImageGenerationError> imageError() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const ImageGenerationError& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    // The sentence of whatever it failed with; "" when it did not.
    std::string failure() const {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

// Runs a stream of pictures to its end on `queue`, letting every pause pass
// at once; `maxSteps` bounds a run that never ends.
inline Generated drive(AsyncStream<ImageGenerator::Bytes> stream, PauseLog& queue, int maxSteps = 10000) {
    Generated result;
    bool ended = false;
    stream.consume(
        queue, [&](ImageGenerator::Bytes bytes) { result.picture = std::move(bytes); },
        [&](std::exception_ptr error) {
            result.error = error;
            ended = true;
        });
    for (int step = 0; step < maxSteps && !ended; ++step) {
        queue.clock.runPending();
        if (ended) break;
        if (queue.clock.activeTimers() == 0 && queue.clock.pendingTasks() == 0) break;
        if (!queue.pauses.empty()) queue.clock.advance(queue.pauses.back());
    }
    return result;
}

// A generator over a fake transport and a manual clock; `base` is what the
// generator takes after them (its service's root), if anything.
template <class Generator> struct GeneratorHarness {
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    PauseLog queue;
    Generator generator;

    template <class... Base>
    explicit GeneratorHarness(Base... base) : generator(transport, queue, std::move(base)...) {}

    Generated run(const ImageGenerationRequest& request, const ImageGeneratorConfig& config = {}) {
        return drive(generator.generate(request, config), queue);
    }
    void reply(int status, std::string body) { transport->enqueue(ScriptedReply::body(status, std::move(body))); }
};

} // namespace quarn::testing
