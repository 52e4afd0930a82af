#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/AI/AssistantPictureShapes.h"
#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/ImportFlows.h"

namespace quarn {

class AppModel;
class Assistance;
class PluginHost;

// A relief command of the assistant made into a depth map for the chat, and a
// depth map made into a 3D model import for the Import 3D Model sheet.
struct ReliefGeneration {
    using Done = std::function<void(AssistantReliefResult, std::exception_ptr)>;

    // The runner the application model installs; it holds the model weakly
    // (the model installs it before its plug-in host is made, so it reaches
    // both through the model when it runs) and, once the model is gone,
    // fails at once with CancelledError.
    static AssistantModel::ReliefRunner runner(AppModel& app);
    // One result; `done` runs once, on the main queue. A cancelled token ends
    // the request with CancelledError; the range measurement finishes first.
    static void generate(const AssistantCommand::Relief& command, const std::vector<ChatAttachment>& attachments,
                         const PluginHost& plugins, Assistance& assistance, AssistantModel::Progress progress,
                         CancellationToken cancellation, Done done);
    // The generator for the chosen image provider, else the first one; none without any.
    static std::shared_ptr<ImageGenerator> generator(const PluginHost& plugins, const Assistance& assistance);

    static std::vector<ChatAttachment> references(const std::vector<ChatAttachment>& attachments,
                                                  const std::optional<std::string>& name, bool supported) {
        return assistantRelief::references(attachments, name, supported);
    }
    static HeightMap smoothedMap(const GrayImage& image, double smoothing) {
        return assistantRelief::smoothedMap(image, smoothing);
    }
    // Writes the picture into the assistant's private relief folder (a failed
    // write is ignored) and smooths its heights on the workers; `done` gets
    // the import, without size hint, on the main queue while `assistant` lives.
    static void modelImport(const AssistantReliefResult& result, AssistantModel& assistant,
                            std::function<void(ModelImport)> done);
    static std::string toolResult(const AssistantReliefResult& result) {
        return assistantRelief::toolResult(result.prompt, result.range);
    }
    static std::optional<std::pair<std::string, bool>> rangeNote(std::optional<double> range) {
        return assistantRelief::rangeNote(range);
    }
};

} // namespace quarn
