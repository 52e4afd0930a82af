/*
 * Declares how a placed picture becomes a dot raster and then laser moves, as one kind of
 * toolpath. The static helpers work from ParameterValues, a picture and its frame, so they can be
 * called without a strategy object. The class declares no data members of its own; settings arrive
 * as arguments, and generate() hands its results back through the builder and the warnings list.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Laser/LaserImageProcessing.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// A forward declaration is enough because the picture is only taken by reference here; a source
// file that reads its members needs the full definition.
struct PlacedImage;

// The dots of one picture, row 0 at the top of the picture.
struct LaserImageRaster {
    // Both counts are 64-bit so their product can be compared with a cell limit without wrapping:
    // 100,000 by 100,000 is 10,000,000,000, too large for 32 bits.
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::vector<float> darkness;
    double cellWidth = 0;
    double cellHeight = 0;
    LaserImageProcessing::Mode mode = LaserImageProcessing::Mode::jarvis;
    // Converts row spacing in millimetres to rows per inch, so 0.127 gives 200. It reads
    // cellHeight, not cellWidth, and the default of 0 gives no finite result, so set the height
    // first.
    double dpi() const { return 25.4 / cellHeight; }
};

// Engraves placed pictures as rows of dots.
class LaserImageStrategy : public ToolpathStrategy {
public:
    // A raster of 4000 by 4000 dots has this many cells, and its darkness values alone would take
    // 64 MB as floats.
    static constexpr std::int64_t maxCells = 16'000'000;
    static constexpr double practicalInterval = 0.05;
    static constexpr std::string_view adjustSection = "Adjust";
    static constexpr int cancelStride = 64;
    // Scan lines counted or written per task.
    static constexpr std::int64_t linesPerTask = 8;

    static const ToolpathKind& kindID();
    static const ParameterDescriptor& mode();
    static const ParameterDescriptor& interval();
    static const ParameterDescriptor& dpi();
    static const ParameterDescriptor& threshold();
    static const ParameterDescriptor& halftoneLPI();
    static const ParameterDescriptor& halftoneAngle();
    static const ParameterDescriptor& bidirectional();
    static const ParameterDescriptor& scanAngle();
    static const ParameterDescriptor& minPower();
    static const ParameterDescriptor& rotate();
    // The picture adjustments in the order of the editor's pane.
    static const std::vector<ParameterDescriptor>& adjustParameters();

    ToolpathKind kind() const override { return kindID(); }
    std::string label() const override { return "Laser Image"; }
    std::string symbol() const override { return "photo"; }
    std::string summary() const override { return "Engrave a placed picture: select its frame first."; }
    std::optional<ToolType> preferredToolType() const override;
    MachineKind machine() const override { return MachineKind::laser; }
    SpecFeatures features() const override { return {}; }
    std::vector<ParameterDescriptor> parameters() const override;
    double defaultCutDepth(const JobSetup&) const override { return 0; }
    void sanitize(ToolpathSpec& spec) const override;
    std::set<std::string> hiddenParameters(const ToolpathSpec& spec) const override;
    void generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>& warnings) const override;

    static std::optional<double> sliderStep(const ParameterDescriptor& d);
    static LaserImageProcessing::Adjustments adjustments(const ParameterValues& values);
    static int quarterTurns(const ParameterValues& values);
    static LaserImageProcessing::Mode style(const ParameterValues& values);
    // Throws GrayImage::DecodeError.
    static GrayImage sourceImage(const PlacedImage& image, const Rect2& frame, const ParameterValues& values);
    // Throws ToolpathError when the raster would pass the cell limit.
    static std::pair<std::int64_t, std::int64_t> outputSize(const GrayImage& source, const std::string& name,
                                                            const Rect2& frame, const ParameterValues& values,
                                                            std::int64_t cellLimit);
    // The power of a grey-scale dot, or none when it is too pale to burn.
    static std::optional<float> greyPower(float darkness, double minPower, double laserPower);
    // The limit has no default argument, so the caller has to choose one; maxCells is not filled
    // in for it.
    static LaserImageRaster raster(const PlacedImage& image, const Rect2& frame, const ParameterValues& values,
                                   std::int64_t cellLimit);
};

} // namespace quarn
