/*
 * Turns a submission into a published design through nested callbacks on the session queue: create
 * the design, upload its file, attach that as a version, upload the preview, attach it as media,
 * publish. The id in the first reply gives the path the later posts build on, and each upload id
 * goes into the request right after it. One shared run object holds the submission, the token and
 * the completion, and the callbacks keep it alive until the chain ends. A failed step goes to the
 * completion and starts nothing more.
 */
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using namespace cloud_detail;

namespace {

// Held through a shared_ptr by each callback, because publish itself has returned by the time a
// reply comes in. `token` and `done` are filled in when the work starts on the session queue.
struct PublishRun {
    CloudSubmission submission;
    std::function<void(const std::string&)> progress;
    CancellationToken token;
    CloudDone<CloudDesign> done;
    std::string designPath; // "v1/designs/<id>"
    std::string fileUpload;

    void report(const std::string& text) const {
        // Calling an empty std::function throws, so the test lets a caller pass no progress
        // handler.
        if (progress) progress(text);
    }
};

// `signedIn` keeps its default of true, so callOnQueue refuses the request unsent when no session
// is held. With a null `body`, as in the publish step, neither content nor a Content-Type goes
// out.
std::shared_ptr<CloudRequest> post(std::string path, std::shared_ptr<const nlohmann::ordered_json> body) {
    auto r = std::make_shared<CloudRequest>();
    r->method = "POST";
    r->path = std::move(path);
    r->body = std::move(body);
    return r;
}

} // namespace

void CloudSession::publish(CloudSubmission submission, std::function<void(const std::string&)> progress,
                           CloudDone<CloudDesign> done, CloudCallOptions options) {
    auto p = std::make_shared<PublishRun>();
    p->submission = std::move(submission);
    p->progress = std::move(progress);
    run<CloudDesign>(options, std::move(done), [this, p](const CancellationToken& token, CloudDone<CloudDesign> d) {
        // Copied because `token` is a reference, which the later callbacks can't count on once
        // this function has returned.
        p->token = token;
        p->done = std::move(d);
        // Each step only after the one before succeeded; nothing is undone on a failure.
        const auto fail = [p](std::exception_ptr e) { p->done(failure<CloudDesign>(e)); };
        const CloudSubmission& s = p->submission;
        p->report("Creating the design…");
        nlohmann::ordered_json create{{"title", s.title}, {"summary", s.summary}, {"category", s.category},
                                      {"license", s.license}, {"tags", s.tags}};
        callOnQueue(post("v1/designs", jsonBody(std::move(create))), token, [this, p, fail](CloudResult<std::string> r) {
            if (r.error) return fail(r.error);
            const auto id = decodeWith<std::string>(*r.value, [](const nlohmann::json& j) {
                json::requireObject(j, "");
                return json::requireString(j, "id");
            });
            if (id.error) return fail(id.error);
            // idPath throws on an id of "." or ".."; caught here, that reaches `done` instead of
            // escaping from a queue callback. An id "a/b" gives "v1/designs/a%2Fb".
            try {
                p->designPath = idPath("v1/designs/", *id.value);
            } catch (...) {
                return fail(std::current_exception());
            }
            p->report("Uploading " + p->submission.filename + "…");
            auto file = std::make_shared<const std::string>(p->submission.file);
            uploadOnQueue(file, p->submission.filename, "design", p->token, [this, p, fail](CloudResult<std::string> up) {
                if (up.error) return fail(up.error);
                // Gives {"files":[{"uploadId":"…","role":"design"}]}: the extra braces make the
                // one file an object inside the array.
                nlohmann::ordered_json version{
                    {"files", nlohmann::ordered_json::array({{{"uploadId", *up.value}, {"role", "design"}}})}};
                // A size of zero or less is left out of the JSON: 40 by 0 sends "width":40 and no
                // height.
                if (p->submission.width > 0) version["width"] = p->submission.width;
                if (p->submission.height > 0) version["height"] = p->submission.height;
                callOnQueue(post(p->designPath + "/versions", jsonBody(std::move(version))), p->token,
                            [this, p, fail](CloudResult<std::string> v) {
                                if (v.error) return fail(v.error);
                                p->report("Uploading the preview…");
                                auto png = std::make_shared<const std::string>(p->submission.thumbnailPNG);
                                uploadOnQueue(png, "thumbnail.png", "media", p->token,
                                              [this, p, fail](CloudResult<std::string> media) {
                                                  if (media.error) return fail(media.error);
                                                  nlohmann::ordered_json body{{"uploadId", *media.value},
                                                                              {"kind", "thumbnail"}};
                                                  callOnQueue(post(p->designPath + "/media", jsonBody(std::move(body))),
                                                              p->token, [this, p, fail](CloudResult<std::string> m) {
                                                                  if (m.error) return fail(m.error);
                                                                  p->report("Publishing…");
                                                                  callOnQueue(post(p->designPath + "/publish", nullptr),
                                                                              p->token,
                                                                              [p](CloudResult<std::string> done) {
                                                                                  if (done.error)
                                                                                      return p->done(failure<CloudDesign>(
                                                                                          done.error));
                                                                                  // A reply that can't be decoded ends the run as a
                                                                                  // failure, although the server has by then answered
                                                                                  // the publish request with a 2xx.
                                                                                  p->done(decodeWith<CloudDesign>(
                                                                                      *done.value,
                                                                                      &CloudDesign::fromJson));
                                                                              });
                                                              });
                                              });
                            });
            });
        });
    });
}

} // namespace quarn
