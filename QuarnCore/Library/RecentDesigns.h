#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"

namespace quarn {

// A design the user opened or saved lately: a file on this computer, a cloud
// file, or both. Dates are seconds since 2001 (UTC).
struct RecentDesign {
    std::string name; // the file name with its extension
    double date = 0;
    std::optional<std::string> path; // standardized, symbolic links resolved
    std::optional<std::vector<std::uint8_t>> bookmark;
    std::optional<std::string> cloudID;
    std::optional<std::string> device;

    // "cloud:" and the cloud id, else "local:" and the path, else "local:" and the name.
    std::string id() const;
    bool isCloud() const { return cloudID && !path; }
    // The menu text: the name less its extension, and for a cloud entry
    // " — Tavren Cloud" and the device when known.
    std::string title() const;

    bool operator==(const RecentDesign&) const = default;
};

namespace RecentDesigns {

inline constexpr std::size_t localLimit = 20;
inline constexpr std::size_t menuLimit = 10;

// The entry first, every entry of the same path dropped, at most `keep` kept.
std::vector<RecentDesign> noting(const RecentDesign& entry, const std::vector<RecentDesign>& list,
                                 std::size_t keep = localLimit);

// The menu's list: local entries (a linked one gains its cloud file's id, and
// only the first entry linked to a file stays), then the cloud's designs not
// standing for a local entry; newest first, at most `limit`. `links` are keyed
// by local path.
std::vector<RecentDesign> merged(const std::vector<RecentDesign>& local, const std::vector<CloudFile>& cloud,
                                 const std::map<std::string, CloudFileLink>& links, std::size_t limit = menuLimit);

// One JSON array, newest first, without indentation.
std::string encode(const std::vector<RecentDesign>& list);
// None when the text is not such an array: a key of the wrong type, or an
// entry without "name" or "date", spoils the whole list.
std::optional<std::vector<RecentDesign>> decode(const std::string& text);

} // namespace RecentDesigns

} // namespace quarn
