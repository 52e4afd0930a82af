/*
 * Drives the library calls of a cloud session against scripted replies and checks both what goes
 * out (method, URL, headers, body) and what comes back. A test queues replies with rig.reply in
 * the order the requests will use them, starts a call, usually through rig.wait, and then looks at
 * rig.sent by index. The table tests build a new CloudRig per row, so request indexes start at
 * zero and no reply is left over from the row before. Failures arrive as an exception_ptr in the
 * result, and cloudError turns that into a CloudError whose code and message can be compared.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "CloudRig.h"
#include "QuarnCore/Foundation/Sha256.h"

namespace quarn::cloudtest {
namespace {

// The smallest design record these tests expect to parse: no slug, counts, viewer or status. The
// record test checks the defaults with it, and the look-up test uses it as the readable body of
// its found row.
const char* const oakJson = R"({"id":"signs/oak","title":"Oak","file":"files/oak.svg"})";

// Joins method and URL per request in sending order, so that one comparison of vectors checks
// count, order and target together.
std::vector<std::string> sentLines(const CloudRig& rig) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rig.transport.requestCount(); ++i) lines.push_back(rig.sent(i).method + " " + rig.sent(i).url);
    return lines;
}

TEST(CloudLibraryRecords, DesignsAndPagesReadTheirDefaultsAndDropBadDesigns) {
    const CloudDesign bare = CloudDesign::fromJson(nlohmann::json::parse(oakJson));
    EXPECT_EQ(bare.entry.id, "signs/oak");
    // The JSON has no format member. The one place where svg occurs is the extension of
    // files/oak.svg.
    EXPECT_EQ(bare.entry.format, "svg");
    EXPECT_EQ(bare.likes, 0);
    EXPECT_EQ(bare.downloads, 0);
    EXPECT_FALSE(bare.liked);
    EXPECT_EQ(bare.status, "published");
    const CloudDesign full = CloudDesign::fromJson(nlohmann::json::parse(
        R"({"id":"a","title":"A","file":"a.dxf","slug":"a-slug","creatorHandle":"bo","counts":{"likes":4},
            "viewer":{"liked":true},"status":"hidden"})"));
    EXPECT_EQ(full.slug, "a-slug");
    EXPECT_EQ(full.creatorHandle, "bo");
    EXPECT_EQ(full.likes, 4);
    EXPECT_EQ(full.downloads, 0) << "counts with only likes";
    EXPECT_TRUE(full.liked);
    EXPECT_EQ(full.status, "hidden");

    // Item 2 has no title, so it is dropped while its neighbours stay: three items in, two out,
    // still in their order. One bad design must not cost the caller the whole page.
    const CloudPage page = CloudPage::fromJson(nlohmann::json::parse(
        R"({"items":[{"id":"1","title":"One","file":"1.svg"},{"id":"2","file":"2.svg"},
                     {"id":"3","title":"Three","file":"3.svg"}],"nextCursor":"c2"})"));
    // ASSERT and not EXPECT, because the lines below index items[0] and items[1] and would read
    // past the end of a shorter vector.
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].entry.id, "1");
    EXPECT_EQ(page.items[1].entry.id, "3");
    EXPECT_EQ(page.nextCursor, "c2");
    // An empty items array is a valid page, and an absent nextCursor leaves the optional empty. A
    // page with no items member at all is a failure, as the next test shows.
    EXPECT_FALSE(CloudPage::fromJson(nlohmann::json::parse(R"({"items":[]})")).nextCursor);
}

// Category and licence lists are all or nothing: one entry without a required member fails the
// call, where a page would drop the bad entry and keep the rest. The replies have status 200 in
// each row, so the failures come from reading the body alone.
TEST(CloudLibraryCalls, ListsAreStrictPagesNeedItems) {
    struct Row {
        const char* note;
        // Hides the result type. The three calls give a vector of categories, a vector of licences
        // and a page, but a row needs just the error, which is null on success.
        std::function<std::exception_ptr(CloudRig&)> run;
        std::string reply;
        bool fails;
    };
    const auto categories = [](CloudRig& r) {
        // The callback d that wait hands over has a type that depends on the result, hence the
        // generic inner lambda. The session call is started inside it, and wait returns the value
        // or the error.
        return r.wait<std::vector<CloudCategory>>([&](auto d) { r.session->categories(d); }).error;
    };
    const auto licenses = [](CloudRig& r) {
        return r.wait<std::vector<CloudLicense>>([&](auto d) { r.session->licenses(d); }).error;
    };
    const auto feed = [](CloudRig& r) {
        return r.wait<CloudPage>([&](auto d) { r.session->feed("featured", std::nullopt, 24, d); }).error;
    };
    const Row rows[] = {
        {"a category without designs fails the list", categories,
         R"([{"id":"a","name":"A","designs":1},{"id":"b","name":"B"}])", true},
        {"a category without a symbol reads", categories, R"([{"id":"a","name":"A","designs":1}])", false},
        {"a licence without commercial fails the list", licenses, R"([{"id":"CC0-1.0","name":"CC0"}])", true},
        {"licences", licenses, R"([{"id":"CC0-1.0","name":"CC0","commercial":true}])", false},
        {"a page without items", feed, R"({"nextCursor":"x"})", true},
        {"a page that is not JSON", feed, "<html>", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        CloudRig rig;
        rig.reply(200, row.reply);
        const std::exception_ptr error = row.run(rig);
        // cloudError takes a CloudResult, so the bare exception_ptr is wrapped in one. The int is
        // a placeholder type, as the value is nullopt.
        if (row.fails)
            EXPECT_EQ(cloudError(CloudResult<int>{std::nullopt, error}).code, "unreadable");
        else
            EXPECT_FALSE(error);
    }
}

// URLs are compared as whole strings, so the order counts: limit, q, category, commercial, sort,
// cursor. In the first row "  oak leaf \n" is trimmed to "oak leaf" and its inner space becomes
// %20. A query of blanks gives no q at all, and commercial=false adds nothing to the URL.
TEST(CloudLibraryCalls, SearchQueryItemsComeInTheirOrder) {
    struct Row {
        std::string query;
        // An empty category is left out just like a missing one, as the second row shows. Sort and
        // cursor differ: in the third row their empty strings are sent as "sort=&cursor=", and it
        // takes nullopt to leave them out.
        std::optional<std::string> category;
        bool commercial;
        std::optional<std::string> sort, cursor;
        std::string url;
    };
    const std::string base = "https://cloud.test/api/v1/search?";
    const Row rows[] = {
        {"  oak leaf \n", "signs", true, std::nullopt, "c1",
         base + "limit=48&q=oak%20leaf&category=signs&commercial=true&cursor=c1"},
        {"   ", std::string(), false, "newest", std::nullopt, base + "limit=48&sort=newest"},
        {"", std::nullopt, true, std::string(), std::string(), base + "limit=48&commercial=true&sort=&cursor="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        CloudRig rig(std::nullopt);
        rig.reply(200, R"({"items":[]})");
        const auto page = rig.wait<CloudPage>([&](auto d) {
            rig.session->search(row.query, row.category, row.commercial, row.sort, row.cursor, 48, d);
        });
        EXPECT_TRUE(page.value);
        EXPECT_EQ(rig.sent(0).url, row.url);
        EXPECT_EQ(rig.sentHeader(0, "Authorization"), "<none>");
    }
    // The feed has its own order, with section ahead of limit. It also runs without tokens.
    CloudRig rig(std::nullopt);
    rig.reply(200, R"({"items":[]})");
    rig.wait<CloudPage>([&](auto d) { rig.session->feed("featured", "p2", 24, d); });
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/feed?section=featured&limit=24&cursor=p2");
}

// An id fills one path segment, so its reserved characters are escaped: "signs/oak leaf" becomes
// signs%2Foak%20leaf. With a bare slash the id would split into two segments and the request would
// address another path.
TEST(CloudLibraryCalls, EachCallHitsItsPathWithItsMethod) {
    struct Row {
        const char* note;
        std::function<void(CloudRig&)> start;
        std::string line;
        std::string body;
    };
    // Accepts whichever result type a call reports and drops it. The shared reply "{}" is not a
    // readable page, so some of these calls end in an error, which doesn't matter here: the rows
    // are about the request.
    const auto ignore = [](auto) {};
    // The boolean picks the method for likes and collection items alike: true sends PUT, false
    // sends DELETE. Moderation lives under /api/internal, while the other rows go to /api/v1.
    // Calls without a payload must send an empty body, and myDesigns without a cursor sends no
    // query string.
    const Row rows[] = {
        {"like", [&](CloudRig& r) { r.session->setLiked(true, "signs/oak leaf", ignore); },
         "PUT https://cloud.test/api/v1/designs/signs%2Foak%20leaf/like", ""},
        {"unlike", [&](CloudRig& r) { r.session->setLiked(false, "d1", ignore); },
         "DELETE https://cloud.test/api/v1/designs/d1/like", ""},
        {"import favourites", [&](CloudRig& r) { r.session->favouritesCollection({"a", "b"}, ignore); },
         "POST https://cloud.test/api/v1/me/favourites/import", R"({"designs":["a","b"]})"},
        {"collection page", [&](CloudRig& r) { r.session->collection("fav 1", std::nullopt, 100, ignore); },
         "GET https://cloud.test/api/v1/collections/fav%201?limit=100", ""},
        {"add to collection", [&](CloudRig& r) { r.session->setInCollection("c", "x/y", true, ignore); },
         "PUT https://cloud.test/api/v1/collections/c/items/x%2Fy", ""},
        {"remove from collection", [&](CloudRig& r) { r.session->setInCollection("c", "x", false, ignore); },
         "DELETE https://cloud.test/api/v1/collections/c/items/x", ""},
        {"my designs without limit", [&](CloudRig& r) { r.session->myDesigns(std::nullopt, ignore); },
         "GET https://cloud.test/api/v1/me/designs", ""},
        {"moderation", [&](CloudRig& r) { r.session->moderate("design", "a/b", "hide", ignore); },
         "POST https://cloud.test/api/internal/moderation/design/a%2Fb/hide", ""},
        {"design", [&](CloudRig& r) { r.session->design("d 1", ignore); }, "GET https://cloud.test/api/v1/designs/d%201",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        CloudRig rig;
        rig.reply(200, "{}");
        row.start(rig);
        // These rows start the call without rig.wait, so the queue is run by hand before the
        // request is looked at.
        rig.queue.runPending();
        // Exactly one request also means that nothing was retried or sent ahead of the call.
        // ASSERT protects the indexing of element 0 below.
        ASSERT_EQ(rig.transport.requestCount(), 1u);
        EXPECT_EQ(sentLines(rig)[0], row.line);
        EXPECT_EQ(rig.sent(0).body, row.body);
        EXPECT_EQ(rig.sentHeader(0, "Authorization"), "Bearer tok-secret-access-1");
    }
}

// The look-up callback takes a DesignLookup and no separate error, so the outcome is told by the
// index of its result variant. In these rows only the 404 counts as not found. A 500, a transport
// failure and a 200 whose body has no id are all failed, which lets a caller tell a design that is
// gone from one it couldn't ask about.
TEST(CloudLibraryCalls, LikesAnswerTheirStateAndLookUpsNeverFail) {
    CloudRig rig;
    rig.reply(200, R"({"liked":false,"likes":3})");
    const auto like = rig.wait<CloudLike>([&](auto d) { rig.session->setLiked(false, "d1", d); });
    // The count of 3 occurs only in the reply, so the call must hand back the state the server
    // reports and not just echo its argument.
    EXPECT_EQ(like.value, (CloudLike{false, 3}));

    struct Row {
        std::function<void(CloudRig&)> script;
        std::size_t which; // 0 found, 1 not found, 2 failed
    };
    const Row rows[] = {
        {[](CloudRig& r) { r.reply(200, oakJson); }, 0},
        {[](CloudRig& r) { r.reply(404, envelope("not_found", "No such design.")); }, 1},
        {[](CloudRig& r) { r.reply(500, "oops"); }, 2},
        {[](CloudRig& r) { r.fail(); }, 2},
        {[](CloudRig& r) { r.reply(200, R"({"title":"no id"})"); }, 2},
    };
    for (const Row& row : rows) {
        CloudRig r;
        row.script(r);
        // Stays empty if the callback is not called, which the ASSERT below catches before got is
        // dereferenced.
        std::optional<DesignLookup> got;
        r.session->lookUpDesign("signs/oak", [&](DesignLookup l) { got = l; });
        r.queue.runPending();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->result.index(), row.which);
    }
}

// A refusal has to be made locally: no reply is queued and the request count must stay at zero.
// Dots survive percent-encoding, so an id of ".." would remain a parent-directory segment, and
// v1/designs/.. could resolve to v1/. Such ids are therefore rejected and not escaped.
TEST(CloudLibraryCalls, RefusalsComeBeforeAnyRequest) {
    struct Row {
        const char* note;
        bool signedIn;
        std::function<std::exception_ptr(CloudRig&)> run;
        std::string code;
    };
    // Builds a row's function for a given id. The id is captured by value because the inner lambda
    // runs long after this parameter is gone.
    const auto like = [](const std::string& id) {
        return [id](CloudRig& r) { return r.wait<CloudLike>([&](auto d) { r.session->setLiked(true, id, d); }).error; };
    };
    // Each row has a single reason to be refused: the signed-out rows use ordinary ids, and the
    // rows with dots are signed in. Which check wins when both apply is not fixed here.
    const Row rows[] = {
        {"like signed out", false, like("d1"), "not_signed_in"},
        {"favourites signed out", false,
         [](CloudRig& r) { return r.wait<std::string>([&](auto d) { r.session->favouritesCollection({}, d); }).error; },
         "not_signed_in"},
        {"collection signed out", false,
         [](CloudRig& r) {
             return r.wait<CloudPage>([&](auto d) { r.session->collection("c", std::nullopt, 100, d); }).error;
         },
         "not_signed_in"},
        {"set in collection signed out", false,
         [](CloudRig& r) {
             return r.wait<CloudNothing>([&](auto d) { r.session->setInCollection("c", "x", true, d); }).error;
         },
         "not_signed_in"},
        {"my designs signed out", false,
         [](CloudRig& r) { return r.wait<CloudPage>([&](auto d) { r.session->myDesigns(std::nullopt, d); }).error; },
         "not_signed_in"},
        {"moderation signed out", false,
         [](CloudRig& r) { return r.wait<CloudNothing>([&](auto d) { r.session->moderate("a", "b", "c", d); }).error; },
         "not_signed_in"},
        {"a dot id", true, like("."), "bad_id"},
        {"a dot-dot design", true,
         [](CloudRig& r) { return r.wait<CloudDesign>([&](auto d) { r.session->design("..", d); }).error; }, "bad_id"},
        {"a dot-dot collection item", true,
         [](CloudRig& r) {
             return r.wait<CloudNothing>([&](auto d) { r.session->setInCollection("c", "..", false, d); }).error;
         },
         "bad_id"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        // Both branches of the conditional need a common type, so the tokens are wrapped in an
        // optional explicitly and nullopt converts to it.
        CloudRig rig(row.signedIn ? std::optional<CloudTokens>(sampleTokens()) : std::nullopt);
        const CloudError e = cloudError(CloudResult<int>{std::nullopt, row.run(rig)});
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(rig.transport.requestCount(), 0u);
    }
    EXPECT_EQ(CloudError::notSignedIn().message, "Sign in to the Tavren Library first (Settings \u2192 Library).");
}

// The base address ends in a path without a closing slash. The call's v1/categories must be
// appended to it, giving /library/v1/categories. Resolving it as a relative link would replace
// "library", and resolving it from the host's root would lose that segment too.
TEST(CloudLibraryCalls, AServerUnderAPathKeepsItsCallsUnderIt) {
    CloudRig rig(std::nullopt, "https://makers.test/library");
    rig.reply(200, R"([{"id":"a","name":"A","designs":1}])");
    EXPECT_TRUE(rig.wait<std::vector<CloudCategory>>([&](auto d) { rig.session->categories(d); }).value);
    EXPECT_EQ(rig.sent(0).url, "https://makers.test/library/v1/categories");
}

// The submission shared by the publish tests. Expected bodies are written against these values, so
// a change here has to be carried over to them: "<svg/>" is 6 bytes long and gives "bytes":6, and
// the filename appears in a progress text as well as in the upload request.
CloudSubmission sample() {
    CloudSubmission s;
    s.title = "Oak Leaf";
    s.summary = "A leaf";
    s.category = "signs";
    s.license = "CC-BY-4.0";
    s.tags = {"leaf", "oak"};
    s.filename = "Oak-Leaf.svg";
    s.file = "<svg/>";
    s.thumbnailPNG = "PNG";
    // Zero stands for no width: the versions body expected below holds "height":120.5 and no width
    // member.
    s.width = 0;
    s.height = 120.5;
    return s;
}

// Ten requests use up ten replies in order. The design is created first. The file then takes four
// requests (ask for an upload, PUT the bytes, complete, attach as a version), the preview takes
// the same four but is attached as media, and publish comes last. Ids flow forward: "d 9" from the
// first reply returns as d%209 in three later paths, and "up-file" and "up-png" return in their
// complete paths and attach bodies.
TEST(CloudPublish, RunsEveryStepInOrderAndReportsIt) {
    CloudRig rig;
    rig.reply(200, R"({"id":"d 9"})");
    // The reply names the address and headers for the bytes. That address is on another host than
    // the API, which is why the PUT is checked below for carrying no Authorization.
    rig.reply(200, R"({"id":"up-file","request":{"url":"https://store.test/f","headers":{"Content-Type":"image/svg+xml"}}})");
    // The storage answers with an empty body. The transfer has to accept that and not try to read
    // it as JSON.
    rig.reply(200, "");
    rig.reply(200, R"({"status":"valid"})");
    rig.reply(200, "{}");
    rig.reply(200, R"({"id":"up-png","request":{"url":"https://store.test/p"}})");
    rig.reply(200, "");
    rig.reply(200, R"({"status":"valid"})");
    rig.reply(200, "{}");
    // The one reply with a title. The design given to the caller is thus read from the publish
    // reply, not from the creation reply, which holds just an id.
    rig.reply(200, R"({"id":"d 9","title":"Oak Leaf","file":"files/d9.svg","status":"published"})");
    std::vector<std::string> steps;
    const auto design = rig.wait<CloudDesign>([&](auto d) {
        rig.session->publish(sample(), [&](const std::string& s) { steps.push_back(s); }, d);
    });
    ASSERT_TRUE(design.value);
    EXPECT_EQ(design.value->entry.title, "Oak Leaf");
    // Four texts cover ten requests, because each upload text stands for its whole group of four.
    EXPECT_EQ(steps, (std::vector<std::string>{"Creating the design…", "Uploading Oak-Leaf.svg…",
                                               "Uploading the preview…", "Publishing…"}));
    EXPECT_EQ(sentLines(rig), (std::vector<std::string>{
                                  "POST https://cloud.test/api/v1/designs",
                                  "POST https://cloud.test/api/v1/uploads",
                                  "PUT https://store.test/f",
                                  "POST https://cloud.test/api/v1/uploads/up-file/complete",
                                  "POST https://cloud.test/api/v1/designs/d%209/versions",
                                  "POST https://cloud.test/api/v1/uploads",
                                  "PUT https://store.test/p",
                                  "POST https://cloud.test/api/v1/uploads/up-png/complete",
                                  "POST https://cloud.test/api/v1/designs/d%209/media",
                                  "POST https://cloud.test/api/v1/designs/d%209/publish",
                              }));
    // Bodies are compared as text, so member order matters too. This one keeps title first and
    // tags last, while the upload body below is alphabetical. Building either with another JSON
    // type could fail the test though the members are equal.
    EXPECT_EQ(rig.sent(0).body,
              R"({"title":"Oak Leaf","summary":"A leaf","category":"signs","license":"CC-BY-4.0","tags":["leaf","oak"]})");
    EXPECT_EQ(rig.sent(1).body, R"({"bytes":6,"filename":"Oak-Leaf.svg","purpose":"design","sha256":")" +
                                    Sha256::hexOf(std::string("<svg/>")) + R"("})");
    EXPECT_EQ(rig.sent(2).body, "<svg/>");
    EXPECT_EQ(rig.sentHeader(2, "Authorization"), "<none>") << "the storage never sees the session";
    EXPECT_EQ(rig.sent(4).body, R"({"files":[{"uploadId":"up-file","role":"design"}],"height":120.5})");
    EXPECT_EQ(nlohmann::json::parse(rig.sent(5).body)["filename"], "thumbnail.png");
    EXPECT_EQ(nlohmann::json::parse(rig.sent(5).body)["purpose"], "media");
    EXPECT_EQ(rig.sent(8).body, R"({"uploadId":"up-png","kind":"thumbnail"})");
    EXPECT_EQ(rig.sent(9).body, "");
}

// The first upload reply has no request member, so there is no PUT and the flow goes straight to
// complete. That makes five requests: create, upload, complete, versions, upload. The second
// upload names a file: address, which is refused before any transfer, and the publish ends there.
TEST(CloudPublish, StopsAtTheFirstFailingStep) {
    CloudRig rig;
    rig.reply(200, R"({"id":"d1"})");
    rig.reply(200, R"({"id":"u1"})"); // no transfer at all
    rig.reply(200, R"({"status":"valid"})");
    rig.reply(200, "{}");
    rig.reply(200, R"({"id":"u2","request":{"url":"file:///tmp/x"}})");
    std::vector<std::string> steps;
    const auto design = rig.wait<CloudDesign>([&](auto d) {
        rig.session->publish(sample(), [&](const std::string& s) { steps.push_back(s); }, d);
    });
    const CloudError e = cloudError(design);
    EXPECT_EQ(e.code, "bad_url");
    EXPECT_EQ(e.message, "The server sent an upload address Tavren can't use.");
    // The text is reported before the work it describes, so the last one names the stage that
    // failed.
    EXPECT_EQ(steps.back(), "Uploading the preview…");
    EXPECT_EQ(rig.transport.requestCount(), 5u) << "neither media nor publish was asked for";

    // Ids from the server get the same check as ids from the caller. Creation has already been
    // sent when ".." arrives, so one request is counted, and no path such as designs/../versions
    // is built from it.
    CloudRig dots;
    dots.reply(200, R"({"id":".."})");
    // No progress callback is passed here, so publish has to cope with an empty one.
    EXPECT_EQ(cloudError(dots.wait<CloudDesign>([&](auto d) { dots.session->publish(sample(), {}, d); })).code,
              "bad_id");
    EXPECT_EQ(dots.transport.requestCount(), 1u);
}

TEST(CloudPublish, CredentialsGoOnlyOverHttpsOrLoopback) {
    for (const std::string base : {"http://library.example/", "http://192.168.1.5:8080/"}) {
        SCOPED_TRACE(base);
        CloudRig rig(sampleTokens(), base);
        const CloudError e = cloudError(rig.wait<CloudDesign>([&](auto d) { rig.session->publish(sample(), {}, d); }));
        EXPECT_EQ(e.code, "insecure_url");
        EXPECT_EQ(e.message, "Use an https:// address to sign in to this server.");
        EXPECT_EQ(rig.transport.requestCount(), 0u);
        const auto login = rig.wait<CloudUser>([&](auto d) { rig.session->login("a@b.c", "pw", d); });
        EXPECT_EQ(cloudError(login).code, "insecure_url");
        EXPECT_EQ(rig.transport.requestCount(), 0u);
    }
    CloudRig loopback(sampleTokens(), "http://127.0.0.1:9/");
    loopback.reply(200, R"({"liked":true,"likes":1})");
    EXPECT_TRUE(loopback.wait<CloudLike>([&](auto d) { loopback.session->setLiked(true, "d", d); }).value);
    EXPECT_EQ(loopback.sentHeader(0, "Authorization"), "Bearer tok-secret-access-1");
}

} // namespace
} // namespace quarn::cloudtest
