// Open Recent: the local entries and the account's designs, merged.
#include "QuarnUI/model/CloudFilesModel.h"

#include "QuarnUI/model/RecentDesigns.h"

namespace quarn {

namespace {

// Tests whether a file lies in a folder by comparing resolved path components, and forwards
// changes of the recent list to recents_. Resolving accepts paths that don't exist yet, and an
// error falls back to a less resolved form.
std::filesystem::path standardResolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    return resolved;
}

} // namespace

// By components: "/tmp/xfiles/job.quarn" is not inside "/tmp/x".
bool CloudFilesModel::inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    const std::filesystem::path base = standardResolved(folder);
    const std::filesystem::path target = standardResolved(file);
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        // "/tmp/x/" can end in an empty component, which must not be matched against the file's
        // next name.
        if (b->empty() && std::next(b) == base.end()) break; // a trailing separator
        if (t == target.end() || *t != *b) return false;
    }
    // Something must remain after the folder's part: "/tmp/x/a" is inside "/tmp/x", but "/tmp/x"
    // itself is not.
    return t != target.end();
}

void CloudFilesModel::noteRecent(const std::filesystem::path& file) { recents_->noteRecent(file.string(), main_.wallClock()); }

std::vector<RecentDesign> CloudFilesModel::recentDesigns() const {
    // Merged afresh on each call, so no stored menu has to follow changes in files_ or links_.
    return RecentDesigns::merged(recents_->recentLocal(), files_, links_, RecentDesigns::menuLimit);
}

void CloudFilesModel::saveRecents() { recents_->saveRecents(); }

void CloudFilesModel::clearRecents() { recents_->clear(); }

void CloudFilesModel::removeRecent(const std::string& id) { recents_->remove(id); }

std::string CloudFilesModel::recentTitle(const RecentDesign& entry) { return entry.title(); }

} // namespace quarn
