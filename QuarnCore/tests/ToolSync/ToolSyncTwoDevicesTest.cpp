#include <gtest/gtest.h>

#include <random>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/ToolSync/ToolSyncEngine.h"
#include "ToolSyncRunnerSupport.h"

namespace quarn {
namespace {

using namespace toolsynctest;

// Two devices of one account edit, delete, lose tools, go offline and sync in
// a random order; the account's library is sometimes wiped. A seed is a script.
class TwoDevices : public ::testing::TestWithParam<unsigned> {
  protected:
    struct Side {
        std::unique_ptr<Device> device;
        std::set<Uuid> confirmed;  // deleted by the user, not yet handed to a good run
        std::set<Uuid> lost;       // gone without the user, not yet settled
        int lastGoodSync = -1;     // step of the last run that succeeded
        std::vector<int> goodSyncs;
    };
    struct Deletion {
        Uuid id;
        int by;
        int step;
        int byLastSync;
        int otherLastSync;
    };

    fs::path root = scratchFolder("toolsynctwo");
    ManualTaskQueue main{"com.quarn.test", 0, 757425600};
    FakeToolSyncCloud cloud;
    Side sides[2];
    std::set<Uuid> removedBy[2]; // by the user or lost, and not put back
    std::vector<Deletion> deletions;
    std::map<Uuid, std::vector<std::pair<int, int>>> edits; // id → (device, step)
    int lastWipe = -1;

    void SetUp() override {
        for (int d = 0; d < 2; ++d)
            sides[d].device = std::make_unique<Device>(root / ("d" + std::to_string(d)), main, cloud,
                                                       account("acct"), d ? "Laptop" : "Shop PC");
    }
    void TearDown() override {
        sides[0].device.reset();
        sides[1].device.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void sync(int d, int step) {
        Side& s = sides[d];
        const std::set<Uuid> handed = s.confirmed;
        const auto got = s.device->sync(handed);
        if (got.error) {
            ASSERT_TRUE(s.device->session.offline) << "step " << step;
            return;
        }
        const ToolSyncReport& report = **got.value;
        for (const Uuid& id : handed) s.confirmed.erase(id);
        if (!report.heldDeletes.empty()) {
            // Held back only when this device lost more than five tools unasked.
            EXPECT_GT(s.lost.size(), 5u) << "step " << step;
            EXPECT_LE(report.heldDeletes.size(), s.lost.size()) << "step " << step;
            for (const Tool& t : report.heldDeletes) EXPECT_TRUE(s.lost.contains(t.id));
            // The user puts them back.
            DiskLibrary& lib = s.device->library;
            lib.replaceSyncedTools(ToolSyncEngine::restore(report.heldDeletes, lib.syncTools()));
            for (const Tool& t : report.heldDeletes) removedBy[d].erase(t.id);
        }
        s.lost.clear();
        s.lastGoodSync = step;
        s.goodSyncs.push_back(step);
    }
};

std::vector<Tool> sortedById(std::vector<Tool> tools) {
    std::sort(tools.begin(), tools.end(), [](const Tool& a, const Tool& b) { return a.id < b.id; });
    return tools;
}

TEST_P(TwoDevices, ConvergeWithoutLosingEdits) {
    std::mt19937 random(GetParam());
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    int made = 0;
    for (int d = 0; d < 2; ++d)
        for (int i = 0, n = 3 + pick(6); i < n; ++i) sides[d].device->library.edit().push_back(ownBit(made++));

    const int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const int d = pick(2);
        Side& s = sides[d];
        std::vector<Tool>& tools = s.device->library.edit();
        const int op = pick(10);
        switch (op) {
        case 0:
            tools.push_back(ownBit(made++));
            break;
        case 1:
        case 2:
            if (!tools.empty()) {
                Tool& t = tools[std::size_t(pick(int(tools.size())))];
                t.feedRate += 1 + pick(100);
                edits[t.id].push_back({d, step});
            }
            break;
        case 3:
            if (!tools.empty()) {
                const auto at = tools.begin() + pick(int(tools.size()));
                deletions.push_back({at->id, d, step, s.lastGoodSync, sides[1 - d].lastGoodSync});
                s.confirmed.insert(at->id);
                removedBy[d].insert(at->id);
                tools.erase(at);
            }
            break;
        case 4:
            if (pick(3) == 0) {
                // Tools gone without the user: a lost file, a bad restore.
                for (int k = 0, n = 1 + pick(9); k < n && !tools.empty(); ++k) {
                    const auto at = tools.begin() + pick(int(tools.size()));
                    s.lost.insert(at->id);
                    removedBy[d].insert(at->id);
                    tools.erase(at);
                }
            }
            break;
        case 5:
            s.device->session.offline = !s.device->session.offline;
            break;
        case 6:
            if (pick(4) == 0) {
                cloud.wipe("acct");
                lastWipe = step;
            }
            break;
        default:
            sync(d, step);
            break;
        }
        main.advance(30);
    }

    for (Side& s : sides) s.device->session.offline = false;
    for (int round = 0; round < 3; ++round)
        for (int d = 0; d < 2; ++d) sync(d, steps + round * 2 + d);

    const auto a = sortedById(sides[0].device->library.syncTools());
    const auto b = sortedById(sides[1].device->library.syncTools());
    ASSERT_EQ(a, b);
    std::set<Uuid> present;
    for (const Tool& t : a) present.insert(t.id);
    for (int n = 0; n < 2; ++n)
        for (const auto& [key, base] : sides[n].device->runner.state().records) EXPECT_TRUE(present.contains(base.tool.id));
    EXPECT_EQ(cloud.library("acct").live(), std::int64_t(a.size()));

    // Nothing removed nowhere is missing.
    for (const auto& [id, list] : edits)
        if (!removedBy[0].contains(id) && !removedBy[1].contains(id)) {
            EXPECT_TRUE(present.contains(id)) << id.string();
        }
    // A user's deletion reaches both, unless the other side's edit of the tool
    // had not reached the deleting device, or a wipe made the account forget it.
    for (const Deletion& del : deletions) {
        // A device that has not run since a wipe sends all it has again.
        if (lastWipe > std::min(del.byLastSync, del.otherLastSync)) continue;
        bool editedMeanwhile = false;
        for (const auto& [by, at] : edits[del.id]) {
            if (by == del.by) continue;
            // The edit reached the account with its device's next good run.
            const auto& runs = sides[by].goodSyncs;
            const auto sent = std::lower_bound(runs.begin(), runs.end(), at);
            if (sent == runs.end() || *sent > del.byLastSync) editedMeanwhile = true;
        }
        if (!editedMeanwhile) {
            EXPECT_FALSE(present.contains(del.id)) << "deleted at step " << del.step << " by " << del.by;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, TwoDevices, ::testing::Range(1u, 201u));

} // namespace
} // namespace quarn
