#pragma once

// What the artwork and relief runs share: one picture request to a generator
// with its configuration read on the key-ring queue, the turn's cancellation,
// and steps on the assistant's workers. Confined to the main queue.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/assistant/AssistantModel.h"

namespace quarn {

class PictureRun : public std::enable_shared_from_this<PictureRun> {
public:
    using Bytes = ImageGenerator::Bytes;

    virtual ~PictureRun() = default;

    QPointer<AssistantModel> assistant;
    AssistantModel::Progress progress;
    CancellationToken cancellation;
    std::shared_ptr<ImageGenerator> generator;
    ImageGeneratorConfig config;
    ImageGenerationRequest request;

    // Held by the assistant model until it ends; fails with `noGenerator`
    // when there is no generator, else reads the configuration and reports
    // "generating with <name>…" before the first request.
    void start(const AISettings& ai, const std::string& noGenerator);
    // Sends the request; `answered` gets the picture or the error.
    void send();

protected:
    virtual void answered(std::optional<Bytes> picture, std::exception_ptr error) = 0;
    // Hands the error to the caller's completion (the run has ended).
    virtual void failed(std::exception_ptr error) = 0;

    void report(const std::string& text) const {
        if (progress) progress(text);
    }
    // Ends the run: no more answers, timers or cancel hooks; false when it had ended.
    bool end();
    void fail(std::exception_ptr error) {
        if (end()) failed(error);
    }
    // Ends with CancelledError when the token is raised.
    bool endIfCancelled();
    bool ended() const { return ended_; }

    // `work` on the workers (its exception ends the run), then `then` with its
    // value on the main queue unless the run ended or was cancelled meanwhile.
    template <class Result, class Work, class Then> void offMain(Work work, Then then);

    std::optional<TaskQueue::TimerId> timer;

private:
    std::optional<AsyncStream<Bytes>> stream_;
    std::optional<Bytes> picture_;
    CancellationToken::CallbackId cancelHook_ = 0;
    bool working_ = false; // on the workers, which finish before a cancel is seen
    bool ended_ = false;
};

template <class Result, class Work, class Then> void PictureRun::offMain(Work work, Then then) {
    auto result = std::make_shared<std::optional<Result>>();
    auto error = std::make_shared<std::exception_ptr>();
    working_ = true;
    auto self = shared_from_this();
    assistant->offMain(
        [result, error, work = std::move(work)] {
            try {
                result->emplace(work());
            } catch (...) {
                *error = std::current_exception();
            }
        },
        [self, result, error, then = std::move(then)] {
            self->working_ = false;
            if (self->ended_) return;
            if (*error) self->fail(*error);
            else if (!self->endIfCancelled()) then(std::move(**result));
        });
}

} // namespace quarn
