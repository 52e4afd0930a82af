/*
 * Checks how the account is wired into the whole app model rather than how it works alone.
 * Settings, transport and server address go into the harness first, build() then makes the model
 * from them, and pumping the harness's clock runs the queued work. On that footing the tests
 * follow the account outwards: to the privacy contact, to the holders told about a deletion, to
 * tool sync and to the design library, which share the account's session only when they talk to
 * the same server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {
namespace {

using quarn::testing::ModelHarness;

TEST(AccountInApp, PrivacyContactComesFromTheSettingAndTheCloudStaysOffWithoutAServer) {
    ModelHarness h;
    h.settings.setValue("support.privacyEmail", std::string("privacy@maker.test"));
    h.settings.setValue("cloud.server", std::string("https://cloud.test/"));
    h.build({});
    EXPECT_EQ(AccountDeletionError::privacyEmail(), "privacy@maker.test");
    // No transport handed in: off for the run whatever the setting says.
    EXPECT_TRUE(h.m().cloud().account().cloudOff());
    h.m().cloud().account().start();
    h.clock.runPending();
    EXPECT_EQ(h.m().cloud().account().cloudAccount(), CloudAccountState::signedOut());

    h.settings.remove("support.privacyEmail");
    // The contact is read through a static function, so it outlives a single model; building again
    // without the setting has to bring it back to empty.
    h.build({});
    EXPECT_EQ(AccountDeletionError::privacyEmail(), "");
}

TEST(AccountInApp, ADeletionReachesEveryHolderOnThatServerOnly) {
    ModelHarness h;
    std::vector<std::string> calls;
    auto& rows = h.m().cloud().accountDeletedRows();
    rows.toolSync = [&] { calls.push_back("tools"); };
    rows.cloudFiles = [&] { calls.push_back("files"); };
    // Called for a deletion on whatever server, with the address, while the two hooks above run
    // only when the address is the account's own server.
    rows.library = [&](const std::string& server) { calls.push_back("library " + server); };
    // The cloud is off here, so the account's server is "": any other address is another server.
    h.m().cloud().accountDeleted("https://elsewhere.test");
    EXPECT_EQ(calls, (std::vector<std::string>{"library https://elsewhere.test"}));
    EXPECT_FALSE(h.m().cloud().account().accountDeleted());
    calls.clear();
    h.m().cloud().accountDeleted("");
    EXPECT_EQ(calls, (std::vector<std::string>{"tools", "files", "library "}));
    EXPECT_TRUE(h.m().cloud().account().accountDeleted());
}

TEST(AccountInApp, ToolSyncRunsOverTheAccountsSessionAndFollowsItsState) {
    // Declared before the harness, so it is destroyed after it: the harness keeps only a pointer
    // to the transport.
    quarn::testing::FakeHttpTransport transport;
    ModelHarness h;
    h.cloudTransport = &transport;
    h.cloudServer = "https://cloud.test/";
    h.build({});
    AccountModel& account = h.m().cloud().account();
    ASSERT_FALSE(account.cloudOff());
    ASSERT_TRUE(h.m().stores().toolSyncSession);
    EXPECT_NE(h.m().stores().toolSyncSession(), nullptr);
    EXPECT_EQ(h.m().stores().toolSyncSession(), account.toolSyncService());
    EXPECT_TRUE(SheetRegistry::hasSheet(ViewRequests::Sheet::account));

    account.start();
    h.clock.runPending();
    ToolSyncModel& sync = h.m().stores().toolSync();
    CloudTokens t{"tok-secret-a", "tok-secret-r", CloudUser{"u1", "h", "Ana", std::string("ana@example.com"), true, {}}};
    transport.enqueue(quarn::testing::ScriptedReply::body(200, t.toJson().dump()));
    bool signedIn = false;
    account.signIn("ana@example.com", "pw", [&](CloudResult<bool> r) { signedIn = r.value && *r.value; });
    // One pass may queue further work, so the loop pumps until a pass runs nothing. The limit of
    // 20 passes ends the loop even if work keeps coming, and the assertion after it then decides.
    for (int i = 0; i < 20 && h.clock.runPending() > 0; ++i) {}
    ASSERT_TRUE(signedIn);
    EXPECT_FALSE(sync.paused);

    account.sessionEnded(CloudSessionEnd::refused, std::nullopt);
    for (int i = 0; i < 20 && h.clock.runPending() > 0; ++i) {}
    ASSERT_TRUE(account.lapsed().has_value());
    EXPECT_TRUE(sync.paused) << "a lapsed account pauses tool sync";
}

TEST(AccountInApp, TheLibraryOnTheAccountsServerBorrowsItsSession) {
    quarn::testing::FakeHttpTransport transport;
    ModelHarness h;
    h.cloudTransport = &transport;
    h.cloudServer = "https://cloud.test/";
    h.build({});
    LibraryModel& library = h.m().designLibrary().library();
    const std::string categories = R"([{"id":"signs","name":"Signs","designs":1}])";
    for (const std::string& address : {std::string("https://cloud.test"), std::string("https://other.test/lib")}) {
        SCOPED_TRACE(address);
        transport.enqueue(quarn::testing::ScriptedReply::body(200, categories)); // the probe
        transport.enqueue(quarn::testing::ScriptedReply::body(200, categories));
        transport.enqueue(quarn::testing::ScriptedReply::body(200, "[]")); // licences
        library.settings().setCatalogAddress(address);
        bool ended = false;
        library.reload(true, [&] { ended = true; });
        for (int i = 0; i < 20 && h.clock.runPending() > 0; ++i) {}
        ASSERT_TRUE(ended);
        ASSERT_TRUE(library.server());
        EXPECT_EQ(library.server() == h.m().cloud().account().sharedSession(),
                  address == "https://cloud.test");
    }
}

} // namespace
} // namespace quarn
