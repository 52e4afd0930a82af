/*
 * Runs conversions on the cloud service, either as single calls or as one whole run from input to
 * finished file. The single calls wrap a request in run() and decode the reply into a job. A whole
 * run keeps its state in one shared Waiting, which passes from runConversion to finish, poll and
 * downloadResult, each step starting the next from a callback. When reading, waiting or
 * downloading fails, giveUp deletes the job on the server before the caller hears of it. A job
 * that the server itself reports as failed or gone ends without a deletion.
 */
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Cloud/ConversionWakeups.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using namespace cloud_detail;

// One conversion waiting for its job on the server.
struct CloudSession::Waiting {
    // True turns a STEP file into a mesh, false turns a design into a STEP solid.
    bool mesh = true;
    std::string filename;
    std::string working;
    ConversionJob job;
    ConversionProgress progress;
    ConversionDone done;
    CancellationToken token;
    ConversionPolling polling;
    // Queue uptime when finish ran; poll measures the time limit from here.
    double started = 0;
    // Length of the next wait; it grows after each successful read of the job.
    double pause = 0;
    bool ended = false;

    void say(const std::string& text) const {
        if (progress) progress(text);
    }
    // Answers the caller at most once, since a second call stops at the flag. The callback is
    // moved out before it runs, so what it captured is released when it returns and not only when
    // the last holder of this state goes.
    void end(std::optional<ConvertedFile> file, std::exception_ptr error) {
        if (ended) return;
        ended = true;
        auto d = std::move(done);
        if (d) d(std::move(file), error);
    }
};

namespace {

// Passes a failed call's error on as it is. The value is dereferenced without a check, so a reply
// without an error must hold one.
CloudResult<ConversionJob> readJob(const CloudResult<std::string>& reply) {
    if (reply.error) return failure<ConversionJob>(reply.error);
    return decodeWith<ConversionJob>(*reply.value, ConversionJob::fromJson);
}

// The 422 is set here and is not the status of an HTTP reply: the job was read well, but it
// reports a failure. A job without error details gets the code "converter_error".
CloudError jobFailed(const ConversionJob& job) {
    const std::string code = job.error ? job.error->code : "converter_error";
    return CloudError(422, code, ConversionErrors::message(code, job.error ? job.error->message : std::nullopt));
}

// The job's status doubles as the error code, so a job with the status "expired" gives a 410 with
// the code "expired".
CloudError jobGone(const ConversionJob& job) {
    return CloudError(410, job.status, ConversionErrors::message(job.status, std::nullopt));
}

CloudError resultExpired() { return CloudError(410, "expired", ConversionErrors::messages().at("expired")); }

// The only way to learn the type behind an exception_ptr is to throw it again and catch it. The
// pointer must not be null, as rethrowing a null one is undefined.
bool isCancelledTransfer(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (const TransportError& e) {
        return e.kind() == TransportError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// The task handed to the caller: cancelling raises the conversion's token.
class CloudConversionTask : public ConversionTask {
public:
    explicit CloudConversionTask(CancellationToken token) : token_(std::move(token)) {}
    // Only raises the token. The run notices it at its next check or in a call that was given the
    // token, and answers through its own callback.
    void cancel() override { token_.cancel(); }

private:
    CancellationToken token_;
};

} // namespace

void CloudSession::startConversion(std::string uploadID, ConversionKind kind, std::optional<double> deflectionMM,
                                   CloudDone<ConversionJob> done, CloudCallOptions options) {
    nlohmann::ordered_json body{{"kind", wireName(kind)}, {"uploadId", uploadID}};
    // Without a deflection the key is left out altogether; with 0.1 the body gains "options":
    // {"deflectionMM": 0.1}.
    if (deflectionMM) body["options"] = {{"deflectionMM", *deflectionMM}};
    auto request = std::make_shared<CloudRequest>();
    request->method = "POST";
    request->path = "v1/conversions";
    request->body = jsonBody(std::move(body));
    run<ConversionJob>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<ConversionJob> d) {
        callOnQueue(request, token, [d](CloudResult<std::string> reply) { d(readJob(reply)); });
    });
}

void CloudSession::startDesignConversion(std::string design, ConversionKind kind, CloudDone<ConversionJob> done,
                                         CloudCallOptions options) {
    // Parsing takes place inside the run, so an unreadable design is reported through the same
    // callback as a failed request.
    run<ConversionJob>(options, std::move(done),
                       [this, design = std::move(design), kind](const CancellationToken& token, CloudDone<ConversionJob> d) {
                           // A bare number or string is valid JSON but no design, so only an
                           // object or an array goes on; anything else ends as "bad_design" with
                           // no request made.
                           const auto parsed = quarn::json::tryParseOrdered(design);
                           if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
                               return d(failure<ConversionJob>(CloudError(400, "bad_design", "The design couldn't be read.")));
                           auto request = std::make_shared<CloudRequest>();
                           request->method = "POST";
                           request->path = "v1/conversions";
                           request->body = jsonBody({{"kind", wireName(kind)}, {"design", parsed}});
                           callOnQueue(request, token, [d](CloudResult<std::string> reply) { d(readJob(reply)); });
                       });
}

// The one place where a job is read, shared by the single calls, the polling and the renewal of a
// download link.
void CloudSession::conversionOnQueue(const std::string& id, const CancellationToken& token, CloudDone<ConversionJob> done) {
    auto request = std::make_shared<CloudRequest>();
    try {
        // idPath can throw for an id. The error becomes a failed result, because callers wait for
        // their callback and catch nothing; in that case the callback runs before this method
        // returns.
        request->path = idPath("v1/conversions/", id);
    } catch (const CloudError& e) {
        return done(failure<ConversionJob>(e));
    }
    callOnQueue(request, token, [done](CloudResult<std::string> reply) { done(readJob(reply)); });
}

void CloudSession::cancelOnQueue(const std::string& id, CloudDone<CloudNothing> done) {
    auto request = std::make_shared<CloudRequest>();
    request->method = "DELETE";
    try {
        request->path = idPath("v1/conversions/", id);
    } catch (const CloudError& e) {
        return done(failure<CloudNothing>(e));
    }
    // Deleting goes out whatever became of the caller's wish to stop.
    callOnQueue(request, CancellationToken(), [done](CloudResult<std::string> reply) {
        // The reply's text is not looked at: no error is all that success means here.
        done(reply.error ? failure<CloudNothing>(reply.error) : success(CloudNothing{}));
    });
}

void CloudSession::conversion(std::string id, CloudDone<ConversionJob> done, CloudCallOptions options) {
    run<ConversionJob>(options, std::move(done), [this, id](const CancellationToken& token, CloudDone<ConversionJob> d) {
        conversionOnQueue(id, token, std::move(d));
    });
}

void CloudSession::cancelConversion(std::string id, CloudDone<CloudNothing> done, CloudCallOptions options) {
    // The token is left unnamed on purpose: cancelOnQueue sends the deletion under a fresh one.
    run<CloudNothing>(options, std::move(done), [this, id](const CancellationToken&, CloudDone<CloudNothing> d) {
        cancelOnQueue(id, std::move(d));
    });
}

// Reads the job, downloads its file, deletes the job and only then answers. A failed deletion does
// not spoil the result. Since success asks for the deletion, a second call with the same id must
// not count on finding the file.
void CloudSession::conversionResult(std::string id, CloudDone<ConversionResult> done, CloudCallOptions options) {
    run<ConversionResult>(options, std::move(done), [this, id](const CancellationToken& token, CloudDone<ConversionResult> d) {
        conversionOnQueue(id, token, [this, id, token, d](CloudResult<ConversionJob> read) {
            if (read.error) return d(failure<ConversionResult>(read.error));
            const ConversionJob job = std::move(*read.value);
            if (job.status == "done") {
                // Done but without a link means there is nothing left to fetch.
                if (!job.download) return d(failure<ConversionResult>(resultExpired()));
                return transfer("GET", {}, job.download->url, {}, token, [this, id, job, d](CloudResult<std::string> bytes) {
                    if (bytes.error) return d(failure<ConversionResult>(ConversionErrors::wrap(bytes.error)));
                    cancelOnQueue(id, [d, job, bytes](CloudResult<CloudNothing>) {
                        d(success(ConversionResult{*bytes.value, job}));
                    });
                });
            }
            if (job.status == "failed") return d(failure<ConversionResult>(jobFailed(job)));
            // Unlike poll, this call does not wait: an unfinished job is a 409 and the caller has
            // to ask again.
            if (job.status == "queued" || job.status == "running")
                return d(failure<ConversionResult>(CloudError(409, "not_finished", "Quarn Cloud is still working on it.")));
            d(failure<ConversionResult>(jobGone(job)));
        });
    });
}

ConversionPolling CloudSession::conversionPolling() const {
    const std::lock_guard guard(boxLock_);
    return polling_;
}

// A conversion already waiting keeps the copy that finish took, so new values count from the next
// one on.
void CloudSession::setConversionPolling(ConversionPolling polling) {
    // A bad value must not turn the wait into a stream of requests.
    polling.first = std::max(polling.first, 0.1);
    polling.max = std::max(polling.max, 0.1);
    // A growth below 1 would shorten the pause each round: 0.5 would turn 2 into 1, then 0.5.
    polling.growth = std::max(polling.growth, 1.0);
    const std::lock_guard guard(boxLock_);
    polling_ = polling;
}

// Ends the pause of this job early. The poll then reads the job itself, so a mistaken wake costs
// one request and no wrong result.
void CloudSession::conversionFinished(const std::string& id) { wakeups_->wake(id); }
void CloudSession::wakeConversionPolls() { wakeups_->wakeAll(); }
void CloudSession::setLiveEventsConnected(bool connected) { wakeups_->setLiveConnected(connected); }

bool CloudSession::liveEventsConnected() const { return wakeups_->liveConnected(); }

std::shared_ptr<ConversionTask> CloudSession::convertSTEP(std::string step, const std::string& filename,
                                                          ConversionProgress progress, ConversionDone done) {
    return runConversion(true, std::move(step), filename, std::move(progress), std::move(done));
}

std::shared_ptr<ConversionTask> CloudSession::exportSTEP(std::string design, ConversionProgress progress,
                                                         ConversionDone done) {
    // The file name stays empty, as only the upload and the texts of a mesh conversion use it.
    return runConversion(false, std::move(design), {}, std::move(progress), std::move(done));
}

// Fills the shared state and leaves the work to the queue. A file over the size limit or a missing
// sign-in therefore reaches the caller through done and not as an exception.
std::shared_ptr<ConversionTask> CloudSession::runConversion(bool mesh, std::string input, std::string filename,
                                                            ConversionProgress progress, ConversionDone done) {
    auto w = std::make_shared<Waiting>();
    w->mesh = mesh;
    w->filename = filename;
    w->working = mesh ? "Converting " + filename + " on Quarn Cloud\u2026" : "Building the STEP solid on Quarn Cloud\u2026";
    w->progress = std::move(progress);
    w->done = std::move(done);
    auto task = std::make_shared<CloudConversionTask>(w->token);
    // Expires with the session. The posted block has to look at it before it touches any member.
    const std::weak_ptr<int> life = life_;
    // Shared, so that the input, which may be large, is not copied along with the block that holds
    // it.
    auto bytes = std::make_shared<std::string>(std::move(input));
    queue_.post([this, life, w, bytes] {
        if (life.expired()) return;
        if (w->mesh) {
            try {
                // Checked before the upload, so a file that is refused costs no traffic.
                STEPMeshConversion::checkSize(*bytes);
            } catch (...) {
                return w->end(std::nullopt, std::current_exception());
            }
        }
        if (!tokens_) return w->end(std::nullopt, std::make_exception_ptr(ConversionErrors::notSignedIn()));
        // Both routes meet here with the reply to their POST. An error goes straight to end and
        // not to giveUp, because no job id is known that could be deleted.
        const auto started = [this, w](CloudResult<ConversionJob> job) {
            if (job.error) return w->end(std::nullopt, ConversionErrors::wrap(job.error));
            w->job = std::move(*job.value);
            finish(w);
        };
        if (!w->mesh) {
            w->say("Sending the design to Quarn Cloud\u2026");
            const auto parsed = quarn::json::tryParseOrdered(*bytes);
            if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
                return w->end(std::nullopt, ConversionErrors::wrap(std::make_exception_ptr(
                                                CloudError(400, "bad_design", "The design couldn't be read."))));
            auto request = std::make_shared<CloudRequest>();
            request->method = "POST";
            request->path = "v1/conversions";
            request->body = jsonBody({{"kind", wireName(ConversionKind::designToStep)}, {"design", parsed}});
            return callOnQueue(request, w->token, [started](CloudResult<std::string> reply) { started(readJob(reply)); });
        }
        w->say("Uploading " + w->filename + " to Quarn Cloud\u2026");
        // A STEP file takes two requests: the upload yields an id, and the conversion then names
        // that id.
        uploadOnQueue(bytes, w->filename, "convert", w->token, [this, w, started](CloudResult<std::string> id) {
            if (id.error) return w->end(std::nullopt, ConversionErrors::wrap(id.error));
            // Last check before a job is made on the server; stopping here leaves none to delete.
            if (w->token.isCancelled()) return w->end(std::nullopt, std::make_exception_ptr(CancelledError()));
            w->say("Starting the conversion\u2026");
            auto request = std::make_shared<CloudRequest>();
            request->method = "POST";
            request->path = "v1/conversions";
            request->body = jsonBody({{"kind", wireName(ConversionKind::stepToMesh)}, {"uploadId", *id.value}});
            callOnQueue(request, w->token, [started](CloudResult<std::string> reply) { started(readJob(reply)); });
        });
    });
    return task;
}

// The clock starts once the job exists, so a slow upload doesn't use up the polling limit.
void CloudSession::finish(std::shared_ptr<Waiting> w) {
    w->polling = conversionPolling();
    w->pause = w->polling.first;
    w->started = queue_.uptime();
    poll(w);
}

// Looks at the current job: waits, downloads or ends.
void CloudSession::poll(std::shared_ptr<Waiting> w) {
    const auto& job = w->job;
    if (job.status == "queued" || job.status == "running") {
        // Checked before each pause and not during it, so a run can pass the limit by one pause
        // and one read.
        if (queue_.uptime() - w->started > w->polling.limit)
            return giveUp(w, std::make_exception_ptr(CloudError(
                                 408, "conversion_timeout", ConversionErrors::messages().at("conversion_timeout"))),
                          false);
        w->say(job.status == "queued" ? "Waiting for Quarn Cloud\u2026" : w->working);
        const std::weak_ptr<int> life = life_;
        TaskQueue* queue = &queue_;
        wakeups_->sleep(job.id, w->pause, w->token, [this, life, queue, w] {
            queue->post([this, life, w] {
                if (life.expired()) return;
                // The job still exists on the server, so a cancel during the pause goes through
                // giveUp.
                if (w->token.isCancelled()) return giveUp(w, std::make_exception_ptr(CancelledError()), false);
                conversionOnQueue(w->job.id, w->token, [this, w](CloudResult<ConversionJob> read) {
                    if (read.error) return giveUp(w, read.error, false);
                    w->job = std::move(*read.value);
                    // With first 2, growth 1.5 and max 10 the pauses are 2, 3, 4.5, 6.75, then 10
                    // from there on.
                    w->pause = std::min(w->pause * w->polling.growth, w->polling.max);
                    poll(w);
                });
            });
        });
        return;
    }
    if (job.status == "done") {
        w->say("Downloading the result\u2026");
        return downloadResult(w, false);
    }
    if (job.status == "failed") return w->end(std::nullopt, ConversionErrors::wrap(std::make_exception_ptr(jobFailed(job))));
    // A status that none of the branches above knows also lands here, so an unexpected word ends
    // the run and doesn't keep it polling.
    w->end(std::nullopt, ConversionErrors::wrap(std::make_exception_ptr(jobGone(job))));
}

// Fetches at once when the job carries a link, otherwise reads the job once more to get one. The
// flag says that the link has already been replaced after a refusal.
void CloudSession::downloadResult(std::shared_ptr<Waiting> w, bool renewed) {
    // Dereferences the link unchecked, so both places that call it make sure first that there is
    // one.
    const auto fetchNow = [this, w, renewed] {
        transfer("GET", {}, w->job.download->url, {}, w->token, [this, w, renewed](CloudResult<std::string> bytes) {
            if (!bytes.error) {
                // Delete the job in this same run, then answer, whatever the deletion says.
                return cancelOnQueue(w->job.id, [w, bytes](CloudResult<CloudNothing>) {
                    ConversionReport report = w->job.report ? *w->job.report : ConversionReport{};
                    w->end(ConvertedFile{*bytes.value, report}, nullptr);
                });
            }
            const auto cloud = cloudErrorOf(bytes.error);
            // A 403 or 404 is taken as a link that no longer works: the job is read again for a
            // new one. This happens once, since the second try runs with renewed set and a further
            // refusal gives up.
            if (!renewed && cloud && (cloud->status == 403 || cloud->status == 404))
                return conversionOnQueue(w->job.id, w->token, [this, w](CloudResult<ConversionJob> read) {
                    if (read.error) return giveUp(w, read.error, true);
                    w->job = std::move(*read.value);
                    if (w->job.status != "done" || !w->job.download)
                        return giveUp(w, std::make_exception_ptr(resultExpired()), true);
                    downloadResult(w, true);
                });
            giveUp(w, bytes.error, true);
        });
    };
    if (w->job.download) {
        if (w->job.status != "done") return giveUp(w, std::make_exception_ptr(resultExpired()), true);
        return fetchNow();
    }
    conversionOnQueue(w->job.id, w->token, [w, fetchNow, this](CloudResult<ConversionJob> read) {
        if (read.error) return giveUp(w, read.error, true);
        w->job = std::move(*read.value);
        if (w->job.status != "done" || !w->job.download)
            return giveUp(w, std::make_exception_ptr(resultExpired()), true);
        fetchNow();
    });
}

// Deletes the job in a run of its own that the caller's cancel does not reach,
// waits for it, then fails.
void CloudSession::giveUp(std::shared_ptr<Waiting> w, std::exception_ptr error, bool download) {
    cancelOnQueue(w->job.id, [w, error, download](CloudResult<CloudNothing>) {
        // The caller's cancel outranks whatever error brought the run here.
        if (w->token.isCancelled()) return w->end(std::nullopt, std::make_exception_ptr(CancelledError()));
        // A transfer can also be cancelled without the token being raised. While polling that
        // counts as a cancel; during the download it is wrapped like other errors.
        if (!download && isCancelledTransfer(error)) return w->end(std::nullopt, std::make_exception_ptr(CancelledError()));
        w->end(std::nullopt, ConversionErrors::wrap(error));
    });
}

} // namespace quarn
