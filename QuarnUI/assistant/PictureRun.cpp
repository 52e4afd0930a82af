/*
 * Carries one picture request from its start to a single ending, on the assistant's main queue.
 * `start` registers the run and the cancel hook, has the key read on the key-ring queue and posts
 * the configuration back; `send` then streams the picture and passes the outcome to `answered`.
 * Callbacks hold the run weakly, so the assistant's hold keeps it alive in between. Failures and
 * cancellations pass through `end`, which drops timer, stream, hook and hold. The public fields
 * must be filled in before `start`.
 */
#include "QuarnUI/assistant/PictureRun.h"

#include "QuarnCore/AI/AISettings.h"
#include "QuarnCore/AI/ServiceError.h"

namespace quarn {

void PictureRun::start(const AISettings& ai, const std::string& noGenerator) {
    // The closures below capture the run weakly, so without this hold it would die as soon as the
    // caller let go of it.
    assistant->hold(shared_from_this());
    TaskQueue* main = &assistant->queue();
    const std::weak_ptr<PictureRun> weak = weak_from_this();
    if (!generator) {
        // Posted rather than failed here, so the completion never runs inside the caller's own
        // call to `start`.
        main->post([weak, noGenerator] {
            if (auto self = weak.lock()) self->fail(std::make_exception_ptr(ImageGenerationError::badResponse(noGenerator)));
        });
        return;
    }
    // A cancel ends a request or a wait at once; work on the workers is waited for.
    cancelHook_ = cancellation.onCancel([weak, main] {
        main->post([weak] {
            // While `working_` is set the hook does nothing: the step that follows the work in
            // `offMain` checks the token itself.
            if (auto self = weak.lock(); self && !self->working_) self->endIfCancelled();
        });
    });
    const auto begin = [weak](std::optional<ImageGeneratorConfig> config, std::exception_ptr error) {
        auto self = weak.lock();
        // The key read cannot be interrupted, so its answer may find the run already ended by a
        // cancel.
        if (!self || self->ended_ || !self->assistant) return;
        if (error) {
            self->fail(error);
            return;
        }
        self->config = std::move(*config);
        self->report("generating with " + self->generator->name() + "…");
        self->send();
    };
    // The key read may raise an unlock prompt: it waits on the key-ring queue,
    // holding only what it reads, and may end after this run and its model.
    const auto read = [keys = ai.keys(), base = ai.configWithKey(*generator, {}), generator = generator, begin,
                       answers = assistant->keyringAnswers()] {
        std::optional<ImageGeneratorConfig> config;
        std::exception_ptr error;
        try {
            config = base;
            config->apiKey = AISettings::configKey(*keys, *generator);
        } catch (...) {
            config.reset();
            error = std::current_exception();
        }
        // An exception cannot cross queues by itself, so it travels as a pointer beside an emptied
        // configuration; `begin` checks the error before it unwraps the other.
        answers.post([begin, config = std::move(config), error] { begin(config, error); });
    };
    if (assistant->keyring) assistant->keyring->post(read);
    else read();
}

void PictureRun::send() {
    const std::weak_ptr<PictureRun> weak = weak_from_this();
    // Cleared so that a second request ending without a picture cannot hand over the first one's.
    picture_.reset();
    stream_.emplace(generator->generate(request, config));
    stream_->consume(
        assistant->queue(),
        [weak](Bytes bytes) {
            // A later value replaces an earlier one; only the last picture reaches `answered`.
            if (auto self = weak.lock()) self->picture_ = std::move(bytes);
        },
        [weak](std::exception_ptr error) {
            auto self = weak.lock();
            if (!self || self->ended_ || !self->assistant) return;
            // The finished stream goes before `answered`, which is then free to call `send` again.
            self->stream_.reset();
            self->answered(std::move(self->picture_), error);
        });
}

bool PictureRun::end() {
    if (ended_) return false;
    ended_ = true;
    // `release` may drop the last other owner while this method is still running.
    const auto keep = shared_from_this();
    if (timer && assistant) assistant->queue().cancel(*timer);
    timer.reset();
    stream_.reset();
    cancellation.removeCallback(cancelHook_);
    if (assistant) assistant->release(this);
    return true;
}

// True means the token is raised, even if the run had ended before; the caller should then stop.
bool PictureRun::endIfCancelled() {
    if (!cancellation.isCancelled()) return false;
    fail(std::make_exception_ptr(CancelledError()));
    return true;
}

} // namespace quarn
