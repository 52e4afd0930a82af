#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExportFixture.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

using namespace quarn;
using namespace quarn::exporttest;

namespace {

ToolpathSpec specOf(const char* name, const Tool& tool, ToolpathKind kind = ToolpathKind::profile,
                    std::int64_t priority = 0) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = name;
    s.kind = kind;
    s.tool = tool;
    s.cutDepth = 3;
    s.priority = priority;
    return s;
}

// A project whose toolpaths each trace one small square, with results.
struct Job {
    Project project{Project::defaultJob()};
    ResultTable results;
    std::shared_ptr<ToolpathRegistry> registry = testRegistry();
    MemorySettingsStore settings;
    ToolChangeSettings park;

    Job() {
        project.job.width = 300;
        project.job.height = 200;
        project.paths.push_back(VectorPath(Uuid::random(), {{10, 10}, {50, 10}, {50, 50}, {10, 50}}, true));
    }
    ToolpathSpec& add(ToolpathSpec s, bool calculated = true) {
        s.pathIDs = {project.paths.front().id};
        if (calculated) results.set(s.id, traceResult(project, s));
        project.toolpaths.mutate().push_back(std::move(s));
        return project.toolpaths.mutate().back();
    }
    ExportContext context() const {
        return ExportContext{project, results, *registry, settings, {}, std::nullopt, {}, std::nullopt, park, {},
                             PostProcessorRegistry::shared().all()};
    }
};

std::vector<std::vector<std::string>> names(const std::vector<CutGroup>& groups) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        out.emplace_back();
        for (const auto& s : g.specs) out.back().push_back(s.name);
    }
    return out;
}

using Names = std::vector<std::vector<std::string>>;

TEST(CutGroups, RouterGroupsByBitAndBoard) {
    Job j;
    const Tool one = toolNamed("1"), two = toolNamed("2");
    j.add(specOf("A", one, ToolpathKind::profile, 1));
    j.add(specOf("B", two, ToolpathKind::profile, 2));
    j.add(specOf("C", one, ToolpathKind::profile, 3));
    const auto specs = j.project.toolpaths.get();
    EXPECT_EQ(names(CutGroups::group(specs, MachineKind::router, j.project, *j.registry)),
              (Names{{"A"}, {"B"}, {"C"}}));
    auto& b = j.project.toolpaths.mutate()[1];
    b.kind = ToolpathKind("test-board");
    b.name = "board:Back";
    const auto grouped = CutGroups::group(j.project.toolpaths.get(), MachineKind::router, j.project, *j.registry);
    EXPECT_EQ(names(grouped), (Names{{"A", "C"}, {"board:Back"}}));
    EXPECT_EQ(grouped[1].file, "Back");
    EXPECT_EQ(grouped[1].tool.name, "2");
}

TEST(CutGroups, LaserGroupsByFileOnly) {
    Job j;
    const auto laser = LaserCutStrategy::kindID();
    const Tool l1 = toolNamed("L1", ToolType::laser), l2 = toolNamed("L2", ToolType::laser), l3 = toolNamed("L3", ToolType::laser);
    std::vector<ToolpathSpec> specs = {specOf("A", l1, laser, 1), specOf("B", l2, laser, 2), specOf("C", l3, laser, 3)};
    auto g = CutGroups::group(specs, MachineKind::laser, j.project, *j.registry);
    EXPECT_EQ(names(g), (Names{{"A", "B", "C"}}));
    EXPECT_EQ(g[0].tool.name, "L1");
}

TEST(CutGroups, OutputAndOrder) {
    Job j;
    const Tool one = toolNamed("1");
    j.add(specOf("ticked", one, ToolpathKind::profile, 1));
    j.add(specOf("unticked", one, ToolpathKind::profile, 2)).exportEnabled = false;
    j.add(specOf("uncalculated", one, ToolpathKind::profile, 3), false);
    j.add(specOf("lost layer", one, ToolpathKind::profile, 4)).layerID = Uuid::random();
    Layer off(Uuid::random(), "Off", "#FF0000");
    off.output = false;
    j.project.layers.mutate().push_back(off);
    j.add(specOf("layer off", one, ToolpathKind::profile, 5)).layerID = off.id;
    j.add(specOf("laser", toolNamed("L", ToolType::laser), LaserCutStrategy::kindID(), 1));
    const auto ctx = j.context();

    const auto groups = CutGroups::exportGroups(ctx, PostProcessor::grblMM());
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> exported;
    for (const auto& it : groups[0].items) exported.push_back(it.spec.name);
    EXPECT_EQ(exported, (std::vector<std::string>{"ticked", "lost layer"}));

    std::vector<std::string> sequence;
    for (const auto& s : CutGroups::cutSequence(ctx, MachineKind::router, j.project)) sequence.push_back(s.name);
    EXPECT_EQ(sequence, (std::vector<std::string>{"ticked", "uncalculated", "lost layer"}));
    const auto numbers = CutGroups::cutOrderNumbers(ctx);
    EXPECT_EQ(numbers.at(j.project.toolpaths->at(2).id), 2);
    EXPECT_EQ(numbers.at(j.project.toolpaths->at(5).id), 1);
    EXPECT_FALSE(numbers.count(j.project.toolpaths->at(1).id));
    EXPECT_TRUE(CutGroups::hasOutputForOtherThan(ctx, MachineKind::laser));
}

// Export groups and the plan made of them hand on each result's moves
// themselves: a window asking for its runs copies no moves.
TEST(CutGroups, GroupsAndPlansShareTheResultsMoves) {
    Job j;
    const Tool one = toolNamed("1"), two = toolNamed("2");
    j.add(specOf("A", one, ToolpathKind::profile, 1));
    j.add(specOf("B", two, ToolpathKind::profile, 2));
    const auto ctx = j.context();
    const auto heldBy = [&](const PostToolpath& it) {
        const MoveList& stored = ctx.results.at(it.spec.id).moves;
        EXPECT_FALSE(stored.empty());
        return it.result.moves.records() && it.result.moves.records()->data() == stored.records()->data();
    };
    std::size_t items = 0;
    for (const ExportGroup& g : CutGroups::exportGroups(ctx, PostProcessor::grblMM()))
        for (const PostToolpath& it : g.items) {
            EXPECT_TRUE(heldBy(it)) << it.spec.name;
            ++items;
        }
    EXPECT_EQ(items, 2u);
    items = 0;
    for (const ExportFile& f : ExportPlan::basic(ctx, PostProcessor::grblMM()))
        for (const PostToolpath& it : f.items) {
            EXPECT_TRUE(heldBy(it)) << it.spec.name;
            ++items;
        }
    EXPECT_EQ(items, 2u);
}

TEST(CutGroups, UnknownKindIsRouterWork) {
    Job j;
    j.add(specOf("mystery", toolNamed("1"), ToolpathKind("from-a-plugin-not-here")));
    const auto ctx = j.context();
    EXPECT_TRUE(CutGroups::hasOutput(ctx, MachineKind::router));
    EXPECT_TRUE(CutGroups::hasOutputForOtherThan(ctx, MachineKind::laser));
    EXPECT_EQ(CutGroups::exportGroups(ctx, PostProcessor::grblMM()).size(), 1u);
}

TEST(CutGroups, JobBits) {
    Job j;
    const Tool one = toolNamed("1"), two = toolNamed("2");
    j.add(specOf("A", one));
    j.add(specOf("B", toolNamed("L", ToolType::laser), LaserCutStrategy::kindID()));
    j.add(specOf("C", one));
    auto ctx = j.context();
    ctx.libraryTools = {two, one, toolNamed("L2", ToolType::laser)};
    std::vector<std::string> got;
    for (const Tool& t : CutGroups::jobBits(ctx)) got.push_back(t.name);
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
}

TEST(ExportSettingsRead, Table) {
    MemorySettingsStore s;
    EXPECT_TRUE(ExportSettings::writesArcs(s));
    s.setValue("export.arcs", std::string("no"));
    EXPECT_TRUE(ExportSettings::writesArcs(s));
    s.setValue("export.arcs", false);
    EXPECT_FALSE(ExportSettings::writesArcs(s));
    s.setValue("export.spindleDelay", -3.0);
    EXPECT_EQ(ExportSettings::spindleDelay(s), 0);

    MemorySettingsStore empty;
    const PostProcessor saved = ExportSettings::savedExportPost(empty, PostProcessorRegistry::shared().all(), {});
    EXPECT_EQ(saved.id, "shark-inch");
    EXPECT_TRUE(saved.spindleCodes);
    EXPECT_EQ(saved.spindleDelay, 5);
    EXPECT_GT(saved.arcTolerance, 0);
    empty.setValue("export.post", std::string("uninstalled-post"));
    EXPECT_EQ(ExportSettings::savedExportPost(empty, PostProcessorRegistry::shared().all(), {}).id, "shark-inch");
    empty.setValue("export.post", std::string("grbl-mm"));
    empty.setValue("export.spindleOn", false);
    const PostProcessor grbl = ExportSettings::savedExportPost(empty, PostProcessorRegistry::shared().all(), {});
    EXPECT_EQ(grbl.id, "grbl-mm");
    EXPECT_FALSE(grbl.spindleCodes);

    // one file: only a post that stops for bit changes, stored false wins
    const PostProcessor mach3 = *PostProcessorRegistry::shared().post("mach3-mm");
    ASSERT_TRUE(mach3.writesBitChanges());
    EXPECT_EQ(ExportSettings::oneFileBitChanges(s, mach3), mach3.oneFileByDefault());
    s.setValue("export.oneFile.mach3-mm", false);
    EXPECT_FALSE(ExportSettings::oneFileBitChanges(s, mach3));
    s.setValue("export.oneFile.grbl-mm", true);
    EXPECT_FALSE(ExportSettings::oneFileBitChanges(s, PostProcessor::grblMM()));
}

TEST(ExportFileRecord, SectionsAndTools) {
    ExportFile f;
    for (int i = 0; i < 7; ++i) {
        PostToolpath p;
        p.spec.name = std::to_string(i);
        p.spec.tool = toolNamed(i < 2 ? "A" : i < 5 ? "B" : "C");
        f.items.push_back(p);
    }
    EXPECT_EQ(f.tools().size(), 1u);
    f.toolChange = ToolChange({1, 2, 3}, "next");
    f.bitParts = {{0, 1, std::nullopt, ToolChange({0, 0, 0}, "B")},
                  {2, 2, 1.5, ToolChange({0, 0, 0}, "C")},
                  {5, 3, std::nullopt, ToolChange({0, 0, 0}, "ignored")}};
    const auto s = f.sections();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].toolpaths.size(), 2u);
    EXPECT_EQ(s[1].toolpaths.size(), 3u);
    EXPECT_EQ(s[2].toolpaths.size(), 2u);
    EXPECT_EQ(s[1].toolChange->nextTool, "C");
    EXPECT_EQ(s[1].clearedFloor, 1.5);
    EXPECT_EQ(s[2].toolChange->nextTool, "next");
    std::vector<std::string> tools;
    for (const Tool& t : f.tools()) tools.push_back(t.name);
    EXPECT_EQ(tools, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ExportNotesText, ClearedFloorAndModel) {
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    ExportFile plain, floored;
    plain.items.resize(1);
    plain.items[0].spec.tool = toolNamed("Roughing");
    floored.items.resize(1);
    floored.items[0].spec.tool = toolNamed("Finish 3mm");
    floored.clearedFloor = 6.35;
    const auto note = ExportNotes::clearedFloorNote({plain, floored}, job);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, "After the bit change to the Finish 3mm, touch the bit off on the cleared floor and set Z to "
                     "-6.35 mm, not 0: the first bit cuts the top away, and the floor is 6.35 mm below the original "
                     "top. Or set Z zero to the machine bed in Job Setup.");
    job.units = Units::inches;
    EXPECT_NE(ExportNotes::clearedFloorNote({floored}, job)->find("-0.25 in, not 0"), std::string::npos);
    EXPECT_FALSE(ExportNotes::clearedFloorNote({plain}, job));
    job.zOrigin = ZOrigin::machineBed;
    EXPECT_FALSE(ExportNotes::clearedFloorNote({floored}, job));

    EXPECT_FALSE(ExportNotes::burnsOnAModel({}));
    plain.notes = {"Burn after the router files, same XY zero, Z zero on the machine bed."};
    EXPECT_FALSE(ExportNotes::burnsOnAModel({plain}));
    floored.notes = {"x", ExportNotes::burnOnModelBed};
    EXPECT_TRUE(ExportNotes::burnsOnAModel({plain, floored}));
}

TEST(ExportPlanNames, SafeTitle) {
    EXPECT_EQ(ExportPlan::safeTitle("1/4\" End Mill"), "1-4in End Mill");
    EXPECT_EQ(ExportPlan::safeTitle("Tile 1 of 4 \u00B7 A\\B:C?D*E<F>G|H"), "Tile 1 of 4-A-B-C-D-E-F-G-H");
    EXPECT_EQ(ExportPlan::safeTitle(std::string("a\tb\nc\x7f") + "d\u0085e"), "a-b-c-d-e");
    EXPECT_EQ(ExportPlan::safeTitle("Board. . "), "Board");
    // Direction controls would show the name reordered ("sign\u202Eedoc.gcode" reads as a .code file).
    EXPECT_EQ(ExportPlan::safeTitle("sign\u202Eedoc\u2066x\u2069\u200F\u061Cy"), "signedocxy");
    EXPECT_EQ(GcodeFiles::proposedName("\u202Bjob\u202C", "nc"), "job.nc");
    // Marks that draw nothing, as a pasted job name brings them.
    EXPECT_EQ(ExportPlan::safeTitle("\uFEFFWalnut\u200B sign\u2060"), "Walnut sign");
    // Every default-ignorable and separator, whatever its category: Hangul fillers,
    // the soft hyphen, the joiners outside emoji, tag characters, variation
    // selectors, U+2028 and U+2029.
    EXPECT_EQ(ExportPlan::safeTitle("Sign\u3164\u115F\u1160\uFFA0 \u00ADboard\u200C\u200D\U000E0041\U000E007F\uFE0F"
                                    "\u2028x\u2029"),
              "Sign boardx");
    // A joiner inside an emoji sequence stays: it changes what is drawn.
    EXPECT_EQ(ExportPlan::safeTitle("a\U0001F469\u200D\U0001F52Cb"), "a\U0001F469\u200D\U0001F52Cb");
    // cut at 120 bytes without splitting a character: "é" as e and a combining accent
    std::string longTitle(119, 'x');
    longTitle += "e\u0301tail";
    EXPECT_EQ(ExportPlan::safeTitle(longTitle), std::string(119, 'x'));
    std::string wide;
    for (int i = 0; i < 50; ++i) wide += "\u00E9";
    EXPECT_EQ(ExportPlan::safeTitle(wide).size(), 100u);
}

TEST(ExportPlanLimits, TooManyTilesMakesNoPlan) {
    Job j;
    j.add(specOf("A", toolNamed("1")));
    j.project.job.width = 20000;
    j.project.job.height = 20000;
    j.project.job.tiling.enabled = true;
    j.project.job.tiling.tileWidth = 100;
    j.project.job.tiling.tileHeight = 100;
    j.project.job.tiling.overlap = 0;
    EXPECT_TRUE(ExportPlan::basic(j.context(), PostProcessor::grblMM()).empty());
    j.project.job.tiling.tileWidth = j.project.job.tiling.tileHeight = 1000;
    EXPECT_FALSE(ExportPlan::basic(j.context(), PostProcessor::grblMM()).empty());
}

TEST(ExportPlanLimits, SingleFileSuffixWithLaserWork) {
    Job j;
    j.add(specOf("A", toolNamed("1")));
    EXPECT_EQ(ExportPlan::basic(j.context(), PostProcessor::grblMM()).front().suffix, "");
    j.add(specOf("L", toolNamed("Laser", ToolType::laser), LaserCutStrategy::kindID()));
    EXPECT_EQ(ExportPlan::basic(j.context(), PostProcessor::grblMM()).front().suffix, "-router");
}

// A snapshot plans as the job stood when it was taken, whatever the project,
// its results and the user's settings do afterwards.
TEST(ExportSnapshotPlan, PlansTheJobAsItWasTaken) {
    const auto& posts = PostProcessorRegistry::shared().all();
    const auto post = std::find_if(posts.begin(), posts.end(), [](const PostProcessor& p) { return p.writesBitChanges(); });
    ASSERT_NE(post, posts.end());
    Job j;
    const Uuid a = j.add(specOf("A", toolNamed("1"))).id;
    j.add(specOf("B", toolNamed("2")));
    j.settings.setValue(ExportSettings::oneFilePrefix + post->id, !post->oneFileByDefault());
    const auto texts = [&](const ExportContext& c) {
        std::vector<std::string> out;
        for (const ExportFile& f : ExportPlan::basic(c, *post)) out.push_back(ExportFile::renderMarked(f, *post).text);
        return out;
    };
    const auto before = texts(j.context());
    const ExportSnapshot snapshot(j.context());

    j.settings.setValue(ExportSettings::oneFilePrefix + post->id, post->oneFileByDefault());
    ToolpathResult shorter = j.results.at(a);
    shorter.moves.edit().pop_back();
    j.results.set(a, shorter);
    j.project.job.name = "Renamed";
    j.add(specOf("C", toolNamed("3")));
    ASSERT_NE(texts(j.context()), before);
    EXPECT_EQ(texts(snapshot.context()), before);
}

// Rendered tile files read back with the motion parser: cuts stay on their
// tile and together cover the whole toolpath.
TEST(ExportPlanGcode, TileFilesCoverTheJob) {
    const Case c(fixtures() / "worked-example");
    const auto plan = ExportPlan::basic(c.context(), PostProcessor::grblMM());
    const auto tiles = Tiling::tiles(c.project.job, c.project.job.tiling);
    std::vector<std::pair<Vec3, Vec3>> cuts;
    for (const ExportFile& f : plan) {
        if (!f.tile || *f.tile == 0 || f.items.front().spec.name == "Registration holes") continue;
        const Rect2 rect = tiles[std::size_t(*f.tile - 1)].rect;
        const auto rendered = ExportFile::renderMarked(f, PostProcessor::grblMM());
        GcodeMotion::Start start;
        start.position = Vec3(0, 0, 5);
        start.rapidRate = 5000;
        for (const MotionSegment& m : GcodeMotion::parse(rendered.text, start)) {
            if (m.kind != MotionSegment::Kind::cut) continue;
            for (Vec3 p : {m.start, m.end}) {
                EXPECT_GE(p.x, -1e-6);
                EXPECT_GE(p.y, -1e-6);
                EXPECT_LE(p.x, rect.width() + 1e-6);
                EXPECT_LE(p.y, rect.height() + 1e-6);
            }
            if (m.start.z < 0 || m.end.z < 0)
                cuts.push_back({Vec3(m.start.x + rect.minX, m.start.y + rect.minY, m.start.z),
                                Vec3(m.end.x + rect.minX, m.end.y + rect.minY, m.end.z)});
        }
    }
    ASSERT_FALSE(cuts.empty());
    const auto near = [&](Vec3 p) {
        double best = 1e9;
        for (const auto& [a, b] : cuts) {
            const Vec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
            const double l2 = d.x * d.x + d.y * d.y + d.z * d.z;
            double t = l2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / l2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, p.distance(Vec3(a.x + t * d.x, a.y + t * d.y, a.z + t * d.z)));
        }
        return best;
    };
    for (const auto& [id, result] : c.results) {
        if (result.tool.name == "P") continue; // not ticked for export
        for (std::size_t i = 1; i < result.moves.size(); ++i) {
            const Move& m = result.moves[i];
            if (m.kind != MoveKind::feed) continue;
            const Vec3 a = result.moves[i - 1].to;
            for (int s = 0; s <= 40; ++s) {
                const double f = s / 40.0;
                const Vec3 p(a.x + f * (m.to.x - a.x), a.y + f * (m.to.y - a.y), a.z + f * (m.to.z - a.z));
                EXPECT_LT(near(p), 1e-6) << p.x << ", " << p.y;
            }
        }
    }
}

} // namespace
