/*
 * Checks how replies from the files service become typed values, and how the session's calls
 * become requests. The first four tests hand JSON text straight to the wire readers and compare
 * the results, so tolerated oddities and refused input are both pinned. The later ones drive a
 * session over a scripted transport: replies are queued in the order the calls will use them, the
 * manual queue runs the call, and the recorded requests are then read back by index.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "../Cloud/CloudRig.h"
#include "QuarnCore/CloudFiles/CloudFileDownloaders.h"
#include "QuarnCore/CloudFiles/CloudFilesWire.h"

namespace quarn::cloudtest {
namespace {

using Json = nlohmann::json;
namespace Wire = CloudFilesWire;

// Subtracted from Unix seconds to give the time a row carries: 1700000000 becomes 721392800. A row
// without a usable date reads as Unix time 0, here -978307200.
constexpr double unixToReference = 978307200;

CloudError unreadableError(const std::string& word) { return Wire::unreadable(word); }

template <class F> CloudError thrownBy(F f) {
    try {
        f();
    } catch (const CloudError& e) {
        return e;
    }
    // ADD_FAILURE records the failure without returning, so a function with a return value can use
    // it. The error returned next differs from the expected ones, so the caller's comparison fails
    // too.
    ADD_FAILURE() << "nothing thrown";
    return CloudError(-1, "", "");
}

TEST(CloudFilesWire, ChangePages) {
    const auto only = Wire::parseChanges(R"({"rev":7})");
    EXPECT_EQ(only, (CloudFilesChanges{7, false, {}, {}}));
    // A missing or non-numeric rev, a top level that is no object, cut-off JSON and an empty body
    // all give the same error.
    for (const char* bad : {R"({"full":true})", R"({"rev":"seven"})", "[1]", "{", ""})
        EXPECT_EQ(thrownBy([&] { Wire::parseChanges(bad); }), unreadableError("changes")) << bad;
    EXPECT_EQ(thrownBy([&] { Wire::parseChanges("{"); }).message,
              "The Tavren server sent a files reply Tavren can't read (changes). Nothing was changed.");

    const auto changes = Wire::parseChanges(R"({"rev":3,"changes":[{"id":"a","path":"Designs/A.quarn","rev":1}]})");
    ASSERT_EQ(changes.files.size(), 1u);
    EXPECT_EQ(changes.files[0].kind, CloudFileKind::design);
    // With both lists present, files wins and changes is ignored: f comes through, a does not.
    const auto both = Wire::parseChanges(R"({"rev":3,"full":true,"files":[{"id":"f","path":"F.png","rev":1}],
        "changes":[{"id":"a","path":"A.png","rev":1}]})");
    ASSERT_EQ(both.files.size(), 1u);
    EXPECT_EQ(both.files[0].id, "f");
    EXPECT_TRUE(both.full);

    // Bad rows are dropped one by one and don't fail the page. A purged row needs an id, so the
    // one with only a path vanishes, while p1 joins p0. Rows without a path or rev go, as do the
    // id ".." and the empty one. Of eight rows, 42 and b remain as files.
    const auto purged = Wire::parseChanges(R"({"rev":4,"purged":["p0"],"files":[
        {"id":"p1","purged":true},
        {"purged":true,"path":"Imports/x.png","rev":2},
        {"id":42,"path":"Imports/n.png","rev":"12","bytes":"+5"},
        {"id":"b","path":"Imports/b.png","rev":1,"bytes":"5.0"},
        {"id":"nopath","rev":1},
        {"id":"norev","path":"x"},
        {"id":"..","path":"Imports/up.png","rev":1},
        {"id":"","path":"Imports/empty.png","rev":1}]})");
    EXPECT_EQ(purged.purged, (std::vector<std::string>{"p0", "p1"}));
    ASSERT_EQ(purged.files.size(), 2u);
    EXPECT_EQ(purged.files[0].id, "42");
    EXPECT_EQ(purged.files[0].rev, 12);
    EXPECT_EQ(purged.files[0].bytes, 5);
    // "5.0" is no whole-number string. Unlike rev, bytes isn't required, so the row stays, with 0.
    EXPECT_EQ(purged.files[1].bytes, 0);
}

TEST(CloudFilesWire, RowFields) {
    const double instant = 1'700'000'000;
    const double expected = instant - unixToReference;
    // One instant in five spellings. The second number is a thousand times the first, so it has to
    // be taken as milliseconds. The last string is two hours ahead by the clock, and its offset
    // takes them off again.
    for (const char* modified : {R"(1700000000)", R"(1700000000000)", R"("2023-11-14T22:13:20Z")",
                                 R"("2023-11-14T22:13:20.000Z")", R"("2023-11-15T00:13:20+02:00")"}) {
        const auto row = Wire::file(Json::parse(std::string(R"({"id":"a","path":"A.svg","rev":1,"modified":)") +
                                                modified + "}"));
        ASSERT_TRUE(row);
        EXPECT_DOUBLE_EQ(row->modified, expected) << modified;
    }
    const auto fallback = Wire::file(Json::parse(R"({"id":"a","path":"A.svg","rev":1,"modifiedAt":1700000000})"));
    EXPECT_DOUBLE_EQ(fallback->modified, expected);
    const auto none = Wire::file(Json::parse(R"({"id":"a","path":"A.svg","rev":1,"kind":"drawing"})"));
    EXPECT_DOUBLE_EQ(none->modified, -unixToReference);
    // Dates past what the clock holds (the year 2262) count as none, never as an overflowed time.
    for (const char* modified : {R"("4050-01-05T15:45:00Z")", R"("1012-03-05T15:45:00.5Z")", "1e300", "-1e19"}) {
        const auto far = Wire::file(Json::parse(std::string(R"({"id":"a","path":"A.svg","rev":1,"modified":)") +
                                                modified + "}"));
        ASSERT_TRUE(far) << modified;
        EXPECT_DOUBLE_EQ(far->modified, -unixToReference) << modified;
    }
    EXPECT_EQ(none->kind, CloudFileKind::vector);
    EXPECT_FALSE(none->thumbnail);

    // The value's type picks the link. true builds one from the id as it stands, space included;
    // false means none, even beside a thumbnailUrl; an empty string falls through to thumbnailUrl;
    // an object gives its url.
    const struct {
        const char* members;
        std::optional<std::string> link;
    } thumbs[] = {
        {R"("thumbnail":true)", "v1/files/a b/thumbnail"},
        {R"("thumbnail":false,"thumbnailUrl":"u")", std::nullopt},
        {R"("thumbnail":"","thumbnailUrl":"https://t/x.png")", "https://t/x.png"},
        {R"("thumbnail":{"url":"https://t/y.png"})", "https://t/y.png"},
        {R"("thumbnail":"v1/t")", "v1/t"},
    };
    for (const auto& row : thumbs) {
        const auto file = Wire::file(Json::parse(std::string(R"({"id":"a b","path":"A.png","rev":1,)") + row.members + "}"));
        EXPECT_EQ(file->thumbnail, row.link) << row.members;
    }

    EXPECT_EQ(Wire::int64(nullptr), std::nullopt);
    // Numbers are cut toward zero, so -7.9 gives -7, and true counts as 1. Text must be digits
    // with an optional leading sign; a point, a space or a lone sign gives no value. At the 64-bit
    // edge, one past the maximum also gives none instead of wrapping.
    const struct {
        const char* json;
        std::optional<std::int64_t> value;
    } ints[] = {{"7", 7},          {"-7.9", -7},       {"true", 1},        {R"("+5")", 5},    {R"("-12")", -12},
                {R"("5.0")", {}},  {R"("")", {}},      {R"("+")", {}},     {R"(" 5")", {}},   {"null", {}},
                {R"("9223372036854775807")", INT64_MAX}, {R"("9223372036854775808")", {}},
                {R"("-9223372036854775808")", INT64_MIN}};
    for (const auto& row : ints) {
        const Json value = Json::parse(row.json);
        EXPECT_EQ(Wire::int64(&value), row.value) << row.json;
    }
}

TEST(CloudFilesWire, UsageAndDownloadLinks) {
    // usedBytes alone is enough. The quota then defaults to 5 GiB (5 * 1024 * 1024 * 1024 bytes),
    // trash to 0, and the limit per file stays unset.
    EXPECT_EQ(Wire::parseUsage(R"({"usedBytes":10})"),
              (CloudFilesUsage{10, 5'368'709'120, 0, std::nullopt}));
    EXPECT_EQ(Wire::parseUsage(R"({"usedBytes":"10","quotaBytes":100,"trashBytes":3,"maxFileBytes":9})"),
              (CloudFilesUsage{10, 100, 3, 9}));
    EXPECT_EQ(thrownBy([] { Wire::parseUsage(R"({"quotaBytes":1})"); }), unreadableError("usage"));
    EXPECT_EQ(Wire::parseDownload(R"({"url":"https://s/x"})"), "https://s/x");
    EXPECT_EQ(Wire::parseDownload(R"({"request":{"url":"https://s/y"}})"), "https://s/y");
    // An outer url decides once it is present: this one is unusable, and the good one inside
    // request isn't tried instead.
    EXPECT_EQ(Wire::parseDownload(R"({"url":"not a url","request":{"url":"https://s/y"}})"), std::nullopt);
    EXPECT_EQ(Wire::parseDownload("PNG"), std::nullopt);
}

TEST(CloudFilesWire, StartRepliesAndBodies) {
    const auto single = Wire::parseStart(R"({"id":"u1","request":{"url":"https://s/1"}})");
    ASSERT_TRUE(single.upload);
    EXPECT_EQ(single.upload->id, "u1");
    EXPECT_EQ(single.upload->request, (CloudSignedRequest{"PUT", "https://s/1", {}}));
    EXPECT_TRUE(single.upload->parts.empty());

    // One header that isn't text, b here, costs the request its whole set, a included, but not the
    // upload.
    const auto numeric = Wire::parseStart(
        R"({"uploadId":"u","request":{"url":"https://s/1","method":"POST","headers":{"a":"1","b":2}}})");
    EXPECT_EQ(numeric.upload->request, (CloudSignedRequest{"POST", "https://s/1", {}}));

    // Parts keep the order of the reply, 2 before 1. Part 3 has no request and part 4 no url, so
    // both are left out.
    const auto parts = Wire::parseStart(R"({"uploadId":"u","partSize":"4","parts":[
        {"partNumber":2,"request":{"url":"https://s/2","headers":{"x-a":"b"}}},
        {"partNumber":"1","request":{"url":"https://s/1"}},
        {"partNumber":3},
        {"partNumber":4,"request":{"method":"PUT"}}]})");
    ASSERT_TRUE(parts.upload);
    EXPECT_EQ(parts.upload->partSize, 4);
    ASSERT_EQ(parts.upload->parts.size(), 2u);
    EXPECT_EQ(parts.upload->parts[0].number, 2);
    EXPECT_EQ(parts.upload->parts[0].request.headers, (std::map<std::string, std::string>{{"x-a", "b"}}));
    EXPECT_EQ(parts.upload->parts[1].number, 1);

    const auto unchanged = Wire::parseStart(R"({"file":{"id":"f","path":"Designs/A.quarn","rev":3}})");
    ASSERT_TRUE(unchanged.unchanged);
    EXPECT_EQ(unchanged.unchanged->rev, 3);
    EXPECT_FALSE(unchanged.upload);

    // An upload with nothing to send, without an id, or with a part size of 0 or less is refused
    // as a whole. The last two replies carry part numbers 0 and 10001.
    for (const char* bad : {R"({"uploadId":"u"})", R"({"request":{"url":"https://s/1"}})",
                            R"({"uploadId":"u","partSize":0,"parts":[{"partNumber":1,"request":{"url":"https://s"}}]})",
                            R"({"uploadId":"u","partSize":-1,"parts":[{"partNumber":1,"request":{"url":"https://s"}}]})",
                            R"({"uploadId":"u","parts":[{"partNumber":0,"request":{"url":"https://s"}}]})",
                            R"({"uploadId":"u","parts":[{"partNumber":10001,"request":{"url":"https://s"}}]})"})
        EXPECT_EQ(thrownBy([&] { Wire::parseStart(bad); }), unreadableError("start")) << bad;

    CloudFileUploadRequest request{"Designs/Sign.quarn", CloudFileKind::design, 12, "ab", std::nullopt, "Studio"};
    EXPECT_EQ(Wire::encodeStart(request),
              R"({"bytes":12,"device":"Studio","kind":"design","path":"Designs/Sign.quarn","sha256":"ab"})");
    // A base of 0 is a real value and must be sent; above, the unset one was left out of the body.
    request.baseRev = 0;
    EXPECT_EQ(Wire::encodeStart(request),
              R"({"baseRev":0,"bytes":12,"device":"Studio","kind":"design","path":"Designs/Sign.quarn","sha256":"ab"})");
    // Without parts the list is left out, not sent empty. A part with an empty etag still keeps
    // its entry.
    EXPECT_EQ(Wire::encodeCompletion({}), "{}");
    EXPECT_EQ(Wire::encodeCompletion({{1, "\"e1\""}, {2, ""}}),
              R"({"parts":[{"etag":"\"e1\"","partNumber":1},{"etag":"","partNumber":2}]})");
    EXPECT_EQ(Wire::conflictRow(R"({"error":{"code":"conflict","current":{"id":"f","path":"A","rev":4}}})")->rev, 4);
    EXPECT_EQ(Wire::conflictRow(R"({"path":"A","id":"g","rev":5})")->id, "g");
    EXPECT_FALSE(Wire::conflictRow(""));
    EXPECT_EQ(Wire::status(R"({"status":"checking"})"), "checking");
    EXPECT_EQ(Wire::status(R"({"status":1})"), std::nullopt);
}

// The calls over the session's scripted transport.
TEST(CloudFilesCalls, RequestsTheFilesAPI) {
    // Requests are numbered over the whole test: 0 is the changes call, 1 and 2 the trash calls, 3
    // the restore, 4 and 5 the thumbnail sent and fetched, 6 and 7 the linked one, 8 the download
    // link. A call added in between shifts the later indexes.
    CloudRig rig;
    rig.reply(200, R"({"rev":2,"files":[]})");
    const auto page = rig.wait<CloudFilesChanges>([&](auto d) { rig.session->filesChanges(5, d, {}); });
    EXPECT_EQ(page.value->rev, 2);
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/files?since=5");
    EXPECT_TRUE(rig.sent(0).noCache);

    rig.reply(200, "{}");
    rig.reply(200, "{}");
    rig.wait<std::optional<CloudFile>>([&](auto d) { rig.session->trashFile("a/b", false, d, {}); });
    rig.wait<std::optional<CloudFile>>([&](auto d) { rig.session->trashFile("a", true, d, {}); });
    EXPECT_EQ(rig.sent(1).method, "DELETE");
    // Left unescaped, the slash in the id would split it into two path segments.
    EXPECT_EQ(rig.sent(1).url, "https://cloud.test/api/v1/files/a%2Fb");
    EXPECT_EQ(rig.sent(2).url, "https://cloud.test/api/v1/files/a?permanent=true");

    rig.reply(204, "");
    const auto restored = rig.wait<std::optional<CloudFile>>([&](auto d) { rig.session->restoreFile("a", d, {}); });
    EXPECT_FALSE(restored.error);
    // An empty 204 is a success without a row: the outer optional is set and the inner one is
    // empty, hence the dereference.
    EXPECT_FALSE(*restored.value);
    EXPECT_EQ(rig.sent(3).method, "POST");
    EXPECT_EQ(rig.sent(3).url, "https://cloud.test/api/v1/files/a/restore");

    rig.reply(200, R"({"file":{"id":"a","path":"A.png","rev":2}})");
    const auto thumbed = rig.wait<std::optional<CloudFile>>(
        [&](auto d) { rig.session->putFileThumbnail("a", "\x89PNG", d, {}); });
    EXPECT_EQ((*thumbed.value)->rev, 2);
    EXPECT_EQ(rig.sentHeader(4, "Content-Type"), "image/png");
    EXPECT_EQ(rig.sent(4).body, "\x89PNG");

    rig.reply(200, "\x89PNG-bytes");
    const auto direct = rig.wait<std::string>([&](auto d) { rig.session->fileThumbnail("a", d, {}); });
    EXPECT_EQ(*direct.value, "\x89PNG-bytes");
    // Bytes that arrive directly end the call after one request. A JSON reply with a url, as
    // below, leads to a second request, which must not carry the account's Authorization header to
    // another host.
    EXPECT_EQ(rig.transport.requests().size(), 6u);
    rig.reply(200, R"({"url":"https://store.test/t.png"})");
    rig.reply(200, "img");
    const auto linked = rig.wait<std::string>([&](auto d) { rig.session->fileThumbnail("a", d, {}); });
    EXPECT_EQ(*linked.value, "img");
    EXPECT_EQ(rig.sent(7).url, "https://store.test/t.png");
    EXPECT_EQ(rig.sentHeader(7, "Authorization"), "<none>");

    rig.reply(200, R"({"nothing":1})");
    const auto download = rig.wait<std::string>([&](auto d) { rig.session->fileDownloadURL("a", d, {}); });
    EXPECT_EQ(cloudError(download), unreadableError("download"));
    // A file address is turned down before it reaches the transport, so the count stays at 9.
    const auto badURL = rig.wait<std::string>([&](auto d) { rig.session->fetchBytes("file:///etc/passwd", d, {}); });
    EXPECT_EQ(cloudError(badURL).code, "bad_url");
    EXPECT_EQ(rig.transport.requests().size(), 9u);
}

TEST(CloudFilesCalls, UploadStepsMapConflictsAndWaitWhileChecking) {
    CloudRig rig;
    rig.reply(409, R"({"error":{"code":"conflict","message":"moved","current":{"id":"f","path":"A.quarn","rev":9}}})");
    const auto start = rig.wait<CloudFileUploadStart>([&](auto d) {
        rig.session->startFileUpload({"A.quarn", CloudFileKind::design, 1, "ab", 0, "Mac"}, d, {});
    });
    // The error is an exception_ptr, so its type only shows when it is thrown again.
    try {
        std::rethrow_exception(start.error);
    } catch (const CloudFileConflict& conflict) {
        ASSERT_TRUE(conflict.current);
        EXPECT_EQ(conflict.current->rev, 9);
    } catch (...) {
        ADD_FAILURE() << "not a conflict";
    }
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/files");
    EXPECT_EQ(rig.sentHeader(0, "Content-Type"), "application/json");

    rig.reply(409, "");
    const auto empty = rig.wait<CloudFile>([&](auto d) { rig.session->completeFileUpload("u 1", {}, d, {}); });
    try {
        std::rethrow_exception(empty.error);
    } catch (const CloudFileConflict& conflict) {
        EXPECT_FALSE(conflict.current);
    } catch (...) {
        ADD_FAILURE() << "not a conflict";
    }
    EXPECT_EQ(rig.sent(1).url, "https://cloud.test/api/v1/files/uploads/u%201/complete");
    EXPECT_EQ(rig.sent(1).body, "{}");

    // Still checking, then done: one wait of half a second.
    rig.reply(200, R"({"status":"checking"})");
    rig.reply(200, R"({"id":"f","path":"A.quarn","rev":2})");
    std::optional<CloudResult<CloudFile>> got;
    // Called without rig.wait, because the test must see got still empty between the steps.
    rig.session->completeFileUpload("u", {{1, "e"}}, [&](CloudResult<CloudFile> r) { got = r; }, {});
    rig.queue.runPending();
    EXPECT_FALSE(got);
    // At 0.49 s nothing has come yet; the last 0.01 s completes the half second and sets off the
    // second request.
    rig.queue.advance(0.49);
    EXPECT_FALSE(got);
    rig.queue.advance(0.01);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value->rev, 2);
    EXPECT_EQ(rig.sent(3).body, rig.sent(2).body);

    // This status is neither checking nor a file row, so the call ends at once and needs no second
    // reply.
    rig.reply(200, R"({"status":"failed"})");
    const auto failed = rig.wait<CloudFile>([&](auto d) { rig.session->completeFileUpload("u", {}, d, {}); });
    EXPECT_EQ(cloudError(failed), unreadableError("complete"));

    // Checking forever: about ten minutes, then unreadable.
    const std::size_t before = rig.transport.requests().size();
    // More replies than the 309 that get used, so the time limit ends the wait and not a lack of
    // replies.
    for (int i = 0; i < 400; ++i) rig.reply(200, R"({"status":"checking"})");
    // got still holds the earlier file; left set, the loop below would never run.
    got.reset();
    const double began = rig.queue.uptime();
    rig.session->completeFileUpload("u", {}, [&](CloudResult<CloudFile> r) { got = r; }, {});
    rig.queue.runPending();
    while (!got) rig.queue.advance(0.5);
    EXPECT_EQ(cloudError(*got), unreadableError("complete"));
    // The loop moves the clock in steps of 0.5 s, so the end may be seen that much late, and 0.6
    // allows for it. The 309 requests leave 308 gaps of nearly 2 s on average, so the wait grows
    // from its first half second.
    EXPECT_NEAR(rig.queue.uptime() - began, 601, 0.6);
    EXPECT_EQ(rig.transport.requests().size() - before, 309u);

}

TEST(CloudFilesCalls, ByteUploadsGoToTheSignedAddressWithoutAccountHeaders) {
    CloudRig rig;
    rig.reply(200, "", {{"ETag", "\"abc\""}});
    const auto etag = rig.wait<std::string>([&](auto d) {
        rig.session->sendUploadBytes("bytes", {"POST", "https://store.test/p1", {{"x-amz-a", "1"}}}, d, {});
    });
    EXPECT_EQ(*etag.value, "\"abc\"");
    // The request named POST, yet the bytes go out as PUT; its own headers are passed on.
    EXPECT_EQ(rig.sent(0).method, "PUT");
    EXPECT_EQ(rig.sentHeader(0, "x-amz-a"), "1");
    EXPECT_EQ(rig.sentHeader(0, "Authorization"), "<none>");
    rig.reply(200, "");
    const auto file = rig.wait<std::string>(
        [&](auto d) { rig.session->sendUploadFile("/staged/A.quarn", {"PUT", "https://store.test/all", {}}, d, {}); });
    EXPECT_EQ(*file.value, "");
    // The transport gets the path, not the content, so a large file needn't be held in memory.
    EXPECT_EQ(rig.sent(1).bodyFile, "/staged/A.quarn");
    EXPECT_TRUE(rig.sent(1).body.empty());
    const auto bad = rig.wait<std::string>(
        [&](auto d) { rig.session->sendUploadBytes("b", {"PUT", "http://store.example/x", {}}, d, {}); });
    EXPECT_EQ(cloudError(bad).code, "bad_url");
    EXPECT_EQ(rig.transport.requests().size(), 2u);
}

} // namespace
} // namespace quarn::cloudtest

namespace quarn::cloudtest {
namespace {

TEST(CloudFilesCalls, DownloadsGoOnlyToUsableAddresses) {
    CloudRig rig;
    const auto downloader = CloudFileDownloaders::session(*rig.session);
    const ScratchFolder scratch("cloudfiles-download");
    const auto target = scratch / "download";
    // Runs one download to its end on the manual queue. If no answer comes, EXPECT_TRUE reports it
    // and the empty result avoids reading an unset optional.
    const auto run = [&](const std::string& url) {
        std::optional<CloudResult<CloudNothing>> got;
        downloader(url, target, [](auto, auto) {}, [&](CloudResult<CloudNothing> r) { got = r; });
        rig.queue.runPending();
        EXPECT_TRUE(got);
        return got.value_or(CloudResult<CloudNothing>{});
    };
    EXPECT_EQ(cloudError(run("file:///etc/passwd")).code, "bad_url");
    EXPECT_EQ(cloudError(run("http://store.example/x")).code, "bad_url");
    // Checked before a reply is queued: neither refused address may have reached the transport.
    EXPECT_TRUE(rig.transport.requests().empty());
    rig.reply(403, "<Error/>");
    EXPECT_EQ(cloudError(run("https://store.test/f")),
              CloudError(403, "download_failed", "The file couldn't be downloaded (403)."));
    EXPECT_EQ(rig.sent(0).saveTo, target.string());
    // Works whether or not anything was written there, since removing a path that doesn't exist is
    // no error.
    std::filesystem::remove(target);
    EXPECT_EQ(rig.sent(0).timeout, 300);
    EXPECT_EQ(rig.sentHeader(0, "Authorization"), "<none>");
}

} // namespace
} // namespace quarn::cloudtest
