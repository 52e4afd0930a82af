/*
 * Checks the whole project file: writing, reading back, defaults, versions and the limits that
 * make a read fail. Most tests start from one of two documents, a fixture that fills every record
 * kind or the smallest file that reads, then change a copy and decode it from text. Writing must
 * give the same bytes again after a read, so several tests compare text and not just objects.
 * Failures must reject the whole document with a DecodingError or an EncodingError, and where the
 * wording matters the tests compare it too.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProjectFixture.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Holds the four top-level keys a file cannot lack; anything else is filled in by the reader.
// Tests copy it before changing it, as it is shared and constant.
const json smallestFile = json::parse(R"({
  "formatVersion": 16,
  "job": {"name": "J", "units": "millimeters", "width": 100, "height": 100, "thickness": 10,
          "xyOrigin": "bottomLeft", "zOrigin": "materialTop", "safeZ": 5},
  "paths": [],
  "toolpaths": []
})");

// Dumps the tree first so that each test passes through the text parser, as a file on disk would.
Project read(const json& j) { return Project::decode(j.dump()); }

TEST(ProjectFile, EveryRecordKindSurvivesAndReencodesByteForByte) {
    const Project original = fixtures::everyRecordProject();
    const std::string text = original.encoded();
    const Project back = Project::decode(text);
    // Equal objects alone would not reveal a changed key order or number format, so the text is
    // compared as well.
    EXPECT_EQ(back, original);
    EXPECT_EQ(back.encoded(), text);

    // Indented, "savedBy" present, keys sorted at every level.
    EXPECT_NE(text.find("\n  \"annotations\""), std::string::npos);
    const json j = json::parse(text);
    EXPECT_EQ(j.at("savedBy"), Project::savedByStamp());
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(Project::savedByStamp().rfind("Tavren ", 0), 0u);
    EXPECT_TRUE(Project::savedByStamp().ends_with(" linux"));
    // Sorted keys show as positions in the text: \"cutOrderOptions\" before \"formatVersion\" at
    // the top level, and \"kind\" before the toolpath's name one level down.
    EXPECT_LT(text.find("\"cutOrderOptions\""), text.find("\"formatVersion\""));
    EXPECT_LT(text.find("\"kind\""), text.find("\"name\": \"Outline\""));
}

// The paths are written as text without their JSON tree: the text must be
// the tree's own dump, whatever the numbers, keys and list sizes.
TEST(ProjectFile, WrittenPathsAreTheDumpOfTheirTree) {
    Project p = fixtures::everyRecordProject();
    std::vector<VectorPath> extra;
    // The extra paths cover the shapes a hand-made writer could get wrong: no points at all, a
    // curve with group and layer, and numbers that format oddly. Among these are negative zero,
    // very small and very large values, and 9007199254740993, which a double can hold only as
    // 9007199254740992.
    extra.emplace_back(Uuid::random(), std::vector<Vec2>{}, false);
    extra.emplace_back(Uuid::random(), PathCurve::circle({3, 4}, 2.5), true, Uuid::random());
    extra.back().layerID = Uuid::random();
    extra.emplace_back(Uuid::random(),
                       std::vector<Vec2>{{-0.0, 0.0}, {1e-7, 1e21}, {123456789.125, 0.1 + 0.2}, {-5, 1e-300},
                                         {4.35, 1.0 / 3}, {-2.5e15, 9007199254740993.0}},
                       true);
    extra.back().groupID = Uuid::random();
    // Two hundred more paths make the list long, a third of them closed, with coordinates that
    // have no short decimal form.
    for (int i = 0; i < 200; ++i)
        extra.emplace_back(Uuid::random(), std::vector<Vec2>{{i * 0.7, -i * 1.3}, {i / 7.0, i * 1e-3}}, i % 3 == 0);
    for (auto& path : extra) p.paths.push_back(path);
    // The tree's own dump with an indent of 2 is the reference; a difference of one space or digit
    // fails.
    EXPECT_EQ(p.encoded(), p.toJson().dump(2));

    // Empty and single-entry lists are tested apart from the long one, because brackets, commas
    // and line breaks differ there. The single entry is the path with the odd numbers.
    Project none = p;
    none.paths = CowList<VectorPath>();
    EXPECT_EQ(none.encoded(), none.toJson().dump(2));
    Project one = none;
    one.paths.push_back(extra[2]);
    EXPECT_EQ(one.encoded(), one.toJson().dump(2));
}

TEST(ProjectFile, SmallestFileReadsWithDefaults) {
    // Read twice because the file has no project id: each read must make up its own, so the two
    // ids differ.
    const Project a = read(smallestFile), b = read(smallestFile);
    EXPECT_NE(a.projectID, b.projectID);
    ASSERT_EQ(a.layers->size(), 1u);
    EXPECT_EQ(a.layers->front().name, "Layer 1");
    EXPECT_FALSE(a.cutOrderOptions);
    EXPECT_TRUE(a.runSheet->isEmpty());
    EXPECT_TRUE(a.changeLog->empty() && a.models->empty() && a.pluginData->empty() && a.arrays->empty());

    // Optional keys left out when empty; the empty lists are written.
    const json out = json::parse(a.encoded());
    // The reader makes a run sheet object even when the key is absent, and the writer leaves it
    // out again as long as it is empty.
    for (const char* key : {"cutOrderOptions", "runSheet", "jobFields", "arrays"}) EXPECT_FALSE(out.contains(key)) << key;
    EXPECT_EQ(out.at("paths"), json::array());
    EXPECT_EQ(out.at("layers").size(), 1u);
}

TEST(ProjectFile, OptionalKeysReadTheirDefaults) {
    struct Case {
        const char* name;
        json patch; // merged into the smallest file
        std::function<void(const Project&)> check;
    };
    const Uuid id = Uuid::random();
    // Absent, null and empty are not the same everywhere. A null list reads as empty, but an empty
    // cutOrderOptions object still counts as set and turns groupByBit on, whereas the smallest
    // file leaves the option unset.
    const std::vector<Case> cases = {
        {"null project id gives a fresh one", {{"projectID", nullptr}}, [](const Project& p) { EXPECT_FALSE(p.projectID.isNil()); }},
        {"project id kept", {{"projectID", id.string()}}, [&](const Project& p) { EXPECT_EQ(p.projectID, id); }},
        {"empty layers get Layer 1", {{"layers", json::array()}}, [](const Project& p) { EXPECT_EQ(p.layers->front().name, "Layer 1"); }},
        {"empty cut-order object groups by bit", {{"cutOrderOptions", json::object()}},
         [](const Project& p) { ASSERT_TRUE(p.cutOrderOptions); EXPECT_TRUE(p.cutOrderOptions->groupByBit); }},
        {"null list reads empty", {{"models", nullptr}, {"changeLog", nullptr}}, [](const Project& p) { EXPECT_TRUE(p.models->empty()); }},
        {"a ticked step alone is a run sheet", {{"runSheet", {{"done", {"x"}}}}},
         [](const Project& p) { EXPECT_TRUE(json::parse(p.encoded()).contains("runSheet")); }},
        {"cut-order off is written back", {{"cutOrderOptions", {{"groupByBit", false}}}},
         [](const Project& p) { EXPECT_EQ(json::parse(p.encoded()).at("cutOrderOptions"), (json{{"groupByBit", false}})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json file = smallestFile;
        // Replaces whole top-level values; nothing inside an existing object is merged.
        for (const auto& [k, v] : c.patch.items()) file[k] = v;
        c.check(read(file));
    }
}

TEST(ProjectFile, VersionsUnknownKeysAndKindsAreHandledAsWritten) {
    json file = smallestFile;
    // An older number is raised to 16 on write, but a newer one such as 99 is kept, so saving does
    // not pass the file off as an older format.
    file["formatVersion"] = 3;
    EXPECT_EQ(json::parse(read(file).encoded()).at("formatVersion"), 16);
    file["formatVersion"] = 99;
    const Project newer = read(file);
    EXPECT_TRUE(newer.isFromNewerVersion());
    EXPECT_EQ(json::parse(newer.encoded()).at("formatVersion"), 99);

    // An unknown top-level key is accepted on read and gone after the next write.
    file["foo"] = {{"bar", 1}};
    file["savedBy"] = "Someone else";
    const json out = json::parse(read(file).encoded());
    EXPECT_FALSE(out.contains("foo"));

    // A toolpath kind no strategy knows is written back unchanged.
    const json written = json::parse(fixtures::everyRecordProject().encoded());
    // Index 1 relies on the order in which the fixture lists its toolpaths; the assertion below
    // guards that.
    json unknown = written.at("toolpaths").at(1);
    ASSERT_EQ(unknown.at("kind"), "com.example.unknown-strategy");
    json again = json::parse(Project::decode(written.dump()).encoded());
    EXPECT_EQ(again.at("toolpaths").at(1), unknown);
}

TEST(ProjectFile, SavedByNeverChangesTheDocument) {
    json file = json::parse(fixtures::everyRecordProject().encoded());
    const Project a = Project::decode(file.dump());
    // The stamp tells who wrote the file and must stay out of the comparison, or a file saved by
    // another build would count as a different document.
    file["savedBy"] = "Tavren 0.1 (build 1) mac";
    EXPECT_EQ(Project::decode(file.dump()), a);
}

// Each mutation of a valid file must fail the whole read.
TEST(ProjectFile, RequiredKeysAndWrongTypesFailTheWholeRead) {
    const json valid = json::parse(fixtures::everyRecordProject().encoded());
    ASSERT_NO_THROW(Project::decode(valid.dump()));
    struct Case {
        const char* pointer;
        std::optional<json> value; // none: remove the key
    };
    // The paths key appears both removed and set to null, as both fail, while optional lists such
    // as models accept null. Entries such as rows and groupByBit show that a wrong type deep
    // inside an optional record fails the read as well.
    const std::vector<Case> cases = {
        {"/formatVersion", std::nullopt},
        {"/formatVersion", json(16.5)},
        {"/formatVersion", json("16")},
        {"/job", std::nullopt},
        {"/paths", std::nullopt},
        {"/paths", json(nullptr)},
        {"/toolpaths", std::nullopt},
        {"/toolpaths", json::object()},
        {"/projectID", json("not-a-uuid")},
        {"/changeLog/0/pathCount", std::nullopt},
        {"/changeLog/0/date", json("yesterday")},
        {"/changeLog/0/id", std::nullopt},
        {"/layers", json("Layer 1")},
        {"/pluginData", json::array()},
        {"/pluginData/quarn.textCounter", json("###")},
        {"/importedMoves/0/packed", std::nullopt},
        {"/importedMoves/0/importedTool/tipRadius", std::nullopt},
        {"/cutOrderOptions/groupByBit", json(1)},
        {"/runSheet/done", json("a")},
        {"/runSheet/extraSteps/0/id", json("nope")},
        {"/jobFields/0/name", std::nullopt},
        {"/jobFields/0/start", json(1.5)},
        {"/arrays/0/id", std::nullopt},
        {"/arrays/0/settings/rows", json("2")},
        {"/paths/0/closed", json("yes")},
        {"/models/0/depth", json("deep")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        json file = valid;
        const json::json_pointer ptr(c.pointer);
        // Guards the table itself: a misspelt pointer would otherwise add a key or remove nothing,
        // and the case would test something else.
        ASSERT_TRUE(file.contains(ptr));
        // A key can only be erased through its parent object, so the pointer is split into its
        // parent and its last part.
        if (c.value) file[ptr] = *c.value;
        else file[ptr.parent_pointer()].erase(ptr.back());
        EXPECT_THROW(Project::decode(file.dump()), DecodingError);
    }
    EXPECT_THROW(Project::decode("{\"formatVersion\": 16,"), DecodingError);
    // Numbers too large for a double read as infinite and are refused, never kept.
    std::string huge = valid.dump();
    const auto at = huge.find("\"safeZ\":");
    ASSERT_NE(at, std::string::npos);
    // The search text is 8 characters long, so the insertion lands right behind the colon. It
    // turns \"safeZ\":5 into \"safeZ\":1e999,\"x\":5, where the old number becomes the value of an
    // unknown key and the JSON stays well formed.
    huge.insert(at + 8, "1e999,\"x\":");
    EXPECT_THROW(Project::decode(huge), DecodingError);
    EXPECT_THROW(Project::decode("[]"), DecodingError);
}

TEST(ProjectFile, NonFiniteNumbersFailTheWrite) {
    Project p = fixtures::everyRecordProject();
    // JSON has no notation for infinity or NaN, so the write must stop instead of putting out
    // something no reader could restore. Points and job fields are tested separately.
    p.paths.mutableAt(0).setPoints({{0, 0}, {std::numeric_limits<double>::infinity(), 1}});
    EXPECT_THROW((void)p.encoded(), EncodingError);
    Project q = fixtures::everyRecordProject();
    q.job.thickness = std::nan("");
    EXPECT_THROW((void)q.encoded(), EncodingError);

    // Also when the bad path is one of many written side by side.
    std::vector<VectorPath> many;
    for (int i = 0; i < 3000; ++i) many.emplace_back(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, double(i)}}, false);
    // The bad path sits far from both ends of the list, so its error must come through from the
    // middle of the work.
    many[2500].setPoints({{0, 0}, {std::nan(""), 1}});
    EXPECT_THROW((void)Project(Project::defaultJob(), many).encoded(), EncodingError);
}

TEST(ProjectFile, OversizedStoredHeightMapFailsTheRead) {
    json file = json::parse(fixtures::everyRecordProject().encoded());
    // A PNG header claiming 3001 × 3000 pixels; nothing after it is needed.
    std::vector<std::uint8_t> header{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 0, 0x0B, 0xB9, 0, 0, 0x0B, 0xB8, 16, 0, 0, 0, 0};
    // Heights and mask go through the same limit and give the same message.
    for (const char* key : {"heights", "mask"}) {
        SCOPED_TRACE(key);
        json bad = file;
        bad["models"][0][key] = base64::encode(header);
        try {
            Project::decode(bad.dump());
            ADD_FAILURE() << "read an oversized height map";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.description(), "the stored height map is damaged");
        }
    }
}

TEST(ProjectFile, CurvesAreBoundedOnRead) {
    // Curves stored without points are flattened on open; a cubic with control
    // points a million kilometres out flattened to 1,000 points per segment.
    auto withPaths = [](const json& paths) {
        json file = smallestFile;
        file["paths"] = paths;
        return file;
    };
    // Builds one open path from raw segments: three numbers make an arc (end point and bulge), six
    // a cubic (two control points and the end). With withPoints a single stored point goes along,
    // which is enough for the reader to skip flattening.
    auto curvePath = [](const json& segments, bool withPoints = false) {
        json p{{"id", Uuid::random().string()}, {"closed", false},
               {"curve", {{"start", {0, 0}}, {"segments", segments}}}};
        if (withPoints) p["points"] = json::array({{{"x", 0}, {"y", 0}}});
        return p;
    };
    struct Case {
        const char* what;
        json file;
        const char* description; // empty: the file reads
    };
    // The limit itself is allowed, so the two values lie on it and 0.1 mm beyond it.
    const double edge = 1e6, past = 1.0000001e6;
    const json farCubic = json::array({json::array({past, 0, 0, 1, 1, 1})});
    const json edgeCubic = json::array({json::array({edge, 0, -edge, 5, 1, 1})});
    // One segment reaching the 1,000-point cap per cubic, many times over.
    json longCubics = json::array();
    // 1,001 cubics at 1,000 points each give 1,001,000 points, just over the limit of a million
    // for one path.
    for (int i = 0; i < 1001; ++i) longCubics.push_back(json::array({edge, edge, -edge, -edge, 0, 0}));
    json manyPaths = json::array();
    for (int i = 0; i < 5; ++i) manyPaths.push_back(curvePath(longCubics));
    // An arc is judged by its whole sweep, not just its end points. Bulge 2 over a chord of
    // 1,000,000 gives a radius of 625,000 around x = 500,000, so the arc reaches x = 1,125,000
    // although both ends are within the limit. Bulge 1 from 0 to 2 is a half circle of radius 1
    // and passes.
    const Case cases[] = {
        {"control point past a million millimetres", withPaths(json::array({curvePath(farCubic)})),
         "a coordinate lies beyond 1,000,000 mm, past any machine"},
        {"arc end past the edge, bulge free", withPaths(json::array({curvePath(json::array({json::array({past, 0, 1e7})}))})),
         "a coordinate lies beyond 1,000,000 mm, past any machine"},
        {"arc between near points swinging past the edge",
         withPaths(json::array({curvePath(json::array({json::array({1, 0, 1e61})}))})),
         "a coordinate lies beyond 1,000,000 mm, past any machine"},
        {"arc of more than a half turn out to the edge, so past it",
         withPaths(json::array({curvePath(json::array({json::array({edge, 0, 2})}))})),
         "a coordinate lies beyond 1,000,000 mm, past any machine"},
        {"half circle inside the edge", withPaths(json::array({curvePath(json::array({json::array({2, 0, 1})}))})), ""},
        {"start past the edge", withPaths(json::array({json{{"id", Uuid::random().string()}, {"closed", false},
                                                {"curve", {{"start", {0, -past}}, {"segments", json::array()}}}}})),
         "a coordinate lies beyond 1,000,000 mm, past any machine"},
        {"stored point past the edge",
         withPaths(json::array({json{{"id", Uuid::random().string()}, {"closed", false},
                                     {"points", json::array({{{"x", 0}, {"y", past}}})}}})),
         "a coordinate lies beyond 1,000,000 mm, past any machine"},
        {"on the edge", withPaths(json::array({curvePath(edgeCubic)})), ""},
        {"a path of more than a million flattened points", withPaths(json::array({curvePath(longCubics)})),
         "a path's curve flattens to more than 1,000,000 points"},
        {"stored points spare the flattening", withPaths(json::array({curvePath(longCubics, true)})), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            read(c.file);
            // Reached only when the read succeeds, so a case that expects a message fails here;
            // the handler compares the wording otherwise.
            EXPECT_STREQ(c.description, "");
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }

    // Five paths just under the per-path cap pass it, but not the file's.
    json under = json::array();
    // 999 cubics give about 999,000 points, within the limit for a path. Five such paths come to
    // about 4,995,000 and break the file's limit of 4,000,000, while four stay at about 3,996,000.
    for (int i = 0; i < 999; ++i) under.push_back(json::array({edge, edge, -edge, -edge, 0, 0}));
    json fivePaths = json::array();
    for (int i = 0; i < 5; ++i) fivePaths.push_back(curvePath(under));
    try {
        read(withPaths(fivePaths));
        ADD_FAILURE() << "read past the file's cap";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.description(), "the drawing's curves flatten to more than 4,000,000 points");
        // The running total crosses the limit at the fifth path, so the error names index 4.
        EXPECT_EQ(e.path(), "paths[4]");
    }
    // Without the fifth path the same file must read, which shows that the total was the only
    // reason for the failure.
    fivePaths.erase(4);
    EXPECT_EQ(read(withPaths(fivePaths)).paths.size(), 4u);
}

} // namespace
