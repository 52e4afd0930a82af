/*
 * Runs the laser image strategy from a placed picture to the finished moves, and checks its sizes,
 * settings, warnings and errors on the way. A scene ties each picture to a frame path and selects
 * that path; running it returns moves and warnings together. The moves are then read as scan
 * lines: a rapid to the start, an unpowered lead-in, the burn, and an unpowered lead-out. Frames
 * are in millimetres with y pointing up, whereas picture rows count from the top, so the first
 * line scanned is the picture's last row.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Toolpaths/ToolpathDefaults.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

// The strategy is const and shared by the tests: input, move builder and warning list are handed
// to generate on each run.
const LaserImageStrategy imager;

GrayImage flatImage(std::int64_t w, std::int64_t h, float v) {
    return GrayImage(w, h, std::vector<float>(static_cast<std::size_t>(w * h), v));
}

// Holds a project and the toolpath settings that refer to it. Tests may change the settings
// between runs, because run is const and starts with a fresh builder and an empty warning list.
struct PictureScene {
    Project project;
    ToolpathSpec spec = laserSpec("laser-image");

    explicit PictureScene(XYOrigin origin = XYOrigin::center) { project.job.xyOrigin = origin; }

    // One ID links three places: the frame path in the project, the picture's frameID, and the
    // selection in the settings. If any of them were left out, the strategy could not get from the
    // selection to the picture.
    Uuid addPicture(const GrayImage& image, Rect2 frame, const std::string& name = "Photo") {
        const Uuid frameID = Uuid::random();
        project.paths.push_back(VectorPath(frameID, rect(frame.minX, frame.minY, frame.maxX - frame.minX,
                                                         frame.maxY - frame.minY),
                                           true));
        PlacedImage placed;
        placed.id = Uuid::random();
        placed.frameID = frameID;
        placed.png = *image.pngData();
        placed.name = name;
        project.images.mutate().push_back(std::move(placed));
        spec.pathIDs.push_back(frameID);
        return frameID;
    }

    // Errors thrown by generate pass straight through, which the tests for refusals depend on.
    LaserRun run() const {
        const ToolpathInput input(spec, project, {}, {}, 0.05);
        MoveBuilder b(5, 1);
        LaserRun r;
        imager.generate(input, b, r.warnings);
        r.moves = std::move(b.moves);
        return r;
    }
};

TEST(LaserImage, OutputSizes) {
    struct Case {
        double interval;
        Rect2 frame;
        std::string style;
        std::int64_t sourceW, sourceH;
        std::optional<std::pair<std::int64_t, std::int64_t>> size;
        std::string error;
    };
    // An interval of 0.01 is raised to 0.04, so 100 mm gives 2500 dots instead of 10000.
    // Pass-through ignores both interval and frame and takes the picture's own pixels. The limit
    // lets 4000 × 4000, or 16,000,000 dots, through and refuses 4001 × 4000. A frame of 1e300 mm
    // must be refused before its dot count is turned into an integer that cannot hold it.
    const Case cases[] = {
        {0.1, Rect2(0, 0, 100, 50), "jarvis", 10, 10, std::pair<std::int64_t, std::int64_t>{1000, 500}, ""},
        {0.01, Rect2(0, 0, 100, 50), "jarvis", 10, 10, std::pair<std::int64_t, std::int64_t>{2500, 1250}, ""},
        {0.04, Rect2(0, 0, 200, 200), "grayscale", 10, 10, std::nullopt,
         "\u201cPhoto\u201d at 0.04 mm lines would be 5000 \u00d7 5000 dots, too many to send. Use a larger line "
         "interval or a smaller picture."},
        {0.1, Rect2(0, 0, 400, 400), "passThrough", 4000, 4000, std::pair<std::int64_t, std::int64_t>{4000, 4000},
         ""},
        {0.1, Rect2(0, 0, 400, 400), "passThrough", 4001, 4000, std::nullopt,
         "\u201cPhoto\u201d is 4001 \u00d7 4000 pixels, too many dots to send. Use a smaller picture, or a dithered "
         "image style."},
        {0.1, Rect2(0, 0, 1e300, 1e300), "jarvis", 10, 10, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ParameterValues v{{"lineInterval", ParameterValue::ofDouble(c.interval)},
                          {"imageMode", ParameterValue::ofString(c.style)}};
        // Only width and height are filled in, so the size has to be worked out without reading
        // pixels; a refusal then costs no memory.
        GrayImage source;
        source.width = c.sourceW;
        source.height = c.sourceH;
        if (c.size) {
            EXPECT_EQ(LaserImageStrategy::outputSize(source, "Photo", c.frame, v, LaserImageStrategy::maxCells), *c.size);
            continue;
        }
        try {
            LaserImageStrategy::outputSize(source, "Photo", c.frame, v, LaserImageStrategy::maxCells);
            FAIL() << c.interval;
        } catch (const ToolpathError& e) {
            EXPECT_EQ(e.kind(), ToolpathError::Kind::invalid);
            // An empty text means that the kind of error matters but not its wording.
            if (!c.error.empty()) {
                EXPECT_EQ(e.what(), c.error);
            }
        }
    }
}

TEST(LaserImage, SettingsFormAndSanitising) {
    struct Case {
        std::optional<std::string> style;
        std::set<std::string> hidden;
    };
    // A setting is hidden when the style makes no use of it. Pass-through also hides the line
    // spacing, since its pixels fix the dots. An unknown style and a missing one hide the same
    // settings.
    const Case cases[] = {
        {"grayscale", {"threshold", "halftoneLPI", "halftoneAngle"}},
        {"halftone", {"minPower", "threshold"}},
        {"threshold", {"minPower", "halftoneLPI", "halftoneAngle"}},
        {"passThrough", {"minPower", "threshold", "halftoneLPI", "halftoneAngle", "lineInterval", "dpi"}},
        {"sepia", {"minPower", "threshold", "halftoneLPI", "halftoneAngle"}},
        {std::nullopt, {"minPower", "threshold", "halftoneLPI", "halftoneAngle"}},
    };
    for (const Case& c : cases) {
        ToolpathSpec s = laserSpec("laser-image");
        if (c.style) s.parameters.set("imageMode", *c.style);
        EXPECT_EQ(imager.hiddenParameters(s), c.hidden) << c.style.value_or("-");
    }
    ToolpathSpec s = laserSpec("laser-image");
    s.parameters.set("lineInterval", 0.2);
    // The resolution follows the interval: 25.4 / 0.2 = 127. An interval of 0 cannot be divided
    // by, so the earlier 127 stays.
    imager.sanitize(s);
    EXPECT_NEAR(s.parameters.get("dpi")->doubleValue().value(), 127, 1e-9);
    s.parameters.set("lineInterval", 0.0);
    imager.sanitize(s);
    EXPECT_NEAR(s.parameters.get("dpi")->doubleValue().value(), 127, 1e-9);

    // These counts are fixed on purpose of comparison: adding or removing a parameter means
    // changing them too.
    EXPECT_EQ(imager.parameters().size(), 29u);
    EXPECT_EQ(LaserImageStrategy::adjustParameters().size(), 16u);
    const auto step = [](const char* key) { return LaserImageStrategy::sliderStep(*imager.parameter(key)); };
    EXPECT_EQ(step("exposure"), std::nullopt);
    EXPECT_EQ(step("blur"), 1.0);
    EXPECT_EQ(step("contrast"), 0.01);
    EXPECT_FALSE(imager.parameter("airAssist")->defaultValue.boolValue().value());
    // Anything that is not a quarter turn counts as no turn.
    EXPECT_EQ(LaserImageStrategy::quarterTurns({{"rotate", ParameterValue::ofString("45")}}), 0);
    EXPECT_EQ(LaserImageStrategy::quarterTurns({{"rotate", ParameterValue::ofString("270")}}), 3);
}

TEST(LaserImage, ResettingTheAdjustments) {
    ToolpathSpec s = laserSpec("laser-image");
    const ToolpathRegistry& registry = ToolpathRegistry::shared();
    // A copy, so the comparison keeps the same tool while the settings change.
    const Tool bit = s.tool;
    EXPECT_FALSE(ToolpathDefaults::anyChanged(s, bit, JobSetup{}, registry));
    s.parameters.set("gamma", 1.5);
    EXPECT_TRUE(ToolpathDefaults::anyChanged(s, bit, JobSetup{}, registry));
    ToolpathDefaults::resetAll(s, bit, JobSetup{}, registry);
    EXPECT_EQ(s.parameters.get("gamma"), ParameterValue::ofDouble(1));
    EXPECT_FALSE(ToolpathDefaults::anyChanged(s, bit, JobSetup{}, registry));
}

TEST(LaserImage, QuarterTurnPadsToTheFrame) {
    std::vector<float> px(300 * 200, 0.0f);
    PlacedImage placed;
    placed.png = *GrayImage(300, 200, px).pngData();
    // The picture has 2 pixels per millimetre and is 200 × 300 after the turn. The frame is still
    // 3:2, so at 300 high it needs 450 columns, leaving (450 - 200) / 2 = 125 white ones on both
    // sides. The picture therefore fills columns 125 to 324, and the four probes sit right at its
    // edges.
    const GrayImage g =
        LaserImageStrategy::sourceImage(placed, Rect2(0, 0, 150, 100), {{"rotate", ParameterValue::ofString("90")}});
    ASSERT_EQ(g.width, 450);
    ASSERT_EQ(g.height, 300);
    EXPECT_EQ(g(124, 150), 1.0f);
    EXPECT_EQ(g(125, 150), 0.0f);
    EXPECT_EQ(g(324, 150), 0.0f);
    EXPECT_EQ(g(325, 150), 1.0f);
}

// Picks the moves that end on one scan line, in their original order; the rapid to the line's
// start is among them.
std::vector<Move> lineMoves(const std::vector<Move>& moves, double y) {
    std::vector<Move> out;
    for (const Move& m : moves)
        if (std::fabs(m.to.y - y) < 1e-9) out.push_back(m);
    return out;
}

TEST(LaserImage, BlackSquareScansLineByLine) {
    PictureScene scene;
    scene.addPicture(flatImage(20, 20, 0), Rect2(0, 0, 10, 10));
    const LaserRun r = scene.run();
    EXPECT_TRUE(r.warnings.empty());
    int rapids = 0;
    for (const Move& m : r.moves) rapids += m.kind == MoveKind::rapid;
    // 10 mm at 0.1 mm gives 100 lines, each with one rapid and one burn.
    EXPECT_EQ(rapids, 100);
    EXPECT_EQ(burns(r.moves).size(), 100u);
    // Lines run through the middle of their dots, so the first lies half an interval above the
    // frame's lower edge. The 2 mm before and after it let the head reach speed and slow down with
    // the beam off.
    const auto line0 = lineMoves(r.moves, 0.05);
    ASSERT_EQ(line0.size(), 4u);
    EXPECT_EQ(line0[0].kind, MoveKind::rapid);
    EXPECT_NEAR(line0[0].to.x, -2, 1e-12);
    EXPECT_EQ(line0[1].power, 0.0f);
    EXPECT_NEAR(line0[1].to.x, 0, 1e-12);
    // A full burn carries no power of its own, unlike the moves around it, which state 0.
    EXPECT_EQ(line0[2].power, std::nullopt);
    EXPECT_NEAR(line0[2].to.x, 10, 1e-12);
    EXPECT_EQ(line0[3].power, 0.0f);
    EXPECT_NEAR(line0[3].to.x, 12, 1e-12);
    // The second line runs the other way and starts where the first ended, at x = 12.
    const auto line1 = lineMoves(r.moves, 0.15);
    ASSERT_EQ(line1.size(), 4u);
    EXPECT_EQ(line1[0].kind, MoveKind::rapid);
    EXPECT_NEAR(line1[0].to.x, 12, 1e-12);
    EXPECT_NEAR(line1[1].to.x, 10, 1e-12);
    EXPECT_NEAR(line1[2].to.x, 0, 1e-12);
    EXPECT_NEAR(line1[3].to.x, -2, 1e-12);
    for (const Move& m : r.moves) EXPECT_EQ(m.to.z, 0);

    // One-way scanning sends every line to the right, and the offset moves the whole line back by
    // 0.1: the burn from 0 to 10 becomes -0.1 to 9.9, and the start of the lead-in moves from -2
    // to -2.1.
    scene.spec.parameters.set("bidirectional", false);
    scene.spec.parameters.set("scanOffset", 0.1);
    const LaserRun oneWay = scene.run();
    for (const Burn& b : burns(oneWay.moves)) {
        EXPECT_NEAR(b.a.x, -0.1, 1e-12);
        EXPECT_NEAR(b.b.x, 9.9, 1e-12);
    }
    for (const Move& m : oneWay.moves)
        if (m.kind == MoveKind::rapid) {
            EXPECT_NEAR(m.to.x, -2.1, 1e-12);
        }
}

TEST(LaserImage, GapsOverscanAndTheOriginFloor) {
    // Two black bars in one row, 5 mm or 15 mm apart.
    for (const double gap : {5.0, 15.0}) {
        const std::int64_t w = static_cast<std::int64_t>(20 + gap);
        std::vector<float> px(static_cast<std::size_t>(w), 1.0f);
        // Fills ten dots from the left and, through the mirrored index, ten from the right.
        for (std::int64_t x = 0; x < 10; ++x) px[static_cast<std::size_t>(x)] = px[static_cast<std::size_t>(w - 1 - x)] = 0;
        PictureScene scene;
        scene.spec.parameters.set("lineInterval", 1.0);
        scene.addPicture(GrayImage(w, 1, px), Rect2(0, 0, static_cast<double>(w), 1));
        const auto moves = scene.run().moves;
        std::vector<MoveKind> kinds;
        for (const Move& m : moves) kinds.push_back(m.kind);
        // A short gap is crossed at feed with the beam off, giving six moves. A wide one splits
        // the line into two runs of four moves: the first ends its lead-out at 12, and the second
        // starts at 10 + 15 - 2 = 23, 2 mm ahead of its bar.
        if (gap < 10) {
            EXPECT_EQ(kinds.size(), 6u);
            EXPECT_EQ(moves[3].power, 0.0f);
        } else {
            ASSERT_EQ(kinds.size(), 8u);
            EXPECT_NEAR(moves[3].to.x, 12, 1e-12);
            EXPECT_EQ(kinds[4], MoveKind::rapid);
            EXPECT_NEAR(moves[4].to.x, 10 + gap - 2, 1e-12);
        }
    }
    // Overscan 0: straight to the dots; the run ends at the last dot.
    PictureScene bare;
    bare.spec.parameters.set("overscan", 0.0);
    bare.addPicture(flatImage(10, 10, 0), Rect2(0, 0, 1, 1));
    const auto moves = bare.run().moves;
    EXPECT_NEAR(moves[0].to.x, 0, 1e-12);
    EXPECT_NEAR(moves[1].to.x, 1, 1e-12);

    // With the origin at the lower left, a lead-in from x = 1 would start at -1. It is cut off at
    // 0, and the ten lines concerned share a single warning. A frame at x = 5 starts at 3 and
    // needs none.
    PictureScene near(XYOrigin::bottomLeft);
    near.addPicture(flatImage(10, 10, 0), Rect2(1, 1, 2, 2));
    const LaserRun r = near.run();
    EXPECT_EQ(r.moves[0].to.x, 0);
    EXPECT_EQ(r.warnings.size(), 1u);
    PictureScene far(XYOrigin::bottomLeft);
    far.addPicture(flatImage(10, 10, 0), Rect2(5, 5, 6, 6));
    EXPECT_TRUE(far.run().warnings.empty());
}

TEST(LaserImage, GreyPowersBlankLinesAndPasses) {
    // Rows from the top: darkness 1, 0 (blank), about 0.5, 0.002. The stored
    // picture is 8-bit, so the middle row's darkness is 127/255.
    PictureScene scene;
    scene.spec.tool.laserPower = 0.8;
    scene.spec.parameters.set("imageMode", "grayscale");
    scene.spec.parameters.set("minPower", 0.2);
    scene.spec.parameters.set("lineInterval", 1.0);
    scene.addPicture(GrayImage(1, 4, {0.0f, 1.0f, 0.5f, 0.998f}), Rect2(0, 0, 1, 4));
    // Scanning goes upwards, so the faint bottom row comes first and yields nothing. The middle
    // grey at y = 1.5 is the first burn: (127/255 × 0.8 + 0.2) × 0.8 = 0.4787, rounded to 0.479.
    const auto b = burns(scene.run().moves);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(b[0].power),
                    static_cast<float>(std::round((127.0 / 255 * 0.8 + 0.2) * 0.8 * 1000) / 1000));
    EXPECT_NEAR(b[0].a.y, 1.5, 1e-12);
    EXPECT_FLOAT_EQ(static_cast<float>(b[1].power), 0.8f);
    EXPECT_NEAR(b[1].a.y, 3.5, 1e-12);
    // The blank line between does not break the alternation.
    EXPECT_GT(b[0].b.x, b[0].a.x);
    EXPECT_LT(b[1].b.x, b[1].a.x);

    scene.spec.parameters.set("passes", std::int64_t{3});
    const auto three = burns(scene.run().moves);
    ASSERT_EQ(three.size(), 6u);
    // Each pass has two burns, so index 2p opens pass p, and it must run to the right again.
    for (int p = 0; p < 3; ++p) EXPECT_GT(three[2 * p].b.x, three[2 * p].a.x);

    // Minimum power lifts the low end of the scale: (0.5 × 0.8 + 0.2) × 0.8 = 0.48. Darkness at or
    // below 1/255 gives no power at all rather than the minimum, or white areas would be scorched.
    EXPECT_EQ(LaserImageStrategy::greyPower(0.5f, 0.2, 0.8), 0.48f);
    EXPECT_EQ(LaserImageStrategy::greyPower(1.0f, 0.2, 0.8), 0.8f);
    EXPECT_EQ(LaserImageStrategy::greyPower(0.002f, 0.2, 0.8), std::nullopt);

    PictureScene white;
    white.addPicture(flatImage(10, 10, 1), Rect2(0, 0, 1, 1));
    // An all-white picture is a valid job with nothing to burn, not an error.
    const LaserRun none = white.run();
    EXPECT_TRUE(none.moves.empty());
    EXPECT_TRUE(none.warnings.empty());
}

// The power in thousandths rounds halves away from zero, as std::round does,
// over every darkness k / 2^16 (exact halves among them) and huge or negative
// powers.
TEST(LaserImage, GreyPowerRoundsLikeTheLibrary) {
    struct Case {
        double minPower, laserPower;
    };
    // The large powers leave the range where rounding matters: 9000 × 1000 is above 2^23, from
    // where floats hold no fractions, and 1e7 × 1000 does not fit a 32-bit integer. The negative
    // power checks that halves round away from zero on that side too.
    const Case cases[] = {{0, 1}, {0, 0.6}, {0.2, 0.8}, {0.37, 0.37}, {0, 9000}, {0.1, 1e7}, {0, -0.6}};
    for (const Case& c : cases)
        for (int k = 0; k <= 65536; ++k) {
            const float d = static_cast<float>(k) / 65536.0f;
            const auto got = LaserImageStrategy::greyPower(d, c.minPower, c.laserPower);
            // This covers k up to 257, since 65536 / 255 is just over 257.
            if (!(d > 1.0f / 255.0f)) {
                EXPECT_EQ(got, std::nullopt) << k;
                continue;
            }
            const float l = static_cast<float>(c.minPower);
            // The order of these float operations matters: regrouping them could change the last
            // bit, and the comparison below is bit for bit.
            const float want = std::round((d * (1 - l) + l) * static_cast<float>(c.laserPower) * 1000.0f) / 1000.0f;
            ASSERT_TRUE(got.has_value());
            ASSERT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(want))
                << "darkness " << k << "/65536 at " << c.minPower << ", " << c.laserPower;
        }
}

TEST(LaserImage, PicturesAndWarnings) {
    PictureScene empty;
    try {
        empty.run();
        FAIL();
    } catch (const ToolpathError& e) {
        // Both sides are C strings, so the text has to be compared, not the pointers.
        EXPECT_STREQ(e.what(), "Laser Image needs a picture. Place one with File \u2192 Place Image for Laser\u2026, "
                               "then select its frame.");
    }
    PictureScene mixed;
    mixed.addPicture(flatImage(4, 4, 0), Rect2(0, 0, 1, 1));
    const Uuid plain = Uuid::random();
    mixed.project.paths.push_back(VectorPath(plain, rect(5, 5, 1, 1), true));
    mixed.spec.pathIDs.push_back(plain);
    // Comparing the whole list also proves that no second warning slipped in.
    EXPECT_EQ(mixed.run().warnings,
              std::vector<std::string>{"Only picture frames are engraved; other selected vectors were ignored."});

    PictureScene fine;
    fine.spec.parameters.set("imageMode", "passThrough");
    // 50 mm over 2000 pixels is 0.025 mm a line, or 1016 DPI. The picture is white, so the warning
    // depends on the spacing and not on any dot being burned.
    fine.addPicture(flatImage(2000, 2000, 1), Rect2(0, 0, 50, 50), "Fine");
    EXPECT_EQ(fine.run().warnings,
              std::vector<std::string>{"\u201cFine\u201d in pass-through gives lines 0.025 mm apart (1016 DPI), finer "
                                       "than a laser spot can resolve (0.05 mm). Make the picture bigger or use a "
                                       "dithered image style."});
}

TEST(LaserImage, GreyPictureReadsBackThroughThePost) {
    std::vector<float> px;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) px.push_back(static_cast<float>((x * 7 + y * 3) % 16) / 15.0f);
    PictureScene scene;
    scene.spec.tool.laserPower = 0.7;
    scene.spec.parameters.set("imageMode", "grayscale");
    scene.spec.parameters.set("lineInterval", 0.5);
    // The 8 × 6 mm frame at 0.5 mm gives 16 × 12 dots, one for each source pixel.
    scene.addPicture(GrayImage(16, 12, px), Rect2(10, 10, 18, 16));
    const LaserRun r = scene.run();
    // Stops here if nothing was generated, as comparing burns would then show nothing.
    ASSERT_FALSE(r.moves.empty());
    expectSameBurns(scene.spec, r.moves);
}

TEST(LaserImage, VerticalScansRunUpTheFrame) {
    PictureScene scene;
    scene.spec.parameters.set("scanAngle", "90");
    scene.spec.parameters.set("lineInterval", 1.0);
    scene.addPicture(flatImage(3, 2, 0), Rect2(0, 0, 3, 2));
    // At 90 degrees the lines are columns: three for a width of 3 mm, the first at x = 0.5 going
    // up and the next coming back down.
    const auto b = burns(scene.run().moves);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[0].a.x, 0.5, 1e-12);
    EXPECT_NEAR(b[0].a.y, 0, 1e-12);
    EXPECT_NEAR(b[0].b.y, 2, 1e-12);
    EXPECT_NEAR(b[1].b.y, 0, 1e-12);
}

} // namespace
