#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/LaserModule.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

// Laser work of a router's fitted module, carried by one router file.
struct ModuleLaserPart {
    PostProcessor post; // the module's laser post
    JobSetup job;       // the appended laser file's job
    std::vector<PostToolpath> items;
    LaserModule module;
    Vec3 park; // where the head parks to fit the module
};

// One G-code file of an export plan. A plain value: nothing in it refers back
// to the project.
struct ExportFile {
    // One bit's stretch of a file holding several bits.
    struct BitPart {
        std::int64_t start = 0; // index into `items`
        std::int64_t toolNumber = 1;
        std::optional<double> clearedFloor;
        std::optional<ToolChange> toolChange;
        bool operator==(const BitPart&) const = default;
    };

    std::string title;
    std::string suffix; // appended to the file-name stem when saved
    JobSetup job;
    std::vector<PostToolpath> items; // never empty in a plan
    std::vector<std::string> notes;
    std::optional<ToolChange> toolChange; // the park move the file ends with
    Vec2 tileCorner;                      // the tile's lower-left corner on the material
    std::optional<double> clearedFloor;   // mm below the material top the first bit is zeroed on
    std::optional<std::int64_t> tile;     // 0: the spoilboard file; absent: not tiled
    std::optional<std::string> board;
    std::string stepID;
    std::int64_t toolNumber = 1;
    std::optional<ModuleLaserPart> laserPart;
    std::vector<BitPart> bitParts; // empty for a file of one bit

    // One section per bit part; the last takes the file's own park move.
    std::vector<PostProcessor::BitSection> sections() const;
    // The file's bits: the first toolpath's, or the first of every bit part.
    std::vector<Tool> tools() const;
    const Tool& firstTool() const { return items.front().spec.tool; }

    struct Rendered {
        std::string text;
        std::vector<std::int64_t> toolpathLines;
        std::optional<std::int64_t> laserStart; // first line of the module's laser part
    };
    // The post's rendering alone, without header comments. A file holding
    // both bit parts and a module part renders its bits as one program and
    // then appends the module part as a plain router file would.
    static Rendered renderMarked(const ExportFile& file, const PostProcessor& post);
};

namespace ExportNotes {

inline constexpr const char* burnOnModelTop = "Burn after the router files, same XY zero, Z zero at the material top";
inline constexpr const char* burnOnModelBed = "Burn after the router files, same XY zero, Z zero on the machine bed";

// Where the first bit zeroed on a cleared floor is to be touched off; none
// for a job zeroed on the machine bed or without such a file.
std::optional<std::string> clearedFloorNote(const std::vector<ExportFile>& files, const JobSetup& job);
// True when some file burns over a placed model.
bool burnsOnAModel(const std::vector<ExportFile>& files);

} // namespace ExportNotes

} // namespace quarn
