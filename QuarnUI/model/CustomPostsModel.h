#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Post/CustomPost.h"

namespace quarn {

class PostProcessorRegistry;
class SyncedPrefsModel;

// The user's own post processors: one synced preference "post.<id>" each,
// installed into the registry as "custom-<id>". Main thread only.
class CustomPostsModel {
public:
    CustomPostsModel(SyncedPrefsModel& prefs, PostProcessorRegistry& registry);

    const std::vector<CustomPost>& posts() const { return posts_; }
    // After every reload.
    std::function<void()> didChange;

    // Reloads whenever a sync changes a "post." entry, then reloads now.
    void start();
    void reload();
    std::optional<CustomPost> post(const std::string& id) const;
    // The problems that refused it; empty when stored or already the same.
    std::vector<std::string> save(const CustomPost& post);
    // Stored under a free name; none at the limit or with problems.
    std::optional<CustomPost> add(const CustomPost& post);
    std::string uniqueName(const std::string& name, const std::string& except) const;
    // Leaves a tombstone that a sync takes to the other devices.
    void remove(const std::string& id);

private:
    SyncedPrefsModel& prefs_;
    PostProcessorRegistry& registry_;
    std::vector<CustomPost> posts_;
    // Set while the model lives; the sync callback it installs checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
