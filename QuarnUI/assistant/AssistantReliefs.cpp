// The relief results shown under the assistant's replies.
#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/AI/AssistantScene.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

std::optional<std::pair<std::size_t, std::size_t>> AssistantModel::reliefIndex(const Uuid& id) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        for (std::size_t r = 0; r < items_[i].reliefs.size(); ++r)
            if (items_[i].reliefs[r].id == id) return std::pair{i, r};
    return std::nullopt;
}

void AssistantModel::setReliefSmoothing(const Uuid& id, double smoothing) {
    const auto at = reliefIndex(id);
    if (!at) return;
    items_[at->first].reliefs[at->second].smoothing = smoothing;
    publish(Field::items);
    if (persists) defaults_.setValue(assistantRelief::smoothingKey, smoothing);
}

void AssistantModel::modelPlaced(const std::vector<Uuid>& frameIDs) {
    if (!app || frameIDs.empty()) return;
    std::vector<Uuid> picked;
    for (const SceneGroup& g : AssistantScene::groups(app->project(), {})) {
        const bool holds = std::any_of(g.pathIDs.begin(), g.pathIDs.end(), [&](const Uuid& p) {
            return std::find(frameIDs.begin(), frameIDs.end(), p) != frameIDs.end();
        });
        if (holds) picked.push_back(g.id);
    }
    if (!picked.empty()) setLastGroupIDs(std::move(picked));
}

} // namespace quarn
