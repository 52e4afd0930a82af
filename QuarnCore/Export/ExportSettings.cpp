/*
 * Reads the user's export choices from a settings store, supplies defaults, and folds them into
 * the post that saves. savedExportPost looks up the stored post id, then applies the spindle and
 * arc readers to whatever it finds. Nothing is cached or written back.
 */
#include "QuarnCore/Export/ExportSettings.h"

#include <algorithm>

#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn::ExportSettings {


bool writesArcs(const SettingsStore& settings) { return settings.boolean(arcsKey).value_or(true); }

bool spindleOn(const SettingsStore& settings) { return settings.boolean(spindleOnKey).value_or(true); }

double spindleDelay(const SettingsStore& settings) {
    const double d = settings.number(spindleDelayKey).value_or(PostProcessor::defaultSpindleDelay);
    return d >= 0 ? d : 0; // NaN too
}

bool oneFileBitChanges(const SettingsStore& settings, const PostProcessor& post) {
    if (!post.writesBitChanges()) return false;
    return settings.boolean(oneFilePrefix + post.id).value_or(post.oneFileByDefault());
}

PostProcessor savedExportPost(const SettingsStore& settings, const std::vector<PostProcessor>& installed,
                              const std::vector<LaserMachine>& lasers) {
    const std::string id = settings.string(postKey).value_or(PostProcessor::sharkInch().id);
    std::optional<PostProcessor> found;
    for (const PostProcessor& p : installed)
        if (p.id == id) {
            found = p;
            break;
        }
    // The lasers' own posts are built only while nothing has matched, so an installed post wins a
    // shared id.
    for (std::size_t i = 0; !found && i < lasers.size(); ++i) {
        PostProcessor p = PostProcessor::laserPost(lasers[i]);
        if (p.id == id) found = std::move(p);
    }
    PostProcessor post = found ? *found : PostProcessor::sharkInch();
    // The spindle settings go to router posts only, while the arc setting below goes to both
    // kinds.
    if (post.machine() == MachineKind::router)
        post = post.withSpindleCodes(spindleOn(settings), spindleDelay(settings));
    return post.withArcs(writesArcs(settings));
}

} // namespace quarn::ExportSettings
