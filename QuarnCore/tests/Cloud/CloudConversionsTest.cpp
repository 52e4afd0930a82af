/*
 * Drives cloud conversions from start to download against a rig that answers requests from a list
 * of prepared replies and runs on a queue whose clock the tests move by hand. Replies are used up
 * in the order they were added, so each test must queue them in the order the session will ask,
 * before it runs the queue. Callbacks store progress, result and error, and the checks read them
 * once the queue has run. The rig's record of sent requests and their times then shows polling,
 * cleanup and the absence of requests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudRig.h"

namespace quarn::cloudtest {
namespace {

// The extra text is spliced in after the status and before the closing brace, so it must start
// with a comma. For "done" with withDownload the result is an object with id, kind, status and
// download. Nothing is escaped, so a quote in the status would break the JSON.
std::string job(const std::string& status, const std::string& extra = "") {
    return R"({"id":"job-1","kind":"design-to-step","status":")" + status + "\"" + extra + "}";
}
const std::string withDownload = R"(,"download":{"url":"https://store.test/result?sig=1"})";

// One conversion run on the rig, its progress and its end recorded.
struct ConversionRun {
    std::vector<std::string> progress;
    std::optional<ConvertedFile> file;
    std::exception_ptr error;
    // Kept apart from file and error so that a run still in progress can be told from one that has
    // reported its end.
    bool ended = false;
    std::shared_ptr<ConversionTask> task;

    void exportOn(CloudRig& rig, std::string design = R"({"cuts":[{"depth":3}]})") {
        // The callbacks hold a pointer to this object, so it must stay alive and must not be moved
        // or copied elsewhere while the queue can still call them.
        task = rig.session->exportSTEP(
            std::move(design), [this](const std::string& s) { progress.push_back(s); },
            [this](std::optional<ConvertedFile> f, std::exception_ptr e) {
                ended = true;
                file = std::move(f);
                error = e;
            });
    }
    // The helper reads its error from a CloudResult, so the stored error is wrapped in one. The
    // int is only a filler type, as the value is left empty.
    CloudError cloud() const { return cloudError(CloudResult<int>{std::nullopt, error}); }
};

// Entries start with the method, then the URL, so a prefix beginning with "GET " leaves out the
// POST that starts a job and the DELETE that removes it.
std::vector<double> timesOf(const CloudRig& rig, const std::string& prefix) {
    std::vector<double> times;
    for (const auto& [what, at] : rig.sentAt)
        if (what.starts_with(prefix)) times.push_back(at);
    return times;
}

TEST(CloudConversions, RunningJobsAreReadOnTheirPausesAndDeletedOnCancel) {
    CloudRig rig;
    rig.reply(200, job("running"));
    // These four replies serve the four reads expected below, and the first says "queued" to bring
    // out the waiting text. A fifth read would take the reply meant for the DELETE.
    for (int i = 0; i < 4; ++i) rig.reply(200, job(i == 0 ? "queued" : "running"));
    rig.reply(200, ""); // the DELETE
    ConversionRun run;
    run.exportOn(rig);
    rig.queue.runPending();
    // Moves the clock 7 seconds in half-second steps. The reads come at 1, 2.5, 4.5 and 6.5, so
    // the pauses grow from 1.5 to 2 and then hold; another pause of 2 would put the next read at
    // 8.5, beyond this loop.
    for (int i = 0; i < 14; ++i) rig.queue.advance(0.5);
    EXPECT_EQ(timesOf(rig, "GET https://cloud.test/api/v1/conversions/job-1"), (std::vector<double>{1, 2.5, 4.5, 6.5}));
    // Progress is reported for each job state received, even when the text hasn't changed:
    // "running" from the POST, "queued", then "running" three times.
    EXPECT_EQ(run.progress, (std::vector<std::string>{"Sending the design to Quarn Cloud\u2026",
                                                     "Building the STEP solid on Quarn Cloud\u2026",
                                                     "Waiting for Quarn Cloud\u2026",
                                                     "Building the STEP solid on Quarn Cloud\u2026",
                                                     "Building the STEP solid on Quarn Cloud\u2026",
                                                     "Building the STEP solid on Quarn Cloud\u2026"}));
    EXPECT_FALSE(run.ended);
    run.task->cancel();
    // The queue has to run again after cancel() before the end and the DELETE are checked.
    rig.queue.runPending();
    ASSERT_TRUE(run.ended);
    EXPECT_THROW(std::rethrow_exception(run.error), CancelledError);
    EXPECT_EQ(rig.sentAt.back().first, "DELETE https://cloud.test/api/v1/conversions/job-1");
    // The design must appear as a nested object, not as a quoted string. Comparing the whole body
    // also fixes the order of the keys.
    EXPECT_EQ(rig.sent(0).body, R"({"kind":"design-to-step","design":{"cuts":[{"depth":3}]}})");
}

TEST(CloudConversions, PastTheLimitTheJobFailsAndIsDeleted) {
    CloudRig rig;
    rig.reply(200, job("running"));
    // With a read about every 2 seconds, 900 seconds need roughly 450 replies. The surplus keeps
    // the list from running dry and also leaves one for the DELETE.
    for (int i = 0; i < 460; ++i) rig.reply(200, job("running"));
    ConversionRun run;
    run.exportOn(rig);
    // Sends the start request; the loop then advances a second at a time. Its bound of 1000 makes
    // a job that doesn't end fail the assertion below instead of looping forever.
    rig.queue.runPending();
    while (!run.ended && rig.queue.uptime() < 1000) rig.queue.advance(1);
    ASSERT_TRUE(run.ended);
    // The 408 is made on this side, since each prepared reply has status 200.
    EXPECT_EQ(run.cloud(), CloudError(408, "conversion_timeout", "Quarn Cloud didn't finish within 15 minutes. Try again later."));
    EXPECT_TRUE(rig.sentAt.back().first.starts_with("DELETE ")) << rig.sentAt.back().first;
    // The limit is 15 times 60, or 900 seconds. The window up to 903 allows for a pause of 2
    // seconds already under way and a clock step of 1.
    EXPECT_GT(rig.sentAt.back().second, 900);
    EXPECT_LT(rig.sentAt.back().second, 903);
}

TEST(CloudConversions, ADoneJobDownloadsAtOnceAndADeniedLocationIsRenewedOnce) {
    CloudRig rig;
    // The job is finished in the reply to the POST itself, so there is no polling: request 1 is
    // the download and request 2 the DELETE.
    rig.reply(200, job("done", withDownload + R"(,"report":{"units":"mm","solids":2})"));
    rig.reply(200, "STEP-BYTES");
    rig.reply(404, envelope("not_found", "gone")); // the DELETE may fail
    ConversionRun run;
    run.exportOn(rig);
    rig.queue.runPending();
    ASSERT_TRUE(run.ended);
    // The message is evaluated only if the assertion fails, so cloud() isn't called on a run that
    // has no error.
    ASSERT_TRUE(run.file) << run.cloud().message;
    EXPECT_EQ(run.file->bytes, "STEP-BYTES");
    EXPECT_EQ(run.file->report.solids, 2);
    EXPECT_EQ(run.progress, (std::vector<std::string>{"Sending the design to Quarn Cloud\u2026", "Downloading the result\u2026"}));
    EXPECT_EQ(rig.sent(1).headers, HttpHeaders{}) << "the download carries no API header";
    EXPECT_EQ(rig.sent(2).method, "DELETE");

    CloudRig denied;
    denied.reply(200, job("done", withDownload));
    denied.reply(403, "<Error><Code>AccessDenied</Code></Error>");
    // After the first 403 the job is read again for a new location. The second 403 ends the run,
    // so a store that keeps refusing can't cause an endless loop.
    denied.reply(200, job("done", R"(,"download":{"url":"https://store.test/fresh"})"));
    denied.reply(403, "<Error><Code>AccessDenied</Code></Error>");
    denied.reply(200, "");
    ConversionRun second;
    second.exportOn(denied);
    denied.queue.runPending();
    ASSERT_TRUE(second.ended);
    // The store's XML body yields no code of its own, so the code is formed from the status: 403
    // becomes "http_403".
    EXPECT_EQ(second.cloud(), CloudError(403, "http_403", "Quarn Cloud returned an error (403). Try again shortly."));
    std::vector<std::string> sent;
    for (const auto& [what, at] : denied.sentAt) sent.push_back(what);
    // The full order matters: the renewed address is the one fetched second, and the job is still
    // deleted although no download succeeded.
    EXPECT_EQ(sent, (std::vector<std::string>{"POST https://cloud.test/api/v1/conversions",
                                              "GET https://store.test/result?sig=1",
                                              "GET https://cloud.test/api/v1/conversions/job-1",
                                              "GET https://store.test/fresh",
                                              "DELETE https://cloud.test/api/v1/conversions/job-1"}));
}

TEST(CloudConversions, LocalChecksComeBeforeAnyRequest) {
    CloudRig rig;
    ConversionRun bad;
    bad.exportOn(rig, "not json");
    ConversionRun scalar;
    // "42" parses as JSON but isn't an object, so it must be refused just like text that doesn't
    // parse.
    scalar.exportOn(rig, "42");
    rig.queue.runPending();
    EXPECT_EQ(bad.cloud(), CloudError(400, "bad_design", "The design couldn't be read."));
    EXPECT_EQ(scalar.cloud().code, "bad_design");

    std::exception_ptr tooLarge;
    // One byte over the limit. The size in the message is rounded to one decimal, which is why it
    // reads 50.0 MB although the file is too large.
    rig.session->convertSTEP(std::string(STEPMeshConversion::maxBytes + 1, 's'), "part.step", {},
                             [&](auto, std::exception_ptr e) { tooLarge = e; });
    rig.queue.runPending();
    EXPECT_EQ(cloudError(CloudResult<int>{std::nullopt, tooLarge}),
              CloudError(413, "too_large", "The STEP file is 50.0 MB; Quarn Cloud converts files up to 50 MB."));
    // The count covers the three refusals above together, which all ran on this rig.
    EXPECT_EQ(rig.transport.requestCount(), 0u);

    // Exactly at the limit it is announced for upload.
    std::vector<std::string> progress;
    // No reply is prepared, because only the first request is examined. The limit itself is
    // allowed: 50 times 1,048,576 is 52,428,800 bytes, the number announced in the body.
    rig.session->convertSTEP(std::string(STEPMeshConversion::maxBytes, 's'), "part.step",
                             [&](const std::string& s) { progress.push_back(s); }, [](auto, auto) {});
    rig.queue.runPending();
    ASSERT_GE(rig.transport.requestCount(), 1u);
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/uploads");
    EXPECT_EQ(nlohmann::json::parse(rig.sent(0).body)["bytes"], 52'428'800);
    EXPECT_EQ(nlohmann::json::parse(rig.sent(0).body)["purpose"], "convert");
    EXPECT_EQ(progress.front(), "Uploading part.step to Quarn Cloud\u2026");

    // A rig built with nullopt has a signed-out session, so the conversion ends with a 401 made
    // locally and no request goes out.
    CloudRig out(std::nullopt);
    std::exception_ptr signedOut;
    out.session->convertSTEP("ISO-10303-21;", "a.step", {}, [&](auto, std::exception_ptr e) { signedOut = e; });
    out.queue.runPending();
    EXPECT_EQ(cloudError(CloudResult<int>{std::nullopt, signedOut}),
              CloudError(401, "not_signed_in", "Sign in to convert with Quarn Cloud (Account in the toolbar)."));
    EXPECT_EQ(out.transport.requestCount(), 0u);
}

struct ResultRow {
    const char* note;
    std::string reply;
    std::optional<CloudError> expected; // none: the bytes come back
    // Whether a DELETE is expected among the requests after the result has been asked for.
    bool deletes;
};

TEST(CloudConversions, ResultsOfFinishedConversions) {
    // Only the row whose bytes come back deletes the job. A blank server text gives way to the
    // built-in sentence for a known code, and an unknown code is quoted in a general one. Status
    // is matched by exact case: "Done" is treated as unknown, becomes the error's code, and its
    // download is ignored.
    const ResultRow rows[] = {
        {"done with a download", job("done", withDownload), std::nullopt, true},
        {"done without one", job("done"),
         CloudError(410, "expired", "The result has already been deleted from Quarn Cloud. Convert again."), false},
        {"failed without error", job("failed"), CloudError(422, "converter_error", "The converter failed. Try again shortly."), false},
        {"failed, a blank server text", job("failed", R"(,"error":{"code":"too_detailed","message":"   "})"),
         CloudError(422, "too_detailed", "The model is too detailed to convert (over 4 million triangles)."), false},
        {"failed, an unknown code", job("failed", R"(,"error":{"code":"melted"})"),
         CloudError(422, "melted", "Quarn Cloud couldn't finish the conversion (melted)."), false},
        {"running", job("running"), CloudError(409, "not_finished", "Quarn Cloud is still working on it."), false},
        {"another letter case", job("Done", withDownload),
         CloudError(410, "Done", "Quarn Cloud couldn't finish the conversion (Done)."), false},
        {"cancelled", job("cancelled"), CloudError(410, "cancelled", "The conversion was canceled."), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.note);
        CloudRig rig;
        rig.reply(200, row.reply);
        // The download and DELETE replies are queued for each row, but the failing rows end after
        // the first reply and leave them unused.
        rig.reply(200, "MESH");
        rig.reply(404, "gone");
        const auto got = rig.wait<ConversionResult>([&](auto d) { rig.session->conversionResult("job-1", d); });
        if (row.expected) {
            EXPECT_EQ(cloudError(got), *row.expected);
        } else {
            ASSERT_TRUE(got.value);
            EXPECT_EQ(got.value->data, "MESH");
            EXPECT_EQ(got.value->job.id, "job-1");
        }
        bool deleted = false;
        // Searches all requests, since a DELETE at any position would be wrong for the rows that
        // must not delete.
        for (const auto& r : rig.transport.requests()) deleted |= r.method == "DELETE";
        EXPECT_EQ(deleted, row.deletes);
    }
}

TEST(CloudConversions, MessagesAndWrapping) {
    struct Row {
        std::exception_ptr in;
        int status;
        std::string code, message;
    };
    // The first row shows a text written for another service being replaced when the code is
    // "http_502". A server text under an unfamiliar code is kept but trimmed, and one that is only
    // blanks falls back to the general sentence. A failed connection has no HTTP status, so it
    // becomes 0 with code "offline".
    const Row rows[] = {
        {std::make_exception_ptr(CloudError(502, "http_502", "The Library server returned an error (502).")), 502,
         "http_502", "Quarn Cloud returned an error (502). Try again shortly."},
        {std::make_exception_ptr(CloudError(429, "quota_exceeded", "")), 429, "quota_exceeded",
         "You've used today's Quarn Cloud conversions. Try again tomorrow."},
        {std::make_exception_ptr(CloudError(400, "odd", "  Use fewer parts.\n")), 400, "odd", "Use fewer parts."},
        {std::make_exception_ptr(CloudError(400, "odd", " ")), 400, "odd", "Quarn Cloud couldn't finish the conversion (odd)."},
        {std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "h")), 0, "offline",
         "Quarn Cloud can't be reached. Check the connection and try again."},
    };
    for (const auto& row : rows) {
        const auto wrapped = cloudError(CloudResult<int>{std::nullopt, ConversionErrors::wrap(row.in)});
        EXPECT_EQ(wrapped, CloudError(row.status, row.code, row.message));
        EXPECT_FALSE(wrapped.body);
    }
    // A cancelled transfer arrives as the same type as a lost connection, and only its kind tells
    // them apart. It must come out as CancelledError, or a user who cancels would be told the
    // service can't be reached.
    EXPECT_THROW(std::rethrow_exception(ConversionErrors::wrap(
                     std::make_exception_ptr(TransportError(TransportError::Kind::cancelled, "h")))),
                 CancelledError);
    EXPECT_THROW(std::rethrow_exception(ConversionErrors::wrap(std::make_exception_ptr(CancelledError()))), CancelledError);
    // Adding or removing a message means changing this count too.
    EXPECT_EQ(ConversionErrors::messages().size(), 28u);
}

TEST(CloudConversions, JobsReadWithTheirOptionalParts) {
    const auto bare = ConversionJob::fromJson(nlohmann::json::parse(job("running")));
    EXPECT_FALSE(bare.isFinished());
    EXPECT_FALSE(bare.download || bare.error || bare.report || bare.createdAt);
    // Finished means that no more polling is needed, not that there is a result: an expired job
    // counts as well.
    EXPECT_TRUE(ConversionJob::fromJson(nlohmann::json::parse(job("expired"))).isFinished());
    // The status is required, and leaving it out must surface as DecodingError, not as the JSON
    // library's own exception.
    EXPECT_THROW(ConversionJob::fromJson(nlohmann::json::parse(R"({"id":"j","kind":"k"})")), DecodingError);
    CloudRig rig;
    rig.reply(200, job("queued"));
    rig.reply(200, job("queued"));
    rig.wait<ConversionJob>([&](auto d) { rig.session->startConversion("up-1", ConversionKind::stepToMesh, std::nullopt, d); });
    rig.wait<ConversionJob>([&](auto d) { rig.session->startConversion("up-1", ConversionKind::stepToMesh, 0.05, d); });
    // With no deflection given, the options key is left out entirely instead of being sent as null
    // or as an empty object.
    EXPECT_EQ(rig.sent(0).body, R"({"kind":"step-to-mesh","uploadId":"up-1"})");
    EXPECT_EQ(rig.sent(1).body, R"({"kind":"step-to-mesh","uploadId":"up-1","options":{"deflectionMM":0.05}})");
}

TEST(CloudConversions, PollingValuesAreClamped) {
    CloudRig rig;
    EXPECT_EQ(rig.session->conversionPolling(), ConversionPolling{});
    // Values that are too low are raised, not refused: 0 and -1 become 0.1, and 0.5 becomes 1.0,
    // so the second value has a higher floor of its own. The 60 is in range and stays.
    rig.session->setConversionPolling({0, 0.5, -1, 60});
    EXPECT_EQ(rig.session->conversionPolling(), (ConversionPolling{0.1, 1.0, 0.1, 60}));
}

} // namespace
} // namespace quarn::cloudtest
