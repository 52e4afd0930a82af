// The artwork pipeline: the request with its retries, then tracing and fitting
// on the assistant's workers.
#include "QuarnUI/assistant/AssistantArtwork.h"

#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/assistant/PictureRun.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Assistance.h"

namespace quarn {

namespace {

// One request carried through to finished shapes: answered() decodes the picture and has it
// traced, fit() turns the trace into paths, and `done` receives them or the error. Worker
// callbacks hold a shared pointer to the run, which keeps it alive between the steps.
class ArtworkRun : public PictureRun {
public:
    Rect2 box;
    double minFeature = 0;
    AssistantArtwork::Done done;

private:
    // Counts requests, not retries: it starts at 1 for the first one, so a maximum of 3 would
    // allow two retries.
    int attempt_ = 1;

    void failed(std::exception_ptr error) override {
        // The callback is moved into a local before the call, so it does not depend on the member
        // while it runs. An empty one is skipped.
        if (AssistantArtwork::Done d = std::move(done)) d({}, error);
    }

    void answered(std::optional<Bytes> picture, std::exception_ptr error) override {
        if (error) {
            // True means a new request is already scheduled, so the run must stay open and report
            // nothing yet.
            if (retries(error)) return;
            if (!endIfCancelled()) fail(error);
            return;
        }
        if (endIfCancelled()) return;
        report("tracing…");
        auto image = std::make_shared<GrayImage>();
        try {
            // A reply without a picture is thrown as a decode error so that it takes the same
            // failure path as an unreadable one.
            if (!picture) throw GrayImage::DecodeError();
            *image = GrayImage::decode(*picture, assistantArtwork::maxDecodedSide);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        auto self = std::static_pointer_cast<ArtworkRun>(shared_from_this());
        offMain<TraceResult>([image] { return BitmapTracer::trace(*image, assistantArtwork::traceOptions()); },
                             [self](TraceResult traced) { self->fit(std::move(traced)); });
    }

    // A busy generator is asked again after the wait its message names, up to
    // the most requests a picture may take.
    bool retries(std::exception_ptr error) {
        // Rethrowing is the way to learn the type behind an exception_ptr. Anything other than an
        // ImageGenerationError counts as not retryable.
        try {
            std::rethrow_exception(error);
        } catch (const ImageGenerationError& e) {
            // Only HTTP status 429 is retried, and only while requests remain and nobody has
            // cancelled.
            if (e.errorCase() != ImageGenerationError::Case::http || e.status() != 429 ||
                attempt_ == assistantArtwork::maxRequests || cancellation.isCancelled())
                return false;
            const double wait = assistantArtwork::retryWait(e.payload());
            report(assistantArtwork::busyText(generator->name(), wait));
            const std::weak_ptr<PictureRun> weak = weak_from_this();
            // The waiting timer holds the run weakly, so it does not keep it alive. A run that
            // ended during the wait is left alone; otherwise the attempt is counted before the
            // request goes out again.
            timer = assistant->queue().after(wait, [weak] {
                auto self = std::static_pointer_cast<ArtworkRun>(weak.lock());
                if (!self || self->ended()) return;
                self->timer.reset();
                ++self->attempt_;
                self->send();
            });
            return true;
        } catch (...) {
            return false;
        }
    }

    void fit(TraceResult traced) {
        report("cleaning up for the bit…");
        // Shared so that the worker's closure can be copied without copying the whole trace.
        auto shared = std::make_shared<const TraceResult>(std::move(traced));
        auto self = std::static_pointer_cast<ArtworkRun>(shared_from_this());
        // Box and feature size are copied into the closure, so the worker never reads the run's
        // members from another thread.
        offMain<std::vector<VectorPath>>(
            [shared, box = box, minFeature = minFeature] { return assistantArtwork::fit(*shared, box, minFeature); },
            [self](std::vector<VectorPath> paths) {
                // If the run is already over, the paths are dropped and `done` is not called here.
                if (!self->end()) return;
                if (AssistantArtwork::Done d = std::move(self->done)) d(std::move(paths), nullptr);
            });
    }
};

} // namespace

std::shared_ptr<ImageGenerator> AssistantArtwork::generator(const PluginHost& plugins,
                                                            const Assistance& assistance) {
    if (auto chosen = plugins.imageGenerators().generator(assistance.ai().providerID()))
        return chosen;
    const auto& list = plugins.imageGeneratorList();
    return list.empty() ? nullptr : list.front();
}

AssistantModel::ArtworkRunner AssistantArtwork::runner(AppModel& app) {
    const QPointer<AppModel> weak(&app);
    return [weak](const AssistantCommand::Artwork& command, const AssistantContext& context,
                  AssistantModel::Progress progress, Done done) {
        if (!weak) {
            if (done) done({}, std::make_exception_ptr(CancelledError()));
            return;
        }
        AppModel& model = *weak;
        // The token is looked up when the command runs, so it belongs to the task active then.
        // Without a task a fresh token stands in.
        const CancellationToken token = model.assistance().assistant().task().value_or(CancellationToken());
        run(command, context, model.plugins(), model.assistance(), std::move(progress), token, std::move(done));
    };
}

// Copies what the run needs out of the command and context before starting it. The assistant is
// kept as a plain pointer and must outlive the run. The generator may be null, which is why
// start() also gets the text for that case.
void AssistantArtwork::run(const AssistantCommand::Artwork& command, const AssistantContext& context,
                           const PluginHost& plugins, Assistance& assistance, AssistantModel::Progress progress,
                           CancellationToken cancellation, Done done) {
    auto job = std::make_shared<ArtworkRun>();
    job->assistant = &assistance.assistant();
    job->progress = std::move(progress);
    job->cancellation = std::move(cancellation);
    job->generator = generator(plugins, assistance);
    job->box = command.box;
    job->minFeature = context.minFeature();
    job->done = std::move(done);
    const JobSetup& setup = context.job();
    job->request.prompt = AssistantPrompt::artwork(
        command.prompt, context.creativeLicense(), AssistantPrompt::Size{command.box.width(), command.box.height()},
        AssistantPrompt::Size{setup.width, setup.height}, setup.units, command.style);
    const assistantArtwork::PixelSize size = pixelSize(command.box);
    job->request.width = size.width;
    job->request.height = size.height;
    job->start(assistance.ai(), noGeneratorText);
}

} // namespace quarn
