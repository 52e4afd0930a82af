#pragma once

#include <optional>
#include <string>

#include "QuarnCore/Cloud/LiveConnection.h"
#include "QuarnCore/CloudFiles/CloudFilesStatus.h"
#include "QuarnCore/CloudFiles/CloudFilesStore.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

class CloudFilesModel;

// What the status views read of the cloud files model.
struct CloudStatusFacts {
    CloudFilesStatus status = CloudFilesStatus::signedOut();
    bool paused = false;
    bool pausedForEmail = false;
    std::int64_t waiting = 0;
    std::optional<double> lastSynced; // seconds since 2001
    LiveSyncMode liveMode = LiveSyncMode::off;
    std::optional<CloudFilesUsage> usage;

    static CloudStatusFacts of(const CloudFilesModel& model);
};

// The texts of the status line, its tooltip and the popover's summary; `now`
// is seconds since 2001.
namespace CloudStatusLineText {
std::string text(const CloudStatusFacts& facts, double now, const std::string& locale = {});
std::string tooltip(const CloudStatusFacts& facts, double now, const std::string& locale = {});
} // namespace CloudStatusLineText

namespace CloudStatusSummary {
std::string summary(const CloudStatusFacts& facts);
} // namespace CloudStatusSummary

// "1 file" / "3 files", and "1 file is" / "3 files are".
namespace CloudFileCount {
std::string files(std::int64_t n);
std::string filesWithVerb(std::int64_t n);
} // namespace CloudFileCount

// An advice card's content, before it is made a widget.
struct CloudCardContent {
    AdviceTone tone = AdviceTone::tip;
    std::string headline;
    std::string message;
    std::optional<std::string> symbol;
    bool operator==(const CloudCardContent&) const = default;
};

namespace CloudStatusCard {
// The card that explains the state, or none when nothing needs explaining.
std::optional<CloudCardContent> content(const CloudStatusFacts& facts);
} // namespace CloudStatusCard

namespace CloudNoticeText {
CloudCardContent content(const CloudFilesNotice& notice);
} // namespace CloudNoticeText

// The popover's "Space used" figures.
struct CloudSpaceUsed {
    std::string value; // "1.2 GB of 5 GB"
    double fraction = 0;
    bool warn = false; // orange from 90 %
    static CloudSpaceUsed of(const CloudFilesUsage& usage);
};

} // namespace quarn
