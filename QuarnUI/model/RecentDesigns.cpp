/*
 * Holds the list of recently used designs in memory and mirrors it to a JSON file. The constructor
 * loads that file once; after that the memory copy leads, and noting, removing and clearing all
 * end in changed(), which queues a save and then tells the listener. Paths are resolved before
 * they are compared or stored.
 */
#include "QuarnUI/model/RecentDesigns.h"

#include <cmath>
#include <filesystem>

#include <QStandardPaths>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"

namespace quarn {

namespace {

// Standardized with symbolic links resolved as far as they exist.
std::string resolvedPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    // When resolving fails, the path is only tidied as text, so an entry can still be made.
    if (error) p = std::filesystem::path(path).lexically_normal();
    return p.string();
}

bool insideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    const std::filesystem::path rel = std::filesystem::path(path).lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // tolower() is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

RecentDesignList::RecentDesignList(std::optional<std::string> support, std::optional<std::string> temporary)
    : support_(std::move(support)) {
    temporary_ = resolvedPath(temporary ? *temporary : QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString());
    // A file that is absent or does not decode leaves the list empty.
    if (const auto path = file())
        if (const auto bytes = fileio::readFile(*path))
            if (auto list = RecentDesigns::decode(*bytes)) local_ = std::move(*list);
}

std::optional<std::string> RecentDesignList::file() const {
    if (!support_) return std::nullopt;
    return (std::filesystem::path(*support_) / "recent-designs.json").string();
}

void RecentDesignList::setTemporaryFolder(const std::string& folder) { temporary_ = resolvedPath(folder); }

std::vector<RecentDesign> RecentDesignList::recentDesigns() const {
    std::vector<RecentDesign> out = local_;
    // Sorted before the cut so the oldest entries drop out. Equal dates, likely with whole
    // seconds, keep their stored order.
    std::stable_sort(out.begin(), out.end(), [](const RecentDesign& a, const RecentDesign& b) { return a.date > b.date; });
    if (out.size() > RecentDesigns::menuLimit) out.resize(RecentDesigns::menuLimit);
    return out;
}

void RecentDesignList::noteRecent(const std::string& path, double date) {
    if (lowerExtension(path) != ".quarn") return;
    const std::string resolved = resolvedPath(path);
    if (insideFolder(resolved, temporary_)) return;
    RecentDesign entry;
    // The name comes from the path as given, the stored path from the resolved one, so a link
    // keeps its own name.
    entry.name = std::filesystem::path(path).filename().string();
    entry.date = std::floor(date);
    entry.path = resolved;
    local_ = RecentDesigns::noting(entry, local_);
    changed();
}

void RecentDesignList::remove(const std::string& id) {
    std::erase_if(local_, [&](const RecentDesign& e) { return e.id() == id; });
    changed();
}

void RecentDesignList::clear() {
    local_.clear();
    changed();
}

void RecentDesignList::changed() {
    saveRecents();
    if (onChange) onChange();
}

void RecentDesignList::saveRecents() const {
    const auto path = file();
    if (!path) return;
    // On the writing thread, the newest list winning: its flush to disk must
    // not hold the window. The list in memory stays in force; a failure shows nothing.
    writeLater(
        [folder = *support_, path = *path, bytes = RecentDesigns::encode(local_)] {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            try {
                fileio::writeFileAtomically(path, bytes);
            } catch (const std::exception&) {
            }
        },
        *path);
}

} // namespace quarn
