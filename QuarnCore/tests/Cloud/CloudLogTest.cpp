/*
 * Collects the log lines written while the tests run, checks them for tokens and unmasked
 * addresses at the end, and tests the tags, the masks and the exact lines of a session. One
 * LogWatch is registered during static initialisation, becomes the sink in SetUp and is read
 * through lines(). The show-private switch is shared by the whole program, so a test that turns it
 * off has to turn it on again.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "CloudRig.h"
#include "QuarnCore/Cloud/CloudLog.h"

namespace quarn::cloudtest {
namespace {

// Every line the suite writes, checked at the end: no token, no address left whole.
class LogWatch : public ::testing::Environment, public LogChannel::Sink {
public:
    void SetUp() override {
        CloudLog::setShowPrivate(true); // the masked addresses then reach the lines
        LogChannel::setSink(this);
    }
    void TearDown() override {
        // Detaching comes first: no line can then arrive during the check, and the channel keeps
        // no pointer to an object GoogleTest will delete.
        LogChannel::setSink(nullptr);
        const std::lock_guard guard(lock_);
        for (const auto& line : lines_) {
            EXPECT_EQ(line.find(secretMarker), std::string::npos) << line;
            // Looks at each @ in the line, not just the first. The character before it must be an
            // asterisk, as in a***@example.com, so the display form with an ellipsis would fail
            // here.
            for (auto at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1))
                EXPECT_TRUE(at > 0 && line[at - 1] == '*') << "an address not masked: " << line;
        }
    }
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    // The view need not outlive the call, so the text is copied. The lock covers log calls from
    // several threads.
    void write(const LogChannel& channel, LogChannel::Level, std::string_view text) override {
        const std::lock_guard guard(lock_);
        lines_.push_back(channel.category() + ": " + std::string(text));
    }

    std::vector<std::string> lines() {
        const std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// AddGlobalTestEnvironment has to run before RUN_ALL_TESTS and takes ownership, so this pointer
// must not be used once the run is over.
LogWatch* const logWatch = [] {
    auto* watch = new LogWatch;
    ::testing::AddGlobalTestEnvironment(watch);
    return watch;
}();

} // namespace

// Outside the unnamed namespace, so it has external linkage and other test sources can call it.
std::vector<std::string> cloudLogLines() { return logWatch->lines(); }

namespace {

TEST(CloudLog, TagsAndMasks) {
    EXPECT_EQ(CloudLog::tag("user-123"), "fcdec6df"); // Python: hashlib.sha256(b"user-123").hexdigest()[:8]
    EXPECT_EQ(CloudLog::tag(""), "none");
    EXPECT_EQ(CloudLog::tag(std::nullopt), "none");
    EXPECT_EQ(CloudLog::tag("user-123"), CloudLog::tag(std::string("user-123")));

    struct Row {
        std::optional<std::string> in;
        std::string logged, shown;
    };
    const Row rows[] = {
        {"alice@example.com", "a***@example.com", "a\u2026@example.com"},
        {"  bob@x.org\n", "b***@x.org", "b\u2026@x.org"},
        {"@x.org", "***@x.org", "\u2026@x.org"},
        {"no-address", "***", "no-address"},
        {"a@b@c.org", "a***@c.org", "a\u2026@c.org"},
        {"\xC3\xA9lodie@example.fr", "\xC3\xA9***@example.fr", "\xC3\xA9\u2026@example.fr"},
        {" \t", "(none)", ""},
        {std::nullopt, "(none)", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CloudLog::mask(row.in), row.logged) << row.in.value_or("<none>");
        if (row.in) {
            EXPECT_EQ(CloudLog::maskForDisplay(*row.in), row.shown) << *row.in;
        }
    }
    EXPECT_EQ(CloudLog::account().category(), "account");
    EXPECT_EQ(CloudLog::cloud().subsystem(), "com.quarn.app");
}

TEST(CloudLog, SessionLinesNameStepsAndTags) {
    // The log already holds lines from earlier tests, so only those after this count are compared.
    const auto before = logWatch->lines().size();
    CloudRig rig(std::nullopt);
    rig.reply(200, tokensJson("tok-secret-access-3"));
    rig.wait<CloudUser>([&](auto d) { rig.session->login("alice@example.com", "pw", d); });
    // The first 401 makes the session try a token refresh. The second refuses that refresh, which
    // clears the session.
    rig.reply(401, "expired");
    rig.reply(401, envelope("revoked", "No."));
    CloudRequest me;
    me.path = "v1/me";
    rig.call(me);
    // With private values hidden the account tag still appears in the last two lines, so the tag
    // does not count as private.
    CloudLog::setShowPrivate(false);
    rig.session->adopt(sampleTokens());
    rig.session->forgetSession();
    CloudLog::setShowPrivate(true);
    const auto all = logWatch->lines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "account: Signed in: account fcdec6df, a***@example.com",
                         "account: Token refresh: HTTP 401 revoked",
                         "account: Session cleared: refused (HTTP 401 revoked), account fcdec6df",
                         "account: Session read again from the keychain: account fcdec6df",
                         "account: Session cleared: forgotten, account fcdec6df",
                     }));
    EXPECT_EQ(CloudLog::privateValue("a***@x.org"), "a***@x.org");
    CloudLog::setShowPrivate(false);
    EXPECT_EQ(CloudLog::privateValue("a***@x.org"), "<private>");
    CloudLog::setShowPrivate(true);
}

} // namespace
} // namespace quarn::cloudtest
