// The relief results shown under the assistant's replies.
#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/AI/AssistantScene.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/ReliefGeneration.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace quarn {

// Walks the rows and their reliefs in order and gives the first match as {row, relief}. The pair
// is a position, not a handle: it holds only until items_ changes, so code that comes back later
// must look the id up again.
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
    // The last smoothing chosen for any relief also becomes the stored value, but only for a model
    // that persists.
    if (persists) defaults_.setValue(assistantRelief::smoothingKey, smoothing);
}

void AssistantModel::useRelief(const Uuid& id) {
    const auto at = reliefIndex(id);
    if (!app || !at) return;
    AssistantReliefResult& result = items_[at->first].reliefs[at->second];
    // The flag stays set until the import comes back, so a second request for the same relief in
    // between does nothing.
    if (result.preparing) return;
    result.preparing = true;
    publish(Field::items);
    // The callback works from this copy, because `result` refers into items_, and that reference
    // may no longer hold once rows are added or removed.
    const AssistantReliefResult copy = result;
    const QPointer<AssistantModel> self(this);
    ReliefGeneration::modelImport(copy, *this, [self, copy](ModelImport pending) {
        if (!self) return;
        if (copy.widthHint) pending.sizeHint = ModelImport::SizeHint{*copy.widthHint, copy.heightHint};
        // Looked up afresh by id. If the relief has gone meanwhile, only the flag reset is
        // skipped: the import is still handed to the app.
        if (const auto again = self->reliefIndex(copy.id)) {
            self->items_[again->first].reliefs[again->second].preparing = false;
            self->publish(Field::items);
        }
        if (self->app) self->app->imports().setModelImport(std::move(pending));
    });
}

std::string AssistantModel::reliefFolder() {
    if (!reliefFolder_) {
        // A folder only this user can open, so a prompt-made name cannot meet
        // a link someone else planted.
        const QString base = cacheFolder.empty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                                 : QString::fromStdString(cacheFolder);
        // On failure the result is an empty string and reliefFolder_ stays unset, so the next call
        // tries again.
        if (base.isEmpty() || !QDir().mkpath(base)) return {};
        auto folder = std::make_unique<QTemporaryDir>(base + "/relief-XXXXXX");
        if (!folder->isValid()) return {};
        reliefFolder_ = std::move(folder);
    }
    return reliefFolder_->path().toStdString();
}

// Picks every group that holds at least one of the placed frames. When none does, the earlier
// group IDs are kept rather than cleared.
void AssistantModel::modelPlaced(const std::vector<Uuid>& frameIDs) {
    if (!app || frameIDs.empty()) return;
    std::vector<Uuid> picked;
    for (const SceneGroup& g : AssistantScene::groups(app->document().project(), {})) {
        const bool holds = std::any_of(g.pathIDs.begin(), g.pathIDs.end(), [&](const Uuid& p) {
            return std::find(frameIDs.begin(), frameIDs.end(), p) != frameIDs.end();
        });
        if (holds) picked.push_back(g.id);
    }
    if (!picked.empty()) setLastGroupIDs(std::move(picked));
}

} // namespace quarn
