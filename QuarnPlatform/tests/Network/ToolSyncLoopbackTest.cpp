/*
 * Syncs a small tool library with a fake cloud over real HTTP and follows one account through a
 * first upload, an edit with a deletion, a reply cut off midway and a recovery. The runner works
 * on the main_ queue while the test thread blocks on futures, so each step is finished before its
 * results are checked. The state kept by the runner and the library carries over from one sync to
 * the next, which makes the order of the steps part of the test.
 */
#include <gtest/gtest.h>

#include <future>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/tests/ToolSync/ToolSyncRunnerSupport.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"

namespace quarn {
namespace {

using namespace toolsynctest;
using testing::control;

// One library synced through the real session, the Qt transport and the
// loopback fake cloud.
class ToolSyncLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cloud_.ready()) << "the fake cloud did not start: python3-aiohttp is needed";
        fs::create_directories(dir_);
        CloudSession::Config config;
        config.baseURL = cloud_.api();
        config.tokens = CloudTokens{"acc-1", "ref-1", CloudUser{"user-7", "h", "h", {}, true, {}}};
        config.clientVersion = "1.4";
        config.persist = [](const auto&) {};
        session_ = std::make_unique<CloudSession>(std::move(config), transport_, queue_);
        runner_ = std::make_unique<ToolSyncRunner>(ToolSyncFiles{dir_ / "tools.json", "UTC"}, main_);
    }
    void TearDown() override {
        // The runner lives on its queue: let it go there.
        std::promise<void> gone;
        main_.post([&] {
            runner_.reset();
            gone.set_value();
        });
        // The posted task refers to the local promise, so this must not return before the task has
        // run.
        gone.get_future().wait();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Posts one sync to the runner's queue and blocks until its completion delivers the result.
    // The confirmed set holds the ids whose deletion may go up, and is copied into the task.
    CloudResult<std::optional<ToolSyncReport>> sync(std::set<Uuid> confirmed = {}) {
        std::promise<CloudResult<std::optional<ToolSyncReport>>> got;
        main_.post([&, confirmed] {
            runner_->syncIfSignedIn(library_, *session_, "Studio", confirmed, [&](auto r) { got.set_value(std::move(r)); });
        });
        auto future = got.get_future();
        // No answer within 30 seconds becomes an ordinary error result, so the caller's check on
        // the error fails instead of the test hanging.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return {std::nullopt, std::make_exception_ptr(std::runtime_error("no answer"))};
        return future.get();
    }
    void script(const nlohmann::json& step) { control(transport_, timers_, cloud_.api() + "_fake/next", step.dump()); }

    // Members are destroyed from the last to the first, so the session goes before the transport
    // and the queue it was built with.
    fs::path dir_ = scratchFolder("toolsyncloop");
    testing::FakeCloud cloud_;
    QtTaskQueue timers_{"com.quarn.test.timers"};
    QtTaskQueue queue_{"com.quarn.cloud-session"};
    QtTaskQueue main_{"com.quarn.test.main"};
    QtHttpTransport transport_;
    std::unique_ptr<CloudSession> session_;
    DiskLibrary library_{dir_ / "tools.json", ownBits(3)};
    std::unique_ptr<ToolSyncRunner> runner_;
};

TEST_F(ToolSyncLoopback, ALibraryGoesUpComesBackAndSurvivesAResetReply) {
    const auto first = sync();
    ASSERT_FALSE(first.error);
    EXPECT_TRUE((*first.value)->first);
    EXPECT_EQ((*first.value)->summary.sent, 3);
    const ToolSyncState linked = runner_->state();
    EXPECT_EQ(linked.accountID, "user-7");
    EXPECT_EQ(linked.libraryID, "lib-1");
    EXPECT_EQ(linked.cursor, 3);

    // An edit and a confirmed deletion go up; the pull brings the own changes back unchanged.
    const Uuid gone = library_.edit()[0].id;
    // After the erase, index 0 is the former second tool, so the edit and the deletion touch
    // different tools: one sent, one deleted, two of three left.
    library_.edit().erase(library_.edit().begin());
    library_.edit()[0].feedRate = 1234;
    const auto second = sync({gone});
    ASSERT_FALSE(second.error);
    EXPECT_EQ((*second.value)->summary.sent, 1);
    EXPECT_EQ((*second.value)->summary.deleted, 1);
    EXPECT_EQ(runner_->state().records.size(), 2u);
    EXPECT_EQ(library_.syncTools().size(), 2u);

    // Half a pull reply, then the connection closes: no reply, nothing changed.
    const ToolSyncState before = runner_->state();
    // Leading spaces are valid JSON whitespace, so the whole body would parse; only the cut can
    // make this sync fail.
    script({{"reset", true}, {"body", std::string(4096, ' ') + "{}"}});
    const auto cut = sync();
    bool transport = false;
    try {
        // An exception_ptr shows its type only when rethrown. Without an error nothing is thrown,
        // the flag stays false and the check below fails.
        if (cut.error) std::rethrow_exception(cut.error);
    } catch (const TransportError& e) {
        transport = true;
        EXPECT_EQ(e.kind(), TransportError::Kind::connectionLost);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not the transport's error: " << e.what();
    } catch (...) {
    }
    EXPECT_TRUE(transport);
    EXPECT_EQ(runner_->state(), before);
    EXPECT_EQ(library_.syncTools().size(), 2u);

    // The scripted step covered one reply, so this sync goes through. Zero changes here shows that
    // the cut reply left nothing half applied.
    const auto again = sync();
    ASSERT_FALSE(again.error);
    EXPECT_EQ((*again.value)->summary.changedHere(), 0);
}

} // namespace
} // namespace quarn
