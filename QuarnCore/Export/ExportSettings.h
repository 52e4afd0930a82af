#pragma once

#include <vector>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

class SettingsStore;

// The user's export choices, read on every call; a value of the wrong type
// counts as absent.
namespace ExportSettings {

inline constexpr const char* arcsKey = "export.arcs";
inline constexpr const char* oneFilePrefix = "export.oneFile.";
inline constexpr const char* spindleOnKey = "export.spindleOn";
inline constexpr const char* spindleDelayKey = "export.spindleDelay";
inline constexpr const char* postKey = "export.post";

bool writesArcs(const SettingsStore& settings);
bool spindleOn(const SettingsStore& settings);
// Seconds; 5 when absent, never negative.
double spindleDelay(const SettingsStore& settings);
// False for a post that cannot stop for a bit change.
bool oneFileBitChanges(const SettingsStore& settings, const PostProcessor& post);
// The post Save G-code used last among the installed posts and the lasers'
// own, with the stored spindle and arc settings; Next Wave Shark inch when none.
PostProcessor savedExportPost(const SettingsStore& settings, const std::vector<PostProcessor>& installed,
                              const std::vector<LaserMachine>& lasers);

} // namespace ExportSettings

} // namespace quarn
