#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Post/CustomPost.h"
#include "QuarnCore/Post/LaserLayout.h"
#include "QuarnCore/Post/Step.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/ToolChange.h"

namespace quarn {

struct ControllerProfile;
namespace postdetail {
class Lines;
}

// One toolpath handed to a post: its definition and its generated moves.
struct PostToolpath {
    ToolpathSpec spec;
    ToolpathResult result;
};

// The description of one G-code output format and its writers. Internal
// lengths are millimetres; only the printed number words convert to inches.
struct PostProcessor {
    enum class Dialect { grbl, nextWave, grblLaser, nextWaveLaser, custom };

    // One bit's share of a file that holds several bits.
    struct BitSection {
        std::int64_t toolNumber = 1;
        std::vector<PostToolpath> toolpaths;
        std::optional<double> clearedFloor; // mm below the material top
        std::optional<ToolChange> toolChange;
    };

    struct Rendered {
        std::string text;
        std::vector<std::int64_t> toolpathLines; // 0-based line of each toolpath's first line
    };
    struct RenderedOneFile {
        std::string text;
        std::vector<std::int64_t> toolpathLines;
        std::vector<std::int64_t> bitLines; // 0-based line where each bit section begins
    };

    std::string id;
    std::string name;
    std::string fileExtension;
    Units units = Units::millimeters;
    bool includeComments = true;
    bool spindleCodes = true;
    double spindleDelay = 5; // s
    std::optional<std::string> programEnd;
    Dialect dialect = Dialect::grbl;
    std::optional<LaserMachine> laser;
    double arcTolerance = 0.02; // mm; 0 or less writes straight moves only
    std::optional<CustomPost> custom;
    std::optional<std::int64_t> maxRPM;
    std::optional<Vec2> laserEnd;
    std::optional<std::int64_t> maxLineLength;
    std::optional<LaserLayout> laserLayout;

    PostProcessor() = default;
    PostProcessor(std::string id, std::string name, std::string fileExtension, Units units, bool includeComments,
                  bool spindleCodes, double spindleDelay, std::optional<std::string> programEnd, Dialect dialect,
                  double arcTolerance);

    static constexpr double defaultSpindleDelay = 5;
    static constexpr double defaultArcTolerance = 0.02;
    // The post of a user's (or a template's) definition.
    explicit PostProcessor(const CustomPost& custom);
    // A custom post whose id starts "custom-"; controller posts are not user posts.
    bool isUserPost() const;
    // The posts of the controller profiles after GRBL and Next Wave, in table order.
    static const std::vector<PostProcessor>& controllerPosts();
    // The profile holding a post with this post's id; none for user and laser posts.
    const ControllerProfile* controllerProfile() const;

    static const PostProcessor& grblInch();
    static const PostProcessor& grblMM();
    static const PostProcessor& sharkInch();
    static const PostProcessor& sharkMM();
    // sharkInch, sharkMM, grblInch, grblMM.
    static const std::vector<PostProcessor>& builtins();

    static std::string_view rawValue(Dialect d);
    // Exact raw values only: "GRBL" or "Custom" give none.
    static std::optional<Dialect> dialectFromRaw(std::string_view raw);

    // ---- derived properties and copies
    MachineKind machine() const;
    bool laserMode() const;
    std::optional<GrblFlavor> streamFamily() const;
    bool writesBitChanges() const;
    bool oneFileByDefault() const;
    bool dwellsInMilliseconds() const;
    bool supportsPlaneArcs() const { return dialect == Dialect::grbl; }
    PostProcessor withArcs(bool on) const;
    PostProcessor withSpindleCodes(bool on, double delay) const;

    // ---- laser posts
    static PostProcessor laserPost(const LaserMachine& machine);
    // The Marlin profile's post for a Marlin laser, else laserPost.
    static PostProcessor streamedLaser(const LaserMachine& machine);
    // The id of the laser profile the post was made from (grblLaser posts with a layout only).
    std::optional<std::string> laserProfileID() const;
    std::optional<double> laserFullPower() const;
    bool laserFiresWithoutOn() const;
    static constexpr const char* nextWaveLaserNotice = "$DLDanger! Laser File Detected.";
    static constexpr double nextWaveLaserHomeZ = 20.32; // mm

    // ---- shared words
    static const std::string& realtimeCharacters(); // "!?~"
    static const std::string& generator();           // "Tavren " + build display
    int coordinateDecimals() const;
    int feedDecimals() const;
    std::string_view unitsWord() const { return units == Units::inches ? "in" : "mm"; }
    // Room for any double printed with the most fixed decimals a post allows.
    using NumberBuffer = std::array<char, 352>;
    // Fixed decimals as printf writes them, never the locale's separator; with
    // noNegativeZero a printed zero loses its minus. No unit conversion.
    static std::string_view fixedText(double value, int decimals, NumberBuffer& buffer, bool noNegativeZero);
    // A length in mm printed in the post's units with fixed decimals; no negative zero.
    std::string num(double mm) const;
    // The same text written into `buffer`, for writers that must not allocate per number.
    std::string_view numText(double mm, NumberBuffer& buffer) const;
    // A rate in mm/min printed in the post's units per minute.
    std::string feed(double mmPerMin) const;
    std::string_view feedText(double mmPerMin, NumberBuffer& buffer) const;
    // The length exactly as the file states it, back in millimetres.
    double round(double mm) const;
    std::string commentText(std::string_view text) const;
    std::string commentLine(std::string_view cleaned) const;
    std::string dwell() const;
    std::string dwellLine(double ms) const;
    std::string bitChangeText(std::string_view nextTool, std::optional<double> floor, bool parked,
                              const JobSetup& job) const;
    std::optional<std::string> floorHeader(const JobSetup& job, std::optional<double> clearedFloor) const;
    std::optional<std::string> changeComment(const ToolChange& change, const JobSetup& job) const;
    std::string addingHeader(const std::vector<std::string>& lines, const std::string& text) const;
    static std::vector<std::string> startCodeLines(std::string_view text, bool onePerLine);

    // ---- steps (arcs fitted on the printed values)
    // Fitted runs of more segments than this convert them in blocks of this size on several threads.
    static constexpr std::size_t parallelSegments = 4096;
    std::vector<Step> steps(std::span<const Move> moves, std::optional<Vec3> from, Vec2 origin, double zOff) const;
    std::vector<Step> stepsOf(const MoveList& moves, std::optional<Vec3> from, Vec2 origin, double zOff) const;
    std::vector<Step> xySteps(std::span<const Move> run, Vec3 from, Vec2 origin) const;
    std::vector<Step> fitted(std::span<const Move> run, Vec3 from, Vec2 origin) const;
    // Circular arcs and single steps only; none once the run cannot take fewer than `fewerThan` steps.
    std::optional<std::vector<Step>> arcsOnly(std::span<const Move> run, Vec3 from, Vec2 origin,
                                              std::size_t fewerThan = SIZE_MAX) const;
    std::optional<std::vector<Step>> planeSteps(std::span<const Move> run, Vec3 from, Vec2 origin, double zOff) const;
    std::vector<Step> quarterTurns(std::span<const Step> steps, std::optional<Vec3> from) const;
    // The printed centre offset when the arc survives printing, else none.
    std::optional<Vec2> writtenArc(Vec2 start, Vec2 end, Vec2 centre, Vec2 origin) const;

    // ---- rendering
    // Takes a program's text a piece at a time, in order, each piece ending at
    // a line end; it may throw to stop the writing.
    using TextSink = std::function<void(std::string_view)>;

    std::string render(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                       const std::optional<ToolChange>& toolChange = std::nullopt,
                       std::optional<double> clearedFloor = std::nullopt, std::int64_t toolNumber = 1) const;
    Rendered renderMarked(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                          const std::optional<ToolChange>& toolChange = std::nullopt,
                          std::optional<double> clearedFloor = std::nullopt, std::int64_t toolNumber = 1) const;

    // Several bits in one file, for posts that write bit changes; an empty text
    // for any other post, so bits never run back to back without a stop.
    std::string renderOneFile(const JobSetup& job, const std::vector<BitSection>& bits) const;
    RenderedOneFile renderOneFileMarked(const JobSetup& job, const std::vector<BitSection>& bits) const;
    // The texts of render and renderOneFile handed to `sink` as they are
    // written, so that a reader of a long program never holds it whole.
    void renderTo(const TextSink& sink, const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                  const std::optional<ToolChange>& toolChange = std::nullopt,
                  std::optional<double> clearedFloor = std::nullopt, std::int64_t toolNumber = 1) const;
    void renderOneFileTo(const TextSink& sink, const JobSetup& job, const std::vector<BitSection>& bits) const;

    // The dialect writers; `marks` receives the first line of every toolpath.
    // With a sink the text goes there as it is written and they return none.
    std::string renderCustom(const JobSetup& job, const std::vector<BitSection>& sections, bool oneFile,
                             std::vector<std::int64_t>& marks, std::vector<std::int64_t>& bitMarks,
                             const TextSink* sink = nullptr) const;
    std::string renderGRBL(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                           const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor,
                           std::vector<std::int64_t>& marks, const TextSink* sink = nullptr) const;
    std::string renderNextWave(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                               const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor,
                               std::vector<std::int64_t>& marks, const TextSink* sink = nullptr) const;
    std::string renderLaser(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                            std::vector<std::int64_t>& marks, const TextSink* sink = nullptr) const;
    std::string renderNextWaveLaser(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                    std::vector<std::int64_t>& marks, const TextSink* sink = nullptr) const;
    // The banner both Next Wave dialects open with, up to the first tool's name;
    // `floorLine` follows the Z origin when given.
    void nextWaveBanner(postdetail::Lines& lines, const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                        const std::string& home, const std::string& safe,
                        const std::optional<std::string>& floorLine) const;

    bool operator==(const PostProcessor&) const = default;
};

// The X, Y and Z texts of a Next Wave position, written together on every line.
struct NextWavePosition {
    std::string x, y, z;
    std::string words() const { return "X" + x + " Y" + y + " Z" + z; }
    bool operator==(const NextWavePosition&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::PostProcessor> {
    std::size_t operator()(const quarn::PostProcessor& p) const noexcept;
};
