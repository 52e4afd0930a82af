/*
 * Pins down the order in which toolpaths and single loops are cut. OrderJob holds a small project
 * on three layers; tests add specs to it and read the order back as a list of names through
 * cutOrder or routerCutOrder. Other tests call the CutOrder functions directly with specs or
 * square loops. The reordering tests pass ids taken in cut order to moveInCutOrder or
 * orderShallowToDeep, then check the new order along with the priorities and layers that were
 * written to get it.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Project/CutOrderOptions.h"
#include "ToolpathFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

using Names = std::vector<std::string>;

// A job 6 mm thick with three layers at priorities 0, 0, 0 (positions 0, 1, 2).
struct OrderJob {
    Project project;
    // Ids in layer list order, so a test can name a layer by its position, 0 to 2.
    std::vector<Uuid> layers;

    // Relies on a new project already holding one layer: that one becomes position 0 and only two
    // more are added.
    OrderJob() {
        project.job.thickness = 6;
        layers.push_back(project.layers->front().id);
        layers.push_back(project.addLayer());
        layers.push_back(project.addLayer());
    }
    Layer& layer(std::size_t i) { return project.layers.mutate()[i]; }
    // Overwrites the spec's layerID with the chosen layer and returns the stored element, so a
    // test can set its priority or flags. Use the reference before the next add, since a push_back
    // can move the elements.
    ToolpathSpec& add(ToolpathSpec s, std::size_t layerIndex = 0) {
        s.layerID = layers[layerIndex];
        project.toolpaths.mutate().push_back(std::move(s));
        return project.toolpaths.mutate().back();
    }
    Names order() const { return names(project.cutOrder()); }
    Names router() const { return names(project.routerCutOrder(*project.toolpaths)); }
    // Ids in cut order, not list order, so the indices given to moveInCutOrder count places in the
    // cut order.
    std::vector<Uuid> ids() const {
        std::vector<Uuid> out;
        for (const auto& s : project.cutOrder()) out.push_back(s.id);
        return out;
    }
};

// The flag picks the form: false gives a router label with a full stop, true a laser label with a
// leading L. Negative numbers are printed as they are.
TEST(CutNumber, LabelsAndTooltips) {
    EXPECT_EQ(CutNumber::text(7, false), "7.");
    EXPECT_EQ(CutNumber::text(12, true), "L12");
    EXPECT_EQ(CutNumber::help(7, false), "Router file: cuts #7");
    EXPECT_EQ(CutNumber::help(7, true), "Laser: burns #7");
    EXPECT_EQ(CutNumber::text(-2, false), "-2.");
}

// Three keys decide in turn: the priority (the spec's own if set, else its layer's), the layer's
// position, then the place in the list. Here first and second are at 0 on layer 0, ownZero at 0 on
// layer 1, onOne at 1 and onTwo at 2.
TEST(CutOrder, PriorityThenLayerThenListOrder) {
    OrderJob j;
    j.layer(1).priority = 2;
    j.layer(2).priority = 1;
    j.add(spec("onTwo", "pocket", bit(1)), 1);
    j.add(spec("onOne", "pocket", bit(1)), 2);
    auto& own = j.add(spec("ownZero", "pocket", bit(1)), 1);
    own.priority = 0;
    j.add(spec("first", "pocket", bit(1)), 0);
    j.add(spec("second", "pocket", bit(1)), 0);
    // Own priority 0 beats the layer's 2; equal keys keep the list order.
    EXPECT_EQ(j.order(), (Names{"first", "second", "ownZero", "onOne", "onTwo"}));
    // An empty list passed in gives an empty order, although the project itself holds five
    // toolpaths.
    EXPECT_TRUE(j.project.cutOrder(std::vector<ToolpathSpec>{}).empty());
}

// Within a run, specs with the same bit are gathered, starting with the bit already in the
// spindle. Both a change of run and a through-cut act as walls that no spec crosses. In the second
// row P leaves bit 2 loaded, so B goes ahead of A and C.
TEST(CutOrder, GroupingByBitStaysWithinRunsAndAroundThroughCuts) {
    struct Row {
        const char* name;
        std::vector<ToolpathSpec> specs;
        // Parallel to specs: runs[i] is the run that specs[i] belongs to.
        std::vector<std::int64_t> runs;
        Names expected;
    };
    const Tool b1 = bit(1), b2 = bit(2);
    // Its depth of 6 equals the job thickness set below, which makes it a through-cut.
    const auto through = spec("T", "profile", b2, 6);
    const Row rows[] = {
        {"one run", {spec("A", "pocket", b1), spec("B", "pocket", b2), spec("C", "pocket", b1)}, {0, 0, 0},
         {"A", "C", "B"}},
        {"bit held from an earlier run",
         {spec("P", "pocket", b2), spec("A", "pocket", b1), spec("B", "pocket", b2), spec("C", "pocket", b1)},
         {0, 1, 1, 1},
         {"P", "B", "A", "C"}},
        {"bit held from a through-cut", {through, spec("A", "pocket", b1), spec("B", "pocket", b2),
                                         spec("C", "pocket", b1)}, {0, 0, 0, 0}, {"T", "B", "A", "C"}},
        {"through-cut never moves", {spec("A", "pocket", b1), through, spec("C", "pocket", b1)}, {0, 0, 0},
         {"A", "T", "C"}},
        {"no move across runs", {spec("A", "pocket", b1), spec("B", "pocket", b2), spec("C", "pocket", b1)},
         {0, 0, 1}, {"A", "B", "C"}},
        {"V-carve never cuts through", {spec("A", "pocket", b1), spec("V", "vcarve", b2, 30),
                                        spec("C", "pocket", b1)}, {0, 0, 0}, {"A", "C", "V"}},
    };
    JobSetup job;
    job.thickness = 6;
    for (const Row& r : rows) EXPECT_EQ(names(CutOrder::groupedByBit(r.specs, r.runs, job)), r.expected) << r.name;
}

// The depth test has a tolerance: 6 - 1e-10 still counts as through 6 mm. With a 0.2 skin the same
// profile stops near 5.8, so it no longer does.
TEST(CutOrder, ThroughCutsCountTheSkin) {
    JobSetup job;
    job.thickness = 6;
    auto profile = spec("P", "profile", bit(1), 6 - 1e-10);
    EXPECT_TRUE(CutOrder::cutsThrough(profile, job));
    profile.parameters.set("leaveSkin", true);
    profile.parameters.set("skinThickness", 0.2);
    EXPECT_FALSE(CutOrder::cutsThrough(profile, job));
    auto pocket = spec("Q", "pocket", bit(1), 6);
    pocket.parameters.set("leaveSkin", true); // only a profile leaves a skin
    EXPECT_TRUE(CutOrder::cutsThrough(pocket, job));
    // A laser cut is not counted as a through-cut, even at ten times the thickness.
    EXPECT_FALSE(CutOrder::cutsThrough(spec("L", "laser-cut", bit(1), 60), job));
}

// Absent options and options set to false both leave the order alone. With true, C moves up beside
// A because both use bit 1.
TEST(CutOrder, RouterOrderGroupsOnlyWithOptionsOn) {
    OrderJob j;
    j.add(spec("A", "pocket", bit(1)));
    j.add(spec("B", "pocket", bit(2)));
    j.add(spec("C", "pocket", bit(1)));
    j.project.cutOrderOptions.reset();
    EXPECT_EQ(j.router(), (Names{"A", "B", "C"}));
    j.project.cutOrderOptions = CutOrderOptions{false};
    EXPECT_EQ(j.router(), (Names{"A", "B", "C"}));
    j.project.cutOrderOptions = CutOrderOptions{true};
    EXPECT_EQ(j.router(), (Names{"A", "C", "B"}));
}

// A loop is a hole when an odd number of loops surround it. The 100 square has none around it, the
// 80 square one and the 60 square two, so only the middle one is a hole. Cutting from the inside
// out reverses the list.
TEST(CutOrderShapes, InsideFirstAndHoles) {
    const std::vector<CutOrder::Loop> nested{square(0, 0, 100), square(10, 10, 80), square(20, 20, 60)};
    EXPECT_EQ(CutOrder::holes(nested), (std::vector<bool>{false, true, false}));
    const auto expected = std::vector<CutOrder::Loop>{nested[2], nested[1], nested[0]};
    EXPECT_EQ(CutOrder::insideFirst(nested, {0, 0}), expected);
    EXPECT_EQ(CutOrder::holesFirstKeepingOrder(nested), expected);
    // With both flags off the loops come back in the order given.
    EXPECT_EQ(CutOrder::orderLoops(nested, {0, 0}, false, false), nested);

    // Equal areas: neither contains the other.
    const std::vector<CutOrder::Loop> twins{square(0, 0, 10), square(0, 0, 10)};
    // Identical squares must not wait for each other, or neither could ever be cut first. Both
    // counts stay at 0 and the order is kept.
    const auto c = CutOrder::insideLoops(twins);
    EXPECT_EQ(c.waiting, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(CutOrder::holesFirstKeepingOrder(twins), twins);

    // No loops in gives no loops out, for inSourceOrder even when the drawing has some.
    for (const auto& f : {CutOrder::insideFirst({}, {0, 0}), CutOrder::holesFirstKeepingOrder({}),
                          CutOrder::inSourceOrder({}, {square(0, 0, 1), square(5, 5, 1)})})
        EXPECT_TRUE(f.empty());
}

TEST(CutOrderShapes, NearestFreeLoopGoesNextTiesToTheEarlier) {
    const CutOrder::Loop left = square(-20, 0, 5), right = square(15, 0, 5), far = square(100, 0, 5);
    // left's nearest point (-15, 0) and right's (15, 0) are equally far from the origin.
    EXPECT_EQ(CutOrder::insideFirst({far, right, left}, {0, 0}),
              (std::vector<CutOrder::Loop>{right, left, far}));
    // Left is now listed ahead of right and wins the same tie, so list position settles it, not
    // the side. Far, 100 from the origin, comes last both times.
    EXPECT_EQ(CutOrder::orderLoops({far, left, right}, {0, 0}, false, true),
              (std::vector<CutOrder::Loop>{left, right, far}));
}

// Each loop is matched to the drawn loop it runs along, whether it lies inside it like fromB or
// outside it like fromB2. Loops matched to the same drawn loop keep their relative order.
TEST(CutOrderShapes, SourceOrderFollowsTheDrawing) {
    const CutOrder::Loop a = square(0, 0, 10), b = square(50, 0, 10);
    const CutOrder::Loop fromB = square(51, 1, 8), fromA = square(1, 1, 8), fromB2 = square(49, -1, 12);
    EXPECT_EQ(CutOrder::inSourceOrder({fromB, fromA, fromB2}, {a, b}),
              (std::vector<CutOrder::Loop>{fromA, fromB, fromB2}));
    // With a single drawn loop there is nothing to sort by, so the order stays.
    EXPECT_EQ(CutOrder::inSourceOrder({fromB, fromA}, {a}), (std::vector<CutOrder::Loop>{fromB, fromA}));
}

// Profile and laser store this choice under one key and differ in the default: off for a profile,
// on for a laser.
TEST(CutOrderShapes, DescriptorsShareTheInsideFirstKey) {
    EXPECT_EQ(CutOrder::insideFirstProfile().key, CutOrder::insideFirstLaser().key);
    EXPECT_EQ(CutOrder::insideFirstProfile().defaultValue, ParameterValue::ofBool(false));
    EXPECT_EQ(CutOrder::insideFirstLaser().defaultValue, ParameterValue::ofBool(true));
    EXPECT_EQ(CutOrder::optimiseTravel().section, "Cut order");
}

// Reordering ----------------------------------------------------------------------

TEST(MoveInCutOrder, DraggingWritesTheFewestChanges) {
    {
        OrderJob j;
        j.add(spec("A", "pocket", bit(1)));
        j.add(spec("B", "pocket", bit(1)));
        j.add(spec("C", "pocket", bit(1)));
        j.project.moveInCutOrder(j.ids(), {0}, 3);
        EXPECT_EQ(j.order(), (Names{"B", "C", "A"}));
        for (const auto& s : *j.project.toolpaths) EXPECT_FALSE(s.priority) << s.name;
    }
    {
        OrderJob j;
        j.add(spec("A", "pocket", bit(1)));
        j.add(spec("B", "pocket", bit(1))).priority = 1;
        // A must reach B's priority of 1 to follow it. A tie at 1 is enough once A stands later in
        // the list.
        j.project.moveInCutOrder(j.ids(), {0}, 2);
        EXPECT_EQ(j.order(), (Names{"B", "A"}));
        EXPECT_EQ((*j.project.toolpaths)[1].priority, 1);
    }
    {
        OrderJob j;
        j.add(spec("A", "pocket", bit(1)));
        j.add(spec("B", "pocket", bit(1))).priority = 2;
        // At priority 2 B would stay behind A, which takes 0 from its layer. At 0 the two tie, and
        // B leads by standing earlier in the list.
        j.project.moveInCutOrder(j.ids(), {1}, 0);
        EXPECT_EQ(j.order(), (Names{"B", "A"}));
        EXPECT_EQ((*j.project.toolpaths)[0].priority, 0);
    }
}

TEST(MoveInCutOrder, MovesOntoTheLayerAroundItUnlessLocked) {
    // No lock first, then the layer M would leave (1), then the layer it would join (2). Either
    // lock stops the move.
    for (const int locked : {-1, 1, 2}) {
        OrderJob j;
        j.add(spec("X", "pocket", bit(1)), 2);
        j.add(spec("Y", "pocket", bit(1)), 2);
        auto& moving = j.add(spec("M", "pocket", bit(1)), 1);
        moving.fromLayer = true;
        if (locked >= 0) j.layer(static_cast<std::size_t>(locked)).locked = true;
        // A copy of the whole project, so that a half-done move would show up as a difference.
        const Project before = j.project;
        const auto ids = j.ids(); // M, X, Y
        // Gap 2 lies between X and Y. At equal priority M's layer 1 sorts ahead of their layer 2,
        // so M can only stand there by joining layer 2.
        j.project.moveInCutOrder(ids, {0}, 2);
        if (locked >= 0) {
            EXPECT_EQ(j.project, before) << locked;
            continue;
        }
        EXPECT_EQ(j.order(), (Names{"X", "M", "Y"}));
        const auto& m = (*j.project.toolpaths)[1];
        EXPECT_EQ(m.name, "M");
        EXPECT_EQ(m.layerID, j.layers[2]);
        EXPECT_FALSE(m.fromLayer);
        EXPECT_FALSE(m.priority);
    }
}

// Gap 4 is after D. The old priorities 1 and 2 would keep A and B ahead of C at 3, so they have to
// change, and A must still come before B.
TEST(MoveInCutOrder, SeveralAtOnceKeepTheirOrder) {
    OrderJob j;
    j.add(spec("A", "pocket", bit(1))).priority = 1;
    j.add(spec("B", "pocket", bit(1))).priority = 2;
    j.add(spec("C", "pocket", bit(1))).priority = 3;
    j.add(spec("D", "pocket", bit(1))).priority = 4;
    j.project.moveInCutOrder(j.ids(), {0, 1}, 4);
    EXPECT_EQ(j.order(), (Names{"C", "D", "A", "B"}));
}

// Returns the ids whose priority was changed. At equal priority the layers would give C, B, A, so
// A can stay at its layer's 0 while B and then C each need the next number up.
TEST(OrderShallowToDeep, NextPriorityWhereTheLayerOrderWouldNotDo) {
    OrderJob j;
    const Uuid a = j.add(spec("A", "pocket", bit(1)), 2).id;
    const Uuid b = j.add(spec("B", "pocket", bit(1)), 1).id;
    const Uuid c = j.add(spec("C", "pocket", bit(1)), 0).id;
    EXPECT_EQ(j.project.orderShallowToDeep({a, b, c}), (std::vector<Uuid>{b, c}));
    EXPECT_EQ(j.order(), (Names{"A", "B", "C"}));
    EXPECT_FALSE((*j.project.toolpaths)[0].priority);
    EXPECT_EQ((*j.project.toolpaths)[2].priority, 2);

    OrderJob k;
    const Uuid x = k.add(spec("X", "pocket", bit(1)), 0).id;
    auto& y = k.add(spec("Y", "pocket", bit(1)), 1);
    y.priority = 0; // equals its layer's priority: emptied
    // Taken before the next add, which may move the element y refers to.
    const Uuid yid = y.id;
    const Uuid z = k.add(spec("Z", "pocket", bit(1)), 2).id;
    // X, Y and Z already follow the layer order, so no priority is needed and Y's redundant 0 is
    // the one change. The random id matches no toolpath and is passed over.
    EXPECT_EQ(k.project.orderShallowToDeep({x, yid, z, Uuid::random()}), (std::vector<Uuid>{yid}));
    EXPECT_FALSE((*k.project.toolpaths)[1].priority);
}

} // namespace
