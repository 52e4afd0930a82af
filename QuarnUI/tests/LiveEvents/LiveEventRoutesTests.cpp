#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/SessionSignals.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LiveEventRoutes.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {
namespace {

// The application's routes over a model whose cloud is on but answers nothing.
struct RoutesRig {
    quarn::testing::FakeHttpTransport transport;
    quarn::testing::ModelHarness h;
    ManualSessionSignals desktop;
    RoutesRig() {
        h.cloudTransport = &transport;
        h.cloudServer = "https://cloud.test/";
        h.sessionSignals = &desktop;
        h.build({});
    }
    void drain() {
        for (int i = 0; i < 50 && h.clock.runPending() > 0; ++i) {}
    }
};

TEST(LiveEventRoutes, ModeChangesReachTheCloudFilesOnceAndTheSessionEveryTime) {
    RoutesRig rig;
    const LiveEventRoutes routes = LiveEventRoutes::app(rig.h.m());
    CloudFilesModel& files = rig.h.m().imports().cloudFiles();
    CloudSession& session = *rig.h.m().cloud().account().session();
    int liveModeWrites = 0;
    QObject::connect(&files, &CloudFilesModel::changed, [&](CloudFilesModel::Field f) {
        if (f == CloudFilesModel::Field::liveMode) ++liveModeWrites;
    });
    routes.modeChanged(LiveSyncMode::live);
    EXPECT_EQ(files.liveMode(), LiveSyncMode::live);
    EXPECT_TRUE(session.liveEventsConnected());
    // The session lost the flag meanwhile; the same mode again still reports it.
    session.setLiveEventsConnected(false);
    routes.modeChanged(LiveSyncMode::live);
    EXPECT_EQ(liveModeWrites, 1) << "the same mode is not written again";
    EXPECT_TRUE(session.liveEventsConnected());
    for (const LiveSyncMode away : {LiveSyncMode::starting, LiveSyncMode::polling, LiveSyncMode::off}) {
        routes.modeChanged(LiveSyncMode::live);
        routes.modeChanged(away);
        EXPECT_FALSE(session.liveEventsConnected());
        EXPECT_EQ(files.liveMode(), away);
    }
}

TEST(LiveEventRoutes, EveryRouteDoesNothingOnceTheModelIsGone) {
    RoutesRig rig;
    const LiveEventRoutes routes = LiveEventRoutes::app(rig.h.m());
    rig.h.model.reset();
    int done = 0;
    routes.syncFiles([&] { ++done; });
    routes.syncTools([&] { ++done; });
    routes.syncPrefs([&] { ++done; });
    routes.openDesignChanged("f1", 3, std::string("Workshop PC"), 0, [&] { ++done; });
    routes.conversionFinished(std::nullopt);
    routes.conversionFinished(std::string("job-1"));
    routes.poll();
    routes.modeChanged(LiveSyncMode::live);
    EXPECT_EQ(done, 4) << "the asynchronous routes still finish";
    EXPECT_EQ(rig.transport.requestCount(), 0u);
}

TEST(LiveEventRoutes, PollAsksEachModelWhetherItIsDueAndSyncRoutesReachTheirModels) {
    RoutesRig rig;
    const LiveEventRoutes routes = LiveEventRoutes::app(rig.h.m());
    SyncedPrefsModel& prefs = rig.h.m().stores().syncedPrefs();
    rig.drain();
    const auto before = prefs.lastAttempt();
    routes.poll();
    rig.drain();
    EXPECT_GT(prefs.lastAttempt(), before) << "the first poll of the preferences is always due";
    const auto polled = prefs.lastAttempt();
    rig.h.clock.advance(30);
    routes.poll();
    rig.drain();
    EXPECT_EQ(prefs.lastAttempt(), polled) << "30 s later nothing is due";

    bool prefsDone = false;
    const int asked = prefs.syncsAsked();
    routes.syncPrefs([&] { prefsDone = true; });
    rig.drain();
    EXPECT_TRUE(prefsDone);
    EXPECT_EQ(prefs.syncsAsked(), asked + 1);
    bool toolsDone = false;
    routes.syncTools([&] { toolsDone = true; });
    rig.drain();
    EXPECT_TRUE(toolsDone);
    EXPECT_FALSE(rig.h.m().stores().toolSync().syncing);
}

TEST(LiveEventRoutes, TheScreenLockAndTheWindowsReachTheCloudFiles) {
    RoutesRig rig;
    rig.h.m().cloud().followDesktopSession();
    CloudFilesModel& files = rig.h.m().imports().cloudFiles();
    rig.desktop.send(SessionEvent::screenLocked);
    EXPECT_TRUE(files.screenLocked());
    rig.desktop.send(SessionEvent::screenUnlocked);
    EXPECT_FALSE(files.screenLocked());
    rig.desktop.away = true;
    ASSERT_TRUE(files.windowsAway);
    EXPECT_TRUE(files.windowsAway());
    rig.desktop.away = false;
    EXPECT_FALSE(files.windowsAway());
    rig.h.model.reset();
    EXPECT_EQ(rig.desktop.watchers(), 0u) << "the model stops listening when it goes";
}

} // namespace
} // namespace quarn
