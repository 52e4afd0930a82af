/*
 * Checks when the laser preview model starts, drops and publishes a render. A refresh() waits on a
 * clock moved by hand; when the wait ends, the model passes the render to the harness, which holds
 * it until runHeld() runs it and lets the result land. Between those steps a test can ask for
 * something newer, and the started and shown counters tell a render that began from one that was
 * published.
 */
#include <gtest/gtest.h>

#include <deque>

#include <QBuffer>
#include <QImage>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnUI/model/LaserImagePreviewModel.h"
#include "QuarnUI/tests/ToolpathEditor/PictureFixture.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// A gray ramp of the given size as a placed picture over a 100 mm frame.
LaserImagePreviewModel::Picture rampPicture(int width, int height) {
    // At width 40 the red value runs from 0 at x = 0 to 255 at x = 39. The std::max keeps a
    // picture one pixel wide from dividing by zero.
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1), 0, 0));
    PlacedImage placed;
    placed.id = Uuid::random();
    placed.frameID = Uuid::random();
    placed.png = pngBytes(image);
    placed.name = "ramp.png";
    return {placed, Rect2(0, 0, 100, 100.0 * height / width)};
}

struct PreviewHarness {
    bool ready = (shellApp(), true);
    ManualTaskQueue clock;
    std::deque<std::function<void()>> held;
    LaserImagePreviewModel model{clock, [this](std::function<void()> work) { held.push_back(std::move(work)); }};

    std::size_t runHeld() {
        std::size_t n = 0;
        while (!held.empty()) {
            auto work = std::move(held.front());
            held.pop_front();
            work();
            ++n;
        }
        // Lets results land after the loop has ended. A render that starts during this call stays
        // in held, so a test that expects one calls runHeld() again.
        settle();
        return n;
    }
};

} // namespace

// Requests come at 0, 0.05 and 0.1 s and each restarts the wait: at 0.15 s nothing has started, at
// 0.25 s one render has.
TEST(LaserImagePreviewModel, ABurstOfRequestsRendersTheLastOnce) {
    PreviewHarness h;
    const auto picture = rampPicture(40, 20);
    ParameterValues values;
    for (double feed : {1000.0, 2000.0, 3000.0}) {
        h.model.refresh(picture, values, feed, 6000, false);
        h.clock.advance(0.05);
    }
    EXPECT_EQ(h.model.rendersStarted(), 0);
    h.clock.advance(0.1);
    EXPECT_EQ(h.model.rendersStarted(), 1);
    EXPECT_TRUE(h.model.rendering());
    EXPECT_EQ(h.runHeld(), 1u);
    EXPECT_FALSE(h.model.rendering());
    EXPECT_EQ(h.model.rendersShown(), 1);
    ASSERT_TRUE(h.model.after());
    ASSERT_TRUE(h.model.before());
    EXPECT_FALSE(h.model.sizeText().empty());
    EXPECT_FALSE(h.model.timeText().empty());
}

// Clearing needs no clock step, unlike a new picture. The held render still runs afterwards, but
// the shown count must not move.
TEST(LaserImagePreviewModel, NoPictureClearsAtOnceAndDropsTheRunningRender) {
    PreviewHarness h;
    ParameterValues values;
    h.model.refresh(rampPicture(40, 20), values, 1000, 6000, false);
    h.clock.advance(0.2);
    h.runHeld();
    ASSERT_TRUE(h.model.after());
    const auto shown = h.model.rendersShown();
    h.model.refresh(rampPicture(50, 20), values, 1000, 6000, false);
    h.clock.advance(0.2);
    ASSERT_EQ(h.held.size(), 1u);
    h.model.refresh(std::nullopt, values, 1000, 6000, false);
    EXPECT_FALSE(h.model.after());
    EXPECT_FALSE(h.model.before());
    EXPECT_TRUE(h.model.sizeText().empty());
    EXPECT_FALSE(h.model.rendering());
    h.runHeld();
    EXPECT_EQ(h.model.rendersShown(), shown) << "the overtaken render lands nowhere";
    EXPECT_FALSE(h.model.after());
}

TEST(LaserImagePreviewModel, ANewerRequestWaitsForTheRunningRenderToStop) {
    PreviewHarness h;
    ParameterValues values;
    h.model.refresh(rampPicture(40, 20), values, 1000, 6000, false);
    h.clock.advance(0.2);
    ASSERT_EQ(h.held.size(), 1u);
    // Its wait ends while the first render is still held, so it is kept back until that one has
    // finished.
    h.model.refresh(rampPicture(60, 30), values, 1000, 6000, false);
    h.clock.advance(0.2);
    EXPECT_EQ(h.held.size(), 1u) << "one render in flight";
    EXPECT_EQ(h.model.rendersStarted(), 1);
    h.runHeld(); // the old one stops at its first check, then the new one starts
    EXPECT_EQ(h.model.rendersStarted(), 2);
    EXPECT_EQ(h.model.rendersShown(), 0);
    h.runHeld();
    EXPECT_EQ(h.model.rendersShown(), 1);
    ASSERT_TRUE(h.model.preview());
    EXPECT_EQ(h.model.preview()->outputColumns * 30, h.model.preview()->outputRows * 60) << "the newer picture's shape";
}

TEST(LaserImagePreviewModel, AfterImageMapsDarknessToGray) {
    LaserImageRaster raster;
    raster.columns = 3;
    raster.rows = 1;
    // Darkness is clamped to 0..1 and then inverted: 1.3 becomes 1 and gives gray 0, -0.2 becomes
    // 0 and gives 1, and 0.25 gives 0.75.
    raster.darkness = {1.3, -0.2, 0.25};
    const GrayImage after = LaserImagePreviewModel::afterImage(raster);
    EXPECT_FLOAT_EQ(after(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(after(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(after(2, 0), 0.75f);
}

TEST(LaserImagePreviewModel, ARefusedPictureReportsItsProblem) {
    PreviewHarness h;
    auto picture = rampPicture(10, 10);
    // Three bytes that are no PNG make the render fail. The failure still counts as shown, with a
    // problem in place of the image.
    picture.image.png = std::vector<std::uint8_t>{1, 2, 3};
    h.model.refresh(picture, ParameterValues{}, 1000, 6000, false);
    h.clock.advance(0.2);
    h.runHeld();
    EXPECT_TRUE(h.model.problem());
    EXPECT_FALSE(h.model.after());
    EXPECT_EQ(h.model.rendersShown(), 1);
}
