/*
 * Checks how the list of recent designs changes when one file is noted and when local entries are
 * merged with cloud files. Small builders fill in fixed defaults, so a test states just the names,
 * ids and dates it depends on. The merge cases are rows of a table run through one loop, which
 * compares the order of ids and the dates beside them. Two size limits are pinned as well: twenty
 * entries after noting, ten after merging.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Library/RecentDesigns.h"

namespace quarn {
namespace {

// The path is derived from the name, and the local id from the path, so "Box.quarn" is expected
// later as "local:/home/ann/Box.quarn". Two calls with the same name and date compare equal.
RecentDesign localDesign(const std::string& name, double date) {
    return {name, date, "/home/ann/" + name, std::nullopt, std::nullopt, std::nullopt};
}

CloudFile cloudFile(const std::string& id, const std::string& path, double modified,
                    CloudFileKind kind = CloudFileKind::design) {
    CloudFile f;
    f.id = id;
    f.path = path;
    f.kind = kind;
    f.modified = modified;
    f.device = "Workshop PC";
    f.rev = 1;
    return f;
}

std::vector<std::string> ids(const std::vector<RecentDesign>& list) {
    std::vector<std::string> out;
    for (const RecentDesign& e : list) out.push_back(e.id());
    return out;
}

// Two cases share one full list: noting a file already in it, and noting a new one.
TEST(RecentDesigns, NotingMovesAFileToTheTopAndKeepsTwenty) {
    std::vector<RecentDesign> list;
    // Dates run from 100 for d0 down to 81 for d19, so the list starts out newest first and
    // exactly full.
    for (int i = 0; i < 20; ++i) list.push_back(localDesign("d" + std::to_string(i) + ".quarn", 100 - i));
    // d5 is already listed with date 95. Noting it again must replace that entry: the size stays
    // 20, the new date 500 leads, and the count below proves that no second d5 remains.
    const std::vector<RecentDesign> again = RecentDesigns::noting(localDesign("d5.quarn", 500), list);
    ASSERT_EQ(again.size(), 20u);
    EXPECT_EQ(again[0], localDesign("d5.quarn", 500));
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const RecentDesign& e) { return e.name == "d5.quarn"; }), 1);
    // Now 21 entries compete for 20 places. The new one takes the front, and d19 with date 81
    // falls off the end.
    const std::vector<RecentDesign> full = RecentDesigns::noting(localDesign("new.quarn", 600), list);
    ASSERT_EQ(full.size(), 20u);
    EXPECT_EQ(full.front().name, "new.quarn");
    EXPECT_EQ(full.back().name, "d18.quarn"); // the oldest, d19, dropped
}

// The links are keyed by the local file's full path. The two expected lists run in parallel:
// position i of one belongs to position i of the other.
struct MergeRow {
    const char* why;
    std::vector<RecentDesign> local;
    std::vector<CloudFile> cloud;
    std::map<std::string, CloudFileLink> links;
    std::vector<std::string> expectedIDs;
    std::vector<double> expectedDates;
};

TEST(RecentDesigns, MergesLocalEntriesWithCloudDesigns) {
    const CloudFileLink toF1{std::string("f1"), "Designs/Sign.quarn", 3, std::string(64, 'a')};
    CloudFile deleted = cloudFile("f7", "Designs/Old.quarn", 90);
    // Its date 90 is later than the 80 of f9, so it would head that row's result if deleted files
    // were let through.
    deleted.deleted = true;
    // In the first row both paths link to f1, so one entry remains with the first one's date 50,
    // and 40 is gone. In the second the cloud's 45 beats the local 20 and lifts the entry over Box
    // at 30. In the third the cloud's 10 loses to the local 50.
    const std::vector<MergeRow> rows{
        {"two local entries linked to one file: the first stays, with the cloud id and its path",
         {localDesign("Sign.quarn", 50), localDesign("Sign copy.quarn", 40), localDesign("Box.quarn", 30)},
         {},
         {{"/home/ann/Sign.quarn", toF1}, {"/home/ann/Sign copy.quarn", toF1}},
         {"cloud:f1", "local:/home/ann/Box.quarn"},
         {50, 30}},
        {"edited elsewhere later: the entry moves up to the cloud's date",
         {localDesign("Box.quarn", 30), localDesign("Sign.quarn", 20)},
         {cloudFile("f1", "Designs/Sign.quarn", 45)},
         {{"/home/ann/Sign.quarn", toF1}},
         {"cloud:f1", "local:/home/ann/Box.quarn"},
         {45, 30}},
        {"an older cloud revision leaves the local date alone",
         {localDesign("Sign.quarn", 50)},
         {cloudFile("f1", "Designs/Sign.quarn", 10)},
         {{"/home/ann/Sign.quarn", toF1}},
         {"cloud:f1"},
         {50}},
        {"a link without a file id links nothing",
         {localDesign("Sign.quarn", 50)},
         {},
         {{"/home/ann/Sign.quarn", CloudFileLink{std::nullopt, "Designs/Sign.quarn", 0, ""}}},
         {"local:/home/ann/Sign.quarn"},
         {50}},
        {"pending, deleted and non-design files never appear",
         {},
         {cloudFile("pending:0F2C0A5E-1111-2222-3333-444455556666", "Designs/New.quarn", 99), deleted,
          cloudFile("f8", "Imports/Logo.svg", 95, CloudFileKind::vector), cloudFile("f9", "Designs/Top.quarn", 80)},
         {},
         {"cloud:f9"},
         {80}},
        {"equal dates keep local entries first, then cloud files in order",
         {localDesign("A.quarn", 70)},
         {cloudFile("f2", "Designs/B.quarn", 70), cloudFile("f3", "Designs/C.quarn", 70)},
         {},
         {"local:/home/ann/A.quarn", "cloud:f2", "cloud:f3"},
         {70, 70, 70}},
    };
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.why);
        const std::vector<RecentDesign> list = RecentDesigns::merged(row.local, row.cloud, row.links);
        EXPECT_EQ(ids(list), row.expectedIDs);
        // The ids alone don't show whether the local or the cloud date won, so the dates are
        // checked as well.
        std::vector<double> dates;
        for (const RecentDesign& e : list) dates.push_back(e.date);
        EXPECT_EQ(dates, row.expectedDates);
    }
}

TEST(RecentDesigns, CloudOnlyEntriesAndTheLimit) {
    const std::vector<RecentDesign> one =
        RecentDesigns::merged({}, {cloudFile("f9", "Designs/Shop/Top.quarn", 80)}, {});
    ASSERT_EQ(one.size(), 1u);
    // The name is the last part of the cloud path, without its folders; the date and the device
    // come from the cloud file. There is no local path, which leaves the file id to identify the
    // entry.
    EXPECT_EQ(one[0], (RecentDesign{"Top.quarn", 80, std::nullopt, std::nullopt, "f9", "Workshop PC"}));
    EXPECT_TRUE(one[0].isCloud());
    EXPECT_EQ(one[0].id(), "cloud:f9");
    EXPECT_EQ(one[0].title(), "Top — Tavren Cloud, Workshop PC");

    // 8 local entries at even dates and 5 cloud designs at odd ones: the 10 newest of 13.
    std::vector<RecentDesign> local;
    for (int i = 0; i < 8; ++i) local.push_back(localDesign("l" + std::to_string(i) + ".quarn", 2 * i));
    std::vector<CloudFile> cloud;
    // The five files share one path and differ in id alone, and all of them must survive: the id
    // tells cloud files apart, not the path. Their dates are 7, 9, 11, 13 and 15.
    for (int i = 0; i < 5; ++i) cloud.push_back(cloudFile("c" + std::to_string(i), "Designs/c.quarn", 2 * i + 7));
    const std::vector<RecentDesign> merged = RecentDesigns::merged(local, cloud, {});
    std::vector<double> dates;
    for (const RecentDesign& e : merged) dates.push_back(e.date);
    // The local dates are 0, 2, 4 up to 14. Of the 13 entries the three oldest, 0, 2 and 4, are
    // cut.
    EXPECT_EQ(dates, (std::vector<double>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6}));
}

} // namespace
} // namespace quarn
