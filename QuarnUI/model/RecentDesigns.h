#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Library/RecentDesigns.h"

namespace quarn {

// The designs opened or saved on this computer lately, kept in
// "recent-designs.json" in the support folder. Main thread only.
class RecentDesignList {
public:
    // Without a support folder nothing is read or written. `temporary` is the
    // folder whose files are never recorded; absent: the system's.
    RecentDesignList(std::optional<std::string> support, std::optional<std::string> temporary = std::nullopt);

    const std::vector<RecentDesign>& recentLocal() const { return local_; }
    // The menu's list: the local entries cut to ten (no cloud files yet).
    std::vector<RecentDesign> recentDesigns() const;
    // Records a project file as used at `date`; other files and files in the
    // temporary folder are left out. Writes the file.
    void noteRecent(const std::string& path, double date);
    // Drops every entry with the id and writes the file.
    void remove(const std::string& id);
    // The Clear Menu item.
    void clear();
    void saveRecents() const;
    std::optional<std::string> file() const;
    void setTemporaryFolder(const std::string& folder);
    // Standardized, links resolved.
    const std::string& temporaryFolder() const { return temporary_; }
    // Told after every change of the list.
    std::function<void()> onChange;

private:
    void changed();

    std::optional<std::string> support_;
    std::string temporary_;
    std::vector<RecentDesign> local_;
};

} // namespace quarn
