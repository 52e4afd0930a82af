#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Preview/StockLighting.h"
#include "QuarnCore/Project/WoodSpecies.h"

namespace quarn {

// A wood photograph in memory, sampled by board position in mm. Pixels are
// square; the photo's width stands for `mmAcross` mm and repeats mirrored.
struct WoodTexture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width × height × 4, top row first, sRGB; 4th byte unused
    double mmAcross = 265;
    GrainDirection grain = GrainDirection::x;

    // A seamless tile: the photo and its three mirror images, 2·width ×
    // 2·height before scaling, RGBA with the top row first.
    struct TileImage {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
    };

    StockLighting::Rgb color(double x, double y) const;
    // The tile scaled to at most `maxSide` pixels along its longer side (never
    // up), turned with the grain; none for an empty photo.
    std::optional<TileImage> tileImage(int maxSide) const;
    StockLighting::Rgb averageColor() const;

    // The file names (without extension) to try for a material, best first.
    static std::vector<std::string> candidateNames(WoodSpecies species, SawCut cut);
    // An index folded into 0…n−1 by mirrored repetition.
    static int fold(std::int64_t index, int n);
};

} // namespace quarn
