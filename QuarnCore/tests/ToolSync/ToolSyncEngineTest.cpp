/*
 * Checks how merge, apply and restore decide what happens to a tool library, working on values
 * built in memory with no server or file. merge takes the local tools, the saved state, a pull and
 * a policy, and returns a plan: the new library, the next state, the changes to send and the
 * deletions held back. apply then folds the server's reply to those changes into the library and
 * state, and the refused-edit test feeds that result into a second merge. The merge cases sit in a
 * table whose rows build their own inputs, so no row depends on another.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "QuarnCore/ToolSync/ToolSyncEngine.h"

namespace quarn {
namespace {

using namespace ToolSyncEngine;

// Builds a fixed id with n as its last twelve digits: idOf(7) ends in 000000000007. The buffer
// holds the 36 characters of a UUID plus the terminator. Because of the zero padding, ids sort in
// the order of n, which the key-order expectations rely on.
Uuid idOf(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// Two calls with the same arguments give equal tools, so expectations can rebuild a tool instead
// of keeping a copy. An empty name becomes "Bit <n>", so tools with different numbers differ in
// name as well as in id.
Tool bit(int n, double diameter = 6, std::string name = {}) {
    Tool t;
    t.id = idOf(n);
    t.name = name.empty() ? "Bit " + std::to_string(n) : name;
    t.diameter = diameter;
    t.feedRate = 1000;
    t.group = "Shop";
    return t;
}

Tool edited(Tool t, double feed) {
    t.feedRate = feed;
    return t;
}

// The tool travels as JSON text, as in a real pull, so merge has to parse and judge it before
// using it.
ToolSyncRecord live(const Tool& t, std::int64_t rev) { return {key(t.id), rev, false, t.toJson().dump()}; }
ToolSyncRecord gone(const Uuid& id, std::int64_t rev) { return {key(id), rev, true, std::nullopt}; }

// A device that has synced before: each base is the tool and revision last agreed with the server.
// A local tool that differs from its base was edited here, and a base without a local tool was
// deleted here.
ToolSyncState linked(std::vector<std::pair<Tool, std::int64_t>> bases, std::int64_t cursor = 10) {
    ToolSyncState s(true);
    s.libraryID = "lib";
    s.cursor = cursor;
    for (auto& [t, rev] : bases) s.records[key(t.id)] = {rev, t};
    return s;
}

// The defaults continue the state from linked(): the same library "lib", and revision 20 beyond
// cursor 10. A row asks for a full merge by passing full, or by naming another library.
ToolSyncPull pull(std::vector<ToolSyncRecord> changes, std::int64_t rev = 20, bool full = false,
                  std::string library = "lib") {
    ToolSyncPull p;
    p.libraryID = std::move(library);
    p.rev = rev;
    p.full = full;
    p.changes = std::move(changes);
    return p;
}

// The confirmed set holds ids of deletions the user has already agreed to; most rows leave it
// empty.
struct Inputs {
    std::vector<Tool> local;
    ToolSyncState state;
    ToolSyncPull pull;
    std::set<Uuid> confirmed = {};
};

// make runs inside the test body, and the same Inputs it returns are passed to expect, so a row
// can compare the plan with what went in.
struct MergeRow {
    const char* name;
    std::function<Inputs()> make;
    std::function<void(const Inputs&, const ToolSyncPlan&)> expect;
};

class ToolSyncMerge : public ::testing::TestWithParam<MergeRow> {};

TEST_P(ToolSyncMerge, Decides) {
    const MergeRow& row = GetParam();
    const Inputs in = row.make();
    ToolSyncPolicy policy(in.confirmed);
    // Replaces the built-in starter list with two known tools, so that linking by group and name
    // does not depend on what Tool::defaults() holds.
    policy.starterTools = {bit(900, 6, "Starter A"), bit(901, 3, "Starter B")};
    const ToolSyncPlan plan = merge(in.local, in.state, in.pull, policy);
    row.expect(in, plan);
}

std::vector<Tool> bits(int from, int count) {
    std::vector<Tool> out;
    for (int i = 0; i < count; ++i) out.push_back(bit(from + i));
    return out;
}

// Each name becomes part of a test's name, so it must be unique and use only letters and digits.
const MergeRow mergeRows[] = {
    {"StarterToolsLinkByGroupAndNameAndTakeTheAccountsVersion",
     [] {
         // This device's fresh starter tools carry ids of their own.
         Tool a = bit(900, 6, "Starter A"), b = bit(901, 3, "Starter B");
         a.id = idOf(1);
         b.id = idOf(2);
         Tool accountA = edited(bit(500, 6, "Starter A"), 2222), accountB = edited(bit(501, 3, "Starter B"), 3333);
         Tool mine = bit(3);
         ToolSyncState fresh(true);
         // A first sync: the state has no bases and the pull is full, so local tools can only be
         // paired with the account's by what they contain.
         return Inputs{{a, b, mine}, fresh, pull({live(accountA, 4), live(accountB, 5)}, 7, true)};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         ASSERT_EQ(p.tools.size(), 3u);
         // The linked tool keeps its place in the list but takes the account's id and feed rate,
         // so idOf(1) gives way to idOf(500).
         EXPECT_EQ(p.tools[0], edited(bit(500, 6, "Starter A"), 2222));
         EXPECT_EQ(p.tools[1], edited(bit(501, 3, "Starter B"), 3333));
         EXPECT_EQ(p.summary.linked, 2);
         ASSERT_EQ(p.push.size(), 1u);
         // Only the tool the account lacks is sent, on base 0, which tells the server that no
         // record exists yet.
         EXPECT_EQ(p.push[0], (ToolSyncChange{idOf(3), 0, bit(3)}));
         EXPECT_TRUE(p.backup);
         EXPECT_EQ(p.state.cursor, 7);
         EXPECT_EQ(p.state.records.at(key(idOf(500))).rev, 4);
     }},
    {"DeletedHereChangedThereComesBackAndIsNotSent",
     [] { return Inputs{{}, linked({{bit(1), 3}}), pull({live(edited(bit(1), 1500), 4)})}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         // An edit beats a deletion whichever side made it. Here the server's edit at revision 4
         // is newer than base 3, so the tool returns and the local deletion is dropped rather than
         // sent.
         EXPECT_EQ(p.tools, std::vector<Tool>{edited(bit(1), 1500)});
         EXPECT_EQ(p.summary.restored, 1);
         EXPECT_EQ(p.summary.changedHere(), 1);
         EXPECT_TRUE(p.push.empty());
         EXPECT_FALSE(p.backup);
     }},
    {"ChangedHereDeletedThereIsKeptAndSentOnTheDeletionsRevision",
     [] { return Inputs{{edited(bit(1), 1200)}, linked({{bit(1), 3}}), pull({gone(idOf(1), 8)})}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.tools, std::vector<Tool>{edited(bit(1), 1200)});
         EXPECT_EQ(p.summary.keptLocal, 1);
         // The change is sent on 8, the deletion's revision, not on the old base 3. The server
         // accepts a change only when its base equals the record's current revision, so 3 would
         // come back as a conflict.
         EXPECT_EQ(p.push, (std::vector<ToolSyncChange>{{idOf(1), 8, edited(bit(1), 1200)}}));
     }},
    {"ChangedOnBothSidesThisDevicesVersionGoesOnTop",
     [] { return Inputs{{edited(bit(1), 1200)}, linked({{bit(1), 3}}), pull({live(edited(bit(1), 1700), 9)})}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.tools, std::vector<Tool>{edited(bit(1), 1200)});
         EXPECT_EQ(p.summary.keptLocal, 1);
         // The losing version's revision 9 becomes the base of the push, so the server sees an
         // edit made on top of it.
         EXPECT_EQ(p.push, (std::vector<ToolSyncChange>{{idOf(1), 9, edited(bit(1), 1200)}}));
     }},
    {"ARecordNotNewerThanItsBaseIsIgnored",
     [] { return Inputs{{bit(1)}, linked({{bit(1), 9}}), pull({live(edited(bit(1), 1700), 9)})}; },
     [](const Inputs& in, const ToolSyncPlan& p) {
         // The record has other content but the same revision 9 as the base, so content alone must
         // not count as news. Otherwise a repeated pull could overwrite the library.
         EXPECT_EQ(p.tools, in.local);
         EXPECT_FALSE(p.toolsChanged);
         EXPECT_EQ(p.state.records, in.state.records);
         EXPECT_TRUE(p.push.empty());
         EXPECT_EQ(p.summary, ToolSyncSummary{});
     }},
    {"SixUnconfirmedDeletionsAreAllHeld",
     [] {
         // Six is one more than the policy's silentDeleteLimit of 5. An emptied or lost library
         // file looks just like this, so nothing is sent and the tools are listed in heldDeletes
         // instead.
         std::vector<std::pair<Tool, std::int64_t>> bases;
         for (const Tool& t : bits(1, 6)) bases.push_back({t, 2});
         return Inputs{{}, linked(bases), pull({})};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_TRUE(p.push.empty());
         EXPECT_EQ(p.heldDeletes, bits(1, 6));
         EXPECT_EQ(p.state.records.size(), 6u); // dropped only when the server accepts
     }},
    {"FiveAreSentAfterTheEditsAndConfirmedOnesFirstInKeyOrder",
     [] {
         std::vector<std::pair<Tool, std::int64_t>> bases;
         for (const Tool& t : bits(1, 5)) bases.push_back({t, 2});
         bases.push_back({bit(20), 4});
         bases.push_back({bit(30), 5});
         return Inputs{{edited(bit(30), 999)}, linked(bases), pull({}), {idOf(20)}};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         // The order is exact: the edit of 30, then the confirmed deletion of 20, then the
         // unconfirmed 1 to 5. Six deletions go out in all, because the confirmed one does not
         // count towards the limit of five.
         std::vector<ToolSyncChange> expected{{idOf(30), 5, edited(bit(30), 999)}, {idOf(20), 4, std::nullopt}};
         for (int i = 1; i <= 5; ++i) expected.push_back({idOf(i), 2, std::nullopt});
         EXPECT_EQ(p.push, expected);
         EXPECT_TRUE(p.heldDeletes.empty());
     }},
    {"ConfirmedDeletionsAreSentEvenWhenTheRestAreHeld",
     [] {
         std::vector<std::pair<Tool, std::int64_t>> bases;
         for (const Tool& t : bits(1, 7)) bases.push_back({t, 2});
         // Of seven deletions one is confirmed. The six that remain are still over the limit, so
         // they are held together while idOf(7) goes out alone.
         return Inputs{{}, linked(bases), pull({}), {idOf(7)}};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.push, (std::vector<ToolSyncChange>{{idOf(7), 2, std::nullopt}}));
         EXPECT_EQ(p.heldDeletes, bits(1, 6));
     }},
    {"ImplausibleRecordsAreHeldAndProtectTheirLocalTool",
     [] {
         // Diameter 0 is accepted for a laser but not for bit(2), which keeps the default type, so
         // the check depends on the tool's type.
         Tool laser = bit(1, 0);
         laser.type = ToolType::laser;
         const Tool tooSmall = bit(2, 0), tooLarge = bit(3, 101.7), mine = bit(4);
         ToolSyncRecord noUUID = live(bit(5), 3);
         noUUID.id = "not-a-uuid";
         return Inputs{{edited(mine, 4444)}, linked({{mine, 1}}),
                       pull({live(laser, 3), live(tooSmall, 3), live(tooLarge, 3), noUUID,
                             {key(mine.id), 6, false, std::string("{\"id\":")}})};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.summary.added, 1); // the laser
         // The four are the zero diameter, the 101.7 diameter, the id that is no UUID and the JSON
         // that breaks off. The raw text of the last is kept in the state as it came.
         EXPECT_EQ(p.summary.held, 4);
         EXPECT_EQ(p.state.held.at(key(idOf(4))).json, "{\"id\":");
         EXPECT_TRUE(p.push.empty()); // the held key's local edit waits
         EXPECT_EQ(p.tools.front(), edited(bit(4), 4444));
     }},
    {"AChangedLibraryMergesEverythingBacksUpAndStartsTheCursorOver",
     [] { return Inputs{{bit(1)}, linked({{bit(1), 3}}), pull({live(bit(1), 2)}, 50, false, "other")}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_TRUE(p.backup);
         EXPECT_EQ(p.state.cursor, 0);
         EXPECT_EQ(p.state.libraryID, "other");
         EXPECT_TRUE(p.push.empty());
     }},
    {"FourRemovalsBackUp",
     [] {
         // Four removals pass backupRemovalThreshold, which is 3; the next row sits exactly on the
         // threshold and makes no backup.
         std::vector<std::pair<Tool, std::int64_t>> bases;
         std::vector<ToolSyncRecord> deletions;
         for (const Tool& t : bits(1, 4)) {
             bases.push_back({t, 2});
             deletions.push_back(gone(t.id, 5));
         }
         return Inputs{bits(1, 4), linked(bases), pull(deletions)};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_TRUE(p.tools.empty());
         EXPECT_EQ(p.summary.removed, 4);
         EXPECT_TRUE(p.backup);
         EXPECT_TRUE(p.state.records.empty());
     }},
    {"ThreeRemovalsDoNot",
     [] {
         std::vector<std::pair<Tool, std::int64_t>> bases;
         std::vector<ToolSyncRecord> deletions;
         for (const Tool& t : bits(1, 3)) {
             bases.push_back({t, 2});
             deletions.push_back(gone(t.id, 5));
         }
         return Inputs{bits(1, 3), linked(bases), pull(deletions)};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.summary.removed, 3);
         EXPECT_FALSE(p.backup);
     }},
    {"FiftyOneUpdatesBackUp",
     [] {
         // 51 updates pass backupUpdateThreshold, which is 50; the row after it has exactly 50 and
         // makes no backup.
         std::vector<std::pair<Tool, std::int64_t>> bases;
         std::vector<ToolSyncRecord> updates;
         for (const Tool& t : bits(1, 51)) {
             bases.push_back({t, 2});
             updates.push_back(live(edited(t, 1234), 5));
         }
         return Inputs{bits(1, 51), linked(bases), pull(updates)};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.summary.updated, 51);
         EXPECT_TRUE(p.backup);
         EXPECT_TRUE(p.push.empty());
     }},
    {"FiftyUpdatesDoNot",
     [] {
         std::vector<std::pair<Tool, std::int64_t>> bases;
         std::vector<ToolSyncRecord> updates;
         for (const Tool& t : bits(1, 50)) {
             bases.push_back({t, 2});
             updates.push_back(live(edited(t, 1234), 5));
         }
         return Inputs{bits(1, 50), linked(bases), pull(updates)};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.summary.updated, 50);
         EXPECT_FALSE(p.backup);
         EXPECT_TRUE(p.toolsChanged);
     }},
    {"OnlyTheStateChangedLeavesToolsUnchanged",
     [] { return Inputs{{bit(1)}, linked({{bit(1), 3}}), pull({live(bit(1), 4)})}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         // Revision 4 carries the content the device already has. The base must still move from 3
         // to 4, or a later edit would be sent on an outdated base and refused.
         EXPECT_FALSE(p.toolsChanged);
         EXPECT_EQ(p.state.records.at(key(idOf(1))).rev, 4);
         EXPECT_EQ(p.state.cursor, 20);
     }},
    {"TwoRecordsForOneNewIdFindTheToolTheFirstAppended",
     [] { return Inputs{{}, linked({}), pull({live(bit(1), 3), live(edited(bit(1), 1800), 4)})}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.tools, std::vector<Tool>{edited(bit(1), 1800)});
         EXPECT_EQ(p.summary.added, 1);
         EXPECT_EQ(p.summary.updated, 1);
     }},
    {"AFullMergeDeletesNothingAndSendsALocalToolWhoseRecordIsADeletion",
     [] { return Inputs{{bit(1), bit(2)}, linked({{bit(1), 3}}), pull({gone(idOf(1), 6), live(bit(2), 2)}, 9, true)}; },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.tools, (std::vector<Tool>{bit(1), bit(2)}));
         // A full merge does not apply the deletion at revision 6. It forgets the base and sends
         // bit(1) as new on base 0, which the server accepts for a deleted record.
         EXPECT_EQ(p.push, (std::vector<ToolSyncChange>{{idOf(1), 0, bit(1)}}));
         EXPECT_FALSE(p.state.records.contains(key(idOf(1))));
     }},
    {"ContentMatchesLinkOneToOne",
     [] {
         // The two local tools are equal except for their ids, and the account has one such tool.
         // Only the first may link to it; the second is sent as a tool of its own, or one of the
         // two would be lost.
         Tool a = bit(1), b = bit(1);
         b.id = idOf(2);
         Tool account = bit(1);
         account.id = idOf(77);
         return Inputs{{a, b}, ToolSyncState(true), pull({live(account, 5)}, 5, true)};
     },
     [](const Inputs&, const ToolSyncPlan& p) {
         EXPECT_EQ(p.summary.linked, 1);
         ASSERT_EQ(p.push.size(), 1u);
         EXPECT_EQ(p.push[0].id, idOf(2));
         EXPECT_EQ(p.tools[0].id, idOf(77));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, ToolSyncMerge, ::testing::ValuesIn(mergeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolSyncPush, RepliesFoldIntoTheLibraryAndTheState) {
    const ToolSyncState state = linked({{bit(1), 3}, {bit(2), 3}, {bit(3), 3}}, 10);
    // bit(2) is missing because it was deleted here, while bit(3) is present although its deletion
    // is among the changes sent.
    const std::vector<Tool> library{edited(bit(1), 1100), bit(3)};
    const std::vector<ToolSyncChange> sent{
        {idOf(1), 3, edited(bit(1), 1100)}, {idOf(2), 3, std::nullopt}, {idOf(3), 3, std::nullopt}};
    ToolSyncPushResult reply;
    reply.libraryID = "lib";
    reply.fromRev = 10;
    reply.rev = 13;
    reply.results = {{key(idOf(1)), "ok", 11, false, std::nullopt},
                     {key(idOf(2)), "conflict", 12, false, edited(bit(2), 2900).toJson().dump()},
                     {key(idOf(3)), "ok", 13, true, std::nullopt},
                     {key(idOf(99)), "ok", 14, false, std::nullopt}}; // never sent: ignored
    const auto applied = apply(reply, sent, library, state);
    // The conflict on bit(2) returns the server's version, which is appended at the end. The
    // accepted deletion of bit(3) drops its base but leaves the library's copy alone.
    EXPECT_EQ(applied.tools, (std::vector<Tool>{edited(bit(1), 1100), bit(3), edited(bit(2), 2900)}));
    EXPECT_EQ(applied.summary.sent, 1);
    EXPECT_EQ(applied.summary.deleted, 1);
    EXPECT_EQ(applied.summary.restored, 1);
    EXPECT_EQ(applied.state.records.at(key(idOf(1))), (ToolSyncState::Base{11, edited(bit(1), 1100)}));
    EXPECT_EQ(applied.state.records.at(key(idOf(2))).rev, 12);
    EXPECT_FALSE(applied.state.records.contains(key(idOf(3))));
    EXPECT_FALSE(applied.state.records.contains(key(idOf(99))));
    // fromRev 10 equals the cursor and the library is the same, so nothing was missed and the
    // cursor can jump to 13.
    EXPECT_EQ(applied.state.cursor, 13);

    // Something else reached the server in between: the cursor stays, the library id moves.
    reply.fromRev = 11;
    reply.libraryID = "lib2";
    // With fromRev 11 a change above cursor 10 came from elsewhere. Moving to 13 would skip it for
    // good, so the cursor stays and the next pull brings it.
    const auto later = apply(reply, sent, library, state);
    EXPECT_EQ(later.state.cursor, 10);
    EXPECT_EQ(later.state.libraryID, "lib2");
    reply.fromRev = 10; // the cursor matches but the library differs
    EXPECT_EQ(apply(reply, sent, library, state).state.cursor, 10);
}

TEST(ToolSyncPush, ARefusedEditIsSentAgainOnTheServersRevision) {
    const ToolSyncState state = linked({{bit(1), 3}}, 10);
    const std::vector<Tool> library{edited(bit(1), 1100)};
    ToolSyncPushResult reply;
    reply.libraryID = "lib";
    reply.fromRev = 10;
    reply.rev = 10;
    reply.results = {{key(idOf(1)), "conflict", 8, false, edited(bit(1), 1900).toJson().dump()}};
    const auto applied = apply(reply, {{idOf(1), 3, edited(bit(1), 1100)}}, library, state);
    // The user's edit stays in the library, while the base takes the server's revision 8. The
    // following pull is empty, so the new push must come from the difference between library and
    // base.
    EXPECT_EQ(applied.tools, library);
    const auto next = merge(applied.tools, applied.state, pull({}, 10), ToolSyncPolicy());
    EXPECT_EQ(next.push, (std::vector<ToolSyncChange>{{idOf(1), 8, edited(bit(1), 1100)}}));
}

// Tools are matched against those already there, so restoring the same tools again adds nothing.
TEST(ToolSyncPush, RestoreAddsOnlyToolsTheLibraryLacks) {
    EXPECT_EQ(restore({bit(1), bit(2)}, {bit(1)}), (std::vector<Tool>{bit(1), bit(2)}));
    EXPECT_EQ(restore({}, {bit(1)}), std::vector<Tool>{bit(1)});
}

TEST(ToolSyncRecords, SummariesErrorsAndPolicy) {
    EXPECT_EQ(ToolSyncSummary{}.changedHere(), 0);
    ToolSyncSummary s;
    // These counters describe links, kept or held tools and traffic to the server, not changes to
    // this device's library, so changedHere() leaves them out. The four set below do count: 1 + 2
    // + 3 + 4 = 10.
    s.linked = s.keptLocal = s.held = s.sent = s.deleted = 3;
    EXPECT_EQ(s.changedHere(), 0);
    s.added = 1;
    s.updated = 2;
    s.removed = 3;
    s.restored = 4;
    EXPECT_EQ(s.changedHere(), 10);
    EXPECT_TRUE((ToolSyncChange{idOf(1), 4, std::nullopt}).isDelete());
    EXPECT_FALSE((ToolSyncChange{idOf(1), 4, std::nullopt}) == (ToolSyncChange{idOf(1), 5, std::nullopt}));
    const ToolSyncPolicy policy;
    EXPECT_EQ(policy.silentDeleteLimit, 5);
    EXPECT_EQ(policy.backupRemovalThreshold, 3);
    EXPECT_EQ(policy.backupUpdateThreshold, 50);
    EXPECT_EQ(policy.starterTools, Tool::defaults());
    EXPECT_STREQ(ToolSyncError(ToolSyncError::Kind::otherAccount).what(),
                 "This tool library was synced with a different Tavren account. It will be merged into the account "
                 "you're signed in to; nothing is deleted.");
    EXPECT_STREQ(ToolSyncError(ToolSyncError::Kind::libraryUnreadable).what(),
                 "Tavren couldn't read this device's tool library file, so it won't sync until that's fixed. A copy "
                 "of the file was kept next to it.");
    // The byte FF can never occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF
    // BD.
    EXPECT_EQ(heldText(std::string("ok\xFF")), "ok\xEF\xBF\xBD");
    EXPECT_EQ(heldText(std::nullopt), "");
}

} // namespace
} // namespace quarn
