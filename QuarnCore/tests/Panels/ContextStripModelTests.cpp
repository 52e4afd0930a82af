/*
 * Checks how ContextStripModel::make turns a project and a set of selected ids into a subject, a
 * headline, chips and facts. The fixture gives each test a new project with three layers and a 600
 * by 400 mm job; a test adds paths through add(), may change the origin, units or images, and
 * compares the model built from the ids. The last two tests need no project and check number
 * formatting and section names on their own.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Panels/ContextStripModel.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {
namespace {

using Fact = ContextStripModel::Fact;

VectorPath box(double x, double y, double w, double h, std::optional<Uuid> layer) {
    VectorPath p(Uuid::random(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
    p.layerID = layer;
    return p;
}

struct StripFixture : ::testing::Test {
    Project project = Project::newJob();
    Layer cut{Uuid::random(), "Cut", "#FF0000"};
    Layer score{Uuid::random(), "Score", "#00FF00"};
    Layer mark{Uuid::random(), "Mark", "#0000FF"};

    void SetUp() override {
        // The order matters: Cut comes first, and a path with an unknown layer id is expected to
        // show up under it.
        project.layers = std::vector<Layer>{cut, score, mark};
        project.job.width = 600;
        project.job.height = 400;
        project.job.units = Units::millimeters;
    }
    Uuid add(VectorPath p) {
        // The id is copied out before the path is moved into the list, and it is what the tests
        // pass on as the selection.
        const Uuid id = p.id;
        auto list = project.paths.vector();
        list.push_back(std::move(p));
        project.paths = list;
        return id;
    }
    std::vector<std::string> labels(const ContextStripModel& m) {
        std::vector<std::string> out;
        for (const auto& c : m.chips) out.push_back(c.label);
        return out;
    }
};

TEST_F(StripFixture, OneRectangleOnALayer) {
    const Uuid id = add(box(10, 20, 80, 40, cut.id));
    const auto m = ContextStripModel::make(project, {id});
    EXPECT_EQ(m.subject, ContextStripModel::Subject(ContextStripModel::Vectors{1}));
    EXPECT_EQ(m.headline, "1 vector");
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Layer: Cut", "Size", "Outline"}));
    EXPECT_EQ(m.chips[0].kind, ContextChip::Kind(ContextChip::LayerSwatch{"#FF0000"}));
    EXPECT_EQ(m.chips[1].kind, ContextChip::Kind(ContextChip::Size{"80", "40"}));
    EXPECT_EQ(m.chips[2].section, InspectorSection::arrange);
    EXPECT_EQ(m.facts, (std::vector<Fact>{{"X", "10.00 mm"},
                                          {"Y", "20.00 mm"},
                                          {"W", "80.00 mm"},
                                          {"H", "40.00 mm"},
                                          {"Layer", "Cut"}}));
}

TEST_F(StripFixture, OriginAndUnitsChangeTheFacts) {
    const Uuid id = add(box(10, 20, 80, 40, cut.id));
    project.job.xyOrigin = XYOrigin::center;
    auto m = ContextStripModel::make(project, {id});
    // Positions are measured from the middle of the job: 10 - 600 / 2 = -290 and 20 - 400 / 2 =
    // -180.
    EXPECT_EQ(m.facts[0], (Fact{"X", "-290.00 mm"}));
    EXPECT_EQ(m.facts[1], (Fact{"Y", "-180.00 mm"}));

    project.job.xyOrigin = XYOrigin::bottomLeft;
    project.job.units = Units::inches;
    m = ContextStripModel::make(project, {id});
    // Paths stay in millimetres whatever the job's units are, and only the text is converted: 80 /
    // 25.4 = 3.1496. The chip rounds this to two decimals, while the fact below keeps four and
    // names the unit.
    EXPECT_EQ(m.chips[1].kind, ContextChip::Kind(ContextChip::Size{"3.15", "1.57"}));
    EXPECT_EQ(m.facts[2], (Fact{"W", "3.1496 in"}));
}

TEST_F(StripFixture, LayersAcrossTheSelection) {
    const Uuid a = add(box(0, 0, 10, 10, score.id));
    const Uuid b = add(box(20, 0, 10, 10, cut.id));
    const Uuid c = add(box(40, 0, 10, 10, mark.id));
    auto m = ContextStripModel::make(project, {a, b, c});
    // A single layer is shown by name, but a selection across several shows their number.
    EXPECT_EQ(m.chips[0].label, "Layer: 3 layers");
    // The swatch is the first selected path's layer in project order.
    EXPECT_EQ(m.chips[0].kind, ContextChip::Kind(ContextChip::LayerSwatch{"#00FF00"}));
    EXPECT_EQ(m.headline, "3 vectors");

    // An unknown layer id counts under the first layer.
    const Uuid d = add(box(0, 50, 5, 5, Uuid::random()));
    m = ContextStripModel::make(project, {d});
    EXPECT_EQ(m.chips[0].label, "Layer: Cut");
}

TEST_F(StripFixture, NothingSelectedOrOnlyOtherIds) {
    add(box(0, 0, 10, 10, cut.id));
    EXPECT_EQ(ContextStripModel::make(project, {}), ContextStripModel::empty);
    // An id that matches no path in the project counts as no selection, so it gives the same empty
    // model.
    EXPECT_EQ(ContextStripModel::make(project, {Uuid::random()}), ContextStripModel::empty);
}

TEST_F(StripFixture, APictureFrameAloneOrWithOthers) {
    const Uuid frame = add(box(0, 0, 30, 20, cut.id));
    PlacedImage image;
    image.id = Uuid::random();
    // The picture is tied to a path by this id, and the selection holds the path's id, not the
    // image's own.
    image.frameID = frame;
    image.name = "photo.png";
    project.images = std::vector<PlacedImage>{image};
    auto m = ContextStripModel::make(project, {frame});
    EXPECT_EQ(m.subject, ContextStripModel::Subject(ContextStripModel::PictureSubject{}));
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Picture", "Size"}));
    EXPECT_EQ(m.headline, "photo.png");
    EXPECT_EQ(m.facts.size(), 4u);

    const Uuid other = add(box(50, 0, 10, 10, cut.id));
    // The picture form applies only when the frame is selected alone. Together with another path,
    // the frame counts as an ordinary vector, which makes two.
    m = ContextStripModel::make(project, {frame, other});
    EXPECT_EQ(m.subject, ContextStripModel::Subject(ContextStripModel::Vectors{2}));
}

TEST(ContextStripCompact, Numbers) {
    struct Case {
        double mm;
        Units units;
        const char* text;
    };
    // Millimetres keep at most one decimal and inches two, and zeros after the point are dropped,
    // so 12.96 gives 13 while 100 keeps its zeros. A value that rounds to zero loses its minus
    // sign, as with -0.04. -3.25 is an exact tie and goes to the even digit, -3.2.
    const Case cases[] = {
        {12.5, Units::millimeters, "12.5"}, {12.0, Units::millimeters, "12"},  {0.04, Units::millimeters, "0"},
        {-0.04, Units::millimeters, "0"},   {25.4, Units::inches, "1"},        {100, Units::millimeters, "100"},
        {12.96, Units::millimeters, "13"},  {-3.25, Units::millimeters, "-3.2"}, {80, Units::inches, "3.15"},
    };
    for (const Case& c : cases) EXPECT_EQ(ContextStripModel::compact(c.mm, c.units), c.text) << c.mm;
}

TEST(InspectorSectionRaw, RoundTrip) {
    for (auto s : {InspectorSection::selection, InspectorSection::arrange, InspectorSection::model,
                   InspectorSection::picture, InspectorSection::detail})
        EXPECT_EQ(inspectorSection(inspectorSectionRaw(s)), s);
    // Names are matched with their case, so a capital letter gives no section instead of a near
    // match.
    EXPECT_EQ(inspectorSection("Selection"), std::nullopt);
}

} // namespace
} // namespace quarn
