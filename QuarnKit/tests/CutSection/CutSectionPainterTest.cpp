/*
 * Draws cross sections of five kinds of cut with CutSectionPainter and checks the returned
 * drawing: label texts and rectangles, marks, pass lines, stroke widths and colours. Text is
 * measured by a fixed rule, so label sizes follow from the character count and not from a font.
 * Models come from one shared list whose entries are picked by index, or are built on the spot for
 * a single edge case. Label placement is also tested by itself on CutSectionLabels, where each
 * placed label becomes an obstacle for the next one.
 */
#include <gtest/gtest.h>

#include "QuarnKit/CutSection/CutSectionPainter.h"

#include <algorithm>

using namespace quarn;
using M = CutSectionModel;
using Op = CutSectionDrawing::Op;

namespace {

// Labels 6 points per character, 12 high.
QSizeF fakeMeasure(const std::string& text) { return {6.0 * static_cast<double>(text.size()), 12}; }

Tool bitOf(ToolType type, double d) {
    Tool t;
    t.name = "Bit";
    t.type = type;
    t.diameter = d;
    t.angle = 90;
    t.stepover = 0.4;
    return t;
}

// The order matters: the tests below take profile, pocket, drill and vcarve as entries 0 to 3, so
// a new kind belongs at the end. Each call builds fresh models, which lets a test change its copy.
std::vector<std::pair<const char*, M>> everyKind() {
    // The trailing arguments go by position. The drill's last 3 is read back as "peck 3 mm", while
    // the vcarve's 3 sits one place later and is read back as "flat 3 mm".
    const Units mm(Units::millimeters);
    return {
        {"profile", M::make(M::Kind::profile, 18, 0, 18, bitOf(ToolType::endMill, 6), mm, ProfileSide::outside, 0.5,
                            0.3, M::Bottom::thinLastPass, 0.5, true, 3, {}, {}, {}, {}, {6, 12, 18})},
        {"pocket", M::make(M::Kind::pocket, 18, 1, 8, bitOf(ToolType::endMill, 6), mm, ProfileSide::outside, 0, {},
                           M::Bottom::cutThrough, 0, false, 0, 0.4, 0.1, {}, {}, {3, 5, 8})},
        {"drill", M::make(M::Kind::drill, 18, 0, 12, bitOf(ToolType::drill, 5), mm, ProfileSide::outside, 0, {},
                          M::Bottom::cutThrough, 0, false, 0, {}, {}, 3)},
        {"vcarve", M::make(M::Kind::vcarve, 18, 0, 6, bitOf(ToolType::vBit, 12), mm, ProfileSide::outside, 0, {},
                           M::Bottom::cutThrough, 0, false, 0, {}, {}, {}, 3)},
        {"helix", M::make(M::Kind::helix, 18, 0, 10, bitOf(ToolType::endMill, 6), mm)},
    };
}

// Compares the whole text, so a label with another number or unit does not count.
bool hasLabel(const CutSectionDrawing& d, const std::string& text) {
    return std::any_of(d.labels.begin(), d.labels.end(), [&](const auto& l) { return l.text == text; });
}

TEST(CutSectionPainter, LabelsNeverOverlapEachOtherOrMarks) {
    for (const QSizeF size : {QSizeF(320, 100), QSizeF(480, 140), QSizeF(200, 90)})
        for (const auto& [name, model] : everyKind())
            for (auto scheme : {Appearance::light, Appearance::dark}) {
                const auto d = CutSectionPainter::draw(model, size, scheme, fakeMeasure);
                // At 200 points wide a drawing may end up with no labels, so labels are demanded
                // only from 320 up.
                if (size.width() >= 320) {
                    EXPECT_FALSE(d.labels.empty()) << name << " " << size.width();
                }
                // Labels must stay one point clear of the left and right edges, but may touch the
                // top and bottom.
                const QRectF bounds(1, 0, size.width() - 2, size.height());
                for (std::size_t i = 0; i < d.labels.size(); ++i) {
                    const QRectF a = d.labels[i].rect;
                    EXPECT_TRUE(bounds.contains(a)) << name << " " << d.labels[i].text;
                    // Starting at i + 1 tests each pair once. Rectangles that merely share an edge
                    // do not intersect for QRectF.
                    for (std::size_t j = i + 1; j < d.labels.size(); ++j)
                        EXPECT_FALSE(a.intersects(d.labels[j].rect))
                            << name << ": " << d.labels[i].text << " / " << d.labels[j].text;
                    // The label is grown by 3 points at the sides and 1 above and below, so it
                    // must keep that clearance from each mark.
                    for (const auto& mark : d.marks)
                        EXPECT_FALSE(a.adjusted(-3, -1, 3, 1).intersects(mark)) << name << ": " << d.labels[i].text;
                }
            }
}

TEST(CutSectionPainter, KindsSayWhatTheyShow) {
    const auto kinds = everyKind();
    const auto profile = CutSectionPainter::draw(kinds[0].second, {480, 140}, Appearance::light, fakeMeasure);
    EXPECT_TRUE(hasLabel(profile, "18 mm"));
    EXPECT_TRUE(hasLabel(profile, "part"));
    EXPECT_TRUE(hasLabel(profile, "waste"));
    EXPECT_FALSE(hasLabel(profile, "on the line"));
    // The passes end at 6, 12 and 18 mm. 18 is the depth of the cut itself, so three passes give
    // two lines.
    EXPECT_EQ(profile.passLineYs.size(), 2u);
    const auto drill = CutSectionPainter::draw(kinds[2].second, {480, 140}, Appearance::light, fakeMeasure);
    EXPECT_TRUE(hasLabel(drill, "peck 3 mm"));
    const auto pocket = CutSectionPainter::draw(kinds[1].second, {480, 140}, Appearance::light, fakeMeasure);
    // This pocket starts 1 mm down, so its label gives the range and not just the final depth.
    EXPECT_TRUE(hasLabel(pocket, "1 to 8 mm"));
    const auto vcarve = CutSectionPainter::draw(kinds[3].second, {480, 140}, Appearance::light, fakeMeasure);
    EXPECT_TRUE(hasLabel(vcarve, "flat 3 mm"));
}

TEST(CutSectionPainter, EdgeCases) {
    const Units mm(Units::millimeters);
    // Shallow: zigzag bottom; cut fills 45 % of the slab.
    const M shallow = M::make(M::Kind::pocket, 18, 0, 2, bitOf(ToolType::endMill, 6), mm);
    const auto s = CutSectionPainter::draw(shallow, {320, 100}, Appearance::light, fakeMeasure);
    EXPECT_GT(s.slabBottomEdge.size(), 10u);
    // The zigzag has to reach the right edge of the 320-point canvas exactly, with no gap after
    // the last tooth.
    EXPECT_EQ(s.slabBottomEdge.back().x(), 320);
    // Deeper than the material: groove ends at most 8 % below the slab.
    const M deep = M::make(M::Kind::drill, 18, 0, 30, bitOf(ToolType::drill, 6), mm);
    const auto dd = CutSectionPainter::draw(deep, {320, 100}, Appearance::light, fakeMeasure);
    const double lineH = 16; // ceil(12) + 4
    // One 16-point text line is kept above and below the slab: its bottom is at 100 - 16 = 84, and
    // 68 points for 18 mm give about 3.78 points per mm.
    const double slabBottom = 100 - lineH, yScale = (100 - 2 * lineH) / 18;
    // View y grows downwards, so the largest y among the stroked points is the lowest one.
    double lowest = 0;
    for (const auto& op : dd.ops)
        if (op.kind == Op::Kind::stroke)
            for (const auto& sh : op.shapes)
                for (const auto& p : sh.points) lowest = std::max(lowest, p.y());
    // The limit is 84 + 0.08 * 68 = 89.44. Drawn to scale, the 30 mm hole would end near 129,
    // outside the 100-point canvas.
    EXPECT_NEAR(lowest, slabBottom + 0.08 * 18 * yScale, 1e-9);
    // On the line: no part and waste, no wall bands.
    const M on = M::make(M::Kind::profile, 18, 0, 6, bitOf(ToolType::endMill, 6), mm, ProfileSide::on, 0.5, 0.4);
    const auto o = CutSectionPainter::draw(on, {320, 100}, Appearance::light, fakeMeasure);
    EXPECT_TRUE(hasLabel(o, "on the line"));
    EXPECT_FALSE(hasLabel(o, "part"));
    // The model does carry a 0.5 mm wall allowance, so the label is missing because of the side
    // and not because the value is zero.
    EXPECT_FALSE(hasLabel(o, "leave on wall 0.5 mm"));
    // Thirteen passes: no pass lines, the count near the depth.
    std::vector<double> thirteen;
    for (int i = 1; i <= 13; ++i) thirteen.push_back(i);
    const M many = M::make(M::Kind::profile, 18, 0, 13, bitOf(ToolType::endMill, 6), mm, ProfileSide::outside, 0, {},
                           M::Bottom::cutThrough, 0, false, 0, {}, {}, {}, {}, thirteen);
    const auto mm13 = CutSectionPainter::draw(many, {480, 140}, Appearance::light, fakeMeasure);
    // The profile with three passes drew lines; with thirteen, the count label takes their place.
    EXPECT_TRUE(mm13.passLineYs.empty());
    EXPECT_TRUE(hasLabel(mm13, "13 passes"));
    // Drill without a peck: no peck label or ticks mark.
    const M noPeck = M::make(M::Kind::drill, 18, 0, 12, bitOf(ToolType::drill, 5), mm);
    const auto np = CutSectionPainter::draw(noPeck, {320, 100}, Appearance::light, fakeMeasure);
    // A prefix test rejects a peck label with any value, which an exact match could not do.
    EXPECT_FALSE(std::any_of(np.labels.begin(), np.labels.end(), [](const auto& l) { return l.text.starts_with("peck"); }));
    EXPECT_EQ(np.marks.size(), 2u); // bit box and depth dimension only
    // A label that fits nowhere is left out: a tiny canvas.
    const auto tiny = CutSectionPainter::draw(everyKind()[0].second, {60, 40}, Appearance::light, fakeMeasure);
    // "18 mm" alone measures 5 * 6 = 30 points, half the width of this canvas.
    EXPECT_LT(tiny.labels.size(), 4u);
    // Last-pass stepover ticks are stronger.
    auto tickWidth = [&](const M& model) {
        const auto d = CutSectionPainter::draw(model, {320, 100}, Appearance::light, fakeMeasure);
        // Ticks are recognised by the clearing ink, and the first stroke in that colour gives the
        // width.
        for (const auto& op : d.ops)
            if (op.kind == Op::Kind::stroke && op.colour.rgb == CutSectionPainter::ink(FormCategory::clearing, Appearance::light).rgb)
                return op.width;
        // Zero matches neither expected width, so a drawing without ticks fails the checks below.
        return 0.0;
    };
    M plain = everyKind()[1].second;
    // Both models are otherwise equal, so the step from 1.25 to 1.5 comes from the last-pass
    // stepover alone.
    plain.lastPassStepover.reset();
    EXPECT_EQ(tickWidth(plain), 1.25);
    EXPECT_EQ(tickWidth(everyKind()[1].second), 1.5);
}

TEST(CutSectionPainter, LabelPlacementRules) {
    CutSectionLabels labels({QRectF(50, 0, 10, 100)}, QRectF(1, 0, 198, 100));
    using A = CutSectionLabels::Anchor;
    // Right-middle at x = 48 would touch the mark within the 3-point margin; the next candidate is used.
    const auto r = labels.place({20, 10}, {{{48, 50}, A::rightMiddle}, {{100, 50}, A::leftMiddle}});
    ASSERT_TRUE(r);
    // The left-middle anchor fixes x at 100 and centres the height of 10 on y = 50, which puts the
    // top at 45.
    EXPECT_EQ(*r, QRectF(100, 45, 20, 10));
    EXPECT_FALSE(labels.place({20, 10}, {{{110, 50}, A::centre}})) << "overlaps the placed label";
    // The label would span x 195 to 215, past the right bound at 199.
    EXPECT_FALSE(labels.place({20, 10}, {{{195, 50}, A::leftMiddle}})) << "outside the bounds";
    const auto c = labels.place({20, 10}, {{{150, 20}, A::centre}});
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, QRectF(140, 15, 20, 10));
    // Four calls, two refusals: a label that found no place is not stored and blocks nothing
    // later.
    EXPECT_EQ(labels.placed().size(), 2u);
}

TEST(CutSectionPainter, Colours) {
    EXPECT_EQ(CutSectionPainter::woodTone(Appearance::dark).hex(), "#5C4B38");
    EXPECT_EQ(CutSectionPainter::woodTone(Appearance::light).hex(), "#EEDFC6");
    EXPECT_EQ(CutSectionPainter::ink(FormCategory::wall, Appearance::light).rgb,
              FormCategories::chipFillSRGB(FormCategory::wall, Appearance::light));
    // With no colour of its own to pass, order is compared with what FormCategories resolves for
    // an empty value.
    EXPECT_EQ(CutSectionPainter::ink(FormCategory::order, Appearance::dark).rgb,
              FormCategories::resolvedSRGB(std::nullopt, Appearance::dark));
}

} // namespace
