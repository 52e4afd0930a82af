/*
 * Checks the preview's scene around the stock: the change from job to scene coordinates, the
 * camera, the spoilboard under the board, and the dimension lines with their ticks and labels. Job
 * positions are in millimetres and the scene is in metres, while tick spacing and labels also take
 * the size of the display unit in millimetres. The later tests build on the earlier ones: make()
 * puts ticks, labels and a measured selection together into the drawn dimensions.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Preview/PreviewScene.h"

using namespace quarn;

namespace {

JobSetup sceneBoard(double w, double h, double t, Units units = Units::millimeters, XYOrigin origin = XYOrigin::bottomLeft) {
    JobSetup job;
    job.width = w;
    job.height = h;
    job.thickness = t;
    job.units = units;
    job.xyOrigin = origin;
    return job;
}

} // namespace

TEST(PreviewSceneFrame, JobPointsLandCentredWithTheFrontTowardsTheCamera) {
    const JobSetup job = sceneBoard(600, 400, 18);
    struct Case {
        double x, y, z;
        std::array<float, 3> scene;
    };
    // The job's depth becomes the scene's height, and job y runs towards negative scene z. For the
    // front left corner x is (0 - 300) / 1000 = -0.3 and z is (200 - 0) / 1000 = 0.2.
    const Case cases[] = {
        {0, 0, 0, {-0.3f, 0, 0.2f}},        // front left corner of the top
        {600, 400, -18, {0.3f, -0.018f, -0.2f}}, // back right corner of the bottom
        {300, 200, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto p = PreviewScene::jobToScene(job, c.x, c.y, c.z);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.scene[k], 1e-6) << c.x << "," << c.y << "," << c.z;
    }
}

TEST(PreviewSceneCamera, DistanceFromSizeAndAspect) {
    struct Case {
        double w, h;
        float aspect;
        float distance;
    };
    // The distance is 0.8 times the longer side in metres over the tangent of 25°. A view narrower
    // than square divides this by its aspect, but by no less than 0.2: at 0.05 the distance is
    // 8.58 m and not 34.3 m.
    const Case cases[] = {
        {1000, 1000, 1.5f, 0.8f / 0.46630767f}, // 25° half angle: 1.7156 m
        {1000, 1000, 0.2f, 0.8f / (0.2f * 0.46630767f)},
        {1000, 1000, 0.05f, 0.8f / (0.2f * 0.46630767f)}, // narrower acts as 0.2
        {1000, 1000, 10.0f, 1.7156f},                     // capped at 25°
        {300, 200, 1.5f, 0.3f * 0.8f / 0.46630767f},
    };
    for (const Case& c : cases) {
        const auto cam = PreviewScene::makeCamera(sceneBoard(c.w, c.h, 18), c.aspect);
        // The tolerance grows with the distance, since the expected 1.7156 is itself rounded to
        // four decimals.
        EXPECT_NEAR(cam.distance, c.distance, c.distance * 2e-4) << c.w << " aspect " << c.aspect;
        // Height and depth alone make up the whole distance, so the camera stands in the middle
        // from left to right, looking down at a slope of 0.7.
        EXPECT_NEAR(std::hypot(cam.position[1], cam.position[2]), cam.distance, 1e-4);
        EXPECT_NEAR(cam.position[1] / cam.position[2], 0.7f, 1e-5);
    }
    const auto small = PreviewScene::makeCamera(sceneBoard(100, 50, 6), 1.5f);
    EXPECT_FLOAT_EQ(small.nearPlane, 0.002f);
    EXPECT_FLOAT_EQ(small.farPlane, 6.0f);
    EXPECT_NEAR(small.distance, 0.17156f, 1e-5);
}

TEST(PreviewSceneSpoilboard, MarginAndPlane) {
    EXPECT_DOUBLE_EQ(PreviewScene::spoilboardMargin(sceneBoard(100, 50, 6)), 10);
    // 4 % of the longer side, 2440 mm, is 97.6. For the 100 mm board that would be 4, so the
    // minimum of 10 applies.
    EXPECT_NEAR(PreviewScene::spoilboardMargin(sceneBoard(1220, 2440, 18)), 97.6, 1e-9);
    const MeshDescriptor d = PreviewScene::spoilboardDescriptor(sceneBoard(100, 50, 6));
    ASSERT_EQ(d.positions.size(), 4u);
    // The plane is 0.02 mm below the board's underside at -6, so the two faces never share a
    // depth. Its corners are in job coordinates, 10 mm beyond the board on each side.
    EXPECT_EQ(d.positions[0], (std::array<float, 3>{-10, -10, -6.02f}));
    EXPECT_EQ(d.positions[2], (std::array<float, 3>{110, 60, -6.02f}));
}

TEST(PreviewDimensions, SizesFollowTheLongerSide) {
    struct Case {
        double longer, font, line;
    };
    // The font is 3 % of the longer side, held between 2.5 and 50: 50 mm would give 1.5 and 2000
    // mm would give 60. The line is 0.15 % with a minimum of 0.4.
    const Case cases[] = {
        {50, 2.5, 0.4}, {83.4, 0.03 * 83.4, 0.4}, {266, 7.98, 0.4}, {600, 18, 0.9}, {2000, 50, 3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PreviewDimensions::fontSize(c.longer), c.font, 1e-9) << c.longer;
        EXPECT_NEAR(PreviewDimensions::lineWidth(c.longer), c.line, 1e-9) << c.longer;
    }
    EXPECT_DOUBLE_EQ(PreviewDimensions::tickSpacing(600, 1), 100);
    EXPECT_DOUBLE_EQ(PreviewDimensions::tickSpacing(300, 1), 50);
    // The spacing is a round number in the display unit, not in millimetres: 24 inches get a tick
    // each 5 inches.
    EXPECT_DOUBLE_EQ(PreviewDimensions::tickSpacing(24 * 25.4, 25.4), 5 * 25.4);
}

TEST(PreviewDimensions, TicksKeepZeroAndFarEnd) {
    struct Case {
        double length, zero;
        std::vector<double> ticks;
    };
    // Ticks count in steps of 100 from the zero, and both ends are kept. With the zero at 310,
    // steps would also fall on 10 and 610, but these are too close to the ends at 0 and 620 and
    // give way to them.
    const Case cases[] = {
        {620, 310, {0, 110, 210, 310, 410, 510, 620}},
        {620, 0, {0, 100, 200, 300, 400, 500, 620}},
        {620, 620, {0, 120, 220, 320, 420, 520, 620}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = PreviewDimensions::ticks(c.length, c.zero, 100);
        ASSERT_EQ(got.size(), c.ticks.size()) << "zero " << c.zero;
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.ticks[k], 1e-9) << "zero " << c.zero;
    }
}

TEST(PreviewDimensions, LabelsInDisplayUnits) {
    struct Case {
        double mm, unit;
        const char* text;
    };
    // A tiny negative value that rounds to nothing must read "0" and not "-0". Trailing zeros are
    // dropped, so 12.7 mm in inches reads "0.5".
    const Case cases[] = {
        {254, 25.4, "10"}, {12.7, 25.4, "0.5"}, {12.5, 1, "12.5"}, {-310, 1, "-310"}, {-0.0001, 1, "0"}, {100, 1, "100"},
    };
    for (const Case& c : cases) EXPECT_EQ(PreviewDimensions::format(c.mm, c.unit), c.text) << c.mm;
}

TEST(PreviewDimensions, CentredOriginLabelsAndRedZero) {
    const auto d = PreviewDimensions::make(sceneBoard(620, 300, 18, Units::millimeters, XYOrigin::center), std::nullopt);
    std::vector<std::string> xLabels;
    std::string red;
    for (const auto& l : d.labels) {
        // Labels in front of the board have a negative y. The limits on x keep out labels beside
        // the board, which belong to the other side.
        if (l.anchor[1] < 0 && l.anchor[0] >= 0 && l.anchor[0] <= 620) xLabels.push_back(l.text);
        if (l.tone == PreviewDimensions::Tone::red && l.anchor[1] < 0) red = l.text;
        // Blue belongs to the selection, and none was passed.
        EXPECT_NE(l.tone, PreviewDimensions::Tone::blue);
    }
    // These are the ticks 0, 110, 210, 310, 410, 510 and 620 with the zero at 310 taken off.
    EXPECT_EQ(xLabels, (std::vector<std::string>{"-310", "-200", "-100", "0", "100", "200", "310"}));
    EXPECT_EQ(red, "0");
}

TEST(PreviewDimensions, SelectionDimensions) {
    struct Case {
        const char* name;
        Rect2 bounds;
        bool drawn;
    };
    // A vertical line has no width but still has a height to measure, so it is drawn. Bounds with
    // min above max, or the empty rectangle, give no dimensions.
    const Case cases[] = {
        {"ordinary", {10, 10, 60, 40}, true},
        {"zero width", {30, 10, 30, 40}, true},
        {"inverted", {60, 10, 10, 40}, false},
        {"empty", Rect2::empty, false},
    };
    for (const Case& c : cases) {
        const auto sel = PreviewDimensions::measuredSelection(c.bounds);
        const auto d = PreviewDimensions::make(sceneBoard(300, 200, 18), sel);
        std::vector<std::string> blue;
        for (const auto& l : d.labels)
            if (l.tone == PreviewDimensions::Tone::blue) blue.push_back(l.text);
        EXPECT_EQ(blue.size(), c.drawn ? 2u : 0u) << c.name;
        // Without this the lines below would index into an empty list.
        if (!c.drawn) continue;
        // Width comes first, then height. Both keep two decimals, unlike the tick labels.
        EXPECT_EQ(blue[0], c.bounds.width() == 0 ? "0.00 mm" : "50.00 mm") << c.name;
        EXPECT_EQ(blue[1], "30.00 mm") << c.name;
    }
}
