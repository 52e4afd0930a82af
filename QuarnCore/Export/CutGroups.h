#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

// Toolpaths that share a bit (or laser setting) and a separate file name.
struct CutGroup {
    Tool tool; // the first toolpath's bit
    std::optional<std::string> file;
    std::vector<ToolpathSpec> specs;
};

// The same with each toolpath's calculated result.
struct ExportGroup {
    Tool tool;
    std::optional<std::string> file;
    std::vector<PostToolpath> items;
};

// Which toolpaths are output, in which order, and which share a file.
namespace CutGroups {

// Router work in router cut order, a new group at every bit change; laser
// work in cut order, one group per file name. Unnamed groups come first.
std::vector<CutGroup> group(const std::vector<ToolpathSpec>& specs, MachineKind machine, const Project& project,
                            const ToolpathRegistry& registry);
// The calculated output toolpaths of the post's machine kind, grouped.
std::vector<ExportGroup> exportGroups(const ExportContext& context, const PostProcessor& post);
// The same groups without the results, for readers that must not copy moves.
std::vector<CutGroup> outputGroups(const ExportContext& context, const PostProcessor& post);
// The output toolpaths of one kind in cutting order, calculated or not.
std::vector<ToolpathSpec> cutSequence(const ExportContext& context, MachineKind machine, const Project& project);
// Toolpath id to its 1-based place in its machine kind's cutting order.
std::map<Uuid, std::int64_t> cutOrderNumbers(const ExportContext& context);
bool hasOutput(const ExportContext& context, MachineKind machine);
bool hasOutputForOtherThan(const ExportContext& context, MachineKind machine);
// The project's bits, then the library's; no laser settings, each id once.
std::vector<Tool> jobBits(const ExportContext& context);

} // namespace CutGroups

} // namespace quarn
