/*
 * Keeps posts by id in a map, with a separate list of ids for their order, and turns synced
 * definitions into registered posts. Both containers change together under one mutex, and lookups
 * return copies that stay valid after the lock is released. User definitions pass through decode,
 * then install, which swaps them in with replaceUserPosts.
 */
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Foundation/Text.h"

#include <algorithm>

namespace quarn {

// Calls registerLocked without the lock, since no other thread can reach the object while it is
// being constructed.
PostProcessorRegistry::PostProcessorRegistry(bool builtins) {
    if (!builtins) return;
    for (const auto& p : PostProcessor::builtins()) registerLocked(p);
    for (const auto& p : PostProcessor::controllerPosts()) registerLocked(p);
}

PostProcessorRegistry& PostProcessorRegistry::shared() {
    static PostProcessorRegistry registry(true);
    return registry;
}

void PostProcessorRegistry::registerLocked(const PostProcessor& post) {
    // Must run before the insertion, which would make every id look known and leave new ones out
    // of order_. Registering "grbl-mm" again replaces the post but keeps its fourth place.
    if (!posts_.count(post.id)) order_.push_back(post.id);
    posts_.insert_or_assign(post.id, post);
}

void PostProcessorRegistry::registerPost(const PostProcessor& post) {
    std::lock_guard guard(lock_);
    registerLocked(post);
}

void PostProcessorRegistry::unregisterPost(const std::string& id) {
    std::lock_guard guard(lock_);
    posts_.erase(id);
    std::erase(order_, id);
}

std::vector<PostProcessor> PostProcessorRegistry::all() const {
    std::lock_guard guard(lock_);
    std::vector<PostProcessor> out;
    out.reserve(order_.size());
    for (const auto& id : order_)
        if (auto it = posts_.find(id); it != posts_.end()) out.push_back(it->second);
    return out;
}

std::optional<PostProcessor> PostProcessorRegistry::post(const std::string& id) const {
    std::lock_guard guard(lock_);
    if (auto it = posts_.find(id); it != posts_.end()) return it->second;
    return std::nullopt;
}

void PostProcessorRegistry::replaceUserPosts(const std::vector<PostProcessor>& posts) {
    std::lock_guard guard(lock_);
    // The ids are copied first because erasing from order_ inside the loop over it would
    // invalidate the iteration.
    std::vector<std::string> gone;
    for (const auto& id : order_) {
        const auto& p = posts_.at(id);
        if (p.isUserPost()) gone.push_back(id);
    }
    for (const auto& id : gone) {
        posts_.erase(id);
        std::erase(order_, id);
    }
    // registerPost would lock the non-recursive mutex a second time.
    for (const auto& p : posts) registerLocked(p);
}

namespace CustomPosts {

std::vector<CustomPost> decode(const std::map<std::string, std::string>& entries) {
    std::vector<CustomPost> out;
    for (const auto& [key, value] : entries) {
        if (key.rfind(CustomPost::prefKeyPrefix, 0) != 0) continue;
        auto post = CustomPost::fromJsonText(value);
        // An entry must be filed under its own id: a post "b" stored under the key of "a" is
        // skipped, as is unreadable JSON.
        if (!post || post->id.empty() || key != post->prefKey()) continue;
        out.push_back(std::move(*post));
    }
    std::stable_sort(out.begin(), out.end(), [&](const CustomPost& a, const CustomPost& b) {
        const std::string la = text::asciiLower(a.name), lb = text::asciiLower(b.name);
        if (la != lb) return la < lb;
        // Names that differ only in case, such as "Mill" and "mill", fall back to the id, which
        // keeps their order fixed.
        return a.id < b.id;
    });
    return out;
}

void install(const std::vector<CustomPost>& posts, PostProcessorRegistry& registry) {
    std::vector<PostProcessor> made;
    made.reserve(posts.size());
    // Definitions arriving by sync were never checked by the editor; an
    // extension such as "nc/../x" would put the saved file somewhere else.
    for (const auto& c : posts) {
        CustomPost clean = c.cleaned();
        if (CustomPost::usableExtension(clean.ext)) made.emplace_back(std::move(clean));
    }
    // An empty list is passed on too and clears the user posts.
    registry.replaceUserPosts(made);
}

} // namespace CustomPosts

} // namespace quarn
