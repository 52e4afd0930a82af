// The relief pipeline: the depth-map request, its range measured on the
// assistant's workers, and the import the relief card opens.
#include "QuarnUI/assistant/ReliefGeneration.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "QuarnCore/AI/ImagePromptStyle.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/assistant/AssistantArtwork.h"
#include "QuarnUI/assistant/PictureRun.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Assistance.h"

namespace quarn {

namespace {

// The preview holds at most this many pixels; the depth map itself is 1000 a side at most.
constexpr std::int64_t previewPixels = 1000 * 1000;

// Turns heights into opaque grey, four bytes a pixel. Values are clamped to 0…1 first, so an
// outlier cannot wrap around in the byte: 0.5 gives 127.5, rounded to 128, and 1.2 gives 255.
std::shared_ptr<const DecodedColor> greyPreview(const GrayImage& image) {
    auto out = std::make_shared<DecodedColor>();
    out->width = image.width;
    out->height = image.height;
    out->rgba.reserve(image.pixels.size() * 4);
    for (const float v : image.pixels) {
        const auto level = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        out->rgba.insert(out->rgba.end(), {level, level, level, 255});
    }
    return out;
}

// The run behind `generate`: one request, then decoding, then measuring on the workers. It ends
// either through `failed` or in the last step of `answered`, and both hand over `done`.
class ReliefRun : public PictureRun {
public:
    AssistantCommand::Relief command;
    ReliefGeneration::Done done;

private:
    // What the workers compute, returned as one value so that the main queue receives range and
    // preview together.
    struct Measured {
        std::optional<double> range;
        std::shared_ptr<const DecodedColor> preview;
    };

    // Reached through `fail` only when `end` returned true, which keeps `done` to one call. The
    // callback is moved into a local first, so the run no longer holds it while it executes.
    void failed(std::exception_ptr error) override {
        if (ReliefGeneration::Done d = std::move(done)) d({}, error);
    }

    // The token is checked before the error, so a cancelled request reports CancelledError even
    // when the stream failed as well.
    void answered(std::optional<Bytes> picture, std::exception_ptr error) override {
        if (endIfCancelled()) return;
        if (error) {
            fail(error);
            return;
        }
        report("reading the depth map…");
        // A stream that finished without a picture is passed on as empty bytes, leaving the
        // decoder to judge them. Both buffers are shared because the work and the step after it
        // each need them.
        auto png = std::make_shared<Bytes>(picture ? std::move(*picture) : Bytes{});
        auto image = std::make_shared<GrayImage>();
        try {
            *image = GrayImage::decode(*png, assistantRelief::maxDecodedSide);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        auto self = std::static_pointer_cast<ReliefRun>(shared_from_this());
        // The work only reads the two buffers, and the step after it moves them out once the work
        // has finished, so the two never touch them at the same time.
        offMain<Measured>(
            [image, png] {
                Measured m;
                m.range = assistantRelief::range(*image);
                // The preview comes from the original bytes, not from the decoded heights, so it
                // keeps whatever colour the generator produced.
                if (auto decoded = ImageCodec::current()->decodeColor(*png, previewPixels))
                    m.preview = std::make_shared<const DecodedColor>(std::move(*decoded));
                else
                    m.preview = greyPreview(*image); // a codec without colour decoding
                return m;
            },
            [self, image, png](Measured measured) {
                // Ending first releases the hook, the stream and the assistant's hold before
                // `done` runs; `self` keeps the run alive until this closure is finished.
                if (!self->end()) return;
                AssistantReliefResult result;
                // The command's own words, not the styled prompt that was sent to the generator.
                result.prompt = self->command.prompt;
                result.png = std::move(*png);
                result.image = std::move(*image);
                result.range = measured.range;
                result.widthHint = self->command.width;
                result.heightHint = self->command.height;
                result.smoothing = assistantRelief::storedSmoothing(self->assistant->defaults());
                result.preparing = false;
                result.preview = std::move(measured.preview);
                if (ReliefGeneration::Done d = std::move(self->done)) d(std::move(result), nullptr);
            });
    }
};

} // namespace

std::shared_ptr<ImageGenerator> ReliefGeneration::generator(const PluginHost& plugins,
                                                            const Assistance& assistance) {
    const auto& list = plugins.imageGeneratorList();
    // A provider id that matches no listed generator is no error: the first in the list takes
    // over. An empty list gives null, which `start` turns into the failure text.
    for (const auto& g : list)
        if (g->id() == assistance.ai().providerID())
            return g;
    return list.empty() ? nullptr : list.front();
}

AssistantModel::ReliefRunner ReliefGeneration::runner(AppModel& app) {
    const QPointer<AppModel> weak(&app);
    return [weak](const AssistantCommand::Relief& command, const std::vector<ChatAttachment>& attachments,
                  AssistantModel::Progress progress, Done done) {
        if (!weak) {
            // This failure reaches `done` before the runner returns, unlike those of a started
            // run, which arrive later.
            if (done) done({}, std::make_exception_ptr(CancelledError()));
            return;
        }
        AppModel& model = *weak;
        // Without a current task a fresh token stands in, so the run can register its hook in the
        // same way.
        const CancellationToken token = model.assistance().assistant().task().value_or(CancellationToken());
        generate(command, attachments, model.plugins(), model.assistance(), std::move(progress), token,
                 std::move(done));
    };
}

// Fills in the whole job before `start`, which copies the generator and sets the asynchronous
// steps going.
void ReliefGeneration::generate(const AssistantCommand::Relief& command, const std::vector<ChatAttachment>& attachments,
                                const PluginHost& plugins, Assistance& assistance,
                                AssistantModel::Progress progress, CancellationToken cancellation, Done done) {
    auto job = std::make_shared<ReliefRun>();
    job->assistant = &assistance.assistant();
    job->progress = std::move(progress);
    job->cancellation = std::move(cancellation);
    job->generator = generator(plugins, assistance);
    job->command = command;
    job->done = std::move(done);
    const ImagePromptStyle::Styled styled = ImagePromptStyle::reliefDepthMap().apply(command.prompt);
    job->request.prompt = styled.prompt;
    job->request.negativePrompt = styled.negative;
    // The request is always square. The command's own width and height do not shape it; they
    // travel to the result as hints for the import.
    job->request.width = 1024;
    job->request.height = 1024;
    // The generator is asked whether it takes reference images, so this must be skipped when there
    // is none; `start` then reports its absence.
    if (job->generator)
        job->request.referenceImages =
            references(attachments, command.reference, job->generator->supportsReferenceImages());
    job->start(assistance.ai(), AssistantArtwork::noGeneratorText);
}

void ReliefGeneration::modelImport(const AssistantReliefResult& result, AssistantModel& assistant,
                                   std::function<void(ModelImport)> done) {
    ModelImport pending;
    const std::string name = assistantRelief::fileName(result.prompt);
    const std::string folder = assistant.reliefFolder();
    // Without a folder the import carries the bare file name and nothing is written; with one, the
    // name is appended to the folder's path.
    pending.url = folder.empty() ? name : (std::filesystem::path(folder) / name).string();
    if (!folder.empty()) {
        try {
            fileio::writeFileAtomically(pending.url,
                                        std::string_view(reinterpret_cast<const char*>(result.png.data()),
                                                         result.png.size()));
        } catch (const std::exception&) {
            // The sheet works from the bytes; the file only names them.
        }
    }
    // Copied, as is the image below: `result` is only borrowed, and the smoothing may outlast the
    // caller's object.
    pending.data = std::make_shared<const std::vector<std::uint8_t>>(result.png);
    pending.format.reset();
    pending.fileUnits = Units::millimeters;
    pending.orientation = HeightMap::Orientation::top;
    pending.invert = false;
    pending.leaveOutBackground = true;
    // Shared by the two closures in turn: the worker fills in `map`, and only afterwards does the
    // second closure move the whole import out to `done`.
    auto state = std::make_shared<ModelImport>(std::move(pending));
    auto image = std::make_shared<const GrayImage>(result.image);
    assistant.offMain([state, image, smoothing = result.smoothing] { state->map = smoothedMap(*image, smoothing); },
                      [state, done = std::move(done)] {
                          if (done) done(std::move(*state));
                      });
}

} // namespace quarn
