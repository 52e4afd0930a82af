#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Tiling/Registration.h"

namespace quarn {

// The job cut up into the G-code files the operator runs, per machine kind,
// bit, tile and board. Built afresh on every call.
namespace ExportPlan {

struct RegistrationPlan {
    Registration::Layout layout;
    RegistrationSettings settings; // sanitized
    Tool tool;
    std::optional<Registration::HoleToolpath> spoilboard;
};
std::optional<RegistrationPlan> registrationPlan(const ExportContext& context, const JobSetup& job,
                                                 const std::vector<Tile>& tiles);

// The router's Z travel, else the built-in profile's for the post's dialect.
double toolChangeTravelZ(const ExportContext& context, const PostProcessor& post);

// The plan for one post; `travelZ` overrides the park height's travel.
// Empty when nothing is calculated or the tiling has more than Tiling::maxTiles.
std::vector<ExportFile> basic(const ExportContext& context, const PostProcessor& post,
                              std::optional<double> travelZ = std::nullopt);

// Consecutive files of one tile and board joined into files with bit parts;
// nothing is ever joined to the spoilboard file.
std::vector<ExportFile> mergingBitChanges(const std::vector<ExportFile>& files);

// The title made safe for a file name.
std::string safeTitle(const std::string& title);

inline constexpr const char* spoilboardTitle = "Spoilboard pin holes";

} // namespace ExportPlan

} // namespace quarn
