/*
 * Pins the job changes, labels and bit choices in assistantJob, then the thumbnail and equality
 * rules of the chat item records. The helpers jobOf, bit and readAttachment build plain inputs,
 * and the tests compare the results with literal values. The proposal test sends a base job
 * through proposedJob and reads the result back through machineLabel and isLaserJob, so the three
 * must agree. The chip test also swaps the installed thumbnailer, which is state outside the test
 * body, and puts back null when it is done.
 */
#include <gtest/gtest.h>

#include "QuarnCore/AI/AssistantJobText.h"
#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/AI/ChatItemRecords.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"

using namespace quarn;
using Machine = AssistantCommand::JobMachine;

namespace {

// Sizes go in as millimeters whatever the units say. The units change how a job is written, not
// its numbers: 19.05 with inches is later expected to read 0.75 in.
JobSetup jobOf(double w, double h, double t, Units units = Units::millimeters) {
    JobSetup j;
    j.width = w;
    j.height = h;
    j.thickness = t;
    j.units = units;
    return j;
}

TEST(AssistantJob, ProposedJobRaisesSizesAndSetsMachines) {
    const JobSetup base = jobOf(600, 400, 18);
    // Sizes under the floor are raised to it, not refused: width 0.5 becomes 1 and thickness 0.05
    // becomes 0.1, while 300 passes through unchanged.
    const JobSetup small = assistantJob::proposedJob({0.5, 300.0, 0.05, std::nullopt, "r"}, base);
    EXPECT_EQ(small.width, 1);
    EXPECT_EQ(small.height, 300);
    EXPECT_EQ(small.thickness, 0.1);

    struct Case {
        const char* name;
        bool noRouter;
        // An empty optional and JobLaser::none() are different states here, and the rows below
        // depend on it: choosing a machine with a laser turns none() into the empty optional,
        // while choosing cnc leaves none() in place.
        std::optional<JobLaser> laser;
        std::optional<Machine> machine;
        bool wantNoRouter;
        std::optional<JobLaser> wantLaser;
        const char* label;
        bool laserOnly;
    };
    const Uuid profile = Uuid::random();
    // A named module or profile survives a machine choice. The last row names no machine, so
    // nothing changes. It also separates the two readers: with noRouter set and the laser none(),
    // the label is still "Laser", yet isLaserJob is false.
    const std::vector<Case> cases = {
        {"cnc on a laser-only job", true, JobLaser::profile(profile), Machine::cnc, false, JobLaser::profile(profile),
         "CNC router + laser", false},
        {"laser on a job without laser", false, JobLaser::none(), Machine::laser, true, std::nullopt, "Laser", true},
        {"both keeps the module", true, JobLaser::cncModule(), Machine::both, false, JobLaser::cncModule(),
         "CNC router + laser", false},
        {"both clears none", false, JobLaser::none(), Machine::both, false, std::nullopt, "CNC router + laser", false},
        {"cnc keeps none", false, JobLaser::none(), Machine::cnc, false, JobLaser::none(), "CNC router", false},
        {"no machine", true, JobLaser::none(), std::nullopt, true, JobLaser::none(), "Laser", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSetup j = base;
        j.noRouter = c.noRouter;
        j.laser = c.laser;
        const JobSetup p = assistantJob::proposedJob({std::nullopt, std::nullopt, std::nullopt, c.machine, ""}, j);
        EXPECT_EQ(p.noRouter, c.wantNoRouter);
        EXPECT_EQ(p.laser, c.wantLaser);
        EXPECT_EQ(assistantJob::machineLabel(p), c.label);
        EXPECT_EQ(assistantJob::isLaserJob(p), c.laserOnly);
    }
}

TEST(AssistantJob, JobLines) {
    struct Case {
        double thickness;
        Units units;
        std::string ending;
    };
    // Millimeters show one decimal, dropped when it is zero, so 19.05 gives 19.1 and 18 stays 18.
    // Inches keep at least two decimals and a third when it is needed: 3.175 / 25.4 is 0.125,
    // while 2.54 / 25.4 is written 0.10.
    const std::vector<Case> cases = {
        {18, Units::millimeters, ", 18 mm thick"}, {19.05, Units::millimeters, ", 19.1 mm thick"},
        {19.05, Units::inches, ", 0.75 in thick"}, {25.4, Units::inches, ", 1.00 in thick"},
        {3.175, Units::inches, ", 0.125 in thick"}, {2.54, Units::inches, ", 0.10 in thick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        const JobSetup j = jobOf(300, 200, c.thickness, c.units);
        EXPECT_EQ(assistantJob::jobLine(j), AssistantPrompt::size(300, 200, c.units) + c.ending);
    }
    EXPECT_EQ(assistantJob::jobLine(jobOf(300, 200, 18)).rfind("300", 0), 0u);
}

// Each call draws a new id, so a test can tell which of two otherwise similar bits was picked.
Tool bit(ToolType type, double diameter, double angle = 90) {
    Tool t;
    t.id = Uuid::random();
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.name = std::string(type.rawValue()) + " " + std::to_string(diameter);
    return t;
}

TEST(AssistantJob, RepresentativeBits) {
    std::vector<Tool> library;
    // Added largest first, so a picker that kept library order would fail the smallest-first
    // expectations.
    for (int i = 20; i >= 1; --i) library.push_back(bit(ToolType::vBit, i, 60)); // largest first
    for (double d : {6.0, 3.0, 8.0, 12.0, 2.0, 10.0}) library.push_back(bit(ToolType::endMill, d));
    for (double d : {1.0, 4.0, 2.5}) library.push_back(bit(ToolType::ballNose, d));
    library.push_back(bit(ToolType::laser, 0.1));
    // Four V-bits, four end mills and two ball noses come first, each group smallest first. Two
    // places are then left of the twelve, and the smallest remaining bits, 4 and 5, fill them. The
    // 0.1 laser is smaller than the rest but must not appear.
    std::vector<std::pair<ToolType, double>> want = {
        {ToolType::vBit, 1}, {ToolType::vBit, 2}, {ToolType::vBit, 3}, {ToolType::vBit, 4},
        {ToolType::endMill, 2}, {ToolType::endMill, 3}, {ToolType::endMill, 6}, {ToolType::endMill, 8},
        {ToolType::ballNose, 1}, {ToolType::ballNose, 2.5},
        // the rest from the whole list, smallest first
        {ToolType::ballNose, 4}, {ToolType::vBit, 5},
    };
    const auto picked = assistantJob::representativeBits(library);
    // Stops the test on a wrong count, because the loop below indexes picked by the length of
    // want.
    ASSERT_EQ(picked.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(picked[i].type, want[i].first) << i;
        EXPECT_EQ(picked[i].diameter, want[i].second) << i;
    }

    // Equal diameters keep library order; a repeated key is added once.
    const Tool a = bit(ToolType::endMill, 3), b = bit(ToolType::vBit, 3, 90), c = bit(ToolType::endMill, 3.001);
    const Tool d = bit(ToolType::vBit, 3, 90.7);
    // 3 and 3.001 count as one end mill, and 90 and 90.7 degrees as one V-bit, so four bits shrink
    // to two. The first of each pair in the library wins, and the V-bit leads although an end mill
    // was listed before it.
    const auto same = assistantJob::representativeBits({a, b, c, d});
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].id, b.id);
    EXPECT_EQ(same[1].id, a.id);
    EXPECT_TRUE(assistantJob::representativeBits({}).empty());
}

// The fake PNG ends in the last byte of the data, so a chip's thumbnail can be traced to its
// attachment. With thumbnailed set, bytes must not be empty, since back() needs an element.
ChatAttachment readAttachment(ChatAttachment::Kind kind, std::string bytes, bool thumbnailed = true) {
    ChatAttachment a;
    a.id = Uuid::random();
    a.name = "f";
    a.kind = kind;
    a.data = ChatAttachment::Bytes(bytes.begin(), bytes.end());
    if (thumbnailed) {
        auto made = std::make_shared<AttachmentThumbnail>();
        made->png = {96, static_cast<std::uint8_t>(bytes.back())};
        made->pixels = DecodedColor{1, 1, {1, 2, 3, 255}};
        a.thumbnail = std::move(made);
    }
    return a;
}

// A chip shows the thumbnail its picture was read with, and asks no
// thumbnailer for one: a thumbnailer installed is never called.
TEST(ChatItemRecords, ChipsTakeTheirPicturesThumbnail) {
    struct Refusing : ImageThumbnailer {
        std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t>, int) const override {
            ADD_FAILURE() << "a chip made a thumbnail";
            return std::nullopt;
        }
    };
    ImageThumbnailer::install(std::make_shared<Refusing>());
    const ChatAttachment read = readAttachment(ChatAttachment::Kind::image, "IMGx");
    const auto picture = AttachmentChip::of(read);
    EXPECT_EQ(picture.thumbnail, (std::vector<std::uint8_t>{96, 'x'}));
    ASSERT_TRUE(picture.picture);
    // Compares addresses, so a copy with equal pixels would fail.
    EXPECT_EQ(picture.picture.get(), &read.thumbnail->pixels) << "the pixels are shared, not copied";
    EXPECT_EQ(picture.byteCount, 4);
    EXPECT_FALSE(AttachmentChip::of(readAttachment(ChatAttachment::Kind::image, "junk", false)).thumbnail);
    // This attachment does carry a thumbnail; its kind alone keeps the chip from showing it.
    EXPECT_FALSE(AttachmentChip::of(readAttachment(ChatAttachment::Kind::pdf, "IMGx")).thumbnail);
    EXPECT_FALSE(AttachmentChip::of(readAttachment(ChatAttachment::Kind::text, "IMGx")).picture);
    ImageThumbnailer::install(nullptr);
    // The thumbnail is made from the bytes: it takes no part in comparing attachments.
    ChatAttachment again = read;
    again.thumbnail = nullptr;
    EXPECT_EQ(again, read);

    AttachmentChip other = picture;
    // Changes one byte in the copy, from 'x' to 'y'. Equality and hash must both notice, or a
    // changed picture could pass for the old one.
    other.thumbnail->back() = 'y';
    EXPECT_NE(other, picture);
    EXPECT_NE(std::hash<AttachmentChip>{}(other), std::hash<AttachmentChip>{}(picture));
    other.thumbnail.reset();
    EXPECT_NE(other, picture);
}

TEST(ChatItemRecords, ReliefResultsCompareByIdentitySmoothingAndPreparing) {
    AssistantReliefResult a;
    a.smoothing = 1.5;
    // Copying keeps the identity of a, so the fields set next are the sole difference. Range,
    // preview and prompt must not break equality; smoothing and preparing must.
    AssistantReliefResult b = a;
    b.range = 0.4;
    b.preview = std::make_shared<DecodedColor>();
    b.prompt = "other";
    EXPECT_EQ(a, b);
    b.smoothing = 2;
    EXPECT_NE(a, b);
    b = a;
    b.preparing = true;
    EXPECT_NE(a, b);
}

} // namespace
