#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/AI/AssistantPictureShapes.h"
#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnUI/assistant/AssistantModel.h"

namespace quarn {

class AppModel;
class Assistance;
class PluginHost;

// One artwork command of the assistant made into cuttable shapes: a picture
// from the chosen image generator, traced, cleaned for the job's smallest bit
// and fitted into the command's box. Keeps no state.
struct AssistantArtwork {
    using Done = std::function<void(std::vector<VectorPath>, std::exception_ptr)>;

    static constexpr const char* noGeneratorText = "no image provider is set up (Settings → AI Images)";

    // The runner the application model installs; it holds the model weakly
    // (the model installs it before its plug-in host is made, so it reaches
    // both through the model when it runs) and, once the model is gone,
    // fails at once with CancelledError.
    static AssistantModel::ArtworkRunner runner(AppModel& app);
    // The pipeline; `done` runs once, on the main queue. A cancelled token
    // ends the request or the retry wait with CancelledError; tracing and
    // fitting, once started, finish first.
    static void run(const AssistantCommand::Artwork& command, const AssistantContext& context,
                    const PluginHost& plugins, Assistance& assistance, AssistantModel::Progress progress,
                    CancellationToken cancellation, Done done);

    // The generator for the chosen image provider, else the first one; none without any.
    static std::shared_ptr<ImageGenerator> generator(const PluginHost& plugins, const Assistance& assistance);

    static assistantArtwork::PixelSize pixelSize(const Rect2& box) { return assistantArtwork::pixelSize(box); }
    static std::vector<VectorPath> fit(const TraceResult& trace, const Rect2& box, double minFeature) {
        return assistantArtwork::fit(trace, box, minFeature);
    }
    static std::vector<VectorPath> thicken(const std::vector<VectorPath>& paths, double distance) {
        return assistantArtwork::thicken(paths, distance);
    }
};

} // namespace quarn
