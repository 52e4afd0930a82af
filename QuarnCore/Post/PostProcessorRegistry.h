#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

// The posts the application offers, in registration order: the built-in
// posts, the controller posts, then the user's posts. Safe on any thread.
class PostProcessorRegistry {
public:
    explicit PostProcessorRegistry(bool builtins);

    static PostProcessorRegistry& shared();

    // A known id keeps its place; a new one goes to the end.
    void registerPost(const PostProcessor& post);
    void unregisterPost(const std::string& id);
    std::vector<PostProcessor> all() const;
    std::optional<PostProcessor> post(const std::string& id) const;
    // Drops every user post and registers these, in one locked step so no
    // reader sees the registry without them.
    void replaceUserPosts(const std::vector<PostProcessor>& posts);

private:
    void registerLocked(const PostProcessor& post);

    mutable std::mutex lock_;
    std::vector<std::string> order_;
    std::map<std::string, PostProcessor> posts_;
};

// The user's own post definitions, as synced preferences hold them.
namespace CustomPosts {
// Entries "post.<id>" holding that post's JSON; sorted by name without case, then id.
std::vector<CustomPost> decode(const std::map<std::string, std::string>& entries);
// Replaces the registry's user posts by the cleaned copies of these.
void install(const std::vector<CustomPost>& posts, PostProcessorRegistry& registry);
} // namespace CustomPosts

} // namespace quarn
