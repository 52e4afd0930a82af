/*
 * Checks export plans against text stored with each fixture folder. Every folder is loaded as a
 * Case, planned, and flattened by describe() into lines that are compared with expected.txt.
 * Setting QUARN_WRITE_GOLDEN makes the same run rewrite those files instead of comparing them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ExportFixture.h"
#include "QuarnCore/Export/ExportPlan.h"

using namespace quarn;
using namespace quarn::exporttest;

namespace {

std::string optionalText(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

// "-" means no change at all. A next tile selects the longer wording, such as "tile 2 with Quarter
// on floor"; without one the text is "bit Quarter".
std::string parkText(const std::optional<ToolChange>& c) {
    if (!c) return "-";
    std::string s = c->nextTile ? "tile " + std::to_string(*c->nextTile) + " with " + c->nextTool
                                : "bit " + c->nextTool;
    if (c->floor) s += " on floor";
    if (c->laserModule) s += " (module)";
    return s;
}

// The plan as the operator meets it: names, titles, notes, keys and numbers.
std::string describe(const std::vector<ExportFile>& plan) {
    std::string out;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const ExportFile& f = plan[i];
        out += "file " + std::to_string(i + 1) + "\n";
        out += "  title: " + f.title + "\n";
        out += "  suffix: " + f.suffix + "\n";
        // Missing values print as "-", so an absent tile can't be confused with tile 0.
        out += "  tile: " + optionalText(f.tile) + "  board: " + f.board.value_or("-") +
               "  tool: " + std::to_string(f.toolNumber) + "\n";
        out += "  step: " + f.stepID + "\n";
        out += "  job: " + f.job.name + "\n";
        out += "  toolpaths:";
        for (const auto& it : f.items) out += " [" + it.spec.name + "]";
        out += "\n";
        for (const auto& n : f.notes) out += "  note: " + n + "\n";
        for (const auto& p : f.bitParts)
            out += "  part: from " + std::to_string(p.start) + " tool " + std::to_string(p.toolNumber) + " park " +
                   parkText(p.toolChange) + "\n";
        out += "  park: " + parkText(f.toolChange) + "\n";
    }
    return out;
}

class PlanGolden : public testing::TestWithParam<std::string> {};

TEST_P(PlanGolden, MatchesExpected) {
    const auto folder = fixtures() / GetParam();
    const Case c(folder);
    const std::string got = describe(ExportPlan::basic(c.context(), c.post));
    // The variable only has to exist; its value is not looked at.
    if (std::getenv("QUARN_WRITE_GOLDEN")) {
        std::ofstream(folder / "expected.txt", std::ios::binary) << got;
        // Skipping, not passing, shows that this run compared nothing.
        GTEST_SKIP() << "written";
    }
    EXPECT_EQ(got, readText(folder / "expected.txt"));
}

// Each value is a folder under fixtures(), so a new case needs both the folder and its name here.
INSTANTIATE_TEST_SUITE_P(Folders, PlanGolden,
                         testing::Values("worked-example", "untiled-repeat", "merged", "merged-tiled", "laser-tiled",
                                         "boards"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // Test names can't contain hyphens, so "merged-tiled" runs as
                             // "merged_tiled".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
