#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "QuarnCore/Preview/WoodTexture.h"

namespace quarn {

struct JobSetup;

// Finds the wood photo of a material ("<name>.jpg" in the woods folders) and
// keeps each decoded photo for the life of the process. Failed loads are not
// remembered, so a photo added later is found on the next call. Safe to call
// from any thread.
namespace WoodTextures {

// Photos above this many pixels are scaled down as they are decoded.
inline constexpr std::int64_t maxPhotoPixels = 16'777'216;

// The folders searched, in order; set once by the application.
void setFolders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> folders();

// The first candidate photo that exists, or none.
std::optional<std::filesystem::path> url(WoodSpecies species, SawCut cut);
// The decoded photo laid in `grain`, or none (no photo, or one that cannot
// be read or decoded).
std::optional<WoodTexture> texture(WoodSpecies species, SawCut cut, GrainDirection grain);

// The wood under the 2D design: a seamless tile, the size of one repeat on
// the board (mm) and the luma of the photo's average colour.
struct CanvasTile {
    std::shared_ptr<const WoodTexture::TileImage> image;
    double periodX = 0;
    double periodY = 0;
    double luminance = 0;
};
inline constexpr int canvasTileMaxSide = 1536;
// Made once per species, cut and grain and kept; none without a photo.
std::optional<CanvasTile> canvasTile(const JobSetup& job);

// Files decoded so far in this process, for tests of the cache.
int decodeCount();

} // namespace WoodTextures

} // namespace quarn
