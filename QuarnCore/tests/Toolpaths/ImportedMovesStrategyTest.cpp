/*
 * Checks that recorded moves are replayed as a toolpath, with a height shift applied to what cuts.
 * ReplayFixture ties one record to one toolpath and runs it through ToolpathGenerator; two tables
 * of rows then cover the shifted heights and the depth warnings. Other tests cover refusals, and
 * cancelling by driving the strategy directly with its own builder. The last one sends a project
 * through JSON, the post and the G-code reader and looks for the recorded targets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include <nlohmann/json.hpp>

#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Simulation/GcodeMotion.h"
#include "QuarnCore/Toolpaths/ImportedMovesStrategy.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

using namespace quarn;

namespace {

// Matched as a whole string: the shift rows count it, and the depth rows leave it out.
const std::string raisedText = "The imported program's travel height was raised to clear the material.";

// A 10 mm square on 18 mm millimetre stock, and an imported toolpath round it.
struct ReplayFixture {
    Project project;
    // The spec id goes into both the toolpath and its record, which is how the record is found;
    // the square's id links the toolpath to its vector.
    Uuid square = Uuid::random(), spec = Uuid::random();

    // The shift is added to the record's heights, positive being up. A flute length of 0 means
    // that none is known, so no flute warning is given.
    explicit ReplayFixture(std::vector<Move> moves, double shift = 0, double flute = 0) {
        JobSetup job = Project::defaultJob();
        job.units = Units::millimeters;
        job.thickness = 18;
        // The same height as the travel moves in program().
        job.safeZ = 5;
        ToolpathSpec s;
        s.id = spec;
        s.kind = ToolpathKind("imported-moves");
        s.pathIDs = {square};
        s.tool.name = "Quarter Inch";
        s.tool.diameter = 6;
        s.tool.fluteLength = flute;
        project = Project(job, {VectorPath(square, std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true)}, {s});
        ImportedMoves record(spec, moves);
        record.setShift(shift);
        // Has to follow the assignment above, which replaces the whole project, records included.
        project.importedMoves = std::vector<ImportedMoves>{record};
    }

    ToolpathResult generate() const {
        return ToolpathGenerator::generate(project.toolpaths->front(), project, ToolpathRegistry::shared());
    }
};

// Travel at 5, a plunge and a cut at `cut` below the top, travel back up.
std::vector<Move> program(double cut = -3, double travel = 5) {
    return {{MoveKind::rapid, {2, 2, travel}},
            {MoveKind::plunge, {2, 2, cut}},
            {MoveKind::feed, {8, 2, cut}},
            {MoveKind::rapid, {8, 2, travel}}};
}

std::vector<double> heights(const std::vector<Move>& moves) {
    std::vector<double> out;
    for (const Move& m : moves)
        out.push_back(m.to.z);
    return out;
}

TEST(ImportedMovesStrategy, IsTheLastBuiltInWithItsDescription) {
    const auto all = BuiltinToolpaths::all();
    // Stops the test if there are fewer than two entries, because size() - 2 is unsigned and would
    // wrap round.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back()->kind().rawValue, "imported-moves");
    EXPECT_EQ(all[all.size() - 2]->kind().rawValue, "3d-detail");
    const ImportedMovesStrategy s;
    EXPECT_EQ(s.label(), "Imported Moves");
    EXPECT_EQ(s.symbol(), "arrow.down.doc");
    EXPECT_EQ(s.features(), SpecFeatures{});
    EXPECT_TRUE(s.isCompanion());
    EXPECT_FALSE(s.usesBitStepover());
    EXPECT_TRUE(s.parameters().empty());
    EXPECT_EQ(s.machine(), MachineKind::router);
    EXPECT_FALSE(s.preferredToolType());
}

TEST(ImportedMovesStrategy, RefusesWithoutItsRecordOrWithEditedVectors) {
    ReplayFixture gone(program());
    // A list that is present but empty counts as having no record.
    gone.project.importedMoves = std::vector<ImportedMoves>{};
    try {
        gone.generate();
        FAIL() << "generated without a record";
    } catch (const ToolpathError& e) {
        EXPECT_STREQ(e.what(), "This toolpath's imported moves are missing. Import it from the CRV project again.");
    }

    ReplayFixture edited(program());
    // Sealing ties the record to the vectors as they stand, so it has to come before the edit.
    // Moving one corner by 1 mm afterwards is then reported as a problem.
    edited.project.sealImportedMoves({edited.spec});
    edited.project.paths.modifyEach([&](VectorPath& p) {
        p.modifyPoints([](std::vector<Vec2>& pts) { pts[0] = pts[0] + Vec2{1, 0}; });
        return true;
    });
    const auto problem = edited.project.importedMovesProblem(edited.project.toolpaths->front());
    // Ends the test here if no problem is reported, since the text is dereferenced below.
    ASSERT_TRUE(problem);
    try {
        edited.generate();
        FAIL() << "generated over edited vectors";
    } catch (const ToolpathError& e) {
        // The generator refuses with the same text that importedMovesProblem returns.
        EXPECT_EQ(e.what(), *problem);
    }
}

struct ShiftCase {
    const char* label;
    std::vector<Move> moves;
    double shift;
    std::vector<double> z;  // the replayed heights, before the generator's retract
    bool raised;
};

class ImportedMovesShiftRows : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ImportedMovesShiftRows, Replays) {
    const auto& c = GetParam();
    const auto result = ReplayFixture(c.moves, c.shift).generate();
    auto z = heights(result.moves.toVector());
    // Checked before the resize, which would otherwise fill a short result with zeros and hide the
    // lost moves. Extra moves at the end, such as the retract, are cut off.
    ASSERT_GE(z.size(), c.z.size()) << c.label;
    z.resize(c.z.size());
    ASSERT_EQ(z.size(), c.z.size());
    for (std::size_t i = 0; i < z.size(); ++i)
        EXPECT_NEAR(z[i], c.z[i], 1e-6) << c.label << " move " << i;
    // The warning appears once for the whole toolpath, even when several travel moves keep their
    // height.
    EXPECT_EQ(std::count(result.warnings.begin(), result.warnings.end(), raisedText), c.raised ? 1 : 0)
        << c.label;
    if (c.shift == 0) {
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(result.warnings.empty()) << c.label << ": " << result.warnings.front();
    }
}

// Only moves below the top are shifted. In the -6 row the plunge goes from -3 to -9 and the feed
// from -1 to -7, while the rapids at 5, 10 and 0.2 stay. In the last row -5e-10 is within
// tolerance of the surface and stays, while -2 becomes -3. Raising by 2 gives no warning; both
// negative shifts do.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportedMovesShiftRows,
    ::testing::Values(
        ShiftCase{"no shift replays the program", program(), 0, {5, -3, -3, 5}, false},
        ShiftCase{"+2 raises the cuts, travel stays", program(), 2, {5, -1, -1, 5}, false},
        // A deeper start lowers only what cuts: travel keeps its height, said once.
        ShiftCase{"-6 keeps travel where it was",
                  {{MoveKind::rapid, {2, 2, 5}},
                   {MoveKind::plunge, {2, 2, -3}},
                   {MoveKind::rapid, {2, 2, 10}},
                   {MoveKind::rapid, {8, 8, 0.2}},
                   {MoveKind::feed, {8, 2, -1}}},
                  -6,
                  {5, -9, 10, 0.2, -7},
                  true},
        ShiftCase{"-5e-10 is the surface, not a cut",
                  {{MoveKind::rapid, {2, 2, 5}}, {MoveKind::feed, {2, 3, -5e-10}}, {MoveKind::feed, {2, 4, -2}}},
                  -1,
                  {5, -5e-10, -3},
                  true}));

struct DepthCase {
    const char* label;
    double cut;  // the deepest imported move, below the top
    double shift;
    double flute;
    // The exact warnings expected, in order, apart from the one about travel height.
    std::vector<std::string> warnings;
};

class ImportedMovesDepthRows : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ImportedMovesDepthRows, Warns) {
    const auto& c = GetParam();
    // The rows give the cut as a positive depth, but program() takes a height, hence the minus
    // sign.
    const auto result = ReplayFixture(program(-c.cut), c.shift, c.flute).generate();
    std::vector<std::string> got;
    for (const auto& w : result.warnings)
        if (w != raisedText)
            got.push_back(w);
    EXPECT_EQ(got, c.warnings) << c.label;
}

// The shift counts before the depth is judged: 20 is 2 mm too deep for 18 mm stock, but raised by
// 3 it becomes 17 and fits. The flute check has a small tolerance, so 12.0000005 passes a 12 mm
// flute and 12.1 does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportedMovesDepthRows,
    ::testing::Values(
        DepthCase{"20 on 18 mm is too deep",
                  20,
                  0,
                  0,
                  {"Cut depth 20.00 mm is 2.00 mm deeper than the material (18.00 mm). The bit will cut into the "
                   "spoilboard or machine bed."}},
        DepthCase{"shifted up by 3 it fits", 20, 3, 0, {}},
        DepthCase{"flute length 0 never warns", 12.1, 0, 0, {}},
        DepthCase{"12.1 past a 12 mm flute",
                  12.1,
                  0,
                  12,
                  {"It cuts 12.10 mm deep but \u201CQuarter Inch\u201D only cuts 12.00 mm deep (its flute length): the "
                   "shank would rub."}},
        DepthCase{"12.0000005 is within the flute", 12.0000005, 0, 12, {}}));

TEST(ImportedMovesStrategy, LooksAtTheCancelFlagEvery4096Moves) {
    // 10,000 short feeds along x; the builder's surface hook counts the moves
    // emitted and raises the flag after move `at`, so the replay stops at the
    // next look.
    std::vector<Move> moves;
    for (int i = 0; i < 10000; ++i)
        moves.push_back({MoveKind::feed, {0.001 * i, 5, -1}});
    ReplayFixture f(moves);
    // The flag is looked at after 0, 4096 and 8192 moves. Raised beforehand it stops the replay at
    // 0; raised at the first move it is seen at 4096; raised after 5000 it is seen at 8192. With
    // 10,000 moves there are still some left after that, so a skipped look would change the count.
    for (const auto& [at, stopsAfter] : std::vector<std::pair<int, std::size_t>>{{-1, 0}, {0, 4096}, {5000, 8192}}) {
        SCOPED_TRACE(at);
        auto context = std::make_shared<GenerationContext>();
        if (at < 0)
            context->cancel();
        MoveBuilder builder(5, 1);
        builder.followStep = 0;  // one call of the hook per move
        int emitted = 0;
        // The copy has a name of its own because a C++17 lambda cannot capture a structured
        // binding such as at directly.
        builder.follow = [&, cancelAfter = at](Vec2) {
            if (emitted++ == cancelAfter)
                context->cancel();
            return 0.0;
        };
        ToolpathInput input(f.project.toolpaths->front(), f.project, {}, {}, 0.05);
        std::vector<std::string> warnings;
        // generate takes no context argument, so the flag reaches it through this binding, which
        // must live until the call returns.
        GenerationContext::Binding binding(context);
        EXPECT_THROW(ImportedMovesStrategy().generate(input, builder, warnings), CancellationError);
        // Moves emitted before the exception stay in the builder, which is what lets the test
        // count them.
        EXPECT_EQ(builder.moves.size(), stopsAfter);
    }
}

TEST(ImportedMovesStrategy, SavedProjectReplaysThroughTheGrblPost) {
    // Targets that float32 cannot hold exactly; the record stores them packed.
    const std::vector<Move> recorded{{MoveKind::rapid, {2.123456, 3.654321, 5}},
                                     {MoveKind::plunge, {2.123456, 3.654321, -1.234567}},
                                     {MoveKind::feed, {7.891234, 3.654321, -1.234567}},
                                     {MoveKind::feed, {7.891234, 8.765432, -2.5}},
                                     {MoveKind::rapid, {7.891234, 8.765432, 5}}};
    const ReplayFixture f(recorded);
    // Everything below uses the reopened project, so the record must survive being packed, written
    // and read.
    const Project reopened = Project::fromJson(f.project.toJson());
    const ToolpathSpec& spec = reopened.toolpaths->front();
    const auto result = ToolpathGenerator::generate(spec, reopened, ToolpathRegistry::shared());
    const std::string text = PostProcessor::grblMM().render(reopened.job, {PostToolpath{spec, result}});

    // Read back by the G-code reader: every recorded target is reached, in order,
    // within float32 rounding and the post's printed precision.
    GcodeMotion::Start start;
    // Starts the reader at the job's travel height, so the first rapid begins there and not at the
    // stock surface.
    start.position = Vec3(0, 0, reopened.job.safeZ);
    start.rapidRate = 1000;
    const auto segments = GcodeMotion::parse(text, start);
    std::size_t next = 0;
    // Walks both lists forward: a segment that ends within 0.001 of the awaited target moves on to
    // the next one, and others, such as added retracts, are passed over. The count reaches the
    // full size only if the targets come in order. Testing next first keeps the index in range
    // once all are found.
    for (const MotionSegment& s : segments)
        if (next < recorded.size() && s.end.distance(recorded[next].to) < 0.001)
            ++next;
    EXPECT_EQ(next, recorded.size()) << text;
}

} // namespace
