/*
 * Turns placed pictures into laser scan moves and defines the settings that steer this, which are
 * read back through their own descriptors. For each picture, generate() calls raster(), which
 * decodes and turns the source, settles the dot grid, resamples and gets a darkness per dot; lines
 * of dots then become runs of equal power. If the builder takes blocks, workers find the runs and
 * the picture is appended as one compact block; otherwise, or when lines meet too closely, it is
 * written line by line. Both routes must agree on line order, direction and power.
 */
#include "QuarnCore/Laser/LaserImageStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserPictureLines.h"
#include "QuarnCore/Laser/LaserScanWriter.h"
#include "QuarnCore/GenerationContext/detail/LaserParallel.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace LP = LaserParameters;
namespace IP = LaserImageProcessing;

namespace {

using D = ParameterDescriptor;
using R = ParameterDescriptor::Range;
const std::string imageSection = "Image";
const std::string scanSection = "Scanning";
// A std::string copy of the class's section name, in the same form as the two above, so the
// descriptor factories and the class's own adjustments share one group.
const std::string adjust(LaserImageStrategy::adjustSection);

// Like the other descriptors here, a function-local static: built on the first call, once even if
// several threads ask together, and returned by reference from then on.
const D& levelsBlackD() {
    static const D d = D::percent("levelsBlack", "Levels: black point", 0, R{0, 1},
                                  "Grays at or below this become black, and the range above is stretched to fill.",
                                  std::nullopt, adjust);
    return d;
}
const D& levelsWhiteD() {
    static const D d = D::percent("levelsWhite", "Levels: white point", 1, R{0, 1},
                                  "Grays at or above this become white (left unburned).", std::nullopt, adjust);
    return d;
}
const D& exposureD() {
    static const D d =
        D::number("exposure", "Exposure", 0, "EV", R{-2, 2},
                  "Brightens (+) or darkens (\u2212) the whole picture in stops: +1 is twice as bright.",
                  std::nullopt, adjust);
    return d;
}
const D& brightnessD() {
    static const D d = D::percent("brightness", "Brightness", 0, R{-1, 1}, std::nullopt, std::nullopt, adjust);
    return d;
}
const D& contrastD() {
    static const D d = D::percent("contrast", "Contrast", 0, R{-1, 1}, std::nullopt, std::nullopt, adjust);
    return d;
}
const D& gammaD() {
    static const D d = D::number("gamma", "Gamma", 1, std::nullopt, R{0.2, 5},
                                 "Above 1 darkens the mid-tones, below 1 lightens them.", std::nullopt, adjust);
    return d;
}
const D& shadowsD() {
    static const D d =
        D::percent("shadows", "Shadows", 0, R{-1, 1},
                   "Lifts (+) or deepens (\u2212) the dark areas only, leaving the light ones alone.", std::nullopt,
                   adjust);
    return d;
}
const D& highlightsD() {
    static const D d =
        D::percent("highlights", "Highlights", 0, R{-1, 1},
                   "Brightens (+) or dims (\u2212) the light areas only, leaving the dark ones alone.", std::nullopt,
                   adjust);
    return d;
}
// Counted in dots of the output grid, not pixels of the file, because raster() resamples before
// the adjustments run. sliderStep() finds this one by its key, so renaming the key would lose the
// whole-dot step.
const D& blurD() {
    static const D d =
        D::number("blur", "Blur / denoise", 0, "px", R{0, 5},
                  "Softens grain and speckle before dithering, in whole dots: 1 is gentle, 5 is strong.",
                  std::nullopt, adjust);
    return d;
}
const D& sharpenD() {
    static const D d =
        D::percent("sharpen", "Sharpen", 0, R{0, 1},
                   "Crisps edges one dot wide (an unsharp mask), which a soft photo needs after dithering.",
                   std::nullopt, adjust);
    return d;
}
const D& dotGainD() {
    static const D d =
        D::percent("dotGain", "Burn compensation", 0, R{0, 0.5},
                   "Lightens the mid-tones to make up for wood burning darker; 20% suits most plywood.",
                   "Wood darkens more than the picture suggests, so mid-tones burn too dark. Start at 20% for "
                   "plywood and adjust after a test burn.",
                   adjust);
    return d;
}
const D& invertD() {
    static const D d = D::boolean("invert", "Invert", false,
                                  "Burns the light areas instead, e.g. on dark slate or anodized metal.", std::nullopt,
                                  adjust);
    return d;
}
// Mirrors what is seen after rotation: sourceImage() turns the picture first, so left and right
// here are those of the finished engraving.
const D& flipHD() {
    static const D d = D::boolean("flipHorizontal", "Flip left\u2013right", false,
                                  "Mirrors the picture, e.g. to engrave the back of clear acrylic.", std::nullopt,
                                  adjust);
    return d;
}
const D& flipVD() {
    static const D d = D::boolean("flipVertical", "Flip top\u2013bottom", false,
                                  "Turns the picture upside down without rotating it.", std::nullopt, adjust);
    return d;
}

} // namespace

const ToolpathKind& LaserImageStrategy::kindID() {
    static const ToolpathKind k("laser-image");
    return k;
}

// The choices come from allModes, so a style missing from that array cannot be picked even if the
// enum has it. The stored string is the style's raw value, which style() parses back; the default
// therefore has to be one that modeFrom() knows.
const ParameterDescriptor& LaserImageStrategy::mode() {
    static const D d = [] {
        std::vector<D::Choice> options;
        for (IP::Mode m : IP::allModes) options.push_back({std::string(IP::rawValue(m)), std::string(IP::label(m))});
        return D::choice("imageMode", "Image style", std::move(options), "jarvis",
                         "Dithering burns dots and works on almost anything. Grayscale varies the power.",
                         "Dithering burns dots at full power and works on almost anything. Grayscale varies the "
                         "power, which suits wood and leather that darken evenly.",
                         imageSection);
    }();
    return d;
}

// The lower end, 0.04, is repeated as a clamp in outputSize() and raster(), for stored values that
// lie outside the range. Change all three together, or the grid and the offered range drift apart.
const ParameterDescriptor& LaserImageStrategy::interval() {
    static const D d =
        D::length("lineInterval", "Line interval", 0.1, R{0.04, 1.0},
                  "Size of each dot and distance between lines. About the beam width suits most lasers.",
                  "0.1 mm \u2248 254 DPI. About the beam width is right for most lasers.", imageSection);
    return d;
}

// A second view of the line interval: generation reads the interval and not this value. The limits
// are the interval's, converted and swapped: 25.4 / 1.0 = 25.4 and 25.4 / 0.04 = 635, with the
// default at 25.4 / 0.1 = 254.
const ParameterDescriptor& LaserImageStrategy::dpi() {
    static const D d = D::number("dpi", "DPI", 254, "DPI", R{25.4, 635},
                                 "The line interval as dots per inch. Editing either one updates the other.",
                                 std::nullopt, imageSection);
    return d;
}

const ParameterDescriptor& LaserImageStrategy::threshold() {
    static const D d = D::percent("threshold", "Threshold", 0.5, R{0, 1},
                                  "Threshold only: darkness at which a dot is burned.", std::nullopt, imageSection);
    return d;
}

const ParameterDescriptor& LaserImageStrategy::halftoneLPI() {
    static const D d =
        D::number("halftoneLPI", "Halftone LPI", 45, "lpi", R{10, 120},
                  "Rows of halftone dots per inch. Fewer gives bigger dots, which survive rough wood.", std::nullopt,
                  imageSection);
    return d;
}

const ParameterDescriptor& LaserImageStrategy::halftoneAngle() {
    static const D d = D::angle("halftoneAngle", "Halftone angle", 45, R{0, 180},
                                "Angle of the rows of dots. 45\u00b0 hides the pattern best.", std::nullopt,
                                imageSection);
    return d;
}

const ParameterDescriptor& LaserImageStrategy::bidirectional() {
    static const D d = D::boolean("bidirectional", "Scan both ways", true,
                                  "Engraves on the way back too. About twice as fast.", std::nullopt, scanSection);
    return d;
}

// The choice keys are strings, and generate() tests for exactly "90"; another value scans
// horizontally.
const ParameterDescriptor& LaserImageStrategy::scanAngle() {
    static const D d = D::choice("scanAngle", "Scan direction", {{"0", "Horizontal (0\u00b0)"}, {"90", "Vertical (90\u00b0)"}},
                                 "0", "Vertical scans up and down the picture: better for a tall, narrow one.",
                                 "Better for a tall, narrow picture, or a machine whose Y moves more smoothly.",
                                 scanSection);
    return d;
}

// Grouped with the adjustments though it does not go into Adjustments: greyPower() applies it
// later, when darkness becomes power.
const ParameterDescriptor& LaserImageStrategy::minPower() {
    static const D d = D::percent("minPower", "Lightest power", 0, R{0, 0.5},
                                  "Grayscale only: power for the palest grays. Raise it if light tones don't mark.",
                                  "As a share of this toolpath's power. Raise it if light tones don't mark at all.",
                                  adjust);
    return d;
}

// The keys are matched one by one in quarterTurns(), so a new angle needs a case there, or it
// would leave the picture unturned.
const ParameterDescriptor& LaserImageStrategy::rotate() {
    static const D d = D::choice(
        "rotate", "Rotate",
        {{"0", "None"}, {"90", "90\u00b0 clockwise"}, {"180", "180\u00b0"}, {"270", "90\u00b0 counterclockwise"}}, "0",
        "Turns the picture inside its frame, before the flips.",
        "A quarter turn keeps the picture's proportions; the frame's spare space stays unburned.", adjust);
    return d;
}

// parameters() appends this same list, so an adjustment added here reaches the full list as well.
// It still needs a line in adjustments() or sourceImage() to have an effect.
const std::vector<ParameterDescriptor>& LaserImageStrategy::adjustParameters() {
    static const std::vector<D> list{levelsBlackD(), levelsWhiteD(), exposureD(), brightnessD(),
                                     contrastD(),    gammaD(),       shadowsD(),  highlightsD(),
                                     blurD(),        sharpenD(),     dotGainD(),  minPower(),
                                     invertD(),      flipHD(),       flipVD(),    rotate()};
    return list;
}

std::optional<ToolType> LaserImageStrategy::preferredToolType() const { return ToolType::laser; }

std::vector<ParameterDescriptor> LaserImageStrategy::parameters() const {
    std::vector<D> list{mode(),          interval(),  dpi(),          threshold(),     halftoneLPI(),
                        halftoneAngle(), bidirectional(), scanAngle(), LP::overscan(), LP::scanOffset()};
    const auto& a = adjustParameters();
    list.insert(list.end(), a.begin(), a.end());
    list.push_back(LP::passes());
    list.push_back(LP::powerMode());
    list.push_back(LaserEngraveStrategy::airOff());
    return list;
}

// The one place where the stored style is parsed. An unknown string falls back to Jarvis, the same
// as the descriptor's default, so hidden settings, grid size and dithering agree on the style even
// then.
IP::Mode LaserImageStrategy::style(const ParameterValues& values) {
    return IP::modeFrom(values.stringValue(mode())).value_or(IP::Mode::jarvis);
}

// Keys are spelled out here, so they must match the descriptors' keys exactly. For the threshold
// style the result is minPower, halftoneLPI and halftoneAngle. Pass-through also hides the
// interval and dpi, because outputSize() then takes the grid from the picture's own pixels.
std::set<std::string> LaserImageStrategy::hiddenParameters(const ToolpathSpec& spec) const {
    const IP::Mode m = style(spec.parameters);
    std::set<std::string> out;
    if (m != IP::Mode::grayscale) out.insert("minPower");
    if (m != IP::Mode::threshold) out.insert("threshold");
    if (m != IP::Mode::halftone) out.insert({"halftoneLPI", "halftoneAngle"});
    if (m == IP::Mode::passThrough) out.insert({"lineInterval", "dpi"});
    return out;
}

// Recomputes the dpi from the interval, so the interval wins when the two disagree: 0.05 mm stores
// 508, whatever dpi was there before.
void LaserImageStrategy::sanitize(ToolpathSpec& spec) const {
    // The stored interval as it is: an interval of 0 leaves the dpi alone.
    const double step = spec.parameters.value(interval()).doubleValue().value_or(0);
    if (step > 0) spec.parameters.set(dpi().key, 25.4 / step);
}

// Percent values run from 0 to 1, so 0.01 moves them by one point. Blur moves by whole dots, and
// the rest get no step of their own.
std::optional<double> LaserImageStrategy::sliderStep(const ParameterDescriptor& d) {
    if (d.kind.tag == ParameterDescriptor::Kind::percent) return 0.01;
    if (d.key == "blur") return 1.0;
    return std::nullopt;
}

// The constructor takes brightness, contrast and gamma as neighbouring doubles, so swapping two of
// them would still compile. The other fields are set by name.
IP::Adjustments LaserImageStrategy::adjustments(const ParameterValues& v) {
    IP::Adjustments a(v.doubleValue(brightnessD()), v.doubleValue(contrastD()), v.doubleValue(gammaD()),
                      v.boolValue(invertD()));
    a.levelsBlack = v.doubleValue(levelsBlackD());
    a.levelsWhite = v.doubleValue(levelsWhiteD());
    a.sharpen = v.doubleValue(sharpenD());
    a.exposure = v.doubleValue(exposureD());
    a.shadows = v.doubleValue(shadowsD());
    a.highlights = v.doubleValue(highlightsD());
    a.blur = v.doubleValue(blurD());
    a.dotGain = v.doubleValue(dotGainD());
    return a;
}

// Counts quarter turns in the direction the choices call clockwise, which makes the
// counterclockwise turn three. An odd result means that width and height have changed places,
// which sourceImage() relies on for its padding.
int LaserImageStrategy::quarterTurns(const ParameterValues& values) {
    const std::string r = values.stringValue(rotate());
    if (r == "90") return 1;
    if (r == "180") return 2;
    if (r == "270") return 3;
    return 0;
}

// The order is part of the result: after a quarter turn a left–right flip acts on what used to be
// the vertical axis, so flipping first would give a different picture. The image's png pointer
// must not be null, as it is dereferenced straight away.
GrayImage LaserImageStrategy::sourceImage(const PlacedImage& image, const Rect2& frame, const ParameterValues& values) {
    GrayImage g = GrayImage::decode(*image.png, 8192);
    const int turns = quarterTurns(values);
    if (turns != 0) g = g.rotated(turns);
    if (values.boolValue(flipHD())) g = g.flippedHorizontally();
    if (values.boolValue(flipVD())) g = g.flippedVertically();
    const double h = frame.maxY - frame.minY;
    // A quarter turn makes the picture's shape differ from its frame's, and resampling to the
    // frame's grid would then distort it. A 200 × 100 picture in a 40 × 20 mm frame becomes 100 ×
    // 200 when turned, while the frame asks for a ratio of 2. The height test avoids dividing by
    // zero for a flat frame.
    if (turns % 2 == 1 && h > 0) g = g.padded((frame.maxX - frame.minX) / h);
    return g;
}

// Settles the dot grid before anything is resampled, so an oversized picture fails with a message
// instead of a huge allocation. A 100 × 50 mm frame at 0.1 mm gives 1000 × 500, or 500,000 cells
// to hold against the limit.
std::pair<std::int64_t, std::int64_t> LaserImageStrategy::outputSize(const GrayImage& source, const std::string& name,
                                                                     const Rect2& frame, const ParameterValues& values,
                                                                     std::int64_t cellLimit) {
    const double step = std::max(values.doubleValue(interval()), 0.04);
    const bool pixels = style(values) == IP::Mode::passThrough;
    // Counted in double precision, so a huge frame is refused before any
    // integer product could overflow.
    double columns = static_cast<double>(source.width), rows = static_cast<double>(source.height);
    // At least one dot each way, however thin the frame, so raster() can divide by the counts.
    // Both being at least 1, neither can exceed the limit once their product has passed, and the
    // conversion to integers below stays in range.
    if (!pixels) {
        columns = std::max(1.0, std::round((frame.maxX - frame.minX) / step));
        rows = std::max(1.0, std::round((frame.maxY - frame.minY) / step));
    }
    const double cells = columns * rows;
    if (!(cells <= static_cast<double>(cellLimit))) {
        if (pixels)
            throw ToolpathError::invalid(fmt::format("\u201c{}\u201d is {:.0f} \u00d7 {:.0f} pixels, too many dots to "
                                                     "send. Use a smaller picture, or a dithered image style.",
                                                     name, columns, rows));
        throw ToolpathError::invalid(fmt::format("\u201c{}\u201d at {:.2f} mm lines would be {:.0f} \u00d7 {:.0f} dots, "
                                                 "too many to send. Use a larger line interval or a smaller picture.",
                                                 name, step, columns, rows));
    }
    return {static_cast<std::int64_t>(columns), static_cast<std::int64_t>(rows)};
}

// Builds the darkness grid for one frame. The style and the interval are read just as outputSize()
// reads them, and must stay so, or the counts and the dot size would belong to different grids.
LaserImageRaster LaserImageStrategy::raster(const PlacedImage& image, const Rect2& frame, const ParameterValues& values,
                                            std::int64_t cellLimit) {
    GrayImage source = sourceImage(image, frame, values);
    const auto [columns, rows] = outputSize(source, image.name, frame, values, cellLimit);
    const double step = std::max(values.doubleValue(interval()), 0.04);
    const IP::Mode m = style(values);
    // Resampling comes before dithering, because the burn-or-not decision belongs to a finished
    // dot; scaling a dithered picture would blend its dots into greys. Pass-through skips this,
    // since its counts are the source's own size.
    if (source.width != columns || source.height != rows) source = source.resampled(columns, rows);
    LaserImageRaster r;
    r.columns = columns;
    r.rows = rows;
    r.darkness = IP::darkness(source, m, adjustments(values), values.doubleValue(threshold()),
                              {values.doubleValue(halftoneLPI()), values.doubleValue(halftoneAngle()), step});
    // The cell size follows from the rounded counts rather than from the interval, so the dots
    // fill the frame exactly. A 10.04 mm width at 0.1 mm rounds to 100 columns of 0.1004 mm each.
    r.cellWidth = (frame.maxX - frame.minX) / static_cast<double>(columns);
    r.cellHeight = (frame.maxY - frame.minY) / static_cast<double>(rows);
    r.mode = m;
    return r;
}

std::optional<float> LaserImageStrategy::greyPower(float d, double minPower, double laserPower) {
    // Darkness up to one step of an 8-bit grey counts as white. Without this cut-off a raised
    // minPower would burn blank background, since even a darkness of 0 would map to the minimum.
    // The negated test sends NaN the same way.
    if (!(d > 1.0f / 255.0f)) return std::nullopt;
    const float lightest = static_cast<float>(minPower);
    // Thousandths, so almost equal darkness does not split a run.
    const float thousandths = (d * (1 - lightest) + lightest) * static_cast<float>(laserPower) * 1000.0f;
    // std::round, halves away from zero, without a library call per dot: for
    // these floats the whole part and the fraction are exact.
    if (!(thousandths >= 0 && thousandths < 8388608.0f)) return std::round(thousandths) / 1000.0f;
    // The range test above keeps this conversion within int32; from 8388608, which is 2 to the
    // power 23, a float has no fraction left to round anyway. 480.5 splits into 480 and 0.5 and
    // comes out as 481.
    const float whole = static_cast<float>(static_cast<std::int32_t>(thousandths));
    // Without a branch: the fraction is as likely to round up as down.
    return (whole + static_cast<float>(thousandths - whole >= 0.5f)) / 1000.0f;
}

// Takes the selected pictures in the order of pathIDs and finishes one, with all its passes,
// before starting the next.
void LaserImageStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                  std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Project& project = input.project;
    // Pairs each picture with the bounds of its frame path, which set the engraved size and place.
    // The image pointers refer into the project's own list, which must stay unchanged until the
    // loop below is done. An ID listed twice is engraved twice.
    std::vector<std::pair<const PlacedImage*, Rect2>> pictures;
    for (const Uuid& id : spec.pathIDs) {
        const auto& images = project.images.get();
        const auto img = std::find_if(images.begin(), images.end(), [&](const PlacedImage& i) { return i.frameID == id; });
        if (img == images.end()) continue;
        const auto& paths = project.paths;
        const auto path = std::find_if(paths.begin(), paths.end(), [&](const VectorPath& p) { return p.id == id; });
        if (path == paths.end()) continue;
        pictures.emplace_back(&*img, path->bounds());
    }
    if (pictures.empty())
        throw ToolpathError::invalid(
            "Laser Image needs a picture. Place one with File \u2192 Place Image for Laser\u2026, then select its frame.");
    if (pictures.size() < spec.pathIDs.size())
        warnings.emplace_back("Only picture frames are engraved; other selected vectors were ignored.");

    const ParameterValues& v = spec.parameters;
    const double minimum = v.doubleValue(minPower());
    const bool both = v.boolValue(bidirectional());
    const bool vertical = v.stringValue(scanAngle()) == "90";
    const std::int64_t passes = std::max<std::int64_t>(v.integer(LP::passes()), 1);
    const double laserPower = spec.tool.laserPower;
    // NaN marks "burn at the pass power" inside plain float comparisons, where a real power might
    // be any value from 0 up and a negative one means no burn.
    const float passPower = std::numeric_limits<float>::quiet_NaN();
    const auto context = GenerationContext::current();
    const int workers = laser::generationWorkers();
    // The lower of the built-in limit and the context's budget; a budget of 0 sets no extra limit.
    // It is applied to each picture by itself, not to their sum.
    std::int64_t cellLimit = maxCells;
    if (context && context->budget().maxLaserImageCells > 0)
        cellLimit = std::min(cellLimit, context->budget().maxLaserImageCells);
    // One writer serves all pictures, so its shortened flag gathers over the whole toolpath and
    // leads to a single warning at the end.
    LaserScanWriter writer{&builder, v.doubleValue(LP::overscan()), v.doubleValue(LP::scanOffset()),
                           LP::travelFloor(input.job())};

    for (const auto& [image, placedFrame] : pictures) {
        const auto& frame = placedFrame; // lambdas below capture it
        const LaserImageRaster r = raster(*image, frame, v, cellLimit);
        // Pass-through takes its spacing from the pixel count, so the interval's range does not
        // bound it. The picture is still engraved: a height of 0.05 mm per cell is reported as
        // 25.4 / 0.05 = 508 DPI.
        if (r.mode == IP::Mode::passThrough && r.cellHeight < practicalInterval)
            warnings.push_back(fmt::format("\u201c{}\u201d in pass-through gives lines {:.3f} mm apart ({:.0f} DPI), "
                                           "finer than a laser spot can resolve ({:.2f} mm). Make the picture bigger "
                                           "or use a dithered image style.",
                                           image->name, r.cellHeight, 25.4 / r.cellHeight, practicalInterval));
        const bool grey = r.mode == IP::Mode::grayscale;
        // A line is one sweep of the head and dots are the cells along it. A grid of 1000 columns
        // by 500 rows has 500 lines of 1000 dots when scanned horizontally, and 1000 lines of 500
        // dots when scanned vertically.
        const std::int64_t lines = vertical ? r.columns : r.rows;
        const std::int64_t dots = vertical ? r.rows : r.columns;
        const double along = vertical ? r.cellHeight : r.cellWidth;
        // The power a dot burns at: negative for none, NaN for the pass power.
        const auto burnOf = [&](float d) -> float {
            // Grey needs the missing power turned into a negative number, so that the run search
            // can compare plain floats. The other styles hold burn or no burn, and 0.5 separates
            // the two.
            if (grey) return greyPower(d, minimum, laserPower).value_or(-1.0f);
            return d >= 0.5f ? passPower : -1.0f;
        };
        // NaN has to be tested by itself, since NaN >= 0 is false and the dots of a dithered
        // picture would all count as blank.
        const auto burns = [](float burn) { return std::isnan(burn) || burn >= 0; };
        const auto firstDot = [&](std::int64_t line) {
            return r.darkness.data() + (vertical ? (r.rows - 1) * r.columns + line : (r.rows - 1 - line) * r.columns);
        };
        const std::int64_t stride = vertical ? -r.columns : 1;
        const LaserScanGeometry where{frame.minX, frame.minY, r.cellWidth, r.cellHeight, vertical};
        // The runs of one line in scan order, as dot indices [from, to).
        struct DotRun {
            std::int64_t from, to;
            // Empty means the pass power, the form that NaN takes once a run is stored.
            std::optional<float> power;
        };
        // Joins neighbouring dots of equal power, so dots burning as 0 1 1 0 1 give [1, 3) and [4,
        // 5). In grey scale a change of power ends a run without a gap: 0.48 0.48 0.3 gives [0, 2)
        // and [2, 3).
        const auto dotRunsOf = [&](std::int64_t line, std::vector<DotRun>& runs) {
            runs.clear();
            const float* first = firstDot(line);
            const auto dotAt = [&](std::int64_t k) { return first[k * stride]; };
            // NaN never equals itself, so without the second test each dithered dot would become a
            // run of its own.
            const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            for (std::int64_t k = 0; k < dots;) {
                const float burn = burnOf(dotAt(k));
                if (!burns(burn)) {
                    ++k;
                    continue;
                }
                std::int64_t end = k + 1;
                while (end < dots && same(burnOf(dotAt(end)), burn)) ++end;
                runs.push_back({k, end, std::isnan(burn) ? std::nullopt : std::optional<float>(burn)});
                k = end;
            }
        };
        // Dot k spans k to k + 1 pitches, so the exclusive end is the far edge of the last dot: at
        // 0.1 mm, [1, 3) runs from 0.1 to 0.3 mm. Each position is multiplied out from its index,
        // so rounding errors do not add up along a line.
        const auto runsAlong = [&](std::int64_t line, const std::vector<DotRun>& dotRuns,
                                   std::vector<LaserScanRun>& runs) {
            runs.clear();
            const double across = where.across(line);
            for (const DotRun& d : dotRuns)
                runs.push_back({where.pointAt(across, static_cast<double>(d.from) * along),
                                where.pointAt(across, static_cast<double>(d.to) * along), d.power});
        };
        // The runs of one line in scan order.
        const auto buildLine = [&](std::int64_t line, std::vector<LaserScanRun>& runs) {
            // Kept between calls so that its memory is reused from line to line; dotRunsOf()
            // clears it first.
            thread_local std::vector<DotRun> dotRuns;
            dotRunsOf(line, dotRuns);
            runsAlong(line, dotRuns, runs);
        };
        // Both halves are needed: A to B, C to D has to become D to C, B to A. Reversing just the
        // order would still burn each run forwards.
        const auto reverse = [](std::vector<LaserScanRun>& runs) {
            std::reverse(runs.begin(), runs.end());
            for (auto& run : runs) std::swap(run.from, run.to);
        };
        // Line by line through the builder: where lines meet so closely that
        // the builder drops a move, where it follows a surface, or where the
        // moves are wanted as records.
        const auto writeInOrder = [&] {
            std::vector<LaserScanRun> runs;
            for (std::int64_t pass = 0; pass < passes; ++pass) {
                // Counts lines that burn, starting again with each pass, so blank lines do not
                // upset the alternation and each pass runs the same way. The block route depends
                // on this, as it keeps one direction per line for all passes.
                std::int64_t drawn = 0;
                for (std::int64_t line = 0; line < lines; ++line) {
                    if (line % cancelStride == 0 && context) context->checkCancelled();
                    buildLine(line, runs);
                    if (runs.empty()) continue;
                    if (both && drawn % 2 == 1) reverse(runs);
                    ++drawn;
                    writer.write(runs, 0);
                }
            }
        };
        if (builder.follow || !builder.takesBlocks) {
            writeInOrder();
            continue;
        }

        // Each line's moves depend on the line alone and on which way it runs,
        // so the lines are kept as runs of dots and decoded when read. The
        // runs are found, put into bytes and their moves counted on the
        // workers. Where the lines meet too closely, the picture is written
        // line by line instead.
        const auto cancelled = [&] { return context && context->isCancelled(); };
        const auto size = static_cast<std::size_t>(lines);
        // First holds whether a line burns at all, then, after the loop below, whether it runs
        // backwards. Bytes rather than vector<bool>, whose packed bits would let workers on
        // neighbouring lines overwrite each other.
        std::vector<std::uint8_t> reversed(size, 0);
        laser::parallelSlices(workers, lines, linesPerTask * 8, [&](std::int64_t l0, std::int64_t l1) {
            // A cancelled worker just returns and leaves its part unfilled. The check after the
            // join must therefore come before the results are used.
            if (cancelled()) return;
            for (std::int64_t line = l0; line < l1; ++line) {
                const float* first = firstDot(line);
                std::int64_t k = 0;
                while (k < dots && !burns(burnOf(first[k * stride]))) ++k;
                reversed[static_cast<std::size_t>(line)] = k < dots;
            }
        });
        if (context) context->checkCancelled();
        // Lines that burn nothing are skipped, and do not count for the turns.
        std::int64_t drawn = 0;
        // Runs on one thread because a line's direction depends on how many burning lines came
        // before it. When scanning both ways, flags 1 0 1 1 become 0 0 1 0: the third line is the
        // second one drawn, so it alone is reversed.
        for (std::uint8_t& flag : reversed) {
            if (!flag) continue;
            flag = both && drawn % 2 == 1;
            ++drawn;
        }
        // What one task produces. Each worker fills only its own slice, so no lock is needed, and
        // the slices are put together in line order afterwards.
        struct Slice {
            std::vector<std::uint8_t> bytes;
            Vec3 first, last; // of its first and last lines with moves
            // any: some line has moves, so first and last are set. joined: no line starts where
            // the one before it ended. cut: a run-up was shortened.
            bool any = false, joined = true, cut = false;
            MoveTally tally; // of its lines' moves, as the block decodes them
        };
        // Rounds up so that the remainder gets a slice too: 130 lines in tasks of 64 would need 3.
        const std::size_t tasks = static_cast<std::size_t>((lines + linesPerTask - 1) / linesPerTask);
        std::vector<Slice> slices(tasks);
        // Indexed by line over the whole picture. byteEnds holds offsets within the line's own
        // slice, so it starts again at each slice.
        std::vector<std::size_t> counts(size, 0), byteEnds(size, 0);
        laser::parallelSlices(workers, lines, linesPerTask, [&](std::int64_t l0, std::int64_t l1) {
            if (cancelled()) return;
            thread_local std::vector<DotRun> dotRuns;
            thread_local std::vector<LaserScanRun> runs;
            thread_local std::vector<Move> lineMoves;
            // Relies on each range starting at a multiple of linesPerTask; otherwise two ranges
            // could land in the same slice.
            Slice& slice = slices[static_cast<std::size_t>(l0 / linesPerTask)];
            // A copy per task, because writing sets the shortened flag and workers must not share
            // it. It is cleared since an earlier picture may already have set it.
            LaserScanWriter w = writer;
            w.shortened = false;
            for (std::int64_t line = l0; line < l1; ++line) {
                const auto at = static_cast<std::size_t>(line);
                dotRunsOf(line, dotRuns);
                // Runs are stored relative to the end of the one before, starting from 0 on each
                // line, so a line can be decoded without its neighbours. They are stored in
                // forward order even on a reversed line, whose direction is kept beside the bytes.
                std::int64_t previousEnd = 0;
                for (const DotRun& d : dotRuns) {
                    LaserPictureLines::putRun(slice.bytes, previousEnd, d.from, d.to, d.power, grey);
                    previousEnd = d.to;
                }
                // Set before blank lines are skipped, since the next line takes its start from
                // this entry.
                byteEnds[at] = slice.bytes.size();
                if (dotRuns.empty()) continue;
                runsAlong(line, dotRuns, runs);
                if (reversed[at]) reverse(runs);
                // Powers as the block keeps them: a grey picture's (none kept as 0), else none.
                for (LaserScanRun& run : runs)
                    run.power = grey ? std::optional<float>(run.power.value_or(0.0f)) : std::nullopt;
                // The line's moves are tallied here, beside its making, so the
                // result's figures are ready when the generation ends.
                lineMoves.clear();
                LaserLineMoves count = LaserLineMoves::like(builder, &lineMoves);
                w.writeTo(count, runs, 0);
                counts[at] = count.count;
                for (const Move& m : lineMoves) slice.tally.add(m);
                // Compared before slice.last is overwritten, as it still holds the end of the
                // previous line with moves.
                if (slice.any && MoveBuilder::goesNowhere(slice.last, count.first)) slice.joined = false;
                if (!slice.any) slice.first = count.first;
                slice.any = true;
                slice.last = count.pos;
            }
            slice.cut = w.shortened;
        });
        if (context) context->checkCancelled();
        // Each line is decoded as if nothing came before it: the builder would
        // have dropped a line's first move had the previous line ended on it.
        Vec3 pos = builder.pos;
        bool joined = true;
        // The slices have checked their own lines, so what remains are the seams: from the
        // builder's position to the first slice, between slices, and from the end of one pass to
        // the start of the next. If all hold, pos ends up as the head's final position, which
        // append() needs.
        for (std::int64_t pass = 0; pass < passes && joined; ++pass)
            for (const Slice& slice : slices) {
                if (!slice.any) continue;
                if (!slice.joined || MoveBuilder::goesNowhere(pos, slice.first)) {
                    joined = false;
                    break;
                }
                pos = slice.last;
            }
        // No moves of this picture have been appended yet, so it can be written afresh from its
        // first line.
        if (!joined) {
            writeInOrder();
            continue;
        }
        auto block = std::make_shared<LaserPictureLines>();
        block->geometry = where;
        block->writer = writer;
        // The block is shared and decoded later, so it must not keep a pointer to this builder.
        // The values it needs from the builder are copied below.
        block->writer.builder = nullptr;
        block->writer.shortened = false;
        block->passPower = builder.passPower;
        block->feedScale = builder.feedScale;
        block->grey = grey;
        block->passes = passes;
        std::size_t totalBytes = 0, withMoves = 0;
        // Both totals are counted first, so the block can reserve its memory once for the whole
        // picture.
        for (const Slice& slice : slices) totalBytes += slice.bytes.size();
        for (std::size_t c : counts) withMoves += c > 0;
        block->reserve(withMoves, totalBytes);
        for (std::size_t i = 0; i < size; ++i) {
            if (counts[i] == 0) continue;
            const Slice& slice = slices[i / static_cast<std::size_t>(linesPerTask)];
            // The first line of a slice starts at byte 0, later ones where the previous line
            // ended. With ends of 5, 5 and 9, the second line is blank and the third takes bytes 5
            // to 9.
            const std::size_t from = i % static_cast<std::size_t>(linesPerTask) == 0 ? 0 : byteEnds[i - 1];
            block->addLine(static_cast<std::int64_t>(i), reversed[i], slice.bytes.data() + from, byteEnds[i] - from,
                           counts[i]);
        }
        // The tally covers one pass, joined in slice order; the block holds the number of passes
        // separately.
        MoveTally pass;
        for (const Slice& slice : slices) pass.append(slice.tally);
        block->setPassTally(pass);
        // Carried over only now that the block is kept, because the line-by-line route works with
        // the shared writer itself.
        if (std::any_of(slices.begin(), slices.end(), [](const Slice& s) { return s.cut; })) writer.shortened = true;
        slices = {};
        builder.append(std::move(block), pos);
    }
    if (writer.shortened)
        warnings.emplace_back("The run-up before some lines was shortened so the head never travels past the job's "
                              "origin (the material's bottom-left corner). For the full run-up, move the design in "
                              "from that edge by the Overscan amount.");
}

} // namespace quarn
