/*
 * Checks the table of controller profiles, the registry that holds posts by id, and the G-code
 * written for the sample jobs. The sample tests render a job with a post, parse the text again
 * with GcodeMotion and compare the positions with the toolpaths that went in, so wrong coordinates
 * or units show up as a missed target. readBack parses with the post's own units and dwell
 * convention, and distanceToReadSegment and printedPrecision decide whether a generated point lies
 * on the parsed path. The registry test works through one registry from start to end, so the order
 * of its steps matters.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Post/PostSamples.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {
namespace {

// Keeps the order of the posts, because the registry test checks positions in the list as well as
// membership.
std::vector<std::string> ids(const std::vector<PostProcessor>& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts) out.push_back(p.id);
    return out;
}

TEST(ControllerProfile, Table) {
    EXPECT_EQ(ControllerProfile::all().size(), 14u);
    const auto& cp = PostProcessor::controllerPosts();
    ASSERT_EQ(cp.size(), 23u);
    EXPECT_EQ(cp.front().id, "grblhal-inch");
    EXPECT_EQ(cp[1].id, "grblhal-mm");
    EXPECT_EQ(cp.back().id, "marlin-mm");
    // The four built-in posts belong to profiles too, as the lookups below show, but must stay out
    // of this list.
    for (const char* builtin : {"grbl-inch", "grbl-mm", "shark-inch", "shark-mm"}) {
        for (const auto& p : cp) EXPECT_NE(p.id, builtin);
    }
    // Compares addresses: the lookup has to hand out the shared profile itself, not an equal copy.
    EXPECT_EQ(ControllerProfile::profile("grbl-mm"), &ControllerProfile::grbl());
    EXPECT_EQ(ControllerProfile::profile("shark-inch"), &ControllerProfile::nextWave());
    EXPECT_EQ(ControllerProfile::profile("marlin-mm"), &ControllerProfile::marlin());
    // Ids match exactly, including case; custom, laser and empty ids belong to no profile.
    for (const char* none : {"custom-abc", "GRBL-MM", "grbl-laser", ""}) EXPECT_EQ(ControllerProfile::profile(none), nullptr);
    // Marlin has no inch post, so a request for inches falls back to its millimetre post instead
    // of failing.
    EXPECT_EQ(ControllerProfile::marlin().post(Units::inches).id, "marlin-mm");
    EXPECT_EQ(ControllerProfile::onefinity().post(Units::millimeters).id, "onefinity-mm");
    EXPECT_FALSE(ControllerProfile::marlin().inch());
    EXPECT_EQ(ControllerProfile::acorn().inch()->id, "acorn-inch");
    EXPECT_EQ(ControllerProfile::carbide().group(), ControllerProfile::Group::grbl);
    EXPECT_EQ(ControllerProfile::nextWave().group(), ControllerProfile::Group::nextWave);
    EXPECT_EQ(ControllerProfile::onefinity().group(), ControllerProfile::Group::fileOnly);
    EXPECT_EQ(ControllerProfile::marlin().group(), ControllerProfile::Group::fileOnly);
    // A profile in the file-only group can still name a live family, so neither value can be
    // derived from the other.
    EXPECT_EQ(ControllerProfile::onefinity().liveFamily(), ControllerFamily::buildbotics);
    EXPECT_EQ(ControllerProfile::marlin().liveFamily(), ControllerFamily::marlin);
    EXPECT_FALSE(ControllerProfile::masso().liveFamily());
    EXPECT_EQ(ControllerProfile::title(ControllerProfile::Group::fileOnly), "File only");
    EXPECT_FALSE(ControllerProfile::groupFromRaw("FileOnly"));
    EXPECT_NE(ControllerProfile::mach3().note.find("\u201CG04 Dwell param in Milliseconds\u201D"), std::string::npos);
    // The limit sits on each post, so all unit variants are checked. A profile that isn't named
    // here must leave it empty; one that gains a limit needs its id added to this test.
    for (const auto& p : ControllerProfile::all()) {
        for (const auto& post : p.posts) {
            const bool limited = p.id == "grblhal" || p.id == "fluidnc" || p.id == "smoothie";
            if (p.id == "marlin") EXPECT_EQ(post.maxLineLength, 95);
            else if (limited) EXPECT_EQ(post.maxLineLength, 254) << post.id;
            else EXPECT_FALSE(post.maxLineLength) << post.id;
        }
    }
    // A custom post made from the Mach3 template has no profile, though a Mach3 profile exists; in
    // turn, that profile's own posts don't count as user posts.
    EXPECT_EQ(PostProcessor(CustomPost::mach3(Units::millimeters)).controllerProfile(), nullptr);
    EXPECT_EQ(ControllerProfile::mach3().posts[1].name, "Mach3 (mm) .tap");
    EXPECT_FALSE(ControllerProfile::mach3().posts[1].isUserPost());
}

TEST(ControllerProfile, SizeWarningsAndLaser) {
    EXPECT_FALSE(ControllerProfile::acorn().sizeWarning(50000));
    // The limit is inclusive: 50,000 bytes pass and 50,001 warn. The message counts 1,000 bytes to
    // the KB and rounds up, giving 51; rounding to the nearest would print 50 KB, a size that the
    // same message says is allowed.
    const auto w = ControllerProfile::acorn().sizeWarning(50001);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->headline, "Bigger than the free CNC12 license loads");
    EXPECT_EQ(w->message,
              "This file is 51 KB. The free CNC12 license loads files up to 50 KB; Pro and Ultimate have no limit. "
              "With the free license, save one file per bit, or split the job into smaller toolpaths.");
    EXPECT_EQ(ControllerProfile::acorn().sizeWarning(123456)->message.rfind("This file is 124 KB.", 0), 0u);
    EXPECT_FALSE(ControllerProfile::mach3().sizeWarning(99999999));
    LaserMachine shark;
    shark.controller = GrblFlavor::nextWave;
    // Both sides have a say: the Grbl profile turns down a machine with the nextWave controller
    // but takes a default one, while the Carbide profile turns down even the default.
    EXPECT_FALSE(ControllerProfile::grbl().laserPost(shark));
    EXPECT_FALSE(ControllerProfile::carbide().laserPost(LaserMachine{}));
    EXPECT_TRUE(ControllerProfile::grbl().laserPost(LaserMachine{}));
}

TEST(PostProcessorRegistry, RegisterAndInstall) {
    // True fills the registry with the standard posts; false, used further down, leaves it empty.
    PostProcessorRegistry r(true);
    const auto all = ids(r.all());
    // The 4 built-in posts come first, then the 23 controller posts counted in the Table test.
    ASSERT_EQ(all.size(), 27u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
              (std::vector<std::string>{"shark-inch", "shark-mm", "grbl-inch", "grbl-mm", "grblhal-inch"}));
    PostProcessor changed = PostProcessor::grblMM();
    changed.name = "Changed";
    // Registering an id that is already present replaces the post in its place, so it stays at
    // index 3. Once unregistered it loses that place, and the next registration appends it at the
    // end.
    r.registerPost(changed);
    EXPECT_EQ(ids(r.all())[3], "grbl-mm");
    EXPECT_EQ(r.post("grbl-mm")->name, "Changed");
    r.unregisterPost("grbl-mm");
    r.unregisterPost("never");
    r.registerPost(changed);
    EXPECT_EQ(ids(r.all()).back(), "grbl-mm");
    EXPECT_TRUE(PostProcessorRegistry(false).all().empty());
    EXPECT_FALSE(PostProcessorRegistry(false).post("grbl-mm"));

    CustomPost a = CustomPost::blank();
    a.id = "aaaaaaaa";
    a.name = "Mach";
    CustomPost b = a;
    b.id = "bbbbbbbb";
    b.name = "mach";
    // Two of the four entries survive. The key without the post. prefix is passed over, and
    // post.cccccccc holds a definition whose id is bbbbbbbb, which must not yield a second post.
    // The names differ only in case, yet both posts stay, so a shared name doesn't merge them.
    const std::map<std::string, std::string> entries{
        {"post.aaaaaaaa", a.jsonText()}, {"post.cccccccc", b.jsonText()}, {"other", "{}"}, {"post.bbbbbbbb", b.jsonText()}};
    const auto decoded = CustomPosts::decode(entries);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].id, "aaaaaaaa");
    EXPECT_EQ(decoded[1].id, "bbbbbbbb");
    // Installing replaces the whole set of custom posts, so doing it twice still gives 27 + 2 =
    // 29. An empty list removes them again and leaves the other 27 alone.
    CustomPosts::install(decoded, r);
    CustomPosts::install(decoded, r);
    auto after = ids(r.all());
    EXPECT_EQ(after.size(), 29u);
    EXPECT_EQ(after[after.size() - 2], "custom-aaaaaaaa");
    CustomPosts::install({}, r);
    EXPECT_EQ(ids(r.all()).size(), 27u);
    // Synced definitions are cleaned before they become posts.
    CustomPost dirty = a;
    // The leading dot is dropped and the letters become lower case, so .TAP ends up as tap.
    dirty.ext = ".TAP";
    CustomPosts::install({dirty}, r);
    EXPECT_EQ(r.post("custom-aaaaaaaa")->fileExtension, "tap");
    // An extension that would lead the saved file into another folder is refused.
    for (const char* ext : {"nc/../../.bashrc", "/nc", "n\\c", "nc/"}) {
        SCOPED_TRACE(ext);
        CustomPost wayward = a;
        wayward.ext = ext;
        // This install also removes the post left by the previous one, so the lookup below can
        // find something only if this extension was accepted.
        CustomPosts::install({wayward}, r);
        EXPECT_FALSE(r.post("custom-aaaaaaaa"));
    }
}

// The motion read back by a reader that shares nothing with the writers.
std::vector<MotionSegment> readBack(const std::string& text, const PostProcessor& post) {
    // The text alone can't settle everything: a dwell's number doesn't say whether it means
    // seconds or milliseconds, and a custom post can leave out its units code. Both are therefore
    // taken from the post.
    GcodeMotion::Start start;
    start.rapidRate = 5000;
    start.dwellMilliseconds = post.dwellsInMilliseconds();
    start.units = post.units;
    std::vector<MotionSegment> out;
    for (const auto& s : GcodeMotion::parse(text, start))
        if (s.kind != MotionSegment::Kind::dwell) out.push_back(s);
    return out;
}

std::vector<Vec3> targets(const std::string& text, const PostProcessor& post) {
    std::vector<Vec3> out;
    for (const auto& s : readBack(text, post)) out.push_back(s.end);
    return out;
}

// Measures to the whole segment and not just its end, because one fitted arc can stand for many
// moves whose targets lie along it.
double distanceToReadSegment(const Vec3& p, const MotionSegment& s) {
    double best = 1e300;
    Vec3 a = s.start;
    for (const Vec3& b : s.polyline(0.0005)) {
        const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
        const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // t is the nearest point's position along the chord, clamped so that a point past an end
        // is measured to that end. For a chord from (0, 0, 0) to (10, 0, 0) and the point (12, 1,
        // 0), t is 1.2, becomes 1, and the distance is the root of 5. A chord of no length takes t
        // = 0, which avoids a division by zero.
        double t = len2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const Vec3 q{a.x + d.x * t - p.x, a.y + d.y * t - p.y, a.z + d.z * t - p.z};
        best = std::min(best, std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z));
        a = b;
    }
    return best;
}

// Half a step of the last decimal is the largest rounding error on one axis, given in millimetres
// for either unit: 4 decimals of an inch give 0.0001 * 25.4 / 2 = 0.00127 mm, 3 decimals of a
// millimetre 0.0005 mm.
double printedPrecision(const PostProcessor& p) {
    const double step = std::pow(10.0, -p.coordinateDecimals());
    return (p.units == Units::inches ? step * 25.4 : step) / 2 + 1e-9;
}

TEST(PostSamples, EveryControllerPostReadsBack) {
    std::vector<PostProcessor> posts = PostProcessorRegistry(true).all();
    for (const auto& t : CustomPost::templates()) posts.emplace_back(t.post);
    CustomPost r = CustomPost::blank();
    r.arcs = CustomPost::ArcMode::r;
    posts.emplace_back(r);
    const auto vb = ControllerPostSample::vBitToolpaths();
    const auto em = ControllerPostSample::endMillToolpaths();
    for (const auto& post : posts) {
        auto files = ControllerPostSample::files(post);
        ASSERT_EQ(files.size(), 2u);
        // Entry f holds the toolpaths that files[f] should contain, so both lists must grow
        // together and in the same order.
        std::vector<std::vector<PostToolpath>> jobs{vb, em};
        if (post.writesBitChanges()) {
            // One file holds both bits' moves in order.
            files.push_back(ControllerPostSample::oneFile(post));
            std::vector<PostToolpath> both = vb;
            both.insert(both.end(), em.begin(), em.end());
            jobs.push_back(both);
        }
        const double tol = printedPrecision(post) + 0.021; // plus the arc fitting tolerance
        for (std::size_t f = 0; f < files.size(); ++f) {
            const auto read = readBack(files[f], post);
            // Each generated target lies on the path read back, in order.
            std::size_t k = 0;
            for (const auto& tp : jobs[f]) {
                for (const auto& m : tp.result.moves) {
                    bool found = false;
                    // The search goes on from the segment of the last hit and never turns back,
                    // which is what checks the order. k stays on that segment after a hit, since
                    // the next target may lie on the same arc. Segments without a target of their
                    // own are skipped.
                    for (; k < read.size(); ++k) {
                        if (distanceToReadSegment(m.to, read[k]) <= tol) {
                            found = true;
                            break;
                        }
                    }
                    // After a miss k is at the end of the segments, so the remaining targets would
                    // miss as well; leaving the loop limits this toolpath to one report.
                    if (!found) {
                        ADD_FAILURE() << post.id << " file " << f << " misses (" << m.to.x << ", " << m.to.y << ", "
                                      << m.to.z << ")";
                        break;
                    }
                }
            }
        }
    }
}

TEST(PostSamples, Examples) {
    const auto grbl = ControllerPostSample::files(PostProcessor::grblMM());
    EXPECT_NE(grbl[0].find("1/4 in End Mill"), std::string::npos);
    const auto t0 = targets(grbl[0], PostProcessor::grblMM());
    EXPECT_NEAR(t0.back().x, 50, 1e-9);
    EXPECT_NEAR(t0.back().y, 0, 1e-9);
    EXPECT_NEAR(t0.back().z, 30, 1e-9);
    const auto t1 = targets(grbl[1], PostProcessor::grblMM());
    EXPECT_NEAR(t1.back().x, 0, 1e-9);
    EXPECT_NEAR(t1.back().y, 0, 1e-9);
    // 80 mm / 25.4 = 3.1496 in.
    EXPECT_NE(ControllerPostSample::files(PostProcessor::grblInch())[1].find("X3.1496"), std::string::npos);
    const auto em = ControllerPostSample::endMillToolpaths();
    const auto& ramp = em[2].result.moves;
    // These values fit a helix of radius 10 about (70, 15) that sinks 3 mm a turn: the point is
    // 9.9805 and 0.6244 from the centre, about 3.58 degrees round, and 3 * 3.58 / 360 = 0.0298.
    EXPECT_NEAR(ramp[2].to.x, 79.9805, 5e-5);
    EXPECT_NEAR(ramp[2].to.y, 15.6244, 5e-5);
    EXPECT_NEAR(ramp[2].to.z, -0.0298, 5e-5);
    // At (60, 15), half a turn round, the depth must be half of 3 mm. Each plunge to that point
    // overwrites the flag, so the last one decides; with none it stays false and the test fails.
    bool half = false;
    for (const auto& m : ramp)
        if (m.kind == MoveKind::plunge && std::abs(m.to.x - 60) < 1e-9 && std::abs(m.to.y - 15) < 1e-9)
            half = std::abs(m.to.z + 1.5) < 1e-9;
    EXPECT_TRUE(half);
    EXPECT_EQ(em[1].result.moves[1].dwell, 500.0);
    // The samples must be repeatable, because the read-back test compares files from one call with
    // toolpaths fetched by another.
    const auto a = ControllerPostSample::vBitToolpaths(), b = ControllerPostSample::vBitToolpaths();
    EXPECT_EQ(a[0].spec, b[0].spec);
    EXPECT_EQ(a[0].result, b[0].result);

    CustomPost mach3 = CustomPost::mach3(Units::millimeters);
    const std::string one = ControllerPostSample::oneFile(PostProcessor(mach3));
    const auto t2 = one.find("T2\r\nM6");
    // Needed before the comparison below: npos is the largest size_t, so a missing tool change
    // would satisfy it.
    EXPECT_NE(t2, std::string::npos);
    EXPECT_LT(one.find("V-Carve"), t2);
    EXPECT_LT(t2, one.find("(Toolpath: Pocket)"));

    CustomPost c = CustomPost::blank();
    const std::string sample = CustomPostSample::gcode(PostProcessor(c));
    EXPECT_NE(sample.find("(Tool 1: 1/4 in End Mill)"), std::string::npos);
    EXPECT_NE(sample.find("G3 "), std::string::npos);
    EXPECT_NE(sample.find("X50.000 Y0.000"), std::string::npos);
    // The same definition is changed step by step from here on, so later samples keep the earlier
    // settings.
    c.arcs = CustomPost::ArcMode::off;
    const std::string straight = CustomPostSample::gcode(PostProcessor(c));
    EXPECT_EQ(straight.find("G3 "), std::string::npos);
    c.toolChange = CustomPost::ToolChangeMode::pause;
    // The blank post ends its lines with a bare newline, unlike the CRLF of the Mach3 post above.
    EXPECT_NE(CustomPostSample::gcode(PostProcessor(c)).find("M0\n"), std::string::npos);
    c.units = Units::inches;
    // Four decimals are needed for the sizes expected below: 100, 60 and 12 mm over 25.4 are
    // 3.9370, 2.3622 and 0.4724.
    c.decimals = 4;
    EXPECT_NE(CustomPostSample::gcode(PostProcessor(c)).find("(Material: 3.9370 x 2.3622 x 0.4724 in)"),
              std::string::npos);
}

} // namespace
} // namespace quarn
