#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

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
    EXPECT_TRUE(h.m().account().cloudOff());
    h.m().account().start();
    h.clock.runPending();
    EXPECT_EQ(h.m().account().cloudAccount(), CloudAccountState::signedOut());

    h.settings.remove("support.privacyEmail");
    h.build({});
    EXPECT_EQ(AccountDeletionError::privacyEmail(), "");
}

TEST(AccountInApp, ADeletionReachesEveryHolderOnThatServerOnly) {
    ModelHarness h;
    std::vector<std::string> calls;
    auto& rows = h.m().accountDeletedRows();
    rows.toolSync = [&] { calls.push_back("tools"); };
    rows.cloudFiles = [&] { calls.push_back("files"); };
    rows.library = [&](const std::string& server) { calls.push_back("library " + server); };
    // The cloud is off here, so the account's server is "": any other address is another server.
    h.m().accountDeleted("https://elsewhere.test");
    EXPECT_EQ(calls, (std::vector<std::string>{"library https://elsewhere.test"}));
    EXPECT_FALSE(h.m().account().accountDeleted());
    calls.clear();
    h.m().accountDeleted("");
    EXPECT_EQ(calls, (std::vector<std::string>{"tools", "files", "library "}));
    EXPECT_TRUE(h.m().account().accountDeleted());
}

} // namespace
} // namespace quarn
