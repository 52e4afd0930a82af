/*
 * Checks how the design is tested against tile seams and how the seam test job is built. The
 * crossing tests lay paths, a word and a picture on a two-tile board, then compare the names of
 * the items that seamCrossings reports. The message tests turn such items into one sentence for
 * the user. The last test builds a small project from another job's settings and feeds it back
 * through Tiling::tiles to see that it splits in two.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Tiling/Tiling.h"

using namespace quarn;

namespace {

// Corners run round the box without repeating the first, since the path is closed. The optional
// group ties several boxes into one item.
VectorPath box(double x0, double y0, double x1, double y1, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, group);
}

VectorPath rotated(const VectorPath& p, double degrees) {
    // about the path's own centre
    const double a = degrees * M_PI / 180;
    // The centre is that of the bounding box, which for a box is its true centre. The copy gets a
    // new id and loses the group, so it counts as an item of its own.
    const Vec2 c = p.bounds().center();
    std::vector<Vec2> pts;
    for (Vec2 q : p.points()) {
        const Vec2 d = q - c;
        pts.emplace_back(c.x + d.x * std::cos(a) - d.y * std::sin(a), c.y + d.x * std::sin(a) + d.y * std::cos(a));
    }
    return VectorPath(Uuid::random(), pts, true);
}

// 1000 × 500 board, two tiles, seams at 580 and 600.
Project tiledProject() {
    JobSetup job;
    job.width = 1000;
    job.height = 500;
    job.tiling.enabled = true;
    // The second tile starts at 600 - 20 = 580 and ends at the board's edge, 1000. A 600 high tile
    // covers the 500 high board, so there is one row and no horizontal seam.
    job.tiling.tileWidth = 600;
    job.tiling.tileHeight = 600;
    job.tiling.overlap = 20;
    return Project(job);
}

std::vector<std::string> namesOf(const std::vector<Tiling::DesignItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

TEST(SeamCrossings, WhatIsListed) {
    Project p = tiledProject();
    const auto tiles = Tiling::tiles(p.job, p.job.tiling);
    // a border is a plain rectangle; rotated it is a shape
    p.paths.push_back(box(5, 5, 995, 495));
    p.paths.push_back(rotated(box(500, 20, 700, 80), 10));
    // twelve letters of one word, several across the seam
    TextBlock word;
    word.id = Uuid::random();
    word.text = "HELLO THERE!";
    p.textBlocks.mutate().push_back(word);
    // The letters share the word's id as their group, which makes them one item. They run from 560
    // to 615 + 3 = 618, the bounds expected below, so both seams lie within the word.
    for (int i = 0; i < 12; ++i) p.paths.push_back(box(560 + i * 5, 300, 563 + i * 5, 320, word.id));
    // a picture framed by a rectangle, with a shape grouped with the frame
    const Uuid group = Uuid::random();
    VectorPath frame = box(550, 100, 650, 200, group);
    PlacedImage image;
    image.id = Uuid::random();
    // This link makes the frame part of the picture, so the frame is not reported as a shape as
    // well.
    image.frameID = frame.id;
    image.name = "Logo";
    p.images.mutate().push_back(image);
    p.paths.push_back(frame);
    // It spans 570 to 610, across both seams, but belongs to the frame's group, so it is reported
    // only through the picture. Listed alone it would add a second "a shape".
    const VectorPath inGroup(Uuid::random(), {{570, 120}, {610, 130}, {590, 140}}, true, group);
    p.paths.push_back(inGroup);
    // only touches the seam at 580
    p.paths.push_back(VectorPath(Uuid::random(), {{500, 450}, {580, 460}, {520, 470}}, true));

    const auto items = Tiling::seamCrossings(p, tiles);
    EXPECT_EQ(namesOf(items), (std::vector<std::string>{"a shape", "the word \u201CHELLO THERE!\u201D",
                                                         "the picture \u201CLogo\u201D"}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1].isText);
    EXPECT_EQ(items[1].bounds, Rect2(560, 300, 618, 320));
    // A single tile has no neighbour and so no seam, whatever lies on the board.
    EXPECT_TRUE(Tiling::seamCrossings(p, {tiles.front()}).empty());
    EXPECT_TRUE(Tiling::designItems(tiledProject()).empty());
}

TEST(SeamCrossings, Message) {
    // The message tests depend on names and their order; bounds and the text flag are placeholders
    // here.
    const auto item = [](const char* n) { return Tiling::DesignItem{n, Rect2(0, 0, 1, 1), false}; };
    EXPECT_FALSE(Tiling::seamMessage({}));
    EXPECT_EQ(Tiling::seamMessage({item("a shape")}), "A seam crosses a shape. Move the design, or shift the seams.");
    // Shapes are named after words, even when they come first in the list.
    EXPECT_EQ(Tiling::seamMessage({item("a shape"), item("the word \u201CA\u201D")}),
              "A seam crosses the word \u201CA\u201D and a shape. Move the design, or shift the seams.");
    // Items with the same name are merged into a count with a plural.
    EXPECT_EQ(Tiling::seamMessage({item("a shape"), item("a shape")}),
              "A seam crosses 2 shapes. Move the design, or shift the seams.");
    // At most three names are spelled out. The shape moves to the end, so "2 more" stands for the
    // word B and the shape.
    EXPECT_EQ(Tiling::seamMessage({item("the word \u201COPEN\u201D"), item("a shape"), item("the model \u201CRose\u201D"),
                                   item("the picture \u201CLogo\u201D"), item("the word \u201CB\u201D")}),
              "A seam crosses the word \u201COPEN\u201D, the model \u201CRose\u201D and the picture \u201CLogo\u201D "
              "and 2 more. Move the design, or shift the seams.");
}

TEST(SeamCrossings, PlainRectangle) {
    EXPECT_TRUE(Tiling::isPlainRectangle(box(0, 0, 10, 5)));
    // Repeating the first corner at the end of a closed path does not stop it being a rectangle.
    VectorPath five(Uuid::random(), {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, true);
    EXPECT_TRUE(Tiling::isPlainRectangle(five));
    VectorPath open(Uuid::random(), {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, false);
    EXPECT_FALSE(Tiling::isPlainRectangle(open));
    EXPECT_FALSE(Tiling::isPlainRectangle(rotated(box(0, 0, 10, 5), 10)));
}

TEST(SeamTest, Project) {
    Project from = tiledProject();
    // An empty job name falls back to "Job" in the test's title.
    from.job.name = "";
    from.job.thickness = 12;
    from.job.tiling.overlap = 12.7;
    Tool bit;
    bit.name = "Quarter";
    const Project p = Tiling::seamTestProject(from, bit);
    EXPECT_EQ(p.job.name, "Job seam test");
    // The board is 40 mm plus the overlap: 40 + 12.7 = 52.7. Tiles of 32.7 then step by 20, so the
    // second covers 20 to 52.7.
    EXPECT_NEAR(p.job.width, 52.7, 1e-12);
    EXPECT_EQ(p.job.height, 60);
    const auto tiles = Tiling::tiles(p.job, p.job.tiling);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_NEAR(tiles[0].rect.maxX, 32.7, 1e-12);
    EXPECT_NEAR(tiles[1].rect.minX, 20, 1e-12);
    ASSERT_EQ(p.paths.size(), 2u);
    // The ids are fixed rather than random, which is why they can be compared as literals.
    EXPECT_EQ(p.paths[0].id.string(), "7E9157A7-0001-4000-8000-000000000001");
    EXPECT_EQ(p.paths[1].id.string(), "7E9157A7-0001-4000-8000-000000000002");
    // The line runs across both tiles, 5 mm short of each end: 52.7 - 5 = 47.7.
    EXPECT_EQ(p.paths[0].points(), (std::vector<Vec2>{{5, 30}, {47.7, 30}}));
    ASSERT_EQ(p.paths[1].points().size(), 48u);
    // The circle's centre is halfway across the overlap, (20 + 32.7) / 2 = 26.35, so it is cut
    // partly from each tile.
    for (Vec2 q : p.paths[1].points()) EXPECT_NEAR(q.distance({26.35, 48}), 15, 1e-9);
    ASSERT_EQ(p.toolpaths->size(), 1u);
    const ToolpathSpec& s = p.toolpaths->front();
    EXPECT_EQ(s.id.string(), "7E9157A7-0001-4000-8000-000000000003");
    EXPECT_EQ(s.cutDepth, 2);
    EXPECT_EQ(s.side, ProfileSide::on);
    EXPECT_EQ(s.tool.name, "Quarter");
    EXPECT_TRUE(p.runSheet->isEmpty());
    EXPECT_EQ(p.layers->front().name, "Layer 1");

    // An overlap of 50 would make the board 90 wide by the sum above; the expected 60 matches an
    // overlap of 20. The pin inset of 30 raises the height from 60 to 80, and the 1 mm board
    // brings the cut depth down from 2 to 0.5.
    from.job.tiling.overlap = 50;
    from.job.thickness = 1;
    from.job.tiling.registration = RegistrationSettings{};
    from.job.tiling.registration->inset = 30;
    const Project q = Tiling::seamTestProject(from, bit);
    EXPECT_EQ(q.job.width, 60);
    EXPECT_EQ(q.job.height, 80);
    EXPECT_EQ(q.toolpaths->front().cutDepth, 0.5);
}

} // namespace
