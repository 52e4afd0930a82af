/*
 * Drives PushRegistrar against a fake server, then checks the push records, the environment
 * detection and the session's device calls. RegistrarRig records each send or remove as text and
 * posts its answer to a manual queue, so a call stays in flight until a test runs that queue.
 * Tests change the token, permission, account or categories, run the queue, and read the recorded
 * calls to see what was sent and in which order. The last test uses CloudRig instead, where
 * replies are queued up front and the HTTP requests themselves are compared.
 */
#include <gtest/gtest.h>

#include <deque>

#include "CloudRig.h"
#include "QuarnCore/Cloud/PushRegistration.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn::cloudtest {
namespace {

// The server side of the registrar: calls recorded, answered later on the main queue.
struct RegistrarRig {
    // Nothing posted here runs until runPending, which also runs the tasks posted meanwhile; one
    // call therefore finishes a whole chain of syncs.
    ManualTaskQueue main{"com.quarn.main"};
    std::vector<std::string> calls;
    // One entry is used up per call, send or remove alike, and a null pointer means success.
    std::deque<std::exception_ptr> outcomes; // success once these run out
    int inFlight = 0;
    // The highest inFlight ever seen; a value of 1 proves that calls never overlapped.
    int mostInFlight = 0;
    std::string installation = "inst-1";
    std::unique_ptr<PushRegistrar> registrar;

    RegistrarRig() {
        PushRegistrar::Config c;
        // The callbacks capture this, so the rig has to stay at one address for as long as the
        // registrar lives.
        c.installationID = [this] { return installation; };
        c.bundleID = PushDeviceRegistration::desktopBundleID;
        c.appVersion = "1.4";
        c.locale = "en-US";
        c.categories = PushCategories::defaults();
        c.send = [this](const std::string& id, const PushDeviceRegistration& r, PushRegistrar::Finished f) {
            answer("send " + id + " " + r.json(), std::move(f));
        };
        c.remove = [this](const std::string& id, PushRegistrar::Finished f) { answer("remove " + id, std::move(f)); };
        registrar = std::make_unique<PushRegistrar>(std::move(c));
    }
    void answer(std::string call, PushRegistrar::Finished f) {
        calls.push_back(std::move(call));
        mostInFlight = std::max(mostInFlight, ++inFlight);
        // The outcome is picked when the call arrives, not when it is answered, so outcomes line
        // up with the order of calls.
        std::exception_ptr outcome;
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        main.post([this, f, outcome] {
            // Counted down before f runs, because f may start the next sync at once; the other way
            // round, two calls in strict sequence would count as two in flight.
            --inFlight;
            f(outcome);
        });
    }
    // The categories sent in each registration, as their JSON text.
    std::vector<std::string> sentCategories() const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            const auto at = c.find("\"categories\":");
            // The marker "categories": is 13 characters long, so the value starts at at + 13. With
            // the closing brace at index e, the length is e - (at + 13) + 1, or e - at - 12, which
            // keeps the brace. This relies on the object having no nested braces.
            if (at != std::string::npos) out.push_back(c.substr(at + 13, c.find('}', at) - at - 12));
        }
        return out;
    }
    // The account comes last on purpose: until it is set there is nothing to send, so signing in
    // makes exactly one call, with the permission already applied. Tests that count calls or line
    // up outcomes depend on that.
    void signIn(std::string account = "acct-a") {
        registrar->setToken(std::string("\x0a\x0b", 2));
        registrar->setPermission(PushPermission::authorized);
        registrar->setAccount(std::move(account));
        main.runPending();
    }
};

// What goes out while the permission is not authorized, whatever categories are set.
const char* const allOff = R"({"announcements":false,"jobs":false,"library":false})";
// The default categories as sent once the permission is authorized.
const char* const stored = R"({"announcements":false,"jobs":true,"library":true})";

// Here the account comes first, so two registrations go out: the token starts one at once, while
// the permission is still open, and the permission's sync waits for its answer.
TEST(PushRegistrar, SettersSyncOneAtATimeInOrder) {
    RegistrarRig rig;
    std::vector<int> done;
    rig.registrar->setAccount("acct-a", [&] { done.push_back(1); });
    rig.registrar->setToken(std::string("\x0a\x0b", 2), [&] { done.push_back(2); });
    rig.registrar->setPermission(PushPermission::authorized, [&] { done.push_back(3); });
    // With nothing to send, the completion runs inside the setter, without the queue.
    EXPECT_EQ(done, std::vector<int>{1}) << "the first sync has no token: nothing to send";
    rig.main.runPending();
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(rig.mostInFlight, 1);
    EXPECT_EQ(rig.sentCategories(), (std::vector<std::string>{allOff, stored}));
    // Index 1 is the second registration. Its JSON keys are in alphabetical order, and the two
    // token bytes appear as lowercase hex.
    EXPECT_EQ(rig.calls[1], std::string("send inst-1 ") +
                                R"({"appVersion":"1.4","bundleId":"com.quarn.app","categories":{"announcements":false,)"
                                R"("jobs":true,"library":true},"environment":"production","locale":"en-US","token":"0a0b"})");
    EXPECT_EQ(rig.registrar->lastSent()->first, "acct-a");
}

// A plain sync compares the current account and registration with the last ones sent and stays
// silent when they match; resend skips that comparison.
TEST(PushRegistrar, SendsOnlyWhatChanged) {
    RegistrarRig rig;
    rig.signIn();
    const auto sent = rig.calls.size();
    rig.registrar->sync();
    rig.registrar->sync();
    rig.main.runPending();
    EXPECT_EQ(rig.calls.size(), sent);
    rig.registrar->resend();
    rig.main.runPending();
    EXPECT_EQ(rig.calls.size(), sent + 1);
    rig.registrar->setAccount("acct-b");
    rig.main.runPending();
    EXPECT_EQ(rig.calls.size(), sent + 2) << "the account is part of what was sent";
    // Losing the permission does not remove the registration. It is sent again with all categories
    // off, and the set ones return when the permission does.
    rig.registrar->setPermission(PushPermission::denied);
    rig.main.runPending();
    rig.registrar->setPermission(PushPermission::authorized);
    rig.main.runPending();
    // The braces take library, jobs, announcements in that order, while the JSON sorts its keys,
    // so {false, true, true} turns library off.
    rig.registrar->setCategories({false, true, true});
    rig.main.runPending();
    const auto cats = rig.sentCategories();
    // The five since the baseline are the resend, the new account, the denial, the renewed
    // permission and the new categories.
    ASSERT_EQ(cats.size(), sent + 5);
    EXPECT_EQ(cats[cats.size() - 3], allOff);
    EXPECT_EQ(cats[cats.size() - 2], stored);
    EXPECT_EQ(cats.back(), R"({"announcements":true,"jobs":true,"library":false})");
    // Signing out forgets what was sent, which is why the same account registers again below.
    rig.registrar->setAccount(std::nullopt);
    rig.main.runPending();
    EXPECT_FALSE(rig.registrar->lastSent());
    rig.registrar->setAccount("acct-b");
    rig.main.runPending();
    EXPECT_EQ(rig.sentCategories().size(), sent + 6) << "signing in again sends again";

    // A change made while an earlier call is on the wire is what the later syncs see.
    rig.registrar->setCategories({true, true, true});
    rig.registrar->setCategories({true, false, true});
    rig.main.runPending();
    EXPECT_EQ(rig.sentCategories().size(), sent + 8);
    EXPECT_EQ(rig.sentCategories().back(), R"({"announcements":true,"jobs":false,"library":true})");
}

// A 401, a not-signed-in error and a 403 for an unverified email block the account until it is
// taken away and set again.
TEST(PushRegistrar, AnEndedSessionStopsTheAccountAndOtherFailuresRetry) {
    const std::exception_ptr endings[] = {std::make_exception_ptr(CloudError(401, "unauthorized", "Sign in.")),
                                          std::make_exception_ptr(CloudError::notSignedIn()),
                                          std::make_exception_ptr(CloudError(403, "email_unverified", "Verify."))};
    for (const auto& ending : endings) {
        RegistrarRig rig;
        // The null outcome lets the registration in signIn succeed; the ending then meets the
        // resend.
        rig.outcomes = {nullptr, ending};
        rig.signIn();
        rig.registrar->resend();
        rig.main.runPending();
        EXPECT_EQ(rig.registrar->signedOutAccount(), "acct-a");
        EXPECT_FALSE(rig.registrar->current());
        const auto sent = rig.calls.size();
        rig.registrar->resend();
        // Setting the same account again does not lift the block, and unregister is held back too.
        rig.registrar->setAccount("acct-a");
        rig.registrar->unregister();
        rig.main.runPending();
        EXPECT_EQ(rig.calls.size(), sent) << "nothing more for that account";
        // Passing through no account lifts the block, even with no queue run in between.
        rig.registrar->setAccount(std::nullopt);
        rig.registrar->setAccount("acct-a");
        rig.main.runPending();
        EXPECT_EQ(rig.calls.size(), sent + 1);
        EXPECT_FALSE(rig.registrar->signedOutAccount());
    }
    // Other failures leave lastSent empty, so the next plain sync still sees a difference and
    // sends. Nothing retries by itself: sign-in and two syncs make three calls, the last of which
    // succeeds.
    RegistrarRig rig;
    rig.outcomes = {noNetwork(), std::make_exception_ptr(CloudError(500, "oops", "Down."))};
    rig.signIn();
    EXPECT_FALSE(rig.registrar->lastSent());
    rig.registrar->sync();
    rig.main.runPending();
    EXPECT_FALSE(rig.registrar->lastSent());
    rig.registrar->sync();
    rig.main.runPending();
    EXPECT_TRUE(rig.registrar->lastSent());
    EXPECT_EQ(rig.calls.size(), 3u);
    EXPECT_FALSE(rig.registrar->signedOutAccount());
}

// Removal is addressed by the installation id, so it works before a token is known, but it does
// need an account.
TEST(PushRegistrar, UnregisterNeedsAnAccountButNoToken) {
    RegistrarRig rig;
    rig.registrar->unregister();
    rig.main.runPending();
    EXPECT_TRUE(rig.calls.empty());
    rig.registrar->setAccount("acct-a");
    rig.registrar->unregister();
    rig.main.runPending();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"remove inst-1"});

    RegistrarRig registered;
    registered.signIn();
    registered.registrar->unregister();
    registered.main.runPending();
    EXPECT_EQ(registered.calls.back(), "remove inst-1");
    // A successful removal clears what was last sent.
    EXPECT_FALSE(registered.registrar->lastSent());
    registered.registrar->resend();
    registered.main.runPending();
    EXPECT_TRUE(registered.calls.back().starts_with("send inst-1 "));
}

TEST(PushRecords, TokensCategoriesOffersAndEnvironments) {
    // The length is given because the first byte is zero; read as a C string, the token would be
    // empty.
    EXPECT_EQ(PushToken::hex(std::string("\x00\x0f\xf0\xff\x5a", 5)), "000ff0ff5a");
    EXPECT_EQ(PushToken::hex(""), "");

    MemorySettingsStore settings;
    EXPECT_EQ(PushCategories::load(settings), PushCategories::defaults());
    // The announcements key is missing, and the stored text is then dropped as a whole: jobs comes
    // back as the default true, not the stored false. A value that is not text is treated the same
    // way below.
    settings.setValue("push.categories", std::string(R"({"jobs":false,"library":false})"));
    EXPECT_EQ(PushCategories::load(settings), PushCategories::defaults());
    settings.setValue("push.categories", true);
    EXPECT_EQ(PushCategories::load(settings), PushCategories::defaults());
    PushCategories{false, true, true}.save(settings);
    EXPECT_EQ(settings.string("push.categories"), R"({"announcements":true,"jobs":true,"library":false})");
    EXPECT_EQ(PushCategories::load(settings), (PushCategories{false, true, true}));

    using T = PushOfferPolicy::Trigger;
    using P = PushPermission;
    // For a shared design the last flag suppresses the offer, whereas the settings trigger still
    // offers with the first flag false and the last one true.
    EXPECT_TRUE(PushOfferPolicy::shouldOffer(T::sharedDesign, P::notDetermined, true, false));
    EXPECT_FALSE(PushOfferPolicy::shouldOffer(T::sharedDesign, P::notDetermined, true, true));
    EXPECT_FALSE(PushOfferPolicy::shouldOffer(T::startedConversion, P::notDetermined, false, false));
    EXPECT_TRUE(PushOfferPolicy::shouldOffer(T::settings, P::notDetermined, false, true));
    // Once the permission is decided either way, no trigger offers again, even with the flags that
    // allowed the first case.
    for (const auto t : {T::sharedDesign, T::startedConversion, T::settings})
        for (const auto p : {P::denied, P::authorized}) EXPECT_FALSE(PushOfferPolicy::shouldOffer(t, p, true, false));

    EXPECT_EQ(PushDeviceRegistration::localeTag("de", "CH"), "de-CH");
    EXPECT_EQ(PushDeviceRegistration::localeTag("", ""), "en-US");
    EXPECT_EQ(PushEnvironments::current(), PushEnvironment::production);
    EXPECT_EQ(pushEnvironment("sandbox"), PushEnvironment::sandbox);
    // Names are matched by case here, unlike the value inside a profile, where DEVELOPMENT is
    // accepted below.
    EXPECT_FALSE(pushEnvironment("Sandbox"));
}

// Builds a property list with binary bytes before and after it, including a zero byte, so the XML
// has to be found inside the data. The Flags array puts values that are not text ahead of the
// entitlements, and an empty argument leaves the Entitlements key out.
std::string profile(const std::string& entitlements) {
    return std::string("\x30\x82junk<plist", 11) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>Name</key><string>Quarn</string><key>Flags</key><array><true/>"
           "<integer>3</integer></array>" + entitlements + "</dict></plist>" + std::string("\xa0\x00trailer", 9);
}

TEST(PushEnvironments, DetectedFromTheProfile) {
    // Another key with a boolean value precedes aps-environment, so taking the first value in the
    // dictionary would fail.
    const auto aps = [](const std::string& value) {
        return "<key>Entitlements</key><dict><key>get-task-allow</key><false/><key>aps-environment</key><string>" +
               value + "</string></dict>";
    };
    struct Row {
        const char* name;
        // Empty means there is no profile at all, as opposed to one that cannot be read.
        std::optional<std::string> profile;
        bool simulator, debug;
        PushEnvironment expected;
    };
    using E = PushEnvironment;
    // A profile's own value comes first: development in any case gives sandbox, and production
    // holds even with both flags set. When no value can be read, a simulator or debug build gives
    // sandbox and anything else production. Broken XML must end in that fallback and not in an
    // exception.
    const Row rows[] = {
        {"development", profile(aps("development")), false, false, E::sandbox},
        {"DEVELOPMENT", profile(aps("DEVELOPMENT")), false, false, E::sandbox},
        {"production with the flags", profile(aps("production")), true, true, E::production},
        {"no Entitlements", profile(""), false, false, E::production},
        {"no Entitlements, simulator", profile(""), true, false, E::sandbox},
        {"no Entitlements, debug build", profile(""), false, true, E::sandbox},
        {"another value", profile(aps("staging")), false, false, E::production},
        {"entitlement not text", profile("<key>Entitlements</key><dict><key>aps-environment</key><true/></dict>"),
         false, false, E::production},
        {"no XML", std::string("junk only"), false, true, E::sandbox},
        {"broken XML", std::string("<?xml version=\"1.0\"?><plist><dict><key>Entitlements</dict></plist>"), false,
         false, E::production},
        {"no profile", std::nullopt, false, false, E::production},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PushEnvironments::detect(row.profile, row.simulator, row.debug), row.expected) << row.name;
    EXPECT_EQ(PushEnvironments::apsEnvironment(profile(aps("development"))), "development");
}

TEST(PushDeviceCalls, OneSegmentPerInstallation) {
    CloudRig rig;
    // Replies are used in order: the registration gets an empty 204, the removal a 200 with an
    // empty object, and both must count as success.
    rig.reply(204, "");
    rig.reply(200, "{}");
    PushDeviceRegistration r{"0a0b", PushEnvironment::production, "com.quarn.app", "1.4", "en-US", PushCategories::defaults()};
    // The slash and the space have to be escaped, as %2F and %20, or the id would spread over two
    // path segments.
    EXPECT_FALSE(rig.wait<CloudNothing>([&](auto d) { rig.session->registerPushDevice("a/b c", r, d); }).error);
    EXPECT_FALSE(rig.wait<CloudNothing>([&](auto d) { rig.session->unregisterPushDevice("inst-1", d); }).error);
    EXPECT_EQ(rig.sent(0).method, "PUT");
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/me/push-devices/a%2Fb%20c");
    EXPECT_EQ(rig.sent(0).body, r.json());
    EXPECT_EQ(rig.sent(1).method, "DELETE");
    EXPECT_EQ(rig.sent(1).url, "https://cloud.test/api/v1/me/push-devices/inst-1");
    // Escaping leaves dots as they are, and URL handling drops "." and ".." as path steps, so the
    // request could reach another address. Both calls therefore refuse these ids before anything
    // is sent.
    for (const char* id : {".", ".."}) {
        EXPECT_EQ(cloudError(rig.wait<CloudNothing>([&](auto d) { rig.session->registerPushDevice(id, r, d); })).code,
                  "bad_id");
        EXPECT_EQ(cloudError(rig.wait<CloudNothing>([&](auto d) { rig.session->unregisterPushDevice(id, d); })).code,
                  "bad_id");
    }
    EXPECT_EQ(rig.transport.requests().size(), 2u) << "nothing sent for a refused id";
}

} // namespace
} // namespace quarn::cloudtest
