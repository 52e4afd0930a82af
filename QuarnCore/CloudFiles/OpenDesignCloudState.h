#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

// The cloud side of one open document.
struct OpenDesignCloudState {
    std::optional<CloudFileLink> link;
    std::optional<CloudFile> file; // the linked row, trashed ones too
    std::set<std::string> waitingSHAs; // digests of this document's queued uploads

    bool operator==(const OpenDesignCloudState&) const = default;
};

// A newer revision of the open design saved elsewhere.
struct RemoteRevision {
    std::string fileID;
    std::int64_t rev = 0;
    std::optional<std::string> device;
    double at = 0;
    std::string name;

    bool operator==(const RemoteRevision&) const = default;
};

namespace OpenDesignUpdateRule {
std::optional<RemoteRevision> remoteRevision(const OpenDesignCloudState& state);
// Theirs then mine, each id once, by date (theirs first among equal dates), the latest `max`.
std::vector<ChangeEntry> mergedChangeLog(const std::vector<ChangeEntry>& mine, const std::vector<ChangeEntry>& theirs,
                                         std::size_t max);
} // namespace OpenDesignUpdateRule

} // namespace quarn
