/*
 * Treats Project as a value: its default contents, copy-on-write lists, equality, capped change
 * log, plugin JSON, id lookups and cut priority. Copies are cheap because lists are shared until
 * one is written, and equality goes by contents, which is what lets tests compare a document
 * before and after a call. Barcodes are stored through the plugin values, so they follow the same
 * rules for unreadable data.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "ProjectFixture.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"

using namespace quarn;
using nlohmann::json;

namespace {

// A closed unit square with its left edge at x. Each call draws a new id, so two squares at the
// same x are still different paths.
VectorPath square(double x, std::optional<Uuid> group = std::nullopt) {
    return VectorPath(Uuid::random(), std::vector<Vec2>{{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}}, true, group);
}

TEST(Project, NewJobHoldsTheDefaultDocument) {
    const Project a = Project::newJob(), b = Project::newJob();
    EXPECT_EQ(a.formatVersion, 16);
    EXPECT_EQ(a.job.name, "Untitled");
    EXPECT_EQ(a.job.units, Units::inches);
    // EXPECT_EQ compares doubles exactly, so the long literals are deliberate: 304.8 is a
    // different double and would fail here.
    EXPECT_EQ(a.job.width, 304.79999999999995);
    EXPECT_EQ(a.job.thickness, 19.049999999999997);
    EXPECT_EQ(a.job.safeZ, 5.08);
    EXPECT_EQ(a.job.tiling.tileWidth, 304.79999999999995);
    EXPECT_EQ(a.job.tiling.overlap, 12.7);
    ASSERT_EQ(a.layers->size(), 1u);
    EXPECT_EQ(a.layers->front().name, "Layer 1");
    EXPECT_EQ(a.layers->front().color, "#000000");
    ASSERT_TRUE(a.cutOrderOptions);
    EXPECT_TRUE(a.cutOrderOptions->groupByBit);
    EXPECT_TRUE(a.runSheet->isEmpty());
    EXPECT_TRUE(a.paths->empty());

    // Two new documents differ only in their ids.
    EXPECT_NE(a.projectID, b.projectID);
    EXPECT_NE(a.layers->front().id, b.layers->front().id);
    Project c = b;
    c.projectID = a.projectID;
    // A new job has one layer, so copying this id and the project id removes every difference
    // between the two documents.
    c.layers.mutate().front().id = a.layers->front().id;
    EXPECT_EQ(a, c);

    // The initialiser differs from a new job only in having no cut-order options.
    const Project d(Project::defaultJob(), {square(0)});
    EXPECT_FALSE(d.cutOrderOptions);
    EXPECT_EQ(d.paths->size(), 1u);
}

TEST(Project, CopiesShareEveryListUntilOneIsWritten) {
    const Project original = fixtures::everyRecordProject();
    Project copy = original;
    EXPECT_TRUE(copy.paths.sharesStorageWith(original.paths));
    EXPECT_TRUE(copy.models.sharesStorageWith(original.models));
    EXPECT_TRUE(copy.pluginData.sharesStorageWith(original.pluginData));

    // Writing one path separates only the paths list; toolpaths, which nobody wrote, stay shared.
    copy.paths.mutableAt(0).setPoints({{5, 5}, {6, 6}});
    EXPECT_FALSE(copy.paths.sharesStorageWith(original.paths));
    EXPECT_TRUE(copy.toolpaths.sharesStorageWith(original.toolpaths));
    // Untouched records inside the written list still share their bulk data.
    EXPECT_TRUE((*copy.paths)[1].curve() == (*original.paths)[1].curve());
    EXPECT_EQ((*original.paths)[0].points().size(), 4u);
    EXPECT_NE(copy, original);

    // A list written back to the same contents compares equal again.
    copy.paths = *original.paths;
    EXPECT_EQ(copy, original);
}

TEST(Project, EqualityTakesTheChangeLogAndFormatVersion) {
    const Project a = Project::newJob();
    Project b = a;
    // A raised version alone makes two documents differ, even with identical contents.
    b.formatVersion = 17;
    EXPECT_NE(a, b);
    Project c = a;
    c.appendChange("Move", 1);
    EXPECT_NE(a, c);
    // The log entry is the only difference, so comparing without the log tells whether the drawing
    // itself changed.
    EXPECT_EQ(c.withoutChangeLog(), a);
}

TEST(Project, AppendChangeCountsTheDocumentAndKeepsTheNewest500) {
    Project p(Project::defaultJob(), {square(0), square(2)});
    p.appendChange("Add", 10);
    ASSERT_EQ(p.changeLog->size(), 1u);
    EXPECT_EQ(p.changeLog->back().label, "Add");
    // The counts are taken from the document at the time of the append: two squares and no
    // toolpaths.
    EXPECT_EQ(p.changeLog->back().pathCount, 2);
    EXPECT_EQ(p.changeLog->back().toolpathCount, 0);
    EXPECT_EQ(p.changeLog->back().date, 10);

    // A read log longer than the cap stays until the next append trims it at once.
    std::vector<ChangeEntry> long600;
    for (int i = 0; i < 600; ++i) long600.push_back({Uuid::random(), double(i), "e" + std::to_string(i), 0, 0});
    p.changeLog = long600;
    // 600 read entries plus this one make 601, so the oldest 101 go (e0 to e100) and e101 becomes
    // the first. The next append drops just e101.
    p.appendChange("last", 600);
    ASSERT_EQ(p.changeLog->size(), 500u);
    EXPECT_EQ(p.changeLog->front().label, "e101");
    EXPECT_EQ(p.changeLog->back().label, "last");

    p.appendChange("again", 601);
    EXPECT_EQ(p.changeLog->size(), 500u);
    EXPECT_EQ(p.changeLog->front().label, "e102");
}

TEST(Project, PluginValuesRoundTripAndFailSoftly) {
    Project p;
    p.setPluginValue("k", json{{"b", 1}, {"a", 2}});
    const auto& stored = *p.pluginData->at("k");
    // nlohmann's default object keeps keys sorted, so b, a goes in and a, b comes out. Equal
    // values therefore give equal bytes.
    EXPECT_EQ(std::string(stored.begin(), stored.end()), R"({"a":2,"b":1})");
    EXPECT_EQ(p.pluginValue("k"), (json{{"a", 2}, {"b", 1}}));
    EXPECT_FALSE(p.pluginValue("missing"));

    // Bytes that are not JSON read as none and stay untouched.
    p.pluginData.mutate()["bad"] = Cow<Project::Bytes>(Project::Bytes{'{', 'x'});
    EXPECT_FALSE(p.pluginValue("bad"));
    EXPECT_EQ(p.pluginData->at("bad")->size(), 2u);

    // Removing a key that is not there changes nothing.
    const Project before = p;
    p.setPluginValue("absent", std::nullopt);
    EXPECT_EQ(p, before);
    // Storage is still shared, so the absent key is noticed before the list is opened for writing;
    // otherwise every such call would copy it.
    EXPECT_TRUE(p.pluginData.sharesStorageWith(before.pluginData));

    // A value that cannot be encoded keeps the earlier bytes and reports it.
    EXPECT_THROW(p.setPluginValue("k", json(std::numeric_limits<double>::quiet_NaN())), EncodingError);
    EXPECT_THROW(p.setPluginValue("k", json(std::string("\xff"))), EncodingError);
    EXPECT_EQ(p.pluginValue("k"), (json{{"a", 2}, {"b", 1}}));

    p.setPluginValue("k", std::nullopt);
    EXPECT_FALSE(p.pluginData->contains("k"));
}

TEST(Project, BarcodesLiveInPluginData) {
    Project p = fixtures::everyRecordProject();
    ASSERT_EQ(p.barcodes().size(), 1u);
    EXPECT_EQ(p.barcodes()[0].renderedContent, "0001");

    // A list that is not readable in full reads as empty.
    p.setPluginValue("quarn.barcodes", json::array({p.barcodes()[0].toJson(), json{{"id", 3}}}));
    EXPECT_TRUE(p.barcodes().empty());
    p.setPluginValue("quarn.barcodes", json(5));
    EXPECT_TRUE(p.barcodes().empty());

    // An empty list removes the key instead of storing an empty array, so a document without
    // barcodes carries no trace of them.
    p.setBarcodes({});
    EXPECT_FALSE(p.pluginData->contains("quarn.barcodes"));
    EXPECT_TRUE(p.barcodes().empty());
}

TEST(Project, LookupsFollowDocumentOrderAndIgnoreMissingGroups) {
    Project p = fixtures::everyRecordProject();
    const auto& paths = *p.paths;
    const Uuid nowhere = Uuid::random();
    // Asks for positions 2, 0, 0 and an unknown id, and gets 0 then 2: duplicates collapse,
    // unknown ids are skipped and the request's order is ignored.
    const auto found = p.pathsWithIDs({paths[2].id, paths[0].id, paths[0].id, nowhere});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, paths[0].id);
    EXPECT_EQ(found[1].id, paths[2].id);

    const Uuid group = *paths[0].groupID;
    EXPECT_TRUE(p.textBlock(group));
    EXPECT_TRUE(p.annotation(group));
    EXPECT_FALSE(p.textBlock(std::nullopt));
    EXPECT_FALSE(p.annotation(std::nullopt));
    // Images and models are found by the id of their frame path, while text blocks and annotations
    // are found by group id.
    EXPECT_TRUE(p.image(paths[2].id));
    EXPECT_TRUE(p.model(paths[2].id));
    EXPECT_FALSE(p.image(paths[0].id));
}

TEST(Project, FormatVersionToSaveIsAtLeastCurrent) {
    Project p;
    // The saved version is the larger of the document's own and 16: 12 becomes 16, but 17 stays
    // 17, so a newer document is not relabelled as older.
    p.formatVersion = 12;
    EXPECT_EQ(p.formatVersionToSave(), 16);
    EXPECT_FALSE(p.isFromNewerVersion());
    p.formatVersion = 17;
    EXPECT_EQ(p.formatVersionToSave(), 17);
    EXPECT_TRUE(p.isFromNewerVersion());
}

TEST(Project, PriorityAndCutKeyFallBackToTheLayer) {
    Project p(Project::defaultJob(), {square(0)});
    const Uuid second = p.addLayer(std::string("Late"));
    p.layers.mutate()[1].priority = 7;
    ToolpathSpec spec;
    spec.pathIDs = {(*p.paths)[0].id};
    // Neither the spec nor its path names a layer, so the first layer supplies both priority 0 and
    // position 0.
    EXPECT_EQ(p.priority(spec), 0);
    EXPECT_EQ(p.cutKey(spec), (CutKey{0, 0}));
    spec.layerID = second;
    EXPECT_EQ(p.priority(spec), 7);
    // The key is priority first, then the layer's position in the document.
    EXPECT_EQ(p.cutKey(spec), (CutKey{7, 1}));
    spec.priority = -2;
    // The spec's own priority replaces the layer's 7, yet the second part still comes from the
    // layer.
    EXPECT_EQ(p.cutKey(spec), (CutKey{-2, 1}));
}

} // namespace
