// The motion reader against LinuxCNC's own interpreter. The programs are
// rendered by the posts (plus one written by hand for what no post writes)
// and committed with what `rs274` made of them; make_rs274_fixtures.py
// writes both where LinuxCNC is installed, so this test needs no LinuxCNC.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../Post/PostTestSupport.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {
namespace {

using namespace posttest;
namespace fs = std::filesystem;

// Each program is rendered by a post or taken from the hand-written text, and its name ties it to
// a committed .ngc and .json pair in this folder. The parameterised test reads the pair, checks
// that the .ngc still equals a fresh rendering, parses it with GcodeMotion and walks the resulting
// segments beside the motions in the JSON. Both lists are first stripped of moves that go nowhere,
// so they can be compared index by index. Lengths are compared in millimetres, whatever unit the
// program uses.
const fs::path fixtures = fs::path(QUARN_FIXTURES_DIR) / "rs274";

// ---- the programs

std::vector<Move> circleMoves(Vec2 c, double r, double z, int steps) {
    std::vector<Move> m{rapid(c.x + r, c.y, 5), plunge(c.x + r, c.y, z)};
    for (int k = 1; k <= steps; ++k) {
        // The last step has k equal to steps, a full turn, so the path closes on the plunge point.
        // With 180 steps each chord spans 2 degrees.
        const double a = 2 * std::numbers::pi * k / steps;
        m.push_back(feedTo(c.x + r * std::cos(a), c.y + r * std::sin(a), z));
    }
    m.push_back(rapid(c.x + r, c.y, 5));
    return m;
}

// Coves whose floors follow circles in the XZ and the YZ planes, and a helix.
std::vector<Move> coveMoves() {
    std::vector<Move> m{rapid(80, 30, 5), plunge(80, 30, 0)};
    for (int k = 1; k <= 40; ++k) {
        // The circle has its centre above x = 100 and radius 40. dx runs from -19 to 20, and
        // sqrt(1200) is the height at dx = 20, so the floor starts and ends at z = 0 and is
        // deepest at k = 20, about 34.64 - 40 = -5.36.
        const double dx = 80 + k - 100.0;
        m.push_back(feedTo(80 + k, 30, std::sqrt(1200.0) - std::sqrt(1600.0 - dx * dx)));
    }
    m.push_back(rapid(120, 30, 5));
    m.push_back(rapid(150, 40, 5));
    m.push_back(plunge(150, 40, 0));
    for (int k = 1; k <= 30; ++k) {
        // The same construction in YZ: radius 30 about y = 55, with sqrt(675) the height at dy =
        // 15. The floor returns to z = 0 at y = 70, where the rapid lifts off.
        const double dy = 40 + k - 55.0;
        m.push_back(feedTo(150, 40 + k, std::sqrt(675.0) - std::sqrt(900.0 - dy * dy)));
    }
    m.push_back(rapid(150, 70, 5));
    m.push_back(rapid(210, 150, 5));
    m.push_back(plunge(210, 150, 0));
    for (int k = 1; k <= 270; ++k) {
        // Steps of 2 degrees, 270 of them, make 540 degrees. Z falls by 1 per turn, so the helix
        // ends one and a half turns on, at (190, 150, -1.5), directly below the rapid that
        // follows.
        const double a = k * std::numbers::pi / 90;
        m.push_back(feedTo(200 + 10 * std::cos(a), 150 + 10 * std::sin(a), -a / (2 * std::numbers::pi)));
    }
    m.push_back(rapid(190, 150, 5));
    return m;
}

std::vector<Move> drillMoves() {
    std::vector<Move> m;
    for (int k = 0; k < 2; ++k) {
        const double x = 30 + 40 * k;
        m.push_back(rapid(x, 150, 5));
        m.push_back(plunge(x, 150, -6));
        // The dwell rides on a feed move to the point where the tool already stands, so it adds a
        // wait without any travel.
        Move wait = feedTo(x, 150, -6);
        wait.dwell = 250;
        m.push_back(wait);
        m.push_back(rapid(x, 150, 5));
    }
    return m;
}

std::string routerProgram(const PostProcessor& post) {
    JobSetup job = signJob();
    // The job takes its units from the post, so one set of toolpaths serves both the millimetre
    // and the inch programs.
    job.units = post.units;
    const std::vector<PostToolpath> toolpaths{
        toolpath("Circle", endMill(), circleMoves({100, 80}, 30, -3, 180)),
        toolpath("Coves", endMill(), coveMoves()), toolpath("Holes", endMill(), drillMoves(), "drilling")};
    return post.render(job, toolpaths);
}

std::string laserProgram(Units units) {
    LaserMachine machine = LaserMachine::generic();
    machine.maxPower = 1000;
    machine.dynamicPower = true;
    PostProcessor post = PostProcessor::laserPost(machine);
    // Units are set on the post here and on the job below; the two must agree.
    post.units = units;
    JobSetup job = signJob();
    job.units = units;
    Tool beam;
    beam.name = "Laser";
    beam.laserPower = 0.6;
    beam.feedRate = 1500;
    beam.plungeRate = 1500;
    return post.render(job, {toolpath("Cut", beam, circleMoves({60, 60}, 20, 0, 90), "laser-cut")});
}

// Relative distances, arcs in all three planes with R and with centres, and
// dwells: words no post writes in this mix.
const char* handWritten = R"(G21 G90 G17
G0 X10 Y10 Z5
G91
G1 Z-6 F300
G1 X20 Y5 F800
G2 X10 Y0 I5 J0
G3 X-10 Y0 R5
G18 G2 X10 Z0 I5 K0
G19 G3 Y8 Z2 J4 K1
G17 G2 X0 Y0 Z-1 I-4 J0
G90 G4 P0.5
G20 G0 X1 Y1
G1 X2 Y1.5 Z-0.1 F20
G3 X2.5 Y2 I0 J0.5
G91 G1 X-0.25 Y-0.25
G90 G21 G0 Z5
M2
)";

// The name is the file stem of the fixtures as well as the test parameter. The text is a plain
// function pointer, so a program is rendered only when called and its lambda cannot capture
// anything.
struct Program {
    std::string name;
    std::string (*text)();
};

// Searches the built-in posts before the controller posts, so the first match wins if an id is in
// both. An unknown id throws when the program is rendered, not when the list is built.
const PostProcessor& postWithID(std::string_view id) {
    for (const auto* list : {&PostProcessor::builtins(), &PostProcessor::controllerPosts()})
        for (const PostProcessor& p : *list)
            if (p.id == id)
                return p;
    throw std::runtime_error("no post " + std::string(id));
}

const std::vector<Program>& programs() {
    // A new entry needs its .ngc and .json fixtures too, since every name here becomes a test
    // case.
    static const std::vector<Program> all{
        {"grbl-mm", [] { return routerProgram(PostProcessor::grblMM()); }},
        {"grbl-inch", [] { return routerProgram(PostProcessor::grblInch()); }},
        {"nextwave-mm", [] { return routerProgram(PostProcessor::sharkMM()); }},
        {"nextwave-inch", [] { return routerProgram(PostProcessor::sharkInch()); }},
        {"linuxcnc-mm", [] { return routerProgram(postWithID("linuxcnc-mm")); }},
        {"mach3-inch", [] { return routerProgram(postWithID("mach3-inch")); }},
        {"laser-mm", [] { return laserProgram(Units::millimeters); }},
        {"laser-inch", [] { return laserProgram(Units::inches); }},
        {"hand-written", [] { return std::string(handWritten); }},
    };
    return all;
}

// Run by make_rs274_fixtures.py only: writes each program for rs274 to read.
TEST(LinuxCNCReadback, DISABLED_WritePrograms) {
    const char* out = std::getenv("QUARN_RS274_OUT");
    ASSERT_NE(out, nullptr) << "set QUARN_RS274_OUT to a folder";
    for (const Program& p : programs()) {
        // Binary mode keeps line endings as rendered on every platform; readFile opens in binary
        // for the same reason.
        std::ofstream file(fs::path(out) / (p.name + ".ngc"), std::ios::binary);
        file << p.text();
    }
}

// ---- the comparison

std::string readFile(const fs::path& path) {
    // A file that cannot be opened gives an empty string rather than an error; the caller has to
    // notice.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A point of the expected file, in mm.
Vec3 vec(const nlohmann::json& j, double scale) {
    return {j.at(0).get<double>() * scale, j.at(1).get<double>() * scale, j.at(2).get<double>() * scale};
}

// Any name other than "zx" or "yz" counts as the XY plane.
ArcPlane planeOf(const std::string& name) {
    return name == "zx" ? ArcPlane::zx : name == "yz" ? ArcPlane::yz : ArcPlane::xy;
}

class LinuxCNCReadbackProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(LinuxCNCReadbackProgram, MotionMatchesTheInterpreter) {
    const std::string name = GetParam();
    const std::string text = readFile(fixtures / (name + ".ngc"));
    const nlohmann::json expected = nlohmann::json::parse(readFile(fixtures / (name + ".json")));
    ASSERT_FALSE(text.empty());

    // The committed program is still what the posts write, so the comparison
    // speaks for today's output.
    // The build named in the header comment is the only part allowed to differ.
    const auto withoutBuild = [](const std::string& t) {
        // Removes "[build ...]" or "{build ...}" with its brackets, up to the first closing one.
        // It is applied to both texts, so any other difference still fails.
        return std::regex_replace(t, std::regex(R"([\[{]build [^\]}]*[\]}])"), "");
    };
    for (const Program& p : programs()) {
        if (p.name == name) {
            EXPECT_EQ(withoutBuild(p.text()), withoutBuild(text)) << "re-run make_rs274_fixtures.py";
        }
    }

    GcodeMotion::Start start;
    const auto segments = GcodeMotion::parse(text, start);
    // rs274 leaves out moves that go nowhere; so does the comparison.
    std::vector<MotionSegment> moving;
    // Arcs are kept even when start equals end, because a full circle ends where it began.
    for (const MotionSegment& s : segments)
        if (s.kind == MotionSegment::Kind::dwell || s.center || s.start != s.end)
            moving.push_back(s);
    std::vector<nlohmann::json> wanted;
    // The last expected position, held in millimetres so that a move after a G20 or G21 change is
    // still measured correctly.
    Vec3 at{0, 0, 0};
    for (const auto& e : expected.at("motions")) {
        const std::string kind = e.at("kind");
        if (kind != "dwell" && !e.contains("center")) {
            const double scale = e.at("units") == "in" ? 25.4 : 1;
            const Vec3 end = vec(e.at("end"), scale);
            if (std::abs(end.x - at.x) < 1e-9 && std::abs(end.y - at.y) < 1e-9 &&
                std::abs(end.z - at.z) < 1e-9)
                continue;
        }
        // Dwells leave the position alone; arcs and moves that are kept advance it.
        if (kind != "dwell")
            at = vec(e.at("end"), e.at("units") == "in" ? 25.4 : 1.0);
        wanted.push_back(e);
    }
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(moving.size(), wanted.size());

    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto& e = wanted[i];
        const MotionSegment& s = moving[i];
        // Segment lines count from zero, hence the + 1. The motion number is the index after
        // filtering, not the one in the JSON file.
        SCOPED_TRACE(name + ", motion " + std::to_string(i) + " on line " + std::to_string(s.line + 1));
        const std::string kind = e.at("kind");
        if (kind == "dwell") {
            ASSERT_EQ(s.kind, MotionSegment::Kind::dwell);
            EXPECT_NEAR(s.seconds, e.at("seconds").get<double>(), 1e-4);
            continue;
        }
        // Within 1e-4 in the program's own units.
        const double scale = e.at("units") == "in" ? 25.4 : 1;
        // For an inch program this is 0.00254 mm, for a millimetre program 0.0001 mm.
        const double tolerance = 1e-4 * scale;
        EXPECT_EQ(s.kind, kind == "traverse" ? MotionSegment::Kind::rapid : MotionSegment::Kind::cut);
        const Vec3 end = vec(e.at("end"), scale);
        EXPECT_NEAR(s.end.x, end.x, tolerance);
        EXPECT_NEAR(s.end.y, end.y, tolerance);
        EXPECT_NEAR(s.end.z, end.z, tolerance);
        // A straight move must not carry a centre, so a line misread as an arc fails here and the
        // reverse fails just below.
        if (kind != "arc") {
            EXPECT_FALSE(s.center.has_value());
            continue;
        }
        ASSERT_TRUE(s.center.has_value());
        EXPECT_EQ(s.plane, planeOf(e.at("plane")));
        // The interpreter names only the two in-plane coordinates of the centre.
        const Vec3 centre = vec(e.at("center"), scale);
        // Picks the two coordinates in the plane's own axis order, which for ZX is Z first. The
        // coordinate left out is not compared.
        const auto inPlane = [&](const Vec3& v) -> std::pair<double, double> {
            switch (s.plane) {
            case ArcPlane::xy:
                return {v.x, v.y};
            case ArcPlane::zx:
                return {v.z, v.x};
            case ArcPlane::yz:
                return {v.y, v.z};
            }
            return {};
        };
        EXPECT_NEAR(inPlane(*s.center).first, inPlane(centre).first, tolerance);
        EXPECT_NEAR(inPlane(*s.center).second, inPlane(centre).second, tolerance);
        // rs274's rotation: the number of turns, positive counter-clockwise in
        // the plane's own axis order.
        const int rotation = e.at("rotation");
        // A negative rotation is clockwise. Its size is the turn count rounded up: a half circle
        // has 1 and must sweep more than 0 and at most 1 turn, while one and a half turns have 2
        // and must lie between 1 and 2. The 1e-9 absorbs rounding at whole turns.
        EXPECT_EQ(s.clockwise, rotation < 0);
        const double turns = std::abs(s.sweep()) / (2 * std::numbers::pi);
        EXPECT_GT(turns, std::abs(rotation) - 1.0 - 1e-9);
        EXPECT_LE(turns, std::abs(rotation) + 1e-9);
    }
}

std::vector<std::string> programNames() {
    std::vector<std::string> names;
    for (const Program& p : programs())
        names.push_back(p.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Programs, LinuxCNCReadbackProgram, ::testing::ValuesIn(programNames()),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "grbl-mm" is shown as "grbl_mm". The parameter itself
                             // keeps its hyphen, which the fixture file names need.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

} // namespace
} // namespace quarn
