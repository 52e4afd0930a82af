/*
 * Checks the job settings: size, origins, tiling, wood and chosen machines, and how they are read
 * from and written to JSON. Reading has two levels: core fields and tiling fail the whole read
 * when they are wrong, while wood and machine choices fall back to defaults. Most JSON tests start
 * from one minimal object and change single keys. The later tests cover values derived from the
 * settings, the formatting of lengths and the table of wood species.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/JobSetup.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Holds just the keys that a read requires, so each test can add or break one thing. The job is
// 300 × 200 × 18 mm with a centred origin.
json minimalJob() {
    return json::parse(R"({"name":"Sign","units":"millimeters","width":300,"height":200,"thickness":18,
                           "xyOrigin":"center","zOrigin":"materialTop","safeZ":5})");
}

// Returns the kind of the decoding error. A read that succeeds is recorded as a test failure, but
// that does not stop the function, so it still has to return some kind. Other exception types pass
// through and fail the calling test.
DecodingError::Kind decodeFailure(const json& j) {
    try {
        JobSetup::fromJson(j);
    } catch (const DecodingError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "read succeeded: " << j.dump();
    return DecodingError::Kind::valueNotFound;
}

TEST(JobSetupJson, MinimalObjectTakesDefaults) {
    const JobSetup job = JobSetup::fromJson(minimalJob());
    EXPECT_EQ(job.name, "Sign");
    EXPECT_EQ(job.xyOrigin, XYOrigin::center);
    EXPECT_EQ(job.tiling, TilingSettings::jobDefault());
    // Compared exactly: 304.8 is a different double and would not match.
    EXPECT_EQ(job.tiling.tileWidth, 304.79999999999995);
    EXPECT_EQ(job.tiling.tileHeight, 304.79999999999995);
    EXPECT_EQ(job.tiling.overlap, 12.7);
    EXPECT_EQ(job.tiling.tileMargin, 10);
    EXPECT_FALSE(job.tiling.registration);
    EXPECT_EQ(job.species, WoodSpecies::generic);
    EXPECT_EQ(job.cut, std::nullopt);
    EXPECT_EQ(job.grainDirection, GrainDirection::x);
    EXPECT_EQ(job.routerID, std::nullopt);
    EXPECT_FALSE(job.noRouter);
    EXPECT_EQ(job.laser, std::nullopt);
    EXPECT_EQ(job.routerPostName, std::nullopt);
}

TEST(JobSetupJson, EnabledTilingForcesBottomLeftOrigin) {
    json j = minimalJob();
    j["tiling"] = json::parse(R"({"enabled":true,"tileWidth":500,"tileHeight":400,"overlap":10})");
    // The text still says center, but enabled tiling overrides it during the read. Turning tiling
    // off below lets the stored choice through again.
    EXPECT_EQ(JobSetup::fromJson(j).xyOrigin, XYOrigin::bottomLeft);
    j["tiling"]["enabled"] = false;
    EXPECT_EQ(JobSetup::fromJson(j).xyOrigin, XYOrigin::center);
    j["tiling"] = nullptr; // null reads like a missing key
    EXPECT_EQ(JobSetup::fromJson(j).tiling, TilingSettings::jobDefault());
}

TEST(JobSetupJson, LenientFieldsFallBackWithoutError) {
    json j = minimalJob();
    // None of these values is usable, some for their text and some for their type. A bad machine
    // or wood choice must not stop a project from opening.
    j["species"] = "oak";
    j["cut"] = "diagonal";
    j["grainDirection"] = "z";
    j["routerID"] = "not-a-uuid";
    j["noRouter"] = "yes";
    j["laser"] = "CNCMODULE";
    j["routerName"] = 42;
    j["laserPostID"] = json::array();
    const JobSetup job = JobSetup::fromJson(j);
    EXPECT_EQ(job.species, WoodSpecies::generic);
    EXPECT_EQ(job.cut, std::nullopt);
    EXPECT_EQ(job.grainDirection, GrainDirection::x);
    EXPECT_EQ(job.routerID, std::nullopt);
    EXPECT_FALSE(job.noRouter);
    EXPECT_EQ(job.laser, std::nullopt);
    EXPECT_EQ(job.routerName, std::nullopt);
    EXPECT_EQ(job.laserPostID, std::nullopt);
}

TEST(JobSetupJson, RequiredFieldsAndStrictTilingFailTheRead) {
    struct Case {
        const char* what;
        const char* key;
        json value; // null value with erase=true removes the key
        bool erase;
    };
    // Each case spoils a single field of an otherwise valid job, so the failure can only come from
    // that field.
    const Case cases[] = {
        {"missing safeZ", "safeZ", nullptr, true},
        {"null name", "name", nullptr, false},
        {"units not a raw text", "units", "Inches", false},
        {"unknown xyOrigin", "xyOrigin", "middle", false},
        {"unknown zOrigin", "zOrigin", "bed", false},
        {"width as text", "width", "300", false},
        {"thickness as bool", "thickness", true, false},
        {"tiling missing a required key", "tiling", json::parse(R"({"enabled":false,"tileWidth":1,"tileHeight":1})"),
         false},
        {"tiling not an object", "tiling", "none", false},
        {"registration of the wrong kind", "tiling",
         json::parse(R"({"enabled":false,"tileWidth":1,"tileHeight":1,"overlap":0,"registration":{"inset":"x"}})"),
         false},
    };
    for (const Case& c : cases) {
        json j = minimalJob();
        if (c.erase)
            j.erase(c.key);
        else
            j[c.key] = c.value;
        SCOPED_TRACE(c.what);
        // Only the failure itself is checked. The helper reports a case that reads without error,
        // and the trace names it.
        decodeFailure(j);
    }
}

TEST(JobSetupJson, NonFiniteNumberFailsTheRead) {
    // The text parser refuses 1e400, but a JSON value built in memory can hold
    // infinity; it must not enter the document, which could then never be saved.
    json j = minimalJob();
    j["width"] = std::numeric_limits<double>::infinity();
    // Infinity is a number to the JSON library, so this needs its own finiteness check, reported
    // as a wrong type.
    EXPECT_EQ(decodeFailure(j), DecodingError::Kind::typeMismatch);
}

TEST(JobSetupJson, WritesOptionalKeysOnlyWhenSetAndRoundTrips) {
    JobSetup job = JobSetup::fromJson(minimalJob());
    json out = job.toJson();
    // Grain along x and noRouter = false are defaults, so they are left out like the empty
    // options. The minimal object had no tiling or species, yet both are written.
    for (const char* key : {"cut", "grainDirection", "routerID", "noRouter", "laser", "routerName", "laserName",
                            "routerPostID", "routerPostName", "laserPostID", "laserPostName"})
        EXPECT_FALSE(out.contains(key)) << key;
    for (const char* key : {"name", "units", "width", "height", "thickness", "xyOrigin", "zOrigin", "safeZ",
                            "tiling", "species"})
        EXPECT_TRUE(out.contains(key)) << key;
    EXPECT_EQ(JobSetup::fromJson(out), job);

    // From here on each of the optional keys gets a value. Red oak is a solid wood, for which a
    // saw cut is meaningful.
    job.species = WoodSpecies::redOak;
    job.cut = SawCut::rift;
    job.grainDirection = GrainDirection::y;
    job.routerID = Uuid::random();
    job.noRouter = true;
    job.laser = JobLaser::cncModule();
    job.routerName = "Shop router";
    job.laserName = "Diode";
    job.routerPostID = "grbl-mm";
    job.routerPostName = "GRBL (mm)";
    job.laserPostID = "grbl-laser";
    job.laserPostName = "GRBL laser";
    job.tiling.offsetX = 3;
    job.tiling.registration = RegistrationSettings{};
    // A nested optional id, to show that the registration settings are written in full depth.
    job.tiling.registration->pinBitID = Uuid::random();
    out = job.toJson();
    EXPECT_EQ(out["grainDirection"], "y");
    EXPECT_EQ(out["noRouter"], true);
    EXPECT_EQ(out["laser"], "cncModule");
    EXPECT_EQ(out["routerID"], job.routerID->string());
    EXPECT_EQ(JobSetup::fromJson(out), job);
    // The hash has to agree with equality after a round trip through JSON.
    EXPECT_EQ(std::hash<JobSetup>{}(JobSetup::fromJson(out)), std::hash<JobSetup>{}(job));
}

TEST(JobSetupJson, NonFiniteLengthCannotBeWritten) {
    JobSetup job = JobSetup::fromJson(minimalJob());
    job.safeZ = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(job.toJson(), EncodingError);
    // Restores a valid height, so the second exception can come only from the tiling overlap.
    job.safeZ = 5;
    job.tiling.overlap = std::numeric_limits<double>::infinity();
    EXPECT_THROW(job.toJson(), EncodingError);
}

TEST(JobLaser, TextForms) {
    EXPECT_EQ(JobLaser::fromStringValue("cncModule"), JobLaser::cncModule());
    EXPECT_EQ(JobLaser::fromStringValue("none"), JobLaser::none());
    // The two keywords are matched with their exact case. Any other text has to be a UUID.
    EXPECT_EQ(JobLaser::fromStringValue("CncModule"), std::nullopt);
    EXPECT_EQ(JobLaser::fromStringValue("None"), std::nullopt);
    auto lower = JobLaser::fromStringValue("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->kind, JobLaser::Kind::profile);
    // A lower-case UUID is accepted, but it is written back in upper case, so text is not kept
    // letter for letter.
    EXPECT_EQ(lower->stringValue(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_NE(JobLaser::profile(Uuid::random()), JobLaser::profile(Uuid::random()));
    EXPECT_NE(JobLaser::cncModule(), JobLaser::none());
    try {
        JobLaser::fromJson(json("laser-2"));
        // Reached only if the bad text was accepted. It adds a failure without throwing, so the
        // handler below does not run.
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.description(), "Unknown laser laser-2");
    }
}

TEST(JobSetup, DerivedValues) {
    JobSetup job = JobSetup::fromJson(minimalJob());
    struct Row { XYOrigin origin; Vec2 expected; };
    // The offset runs from the bottom left corner of the stock to the chosen origin, so the centre
    // of 300 × 200 is (150, 100).
    for (const Row& r : {Row{XYOrigin::bottomLeft, {0, 0}}, Row{XYOrigin::bottomRight, {300, 0}},
                         Row{XYOrigin::topLeft, {0, 200}}, Row{XYOrigin::topRight, {300, 200}},
                         Row{XYOrigin::center, {150, 100}}}) {
        job.xyOrigin = r.origin;
        EXPECT_EQ(job.originOffset(), r.expected) << job.xyOrigin.rawValue();
    }
    // The origin is still the centre from the loop, yet the rectangle starts at 0, 0: it does not
    // depend on the origin.
    EXPECT_EQ(job.materialRect(), Rect2(0, 0, 300, 200));
    EXPECT_EQ(job.zOffset(), 0);
    job.zOrigin = ZOrigin::machineBed;
    // Measured from the machine bed, the top of the material lies one thickness higher, here 18.
    EXPECT_EQ(job.zOffset(), 18);

    struct CutRow { WoodSpecies species; std::optional<SawCut> cut; SawCut expected; };
    // The stored cut counts only for species that support one. MDF and the generic species fall
    // back to flat whatever is stored, and red oak does so only when no cut is set.
    for (const CutRow& r : {CutRow{WoodSpecies::mdf, SawCut::quarter, SawCut::flat},
                            CutRow{WoodSpecies::redOak, std::nullopt, SawCut::flat},
                            CutRow{WoodSpecies::redOak, SawCut::rift, SawCut::rift},
                            CutRow{WoodSpecies::generic, SawCut::rift, SawCut::flat}}) {
        job.species = r.species;
        job.cut = r.cut;
        EXPECT_EQ(job.effectiveCut(), r.expected) << job.species.rawValue();
    }
}

TEST(JobSetup, WithoutMachinesClearsOnlyMachineChoices) {
    JobSetup job = JobSetup::fromJson(minimalJob());
    // Copied before the machine fields are set, so the final comparison fails if one of them is
    // not cleared or if another field is changed.
    JobSetup expected = job;
    job.routerID = Uuid::random();
    job.noRouter = true;
    job.laser = JobLaser::profile(Uuid::random());
    job.routerName = "R";
    job.laserName = "L";
    job.routerPostID = "p";
    job.routerPostName = "P";
    job.laserPostID = "lp";
    job.laserPostName = "LP";
    EXPECT_EQ(job.withoutMachines(), expected);
}

// A toolpath's moves do not depend on the job's name or machines; every
// other field still tells two jobs apart.
TEST(JobSetup, ToolpathInputsLeaveOutTheNameAndMachines) {
    const JobSetup job = JobSetup::fromJson(minimalJob());
    JobSetup renamed = job;
    renamed.name = "Porch sign";
    renamed.routerName = "R";
    EXPECT_EQ(renamed.toolpathInputs(), job.toolpathInputs());
    // Built from the renamed job, whose inputs equal those of the original, so the difference
    // comes from the thickness alone.
    JobSetup thicker = renamed;
    thicker.thickness += 1;
    EXPECT_NE(thicker.toolpathInputs(), job.toolpathInputs());
}

TEST(Units, FormattingTable) {
    struct Row { Units units; double mm; const char* format; const char* trimmed; };
    // Millimetres show two decimals and inches four, and the trimmed form drops trailing zeros and
    // a bare point. 12.7 mm is 12.7 / 25.4 = 0.5 inches.
    const Row rows[] = {
        {Units::millimeters, 12.7, "12.70", "12.7"},
        {Units::inches, 12.7, "0.5000", "0.5"},
        {Units::millimeters, 25, "25.00", "25"},
        {Units::millimeters, -0.001, "0.00", "0"},   // no minus sign on a zero
        {Units::inches, -0.0001, "0.0000", "0"},
        {Units::millimeters, -0.006, "-0.01", "-0.01"},
        {Units::millimeters, 1234567.891, "1234567.89", "1234567.89"}, // no grouping
        {Units::millimeters, std::numeric_limits<double>::infinity(), "inf", "inf"},
        {Units::millimeters, std::numeric_limits<double>::quiet_NaN(), "nan", "nan"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.units.format(r.mm), r.format) << r.mm;
        EXPECT_EQ(r.units.trimmed(r.mm), r.trimmed) << r.mm;
    }
}

TEST(Units, ShownAndConversions) {
    const Units mm = Units::millimeters, in = Units::inches;
    // Rounds to the decimals on display, two for millimetres unless a count is given, so 0.004
    // becomes 0 but survives with three.
    EXPECT_EQ(mm.shown(0.004), 0);
    EXPECT_EQ(mm.shown(0.004, 3), 0.004);
    EXPECT_EQ(in.shown(25.4), 1);
    EXPECT_EQ(Units::noNegativeZero(-0.004, 2), 0);
    // 0 and -0.0 compare equal, so the line above cannot tell them apart. The sign bit can.
    EXPECT_FALSE(std::signbit(Units::noNegativeZero(-0.004, 2)));
    // Only values that would round to zero are changed. Others come back unrounded.
    EXPECT_EQ(Units::noNegativeZero(-0.006, 2), -0.006);
    EXPECT_EQ(in.toMM(2), 50.8);
    EXPECT_EQ(in.fromMM(50.8), 2);
    EXPECT_EQ(in.feedAbbreviation(), "in/min");
    EXPECT_EQ(mm.abbreviation(), "mm");
    EXPECT_EQ(Units::fromRawValue("inches"), Units::inches);
    EXPECT_EQ(Units::fromRawValue("Inches"), std::nullopt);
}

TEST(WoodSpecies, TableSpotChecks) {
    ASSERT_EQ(WoodSpecies::allCases.size(), 25u);
    for (std::size_t i = 0; i < WoodSpecies::allCases.size(); ++i) {
        const WoodSpecies s = WoodSpecies::allCases[i];
        // The text must lead back to the same species, so no two species can share a raw value.
        EXPECT_EQ(WoodSpecies::fromRawValue(s.rawValue()), s);
        EXPECT_FALSE(s.toolMaterials().empty()) << s.rawValue();
    }
    // There is no plain "oak". A job file with this text therefore falls back to the generic
    // species.
    EXPECT_EQ(WoodSpecies::fromRawValue("oak"), std::nullopt);
    EXPECT_EQ(WoodSpecies(WoodSpecies::hardMaple).shortLabel(), "hard maple");
    EXPECT_EQ(WoodSpecies(WoodSpecies::acrylic).shortLabel(), "acrylic / plastic");
    // Short labels are lower case, except for an abbreviation such as MDF.
    EXPECT_EQ(WoodSpecies(WoodSpecies::mdf).shortLabel(), "MDF");
    EXPECT_EQ(WoodSpecies(WoodSpecies::generic).toolMaterials(), ToolMaterial::woods());
    EXPECT_EQ(WoodSpecies(WoodSpecies::balticBirchPlywood).toolMaterials(),
              (ToolMaterialSet{ToolMaterial::plywood, ToolMaterial::hardwood}));
    EXPECT_EQ(WoodSpecies(WoodSpecies::westernRedCedar).toolMaterials(), ToolMaterialSet{ToolMaterial::softwood});
    EXPECT_EQ(WoodSpecies(WoodSpecies::padauk).baseColor(), (WoodSpecies::Color{0.75, 0.29, 0.18}));
    // Sawing matters for solid woods only.
    for (WoodSpecies s : {WoodSpecies::generic, WoodSpecies::balticBirchPlywood, WoodSpecies::mdf,
                          WoodSpecies::acrylic, WoodSpecies::aluminum, WoodSpecies::brassCopper, WoodSpecies::steel,
                          WoodSpecies::foam})
        EXPECT_FALSE(s.supportsCut()) << s.rawValue();
    EXPECT_TRUE(WoodSpecies(WoodSpecies::purpleheart).supportsCut());
    // Being a wood and supporting a saw cut are separate questions: MDF is a wood but has no cut.
    EXPECT_TRUE(WoodSpecies(WoodSpecies::mdf).isWood());
    EXPECT_FALSE(WoodSpecies(WoodSpecies::acrylic).isWood());
    EXPECT_EQ(SawCut(SawCut::quarter).shortLabel(), "Quarter");
    EXPECT_EQ(GrainDirection(GrainDirection::y).label(), "Y (height)");
}

} // namespace
