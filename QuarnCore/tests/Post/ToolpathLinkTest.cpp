// Between toolpaths and into a toolpath's first cut the tool crosses at the
// job's safe height: every strategy of a router job, after every other, in
// the G-code a GRBL post writes.
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "../Relief/ReliefFixture.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {
namespace {

// Generates a toolpath for each row of a strategy table on one shared job, then posts every
// ordered pair of different rows and searches the text for crossings that are too low. The order
// matters because the second toolpath starts from wherever the first one left the tool. LinkJob
// supplies the shapes, linkSpec picks the ones a strategy cuts, and lowRapids follows the tool's
// position through the written lines. The height below is both the job's setting and the limit the
// lines are held to, so the two cannot drift apart.
constexpr double linkSafeZ = 10;

std::vector<Vec2> holeOutline(Vec2 c, double r) {
    std::vector<Vec2> out;
    for (int k = 0; k < 48; ++k) {
        // The last point is at 352.5 degrees; the first one is not repeated at the end.
        const double a = 2 * 3.141592653589793 * k / 48;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// A router job of a rectangle, two holes and a relief model, as a user draws it.
struct LinkJob {
    testing::Design d;
    Uuid rectangle, hole1, hole2, model;
    LinkJob() {
        d.project.job.width = 300;
        d.project.job.height = 200;
        d.project.job.thickness = 18;
        d.project.job.safeZ = linkSafeZ;
        d.project.job.units = Units::millimeters;
        rectangle = d.addBox(40, 40, 120, 100);
        hole1 = d.addPath(holeOutline({60, 150}, 4), true);
        hole2 = d.addPath(holeOutline({100, 160}, 4), true);
        model = d.addModel(testing::mapOf(40, 40,
                                          [](std::int64_t c, std::int64_t r) {
                                              const double x = (c - 19.5) / 20, y = (r - 19.5) / 20;
                                              // A dome: nearly 1 at the middle cells, and held at
                                              // 0 in the corners, where 1 - x * x - y * y falls to
                                              // about -0.9.
                                              return static_cast<float>(std::max(0.0, 1 - x * x - y * y));
                                          }),
                           {160, 40, 260, 140}, 6);
    }
};

struct LinkStrategy {
    // Key of the generated toolpaths in the test, so it must be unique; kind may repeat, as it
    // does for the two profile rows.
    const char* name;
    const char* kind;
    ToolType type;
    double diameter;
    std::vector<std::pair<std::string, std::string>> choices; // parameters set by name
};

// The strategies of a router job, one row each.
const LinkStrategy linkStrategies[] = {
    {"profile", "profile", ToolType::endMill, 6, {}},
    {"profile-tabs", "profile", ToolType::endMill, 6, {{"tabs", "true"}}},
    {"pocket", "pocket", ToolType::endMill, 6, {}},
    {"drill", "drill", ToolType::drill, 6, {}},
    {"vcarve", "vcarve", ToolType::vBit, 12, {}},
    {"inlay", "vcarve-inlay", ToolType::vBit, 12, {}},
    {"rough", "3d-rough", ToolType::endMill, 6, {}},
    {"rough-board", "3d-rough", ToolType::endMill, 6, {{"clearAround", "board"}}},
    {"finish", "3d-finish", ToolType::ballNose, 3, {}},
};

ToolpathSpec linkSpec(const LinkStrategy& s, const LinkJob& job) {
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.kind = ToolpathKind(s.kind);
    spec.tool = testing::bit(s.type, s.diameter, 60, 0, s.name);
    spec.tool.stepdown = 3;
    spec.tool.stepover = 0.45;
    spec.tool.feedRate = 1500;
    spec.tool.plungeRate = 500;
    spec.cutDepth = 6;
    // As a std::string, so that == compares the text and not two pointers.
    const std::string kind = s.kind;
    if (kind == "drill")
        spec.pathIDs = {job.hole1, job.hole2};
    else if (kind.rfind("3d-", 0) == 0)
        spec.pathIDs = {job.model};
    else
        spec.pathIDs = {job.rectangle};
    for (const auto& [key, value] : s.choices) {
        // Tabs are a member of the spec and not a named parameter, so this key is handled apart
        // and its value is not read.
        if (key == "tabs")
            spec.tabs = TabSettings{true, 4, 8, 2};
        else
            spec.parameters.set(key, value);
    }
    return spec;
}

// Every G0 that moves X or Y with the tool below the safe height, from the
// start of each toolpath to its first cut.
std::vector<std::string> lowRapids(const PostProcessor::Rendered& file) {
    std::vector<std::string> lines;
    std::istringstream in(file.text);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the newline only and would leave the carriage return of a CRLF ending
        // on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    std::vector<bool> linking(lines.size(), false);
    // Marks serve as zero-based indexes into lines. Flagging stops at the toolpath's first cutting
    // line, so rapids later in the same toolpath are not judged.
    for (std::int64_t mark : file.toolpathLines)
        for (std::size_t i = static_cast<std::size_t>(mark); i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l.rfind("G1", 0) == 0 || l.rfind("G2", 0) == 0 || l.rfind("G3", 0) == 0)
                break;
            linking[i] = true;
        }
    std::vector<std::string> out;
    // Not known until a line gives them. NaN differs from everything, so the first positioning
    // counts as a crossing, but it is never less than the safe height, so an unknown Z is not
    // reported as low.
    double x = NAN, y = NAN, z = NAN;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] == '(')
            continue;
        // Splits a line at its spaces into letter and number: "G0 X40 Y50" gives G 0, X 40 and Y
        // 50.
        std::map<char, double> words;
        std::istringstream w(l);
        for (std::string word; w >> word;)
            words[word[0]] = std::strtod(word.c_str() + 1, nullptr);
        // An axis the line does not name keeps its last value.
        const double nx = words.count('X') ? words['X'] : x, ny = words.count('Y') ? words['Y'] : y,
                     nz = words.count('Z') ? words['Z'] : z;
        const bool rapid = words.count('G') && words['G'] == 0;
        const bool acrossXY = nx != x || ny != y;
        // Both ends of the rapid must be high: a G0 from Z 10 that moves X while dropping to Z 3
        // is caught by nz, and one that rises while crossing by z.
        if (linking[i] && rapid && acrossXY && (z < linkSafeZ - 1e-9 || nz < linkSafeZ - 1e-9))
            out.push_back("line " + std::to_string(i + 1) + " \"" + l + "\" from Z " + std::to_string(z));
        // Runs for cutting lines too, since the next toolpath's first rapid starts at the height
        // where the cutting before it ended.
        x = nx, y = ny, z = nz;
    }
    return out;
}

TEST(ToolpathLinks, EveryStrategyAfterEveryOtherCrossesAtTheSafeHeight) {
    const LinkJob job;
    std::map<std::string, PostToolpath> made;
    for (const LinkStrategy& s : linkStrategies) {
        SCOPED_TRACE(s.name);
        const ToolpathSpec spec = linkSpec(s, job);
        ToolpathResult result = ToolpathGenerator::generate(spec, job.d.project, ToolpathRegistry::shared(),
                                                            std::make_shared<GenerationContext>());
        // An almost empty toolpath would have hardly any rapids to judge and would pass without
        // proving much.
        ASSERT_GT(result.moves.size(), 4u); // something to cut
        made.emplace(s.name, PostToolpath{spec, std::move(result)});
    }
    const PostProcessor& post = PostProcessor::grblMM();
    std::size_t files = 0;
    for (const LinkStrategy& a : linkStrategies) {
        for (const LinkStrategy& b : linkStrategies) {
            // Compares addresses, so two rows of the same kind, such as rough and rough-board, are
            // still paired.
            if (&a == &b)
                continue;
            const auto file = post.renderMarked(job.d.project.job, {made.at(a.name), made.at(b.name)});
            // lowRapids looks only at lines after a mark; with a mark lost it would find nothing
            // and the pair would pass.
            ASSERT_EQ(file.toolpathLines.size(), 2u);
            const auto low = lowRapids(file);
            // The message is built only when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(low.empty()) << a.name << " then " << b.name << ": " << low.size()
                                     << " rapids below the safe height, first " << low.front();
            ++files;
        }
    }
    EXPECT_EQ(files, std::size(linkStrategies) * (std::size(linkStrategies) - 1)); // every pair walked
}

} // namespace
} // namespace quarn
