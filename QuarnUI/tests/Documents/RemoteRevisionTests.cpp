#include <gtest/gtest.h>

#include <filesystem>

#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::changeLabels;
using testing::ModelHarness;
using testing::rectanglePath;

struct RemoteLoads : ::testing::Test {
    ModelHarness h;
    QTemporaryDir docs;
    std::string file() const { return docs.path().toStdString() + "/Table.quarn"; }
    std::vector<VersionStore::Version> versions() { return h.m().document().versions().versions(h.m().document().project().projectID); }
};

// A revision of the same design made elsewhere: two shapes and a log entry of its own.
Project otherRevision(const Project& base, double at) {
    Project other = base;
    other.paths = {};
    other.appendChange("Drawn on Studio", at);
    return other;
}

TEST_F(RemoteLoads, LoadingKeepsBothSidesAsVersionsAndUndoesInOneStep) {
    AppModel& m = h.m();
    ASSERT_TRUE(m.document().writeProject(file(), false));
    m.editing().addPaths({rectanglePath(40, 0, 10, 10)}, true, "Draw"); // unsaved edit
    const Project mine = m.document().project();
    const std::size_t undoDepth = m.document().undoStack().size();
    Project theirs = otherRevision(mine, h.clock.wallClock() - 60);
    const std::string bytes = theirs.encoded();

    const double savedAt = h.clock.wallClock() - 60;
    EXPECT_EQ(m.document().loadRemoteRevision(theirs, bytes, std::string("Studio"), savedAt, file()),
              Document::RemoteLoadOutcome::saved);
    EXPECT_FALSE(m.document().dirty());
    EXPECT_EQ(fileio::readFile(file()), bytes);
    ASSERT_EQ(m.document().undoStack().size(), undoDepth + 1);
    EXPECT_EQ(m.document().undoStack().back().label, "Load changes from Studio");
    EXPECT_EQ(m.document().project().projectID, mine.projectID);
    EXPECT_TRUE(m.document().project().paths.empty());
    const auto labels = changeLabels(m.document().project());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Drawn on Studio"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Draw"), labels.end());
    EXPECT_EQ(labels.back(), "Load changes from Studio");

    const auto kept = versions();
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[0].label, "From Studio, " + OpenDesignUpdateText::time(savedAt, h.clock.wallClock(), "UTC", "en_US"));
    EXPECT_EQ(kept[1].label, "Before update from Studio");
    EXPECT_NEAR(kept[0].date - kept[1].date, 0.001, 1e-6);

    m.document().undo();
    EXPECT_EQ(m.document().project().paths.size(), mine.paths.size());
}

TEST_F(RemoteLoads, AFailedWriteLeavesTheLoadOnScreenAndDirty) {
    AppModel& m = h.m();
    ASSERT_TRUE(m.document().writeProject(file(), false));
    Project theirs = otherRevision(m.document().project(), h.clock.wallClock());
    const std::string nowhere = docs.path().toStdString() + "/missing/Table.quarn";
    EXPECT_EQ(m.document().loadRemoteRevision(theirs, theirs.encoded(), std::nullopt, h.clock.wallClock(), nowhere),
              Document::RemoteLoadOutcome::notSaved);
    EXPECT_TRUE(m.document().dirty());
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Couldn't save the loaded changes");
    EXPECT_TRUE(m.messages().alert()->message.starts_with("They're on screen; save to keep them. "));
    EXPECT_EQ(m.document().undoStack().back().label, "Load changes from another device");
}

} // namespace
} // namespace quarn
