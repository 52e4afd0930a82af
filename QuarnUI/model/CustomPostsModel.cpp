/*
 * Keeps the user's posts in step across the synced preferences, the list in posts_ and the post
 * processor registry. The preferences are the source: save and remove write there, ask for a sync
 * and then call reload, which decodes the stored entries and passes the installable ones to the
 * registry. start hooks the same reload to changes reported by the preferences, and add goes
 * through uniqueName and save.
 */
#include "QuarnUI/model/CustomPostsModel.h"

#include <set>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnUI/model/SyncedPrefsModel.h"

namespace quarn {

namespace {

// Only the size problem is allowed through to the registry: a stored post
// that is too long to sync still writes correct G-code.
bool installable(const CustomPost& post) {
    for (const auto& p : post.cleaned().problems())
        if (!p.starts_with("This post is too long to sync")) return false;
    return true;
}

} // namespace

CustomPostsModel::CustomPostsModel(SyncedPrefsModel& prefs, PostProcessorRegistry& registry)
    : prefs_(prefs), registry_(registry) {}

void CustomPostsModel::start() {
    // The earlier callback is wrapped, not replaced, and still runs once this model is gone; the
    // weak pointer guards only the reload.
    auto previous = prefs_.prefs().onChange;
    std::weak_ptr<bool> alive = alive_;
    prefs_.prefs().onChange = [previous, alive, this](const std::set<std::string>& keys) {
        if (previous) previous(keys);
        if (alive.expired()) return;
        // The first matching key returns, so a sync that changes several posts causes one reload.
        for (const auto& k : keys)
            if (k.starts_with(CustomPost::prefKeyPrefix)) return reload();
    };
    reload();
}

void CustomPostsModel::reload() {
    std::vector<CustomPost> decoded = CustomPosts::decode(prefs_.prefs().entries(CustomPost::prefKeyPrefix));
    // posts_ also keeps the entries left out of the registry, so a post with problems still shows
    // up in posts().
    std::vector<CustomPost> sound;
    for (const auto& p : decoded)
        if (installable(p)) sound.push_back(p);
    CustomPosts::install(sound, registry_);
    if (decoded != posts_) posts_ = std::move(decoded);
    if (didChange) didChange();
}

std::optional<CustomPost> CustomPostsModel::post(const std::string& id) const {
    for (const auto& p : posts_)
        if (p.id == id) return p;
    return std::nullopt;
}

std::vector<std::string> CustomPostsModel::save(const CustomPost& edited) {
    const CustomPost clean = edited.cleaned();
    // Stricter than installable: a post that is too long to sync is refused here as well.
    if (auto problems = clean.problems(); !problems.empty()) return problems;
    if (post(clean.id) == clean) return {};
    prefs_.setJSON(clean.jsonText(), clean.prefKey());
    prefs_.syncNow();
    reload();
    return {};
}

std::optional<CustomPost> CustomPostsModel::add(const CustomPost& post) {
    if (static_cast<std::int64_t>(posts_.size()) >= CustomPost::maxPosts) return std::nullopt;
    CustomPost copy = post;
    copy.name = uniqueName(post.name, post.id);
    if (!save(copy).empty()) return std::nullopt;
    // Read back from posts_, so the caller gets the cleaned form that was stored.
    return this->post(copy.id);
}

std::string CustomPostsModel::uniqueName(const std::string& name, const std::string& except) const {
    std::set<std::string> taken;
    for (const auto& p : posts_)
        if (p.id != except) taken.insert(characters::lowerCased(p.name));
    for (const auto* list : {&PostProcessor::builtins(), &PostProcessor::controllerPosts()})
        for (const PostProcessor& p : *list) {
            taken.insert(characters::lowerCased(p.name));
            if (p.custom) taken.insert(characters::lowerCased(p.custom->name));
        }
    // Case is ignored: with "Mill" and "mill 2" taken, "Mill" comes back as "Mill 3".
    if (!taken.contains(characters::lowerCased(name))) return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!taken.contains(characters::lowerCased(candidate))) return candidate;
    }
}

void CustomPostsModel::remove(const std::string& id) {
    prefs_.setJSON(std::nullopt, CustomPost::prefKeyPrefix + id);
    prefs_.syncNow();
    reload();
}

} // namespace quarn
