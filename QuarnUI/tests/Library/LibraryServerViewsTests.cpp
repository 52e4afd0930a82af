// The views of a connected library server offscreen: the share sheet, the
// account section of Settings → Library, the entry detail's heart. The server
// is a fake transport answering by method and path.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/account/AccountDeletionViews.h"
#include "QuarnUI/library/LibraryAccountSection.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibraryPanel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/library/LibrarySettingsView.h"
#include "QuarnUI/library/ShareDesignSheet.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

// The base address of the fake server, without a trailing slash because key() adds one when it
// strips the prefix. Routes under it are registered by their short path; an address outside it,
// such as the upload store's, has to be registered in full.
const std::string server = "http://127.0.0.1:9/library";

// Answers "METHOD path" (the path under the server, without the query) from its table;
// anything else is a 404 in the server's envelope.
class RoutedTransport : public HttpTransport {
public:
    // The headers have a default, so most routes give only a status and a body, as in {200,
    // "..."}.
    struct Reply {
        int status = 200;
        std::string body;
        HttpHeaders headers = {};
    };
    // Keyed by what key() returns. Setting a key again replaces its answer, which is how tests
    // change the server's mind halfway. Each value is a function, so a route can count its calls
    // or look at the query.
    std::map<std::string, std::function<Reply(const HttpRequest&)>> routes;
    // Requests given to send(), in order, including the ones answered with 404. Those given to
    // stream() are not recorded.
    std::vector<HttpRequest> sent;

    // The reply is captured by value because the table outlives the argument, and the same answer
    // is given each time the route is asked.
    void on(const std::string& route, Reply reply) {
        routes[route] = [reply](const HttpRequest&) { return reply; };
    }
    // Compares whole keys, so the query is ignored: two pages of one search count as two hits on
    // "GET v1/search". A test that must tell pages apart has to look at the URLs in sent.
    std::size_t count(const std::string& route) const {
        std::size_t n = 0;
        for (const HttpRequest& r : sent) n += key(r) == route;
        return n;
    }
    static std::string key(const HttpRequest& r) {
        std::string path = r.url.substr(0, r.url.find('?'));
        if (path.rfind(server + "/", 0) == 0) path = path.substr(server.size() + 1);
        return r.method + " " + path;
    }
    // Ends the stream with an error at once, so a caller that tries to stream fails rather than
    // waits for data.
    AsyncStream<HttpStreamReply> stream(HttpRequest) override {
        auto parts = AsyncStream<HttpStreamReply>::make();
        parts.continuation.finish(std::make_exception_ptr(std::runtime_error("no streams here")));
        return std::move(parts.stream);
    }
    // The request is recorded before the lookup, so one without a route shows up in sent too. The
    // handler runs inside this call and the stream is already finished when it is returned; no
    // thread or socket is involved. An error status is an ordinary response here, not a failed
    // stream, so the caller has to read the status itself.
    AsyncStream<HttpResponse> send(HttpRequest request) override {
        sent.push_back(request);
        const auto route = routes.find(key(request));
        const Reply reply = route == routes.end()
                                ? Reply{404, R"({"error":{"code":"not_found","message":"Not here."}})"}
                                : route->second(request);
        auto parts = AsyncStream<HttpResponse>::make();
        parts.continuation.yield(HttpResponse{{reply.status, reply.headers}, reply.body});
        parts.continuation.finish();
        return std::move(parts.stream);
    }
};

// One design record as the server would send it. The id also makes the file path, so "oak" gives
// files/oak.svg. The texts go in unescaped: a quote or a backslash in an argument would break the
// JSON. An empty handle is sent as an empty string, not left out.
std::string designJson(const std::string& id, const std::string& title, int likes, bool liked,
                       const std::string& status = "published", const std::string& handle = "ada") {
    return R"({"id":")" + id + R"(","title":")" + title + R"(","file":"files/)" + id +
           R"(.svg","format":"svg","creator":"Ada","license":"CC-BY-4.0","category":"signs","width":50,"height":50,)" +
           R"("creatorHandle":")" + handle + R"(","counts":{"likes":)" + std::to_string(likes) +
           R"(},"viewer":{"liked":)" + (liked ? "true" : "false") + R"(},"status":")" + status + R"("})";
}

// The address is marked as not verified, which is what makes the account section show its "not
// confirmed" rows after signing in.
const std::string signedInReply =
    R"({"accessToken":"tok-a","refreshToken":"tok-r","user":{"id":"u1","handle":"ada","displayName":"Ada",)"
    R"("email":"ada@example.com","emailVerified":false}})";

// Builds a library model connected to the fake server, with a hand-driven queue in place of a
// running one. The order of the members matters: the model holds pointers to the transport and the
// queue and is built from the settings and the harness's importers, so it is declared last and
// destroyed first.
class LibraryServerViewsTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built. The application must exist before any widget
    // does, and the constructor takes a raw pointer from the current painter, so one has to be
    // installed by then. A painter that is already there is kept.
    static void SetUpTestSuite() {
        testing::guiTestApp();
        ViewStyle::animationsEnabled = false;
        if (!VectorPainter::current()) VectorPainter::install(std::make_shared<QtVectorPainter>());
    }
    testing::ModelHarness h;
    // Tasks put here wait until a test runs them. The model also reads its time from this queue,
    // so moving the queue's clock moves the model's time.
    ManualTaskQueue main{"com.quarn.library-test", 0, 800'000'000};
    RoutedTransport transport;
    QTemporaryDir folder;
    MemorySettingsStore defaults;
    std::unique_ptr<LibrarySettings> settings;
    std::unique_ptr<LibraryModel> library;

    // The routes are registered first, because the load at the end may already ask for them and
    // would get a 404. Tests begin by asserting library->server(), since nothing after it means
    // much if that load failed.
    LibraryServerViewsTest() {
        // Size 10 is listed before Size 2, while the share sheet's test expects Size 2 first.
        // Neither the server's order nor a plain text sort would give that: the picker has to
        // compare the digits as numbers.
        transport.on("GET v1/categories",
                     {200, R"([{"id":"signs","name":"Signs","designs":2},{"id":"size10","name":"Size 10","designs":0},)"
                      R"({"id":"size2","name":"Size 2","designs":0}])"});
        // The literal is delimited with j because the text contains (CC0)", whose closing bracket
        // and quote would end a plain raw string early.
        transport.on("GET v1/licenses", {200, R"j([{"id":"CC0-1.0","name":"Public domain (CC0)","commercial":true},)j"
                                              R"({"id":"CC-BY-NC-4.0","name":"Attribution, non-commercial","commercial":false}])"});
        // Two contrasting records: oak is published and has a creator handle, fern is hidden and
        // has none. The entry detail test relies on both, and on oak's 3 likes.
        transport.on("GET v1/search", {200, R"({"items":[)" + designJson("oak", "Oak Leaf", 3, false) + "," +
                                                designJson("fern", "Fern", 0, false, "hidden", "") + "]}"});
        transport.on("GET v1/feed", {200, R"({"items":[]})"});
        settings = std::make_unique<LibrarySettings>(defaults, std::nullopt, "");
        settings->setCatalogAddress(server);
        LibraryModel::Services services{testing::ModelHarness::noDownloads(), [this] { return main.wallClock(); },
                                        VectorPainter::current().get()};
        services.http = &transport;
        services.main = &main;
        services.clientVersion = "test";
        services.allowLoopbackHttpTransfers = true;
        // Saved designs and the cache both live in the temporary folder, so each test starts with
        // an empty library and leaves nothing behind.
        const std::string root = folder.path().toStdString();
        library = std::make_unique<LibraryModel>(*settings, h.m().designLibrary().library().importers(), std::move(services), root,
                                                 root + "/Library", root + "/Cache");
        library->loadIfNeeded();
        main.runPending();
    }
    // Runs queued tasks, then Qt events, then deferred deletions, which processEvents() does not
    // deliver when called outside an event loop. Each kind can set off the others: a reply updates
    // a view, which closes a sheet, which is then deleted. Hence several rounds; a chain that
    // needs more than four is not finished on return.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            main.runPending();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Replaces any earlier login answer with a successful one. The callback fills a local, so
    // settle() has to run it before this returns. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void signIn() {
        transport.on("POST v1/auth/login", {200, signedInReply});
        bool done = false;
        library->signIn("ada@example.com", "correct horse", [&](CloudResult<bool> r) { done = r.value.value_or(false); });
        settle();
        ASSERT_TRUE(done);
    }
    // Saves through the model, as drawing and saving a design would. The title is what the share
    // sheet is expected to show later.
    LibraryDesign ownDesign() {
        return library->saveDesign({testing::rectanglePath(0, 0, 40, 20)}, "Oak Sign");
    }
};

TEST_F(LibraryServerViewsTest, TheShareSheetPrefillsAndChecksItsForm) {
    ASSERT_TRUE(library->server()) << library->loadError().value_or("");
    LibraryDesign item = ownDesign();
    // Writes to the store behind the model's back, so the model must reread its items. The copy
    // returned by ownDesign() still lacks the tags and the summary; front() is the updated design
    // because it is the only one in a fresh folder.
    library->store().update(item.id, std::nullopt, std::vector<std::string>{"oak", "sign"}, std::string("Routed."));
    library->refreshItems();
    item = library->items().front();
    ShareDesignSheet sheet(item, *library, [] {});
    sheet.show();
    settle();
    EXPECT_EQ(sheet.titleField()->text(), "Oak Sign");
    EXPECT_EQ(sheet.summaryField()->toPlainText(), "Routed.");
    EXPECT_EQ(sheet.tagsField()->text(), "oak, sign");
    EXPECT_EQ(sheet.categoryPicker()->currentText(), QString::fromUtf8("Choose…"));
    QStringList categories;
    for (int i = 0; i < sheet.categoryPicker()->count(); ++i) categories << sheet.categoryPicker()->itemText(i);
    EXPECT_EQ(categories, (QStringList{QString::fromUtf8("Choose…"), "Signs", "Size 2", "Size 10"}));

    // The server lists no "CC-BY-4.0": the first licence it offers, in the picker's order, is chosen.
    QStringList licences;
    for (int i = 0; i < sheet.licensePicker()->count(); ++i) licences << sheet.licensePicker()->itemText(i);
    EXPECT_EQ(licences, (QStringList{"Attribution, non-commercial", "Public domain (CC0)"}));
    EXPECT_EQ(sheet.licenseID(), "CC-BY-NC-4.0");
    EXPECT_EQ(sheet.licensePicker()->currentText(), "Attribution, non-commercial");
    auto* note = sheet.findChild<QLabel*>("share-note");
    EXPECT_EQ(note->text(), "Others may not sell what they make from it.");
    // Index 1 is CC0-1.0, since the picker sorts by name. The note follows the licence's
    // commercial flag, which the fixture sets to false for the first licence and true for this
    // one.
    sheet.licensePicker()->setCurrentIndex(1);
    EXPECT_EQ(sheet.licenseID(), "CC0-1.0");
    EXPECT_EQ(note->text(), "Others may sell what they make from it.");

    // Publish needs a title that is more than blanks and a category.
    EXPECT_FALSE(sheet.publishButton()->isEnabled());
    // Index 0 is the "Choose…" entry and does not count as a category; index 1 is Signs.
    sheet.categoryPicker()->setCurrentIndex(1);
    EXPECT_TRUE(sheet.publishButton()->isEnabled());
    sheet.titleField()->setText(" \t ");
    EXPECT_FALSE(sheet.publishButton()->isEnabled());
    sheet.titleField()->setText("Oak Sign");
    EXPECT_TRUE(sheet.publishButton()->isEnabled());

    // Signed out, the share fails and says why under the form.
    sheet.publishButton()->click();
    settle();
    EXPECT_FALSE(sheet.error().empty());
    EXPECT_TRUE(sheet.findChild<QLabel*>("share-error")->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.published());
}

// Calls static functions only, so it needs neither the fixture nor a server.
TEST(ShareLicences, TheDefaultGivesWayOnlyWhenItIsNotOffered) {
    const std::vector<CloudLicense> builtIn = ShareDesignSheet::shownLicenses(ShareDesignSheet::builtInLicenses());
    ASSERT_EQ(builtIn.size(), 2u);
    EXPECT_EQ(builtIn[0].name, "Attribution"); // by name: Attribution, then Public domain
    EXPECT_EQ(builtIn[1].name, "Public domain (CC0)");
    struct Row {
        const char* wanted;
        std::vector<CloudLicense> shown;
        std::string chosen;
    };
    // The rule, row by row: the wanted licence is kept if it is listed; if not, the first one
    // shown is taken, so MIT replaces CC-BY-4.0. In the third row the wanted one is second in the
    // list and still wins over the first. With an empty list there is nothing to fall back on and
    // the wanted id stays.
    const std::vector<Row> rows = {
        {"CC-BY-4.0", builtIn, "CC-BY-4.0"},
        {"CC-BY-4.0", {{"MIT", "MIT", true}, {"CC0-1.0", "Public domain", true}}, "MIT"},
        {"CC-BY-NC-4.0", {{"CC0-1.0", "Public domain", true}, {"CC-BY-NC-4.0", "Non-commercial", false}},
         "CC-BY-NC-4.0"},
        {"CC-BY-4.0", {}, "CC-BY-4.0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ShareDesignSheet::offeredLicense(row.wanted, row.shown), row.chosen) << row.wanted;
}

TEST_F(LibraryServerViewsTest, PublishingShowsTheServersTitleAndSearchesAgain) {
    ASSERT_TRUE(library->server());
    signIn();
    const LibraryDesign item = ownDesign();
    // The id in this answer becomes part of the later paths, which is why the routes below contain
    // new-1.
    transport.on("POST v1/designs", {201, R"({"id":"new-1"})"});
    int uploads = 0;
    // Each reservation needs its own id, so this route counts: the first call gives up-1, the
    // second up-2. Only those two have a "complete" route below; a third upload would meet a 404.
    transport.routes["POST v1/uploads"] = [&](const HttpRequest&) {
        ++uploads;
        return RoutedTransport::Reply{
            201, R"({"id":"up-)" + std::to_string(uploads) +
                     R"(","request":{"url":"http://127.0.0.1:9/store/up","headers":{}}})"};
    };
    // The upload goes to an address outside the server, so the route is keyed by the full URL. The
    // quotes are part of the ETag's value.
    transport.on("PUT http://127.0.0.1:9/store/up", {200, "", {{"ETag", "\"e\""}}});
    transport.on("POST v1/uploads/up-1/complete", {200, R"({"status":"valid"})"});
    transport.on("POST v1/uploads/up-2/complete", {200, R"({"status":"valid"})"});
    transport.on("POST v1/designs/new-1/versions", {201, "{}"});
    transport.on("POST v1/designs/new-1/media", {201, "{}"});
    // The server's title differs from the local "Oak Sign", so the success message shows which of
    // the two the sheet uses.
    transport.on("POST v1/designs/new-1/publish", {200, designJson("new-1", "Oak Sign (server)", 0, false)});
    int published = 0;
    ShareDesignSheet sheet(item, *library, [&] { ++published; });
    sheet.show();
    settle();
    sheet.categoryPicker()->setCurrentIndex(1);
    sheet.tagsField()->setText(" Oak, ,SIGN , oak,  ");
    sheet.summaryField()->setPlainText("\n\n");
    // Taken after the sheet has settled, so only searches made from here on can raise the count.
    const std::size_t searches = transport.count("GET v1/search");
    sheet.publishButton()->click();
    settle();
    ASSERT_TRUE(sheet.published()) << sheet.error();
    EXPECT_EQ(published, 1);
    EXPECT_GT(transport.count("GET v1/search"), searches);
    auto* success = sheet.findChild<QLabel*>("share-success");
    EXPECT_EQ(success->text(),
              QString::fromUtf8("“Oak Sign (server)” is published. It shows up in searches straight away."));
    EXPECT_TRUE(success->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.publishButton()->isVisibleTo(&sheet));
    // What was sent: the tags cleaned, an empty description, the chosen category and licence.
    const auto create = std::find_if(transport.sent.begin(), transport.sent.end(),
                                     [](const HttpRequest& r) { return RoutedTransport::key(r) == "POST v1/designs"; });
    ASSERT_NE(create, transport.sent.end());
    const auto body = nlohmann::json::parse(create->body);
    // The field held " Oak, ,SIGN , oak,  ". It is split at the commas, trimmed and put in lower
    // case, and the two blank pieces are dropped. The repeated oak is still sent.
    EXPECT_EQ(body["tags"], nlohmann::json::array({"oak", "sign", "oak"}));
    EXPECT_EQ(body["summary"], "");
    EXPECT_EQ(body["category"], "signs");
    // The test never touched the licence picker, so this is the licence the sheet chose by itself.
    EXPECT_EQ(body["license"], "CC-BY-NC-4.0");

    const QString dir = QString(QUARN_SCREENSHOT_DIR);
    // save() does not create folders, so the path has to exist before the picture is written.
    QDir().mkpath(dir);
    EXPECT_TRUE(sheet.grab().save(dir + "/library-share-published.png"));
}

TEST_F(LibraryServerViewsTest, TheAccountSectionFollowsTheAccount) {
    ASSERT_TRUE(library->server());
    LibrarySettingsView view(*settings, *library, main);
    view.resize(520, 700);
    view.show();
    settle();
    LibraryAccountSection* section = view.accountSection();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::signedOut);
    EXPECT_EQ(section->findChild<QLabel*>("account-footer")->text(),
              "Your sign-in is kept in your keyring for this server. Favorites starred while signed out move to your "
              "account's Favorites when you sign in.");

    // The button wants an e-mail and a password, not their length.
    EXPECT_FALSE(section->submitButton()->isEnabled());
    section->emailField()->setText("  ada@example.com\t");
    EXPECT_FALSE(section->submitButton()->isEnabled());
    section->passwordField()->setText("short");
    EXPECT_TRUE(section->submitButton()->isEnabled());
    EXPECT_EQ(section->submitButton()->text(), "Sign In");
    EXPECT_FALSE(section->nameField()->isVisibleTo(section));
    section->findChild<QToolButton*>("mode-create")->click();
    EXPECT_EQ(section->submitButton()->text(), "Create Account");
    EXPECT_TRUE(section->nameField()->isVisibleTo(section));
    EXPECT_EQ(section->passwordField()->placeholderText(), "At least 10 characters");
    // Back to signing in; otherwise the next click would try to create an account.
    section->findChild<QToolButton*>("mode-sign-in")->click();

    // A refused sign-in says why under the section and keeps what was typed.
    transport.on("POST v1/auth/login", {401, R"({"error":{"code":"invalid_credentials","message":"Wrong password."}})"});
    section->submitButton()->click();
    settle();
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::signedOut);
    EXPECT_FALSE(section->message().empty());
    EXPECT_EQ(section->passwordField()->text(), "short");

    // Confirmation first: the card, with the password kept for it.
    transport.on("POST v1/auth/login",
                 {403, R"({"error":{"code":"email_unverified","message":"Confirm your address first."}})"});
    section->submitButton()->click();
    settle();
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::awaitingConfirmation);
    ASSERT_TRUE(section->verificationCard());
    EXPECT_EQ(section->passwordField()->text(), "short");
    library->setVerification(std::nullopt); // what "Use a Different Email" does to the model
    settle();
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::signedOut);

    // Signed in, the address not confirmed yet; the e-mail went out trimmed.
    transport.on("POST v1/auth/login", {200, signedInReply});
    section->submitButton()->click();
    settle();
    ASSERT_EQ(section->shown(), LibraryAccountSection::Shown::signedIn);
    EXPECT_EQ(section->passwordField()->text(), ""); // cleared after signing in
    // Three logins have been sent by now: refused, unconfirmed and accepted. Searching from the
    // end finds the accepted one.
    const auto login = std::find_if(transport.sent.rbegin(), transport.sent.rend(), [](const HttpRequest& r) {
        return RoutedTransport::key(r) == "POST v1/auth/login";
    });
    EXPECT_EQ(nlohmann::json::parse(login->body)["email"], "ada@example.com");
    EXPECT_EQ(nlohmann::json::parse(login->body)["password"], "short");
    EXPECT_EQ(section->findChild<QLabel*>("account-who")->text(), "Ada (@ada)");
    EXPECT_EQ(section->findChild<QLabel*>("account-email")->text(), "ada@example.com");
    EXPECT_TRUE(section->findChild<QLabel*>("account-not-confirmed")->isVisibleTo(section));
    EXPECT_TRUE(section->findChild<QLabel*>("account-confirm-note")->isVisibleTo(section));

    transport.on("POST v1/auth/verify-email/resend", {202, "{}"});
    section->findChild<QPushButton*>("account-send-again")->click();
    settle();
    EXPECT_EQ(section->message(), "Sent. Check your email.");

    const QString dir = QString(QUARN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(view.grab().save(dir + "/library-account-signed-in.png"));

    transport.on("POST v1/auth/revoke", {204, ""});
    section->findChild<QPushButton*>("account-sign-out")->click();
    settle();
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::signedOut);
    // The "Sent" message from before must not outlive the account it was about.
    EXPECT_EQ(section->message(), "");

    // Deleting: a wrong password stays on the card; the right one closes it and leaves the note.
    section->passwordField()->setText("short");
    section->submitButton()->click();
    settle();
    ASSERT_EQ(section->shown(), LibraryAccountSection::Shown::signedIn);
    section->findChild<QPushButton*>("account-delete")->click();
    settle();
    ASSERT_TRUE(section->deleteSheet());
    // The card is the first item in the sheet's layout. Should that change, the cast gives null
    // and the assertion stops the test before the card is used.
    auto* card = dynamic_cast<DeleteAccountCard*>(section->deleteSheet()->layout()->itemAt(0)->widget());
    ASSERT_TRUE(card);
    for (QLineEdit* field : card->findChildren<QLineEdit*>()) field->setText("short");
    // This 403 refuses the password, not the session: the sheet stays open and the user stays
    // signed in.
    transport.on("POST v1/me/delete", {403, R"({"error":{"code":"wrong_password","message":"Wrong password."}})"});
    card->submit();
    settle();
    ASSERT_TRUE(section->deleteSheet());
    EXPECT_TRUE(card->error());
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::signedIn);
    transport.on("POST v1/me/delete", {204, ""});
    // Filled again so that the second try works whether or not the card cleared its fields after
    // the refusal.
    for (QLineEdit* field : card->findChildren<QLineEdit*>()) field->setText("short");
    card->submit();
    settle();
    // The card belonged to the sheet that is now closed, so the pointer must not be used from here
    // on.
    EXPECT_FALSE(section->deleteSheet());
    EXPECT_TRUE(section->deleted());
    EXPECT_EQ(section->shown(), LibraryAccountSection::Shown::signedOut);
    EXPECT_TRUE(section->findChild<QWidget*>("accountDeleted")->isVisibleTo(section));

    // Ending the connection takes the section away.
    settings->setCatalogAddress("");
    library->reload(true);
    settle();
    EXPECT_FALSE(view.accountSection());
}

TEST_F(LibraryServerViewsTest, TheEntryDetailShowsTheServersRecordAndTheHeartGoesThroughTheModel) {
    ASSERT_TRUE(library->server());
    LibraryPanel panel({.stores = h.m().stores(), .imports = h.m().imports(), .designLibrary = h.m().designLibrary(), .document = h.m().document(), .editing = h.m().editing(), .messages = h.m().messages(), .changes = h.m()}, *library);
    panel.resize(320, 760);
    panel.show();
    settle();
    // The panel's search task ran for the new server.
    EXPECT_GE(transport.count("GET v1/search"), 1u);
    EXPECT_EQ(panel.findChild<QLabel*>("status-name")->text(), "Tavren Library");
    EXPECT_EQ(panel.findChild<QLabel*>("status-detail")->text(), "127.0.0.1:9/library · not signed in");
    EXPECT_TRUE(panel.findChild<QPushButton*>("status-sign-in")->isVisibleTo(&panel));
    ASSERT_TRUE(library->loaded()->index.entry("oak"));

    library->setSelectedEntryID(std::string("oak"));
    settle();
    // This pointer is kept through signing in, liking and a change of selection, so the detail has
    // to update its button in place rather than build a new one.
    auto* heart = panel.findChild<QToolButton*>("detail-heart");
    ASSERT_TRUE(heart->isVisibleTo(&panel));
    EXPECT_EQ(heart->text(), "3");
    EXPECT_EQ(heart->toolTip(), "Sign in to like designs");
    EXPECT_EQ(panel.findChild<QLabel*>("detail-byline")->text(), QString::fromUtf8("by Ada (@ada) · ")
                                                                     + QString::fromStdString(CatalogLicense::name("CC-BY-4.0")));
    EXPECT_FALSE(panel.findChild<QLabel*>("detail-hidden")->isVisibleTo(&panel));

    // Signed out, the heart still asks the model, whose refusal becomes the alert.
    heart->click();
    settle();
    ASSERT_TRUE(h.m().messages().alert());
    EXPECT_EQ(h.m().messages().alert()->title, "Couldn't like Oak Leaf");
    EXPECT_EQ(h.m().messages().alert()->message, "Sign in to the Tavren Library first (Settings → Library).");
    // Cleared by hand, or the check after the successful like would still find this alert.
    h.m().messages().setAlert(std::nullopt);

    signIn();
    EXPECT_EQ(panel.findChild<QLabel*>("status-detail")->text(), "Signed in as Ada");
    EXPECT_FALSE(panel.findChild<QPushButton*>("status-sign-in")->isVisibleTo(&panel));
    EXPECT_EQ(heart->toolTip(), "Like");
    transport.on("PUT v1/designs/oak/like", {200, R"({"liked":true,"likes":4})"});
    heart->click();
    settle();
    EXPECT_FALSE(h.m().messages().alert());
    EXPECT_EQ(heart->text(), "4");
    EXPECT_EQ(heart->toolTip(), "Unlike");
    EXPECT_TRUE(library->cloudDesign(*library->loaded()->index.entry("oak"))->liked);
    // The unlike is refused. The alert has the same title as for a like, and the count stays at
    // the 4 from the earlier answer.
    transport.on("DELETE v1/designs/oak/like", {500, R"({"error":{"code":"oops","message":"Try later."}})"});
    heart->click();
    settle();
    ASSERT_TRUE(h.m().messages().alert());
    EXPECT_EQ(h.m().messages().alert()->title, "Couldn't like Oak Leaf");
    EXPECT_EQ(heart->text(), "4"); // the model kept its record, and the heart follows it
    EXPECT_EQ(heart->toolTip(), "Unlike");

    // A design a moderator hid says so; a creator without a handle shows none.
    library->setSelectedEntryID(std::string("fern"));
    settle();
    EXPECT_TRUE(panel.findChild<QLabel*>("detail-hidden")->isVisibleTo(&panel));
    EXPECT_EQ(panel.findChild<QLabel*>("detail-hidden")->text(), "Hidden by a moderator. Only you can see it.");
    EXPECT_TRUE(panel.findChild<QLabel*>("detail-byline")->text().startsWith("by Ada · "));

    const QString dir = QString(QUARN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // Back to oak, so the picture shows the ordinary detail and not the hidden design.
    library->setSelectedEntryID(std::string("oak"));
    settle();
    EXPECT_TRUE(panel.grab().save(dir + "/library-server-detail.png"));
}

TEST_F(LibraryServerViewsTest, OnlyTheLastCardOfAServerListAsksForTheNextPage) {
    ASSERT_TRUE(library->server());
    // Answers by the query, which the route key does not contain. The first page has oak and fern
    // and names the cursor c2; the page for c2 has elm and names no further one, which ends the
    // list.
    transport.routes["GET v1/search"] = [](const HttpRequest& r) {
        if (r.url.find("cursor=c2") != std::string::npos)
            return RoutedTransport::Reply{200, R"({"items":[)" + designJson("elm", "Elm", 1, false) + "]}"};
        return RoutedTransport::Reply{200, R"({"items":[)" + designJson("oak", "Oak Leaf", 3, false) + "," +
                                               designJson("fern", "Fern", 0, false) + R"(],"nextCursor":"c2"})"};
    };
    library->setQuery("leaf"); // a query: one search, no feed
    library->searchServer();
    // The search waits for searchDelay before it is sent, so the queue's clock has to be moved;
    // settle() does not do that.
    main.advance(LibraryModel::searchDelay);
    settle();
    // Counts the requests for the second page. count() cannot, as both pages share one key.
    const auto pages = [&] {
        std::size_t n = 0;
        for (const HttpRequest& r : transport.sent) n += r.url.find("cursor=c2") != std::string::npos;
        return n;
    };
    LibraryPanel panel({.stores = h.m().stores(), .imports = h.m().imports(), .designLibrary = h.m().designLibrary(), .document = h.m().document(), .editing = h.m().editing(), .messages = h.m().messages(), .changes = h.m()}, *library);
    panel.resize(320, 760);
    // The results were loaded before the panel existed, so it has its two rows at once. The plus
    // in "2+" stands for the cursor: more exist, but how many is not known.
    ASSERT_EQ(panel.grid()->model()->rowCount(), 2);
    EXPECT_EQ(panel.findChild<QLabel*>("count-line")->text(), "2+ designs");
    EXPECT_EQ(pages(), 0u); // nothing painted yet
    panel.show();
    panel.grab(); // paints the cards, the last among them
    settle();
    EXPECT_EQ(pages(), 1u);
    // 2 rows and 1 from the second page. The plus goes away because that page had no cursor.
    ASSERT_EQ(panel.grid()->model()->rowCount(), 3);
    EXPECT_EQ(panel.findChild<QLabel*>("count-line")->text(), "3 designs");
    panel.grab();
    settle();
    EXPECT_EQ(pages(), 1u); // no further page: the new last card asks for nothing
}

TEST_F(LibraryServerViewsTest, MyLibraryOffersSharingOnlyForOwnDesignsOnAServer) {
    ASSERT_TRUE(library->server());
    const LibraryDesign own = ownDesign();
    // The source and the selection are set on the model first, so the panel opens on this design.
    library->setSource(LibraryModel::Source::mine);
    library->setSelectedItemID(own.id);
    LibraryPanel panel({.stores = h.m().stores(), .imports = h.m().imports(), .designLibrary = h.m().designLibrary(), .document = h.m().document(), .editing = h.m().editing(), .messages = h.m().messages(), .changes = h.m()}, *library);
    panel.resize(320, 700);
    panel.show();
    settle();
    QPushButton* share = panel.itemDetail()->shareButton();
    ASSERT_TRUE(share->isVisibleTo(&panel));
    EXPECT_FALSE(share->isEnabled()); // nobody signed in
    EXPECT_EQ(share->toolTip(), "Sign in (Settings → Library) to share designs");
    signIn();
    EXPECT_TRUE(share->isEnabled());
    EXPECT_EQ(share->toolTip(), "Publish this design to the Tavren Library");
    // A signed-in user is not enough: while the model is busy the button is off, and it comes back
    // when the work ends.
    library->setBusy(std::string("Saving…"));
    settle();
    EXPECT_FALSE(share->isEnabled());
    library->setBusy(std::nullopt);
    settle();
    share->click();
    settle();
    ASSERT_TRUE(panel.shareSheet());
    ASSERT_TRUE(panel.shareItem());
    EXPECT_EQ(panel.shareItem()->id, own.id);
    EXPECT_EQ(panel.shareSheet()->titleField()->text(), "Oak Sign");
    const QString dir = QString(QUARN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(panel.shareSheet()->grab().save(dir + "/library-share.png"));
    // Cancelling has to clear both the sheet and the item it was for.
    panel.shareSheet()->findChild<QPushButton*>("share-cancel")->click();
    settle();
    EXPECT_FALSE(panel.shareSheet());
    EXPECT_FALSE(panel.shareItem());

    // A copy of a catalog design has no Share button.
    LibraryDesign::Origin origin{server, "oak", 1, "Ada", "CC-BY-4.0"};
    // Added to the store directly, so the model has to refresh before it can select the new item.
    const LibraryDesign copy = library->store().add(std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10"><rect width="5" height="5"/></svg>)"),
                                                    "svg", "Copy", {}, "", origin, library->importers());
    library->refreshItems();
    library->setSelectedItemID(copy.id);
    settle();
    EXPECT_FALSE(share->isVisibleTo(&panel));
    EXPECT_TRUE(panel.findChild<QLabel*>("item-origin")->isVisibleTo(&panel));
}

} // namespace
} // namespace quarn
