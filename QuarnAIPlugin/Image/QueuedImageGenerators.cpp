/*
 * Runs generations on hosted services whose jobs may still be unfinished when the first reply
 * arrives. Each generate() gets key, model and root from hostedCall, posts the job and, where
 * needed, polls through ImageRun's send and pause until a reply is final. The fal queue protocol
 * is shared: FalGenerator uses it directly, HuggingFaceGenerator through its router for two
 * models, while its other models answer the POST with the picture. Polling state lives in shared
 * objects held by the pending callbacks. Status URLs come from replies, so their origin is checked
 * before the key goes there.
 */
#include "QuarnAIPlugin/Image/QueuedImageGenerators.h"

#include <cmath>
#include <limits>

#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

// Leaves the method at HttpRequest's default, and takes the headers by value so that each poll
// sends its own copy.
HttpRequest getRequest(std::string url, HttpHeaders headers) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.timeout = 120;
    return request;
}

// The first picture a fal result lists, fetched without the key.
void downloadFalResult(http::ImageRun& job, HttpTransport& send, const nlohmann::json& result) {
    const nlohmann::json* images = looseJson::member(result, "images");
    if (images && images->is_array() && !images->empty())
        if (const auto url = looseJson::string(images->front(), "url")) return job.finishWithImage(*url, {}, send);
    throw ImageGenerationError::badResponse("no image in result");
}

// One queued job after its submit: the status polled once a second.
struct FalPolling : std::enable_shared_from_this<FalPolling> {
    FalQueue queue;
    std::string statusURL, responseURL;
    double waited = 0;

    // Each round keeps this object alive through `self` in the callback; once a round ends without
    // a new send or pause, it is released. `job` needs no owner here, since its own callbacks hold
    // the run.
    void poll(http::ImageRun& job) {
        auto self = shared_from_this();
        job.send(*queue.send, getRequest(statusURL, queue.headers), [self, &job](std::string body) {
            const nlohmann::json reply = http::json(body);
            // A missing or unknown status matches nothing below and counts as still running, until
            // the wait is used up.
            const std::string status = text::asciiUpper(looseJson::string(reply, "status").value_or(""));
            // Checked before the time limit, so a job that completes by the last poll still
            // delivers.
            if (status == "COMPLETED")
                return job.send(*self->queue.send, getRequest(self->responseURL, self->queue.headers),
                                [self, &job](std::string result) {
                                    downloadFalResult(job, *self->queue.send, http::json(result));
                                });
            if (status == "FAILED" || status == "ERROR" || status == "CANCELLED")
                throw ImageGenerationError::badResponse("generation " + http::clipped(text::asciiLower(status)));
            // Only pauses are counted, not the time requests take. With maxWait 300 and one second
            // a round, the first poll sees 0, and the 301st sees 300 and gives up.
            if (self->waited >= self->queue.maxWait) throw ImageGenerationError::timedOut();
            job.pause(1.0, [self, &job] {
                self->waited += 1;
                self->poll(job);
            });
        });
    }
};

} // namespace

nlohmann::json FalQueue::body(const ImageGenerationRequest& request) {
    nlohmann::json body = {
        {"prompt", request.prompt},
        {"image_size", {{"width", http::clampedSide(request.width)}, {"height", http::clampedSide(request.height)}}},
        {"num_images", 1},
        {"output_format", "png"},
    };
    if (!request.negativePrompt.empty()) body["negative_prompt"] = request.negativePrompt;
    if (request.seed) body["seed"] = *request.seed;
    return body;
}

void FalQueue::run(http::ImageRun& job, HttpRequest submit) const {
    // Read before the submit is moved into send, after which submit.url can no longer be relied
    // on.
    const auto origin = WebUrl::parse(submit.url);
    // run() returns before the reply is handled, so the callback takes a copy of the queue
    // settings instead of `this`.
    job.send(*send, std::move(submit), [queue = *this, origin, &job](std::string body) {
        const nlohmann::json reply = http::json(body);
        // An "images" member, whatever it holds, marks a finished result, so polling is skipped.
        if (looseJson::member(reply, "images")) return downloadFalResult(job, *queue.send, reply);
        const auto response = looseJson::string(reply, "response_url");
        if (!response) throw ImageGenerationError::badResponse("no response_url in queue reply");
        const std::string status = looseJson::string(reply, "status_url").value_or(*response + "/status");
        // queueURL may rewrite the addresses, so the origin test applies to what will really be
        // requested, not to the reply's text.
        const auto statusURL = queue.queueURL(status), responseURL = queue.queueURL(*response);
        // The key goes only where the submit went.
        if (!statusURL || !responseURL || !origin || !http::sameOrigin(*statusURL, *origin) ||
            !http::sameOrigin(*responseURL, *origin))
            throw ImageGenerationError::badResponse("bad queue URL " + http::clipped(*response));
        auto polling = std::make_shared<FalPolling>();
        polling->queue = queue;
        polling->statusURL = statusURL->text();
        polling->responseURL = responseURL->text();
        polling->poll(job);
    });
}

FalGenerator::FalGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue, std::string queueBase)
    : TransportImageGenerator(std::move(send), queue, std::move(queueBase)) {}

AsyncStream<ImageGenerator::Bytes> FalGenerator::generate(const ImageGenerationRequest& request,
                                                          const ImageGeneratorConfig& config) const {
    return http::ImageRun::start(queue_, [send = send_, base = base_, name = name(), fallback = defaultModel(),
                                          request, config](http::ImageRun& job) {
        const auto [key, model, root] = http::hostedCall(config, name, fallback, base);
        const HttpHeaders headers = {{"Authorization", "Key " + key}};
        // The reply's URLs are used as they stand here, so the origin test in FalQueue::run
        // decides whether they are accepted. 300 is the longest total pause in seconds.
        FalQueue queue{send, headers, [](const std::string& text) { return WebUrl::parse(text); }, 300};
        queue.run(job, http::postJson(http::appendingPath(root, http::modelPath<ImageGenerationError>(model)),
                                      headers, FalQueue::body(request), 120));
    });
}

HuggingFaceGenerator::HuggingFaceGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue,
                                           std::string routerBase)
    : TransportImageGenerator(std::move(send), queue, std::move(routerBase)) {}

// Models listed here take the fal route; the match is exact, case included, and nullopt sends a
// model to hf-inference.
std::optional<std::string> HuggingFaceGenerator::falModel(std::string_view model) {
    if (model == "Qwen/Qwen-Image") return "fal-ai/qwen-image";
    if (model == "black-forest-labs/FLUX.1-schnell") return "fal-ai/flux/schnell";
    return std::nullopt;
}

nlohmann::json HuggingFaceGenerator::inferenceBody(const ImageGenerationRequest& request) {
    nlohmann::json parameters = {{"width", http::clampedSide(request.width)},
                                 {"height", http::clampedSide(request.height)}};
    if (!request.negativePrompt.empty()) parameters["negative_prompt"] = request.negativePrompt;
    if (request.seed) parameters["seed"] = *request.seed;
    return {{"inputs", request.prompt}, {"parameters", parameters}};
}

AsyncStream<ImageGenerator::Bytes> HuggingFaceGenerator::generate(const ImageGenerationRequest& request,
                                                                  const ImageGeneratorConfig& config) const {
    return http::ImageRun::start(queue_, [send = send_, base = base_, name = name(), fallback = defaultModel(),
                                          request, config](http::ImageRun& job) {
        const auto [key, model, root] = http::hostedCall(config, name, fallback, base);
        HttpHeaders headers = {{"Authorization", "Bearer " + key}};
        if (const auto fal = falModel(model)) {
            // The queue's own URLs are asked for on the router, by their path.
            auto mapped = [root = root](const std::string& text) -> std::optional<WebUrl> {
                const auto url = WebUrl::parse(text);
                if (!url) return std::nullopt;
                return WebUrl::parse(http::appendingPath(root, "fal-ai" + url->path) + "?_subdomain=queue");
            };
            FalQueue queue{send, headers, mapped, 300};
            queue.run(job, http::postJson(http::appendingPath(root, "fal-ai/" + *fal) + "?_subdomain=queue",
                                          headers, FalQueue::body(request), 120));
            return;
        }
        auto inference = http::postJson(
            http::appendingPath(root, "hf-inference/models/" + http::modelPath<ImageGenerationError>(model)),
            headers, inferenceBody(request), 300);
        inference.headers.emplace_back("Accept", "image/png");
        // This route answers with the picture itself.
        job.send(*send, std::move(inference), [&job](std::string picture) {
            job.finish(Bytes(picture.begin(), picture.end()));
        });
    });
}

ReplicateGenerator::ReplicateGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue, std::string apiBase)
    : TransportImageGenerator(std::move(send), queue, std::move(apiBase)) {}

std::string ReplicateGenerator::aspectRatio(std::int64_t width, std::int64_t height) {
    static const std::pair<const char*, double> ratios[] = {
        {"1:1", 1.0}, {"4:3", 4.0 / 3}, {"3:4", 0.75}, {"16:9", 16.0 / 9}, {"9:16", 0.5625}, {"3:2", 1.5}, {"2:3", 2.0 / 3},
    };
    // Height is raised to at least 1 to avoid a division by zero.
    const double ratio = double(width) / double(std::max<std::int64_t>(height, 1));
    std::string best = "1:1";
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [label, value] : ratios) {
        // Logarithms measure the factor between two ratios, so twice as wide and half as wide are
        // equally far. For 1000 by 700 the ratio is 1.43: 4:3 is 0.069 away, 3:2 only 0.049, so
        // "3:2" wins.
        const double distance = std::abs(std::log(value / ratio));
        // Strictly less, so a tie keeps the earlier entry. A width of 0 gives an infinite distance
        // throughout and a negative one NaN; neither beats the start value, and "1:1" remains.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = label;
        }
    }
    return best;
}

// A null pointer stands for a missing member. Of a list only the first entry is taken.
std::optional<std::string> ReplicateGenerator::firstOutput(const nlohmann::json* output) {
    if (!output) return std::nullopt;
    if (output->is_string()) return output->get<std::string>();
    if (output->is_array() && !output->empty() && output->front().is_string())
        return output->front().get<std::string>();
    return std::nullopt;
}

namespace {

// One prediction after its creation: polled every 1.5 s until it ends.
struct ReplicatePolling : std::enable_shared_from_this<ReplicatePolling> {
    std::shared_ptr<HttpTransport> send;
    HttpHeaders headers;
    WebUrl origin;
    double waited = 0;

    // Finishes the job for a final reply; otherwise the URL to poll next.
    std::optional<std::string> handle(http::ImageRun& job, const nlohmann::json& reply) const {
        // A missing status matches neither group below, so the prediction counts as unfinished and
        // needs a URL to poll.
        const auto status = looseJson::string(reply, "status");
        if (status == "succeeded") {
            const auto output = ReplicateGenerator::firstOutput(looseJson::member(reply, "output"));
            if (!output) throw ImageGenerationError::badResponse("no output URL");
            // The output may be a data URI or a URL, whose fetch is only started here; the key is
            // not sent with it.
            job.finishWithImage(*output, {}, *send);
            return std::nullopt;
        }
        if (status == "failed" || status == "canceled") {
            const auto error = looseJson::string(reply, "error");
            throw ImageGenerationError::badResponse(error ? http::clipped(*error) : "generation failed");
        }
        const nlohmann::json* urls = looseJson::member(reply, "urls");
        const auto get = urls && urls->is_object() ? looseJson::string(*urls, "get") : std::nullopt;
        const auto url = get ? WebUrl::parse(*get) : std::nullopt;
        // The key goes only where the prediction was created.
        if (!url || url->host.empty() || !http::sameOrigin(*url, origin))
            throw ImageGenerationError::badResponse("no status URL");
        return *get;
    }

    void poll(http::ImageRun& job, std::string url) {
        auto self = shared_from_this();
        job.send(*send, getRequest(std::move(url), headers), [self, &job](std::string body) {
            const nlohmann::json reply = http::json(body);
            // Counted before the reply is judged, since a 1.5 s pause came before this request.
            // The 200th poll reaches 200 * 1.5 = 300; handle() comes before the limit, so a
            // prediction that has ended by then still succeeds.
            self->waited += 1.5;
            const auto next = self->handle(job, reply);
            if (!next) return;
            if (self->waited >= 300) throw ImageGenerationError::timedOut();
            job.pause(1.5, [self, &job, next = *next] { self->poll(job, next); });
        });
    }
};

} // namespace

AsyncStream<ImageGenerator::Bytes> ReplicateGenerator::generate(const ImageGenerationRequest& request,
                                                                const ImageGeneratorConfig& config) const {
    return http::ImageRun::start(queue_, [send = send_, base = base_, name = name(), fallback = defaultModel(),
                                          request, config](http::ImageRun& job) {
        const auto [key, model, root] = http::hostedCall(config, name, fallback, base);
        nlohmann::json input = {{"prompt", request.prompt},
                                {"aspect_ratio", aspectRatio(request.width, request.height)},
                                {"output_format", "png"}};
        if (!request.negativePrompt.empty()) input["negative_prompt"] = request.negativePrompt;
        if (request.seed) input["seed"] = *request.seed;
        auto polling = std::make_shared<ReplicatePolling>();
        polling->send = send;
        polling->headers = {{"Authorization", "Bearer " + key}};
        // sameOrigin compares scheme, host and port, so a status URL may have any path on the
        // root's server.
        polling->origin = root;
        auto create = http::postJson(
            http::appendingPath(root, "v1/models/" + http::modelPath<ImageGenerationError>(model) + "/predictions"),
            polling->headers, {{"input", input}}, 90);
        // Asks the service to hold its reply for up to 60 s while it works; the 90 s timeout
        // leaves room beyond that.
        create.headers.emplace_back("Prefer", "wait=60");
        job.send(*send, std::move(create), [polling, &job](std::string body) {
            // The create reply can already be final; then handle() has taken care of the picture
            // and no poll follows.
            const auto next = polling->handle(job, http::json(body));
            if (next) job.pause(1.5, [polling, &job, url = *next] { polling->poll(job, url); });
        });
    });
}

} // namespace quarn
