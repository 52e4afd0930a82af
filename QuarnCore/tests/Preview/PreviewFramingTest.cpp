/*
 * Checks how the preview picture is shifted, and if need be shrunk, to keep clear of a panel lying
 * over the view. clearOf returns a scale and an offset; framed() applies them to the scene's
 * rectangle, so the tests compare where the picture lands and not the raw numbers.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Preview/PreviewFraming.h"

using namespace quarn;

namespace {

Rect2 framed(const PreviewFraming::Framing& f, const Rect2& r) {
    // Scale comes before the offset, so dx and dy are in view pixels and are not scaled
    // themselves.
    return {r.minX * f.scale + f.dx, r.minY * f.scale + f.dy, r.maxX * f.scale + f.dx, r.maxY * f.scale + f.dy};
}

} // namespace

// An 800 × 600 view whose bottom 40 pixels hold its controls.
TEST(PreviewFraming, ThePictureMovesTheLeastItCanBesideThePanelAndShrinksOnlyWhenItMust) {
    const Rect2 room(0, 0, 800, 560);
    struct Case {
        const char* what;
        Rect2 scene, panel;
        Rect2 drawn; // where the picture ends up
    };
    // The gap is 8 pixels. In the second case the picture ends at 415 and the panel starts at 420,
    // so it goes up by 3 to end at 412.
    const Case cases[] = {
        {"a panel clear of the picture moves nothing", {100, 200, 700, 400}, {520, 420, 780, 580},
         {100, 200, 700, 400}},
        {"a panel closer than the gap moves it", {100, 200, 700, 415}, {520, 420, 780, 580}, {100, 197, 700, 412}},
        {"a wide picture goes up over a card at the bottom right, whole", {100, 300, 700, 500},
         {500, 420, 760, 600}, {100, 212, 700, 412}},
        {"a tall picture goes left of a card at the right, whole", {300, 50, 500, 550}, {480, 100, 780, 300},
         {272, 50, 472, 550}},
        {"a picture reaching past the room keeps doing so", {50, 300, 850, 500}, {500, 420, 760, 600},
         {50, 212, 850, 412}},
        {"a panel over the whole room leaves the picture alone", {100, 200, 700, 400}, {-10, -10, 810, 610},
         {100, 200, 700, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PreviewFraming::Framing f = PreviewFraming::clearOf(c.scene, c.panel, room);
        const Rect2 got = framed(f, c.scene);
        EXPECT_NEAR(got.minX, c.drawn.minX, 1e-9);
        EXPECT_NEAR(got.minY, c.drawn.minY, 1e-9);
        EXPECT_NEAR(got.maxX, c.drawn.maxX, 1e-9);
        EXPECT_NEAR(got.maxY, c.drawn.maxY, 1e-9);
    }

    // A picture that fits beside the panel nowhere is shrunk into the side
    // that keeps it largest: here left of a panel in the middle.
    const Rect2 full(0, 0, 800, 560), middle(300, 200, 500, 400);
    const PreviewFraming::Framing f = PreviewFraming::clearOf(full, middle, room);
    // Left of the panel 300 - 8 = 292 pixels are free, a scale of 0.365. Above it, 192 of 560
    // would give 0.343, and below it 152 of 560 just 0.271.
    EXPECT_NEAR(f.scale, 292.0 / 800.0, 1e-9);
    const Rect2 got = framed(f, full);
    // The picture's edge lies exactly on the gap, so the panel is grown by a hair less to keep
    // rounding from counting as an overlap.
    EXPECT_FALSE(got.intersects(middle.expanded(PreviewFraming::gap - 1e-6)));
    EXPECT_TRUE(room.contains(got));
}
