/*
 * Checks the generators for hosted services, where a picture is usually a job: submit it, ask for
 * its status with pauses between, then download the result. The replies are queued in the order
 * the generator will ask for them, and PauseLog records the waits while drive() lets them pass at
 * once. Job addresses come from the service's replies and are used on the service's own host, with
 * the key; the picture's download goes out without it. Hugging Face models not served by fal skip
 * the queue and answer with the picture itself.
 */
#include <gtest/gtest.h>

#include "GenerationDriver.h"
#include "QuarnAIPlugin/Image/QueuedImageGenerators.h"
#include "QuarnCore/AI/LooseJson.h"

namespace quarn {
namespace {

using testing::ScriptedReply;

// Opening of the sentence for a reply that cannot be used; the rows add the reason.
const std::string unexpectedQueued = "The image service sent something unexpected: ";

// The key is padded with blanks, so the expected headers also prove that it is trimmed. An empty
// model selects the generator's default.
ImageGeneratorConfig keyedConfig(std::string model = {}) {
    ImageGeneratorConfig config;
    config.apiKey = " key-1 ";
    config.model = std::move(model);
    return config;
}

// Replies follow fal's queue API reference ("Queue": submit gives request_id,
// response_url, status_url; status gives IN_QUEUE, IN_PROGRESS or COMPLETED;
// the result lists images[] with url).
struct FalFixture : ::testing::Test, testing::GeneratorHarness<FalGenerator> {
    // Static because the constructor reads it while the base class is being built, before the
    // object has members of its own. The slash at its end must not be doubled in the URLs expected
    // below.
    static constexpr const char* base = "http://127.0.0.1:9/";
    FalFixture() : GeneratorHarness(std::string(base)) {}
    // The extra text is pasted inside the JSON object after response_url, so it has to begin with
    // a comma. Without it the reply has no status_url.
    void submitted(const std::string& extra = {}) {
        transport->enqueue(ScriptedReply::body(
            200, R"({"request_id":"r1","response_url":"http://127.0.0.1:9/fal-ai/qwen-image/requests/r1")" + extra +
                     "}"));
    }
    void status(const std::string& word) {
        transport->enqueue(ScriptedReply::body(200, R"({"status":")" + word + R"(","queue_position":0})"));
    }
};

// Seven replies for seven requests: the submission, four status checks, the result and the
// picture.
TEST_F(FalFixture, ARunSubmitsPollsFetchesTheResultThenThePicture) {
    submitted(R"(,"status_url":"http://127.0.0.1:9/fal-ai/qwen-image/requests/r1/status")");
    status("IN_QUEUE");
    status("IN_QUEUE");
    status("IN_PROGRESS");
    status("COMPLETED");
    transport->enqueue(ScriptedReply::body(200, R"({"images":[{"url":"http://127.0.0.1:9/files/out.png"}],"seed":4})"));
    transport->enqueue(ScriptedReply::body(200, "PNG"));
    const auto result = run({.prompt = "p", .negativePrompt = "n", .width = 100, .height = 3000, .seed = 9},
                            keyedConfig());
    EXPECT_EQ(result.text(), "PNG") << result.failure();
    // Three pauses for four checks. The first check follows the submission at once, and a pause
    // comes after each status that is not final.
    EXPECT_EQ(queue.pauses, (std::vector<double>{1.0, 1.0, 1.0}));
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/fal-ai/qwen-image");
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].timeout, 120);
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Authorization", "Key key-1"}, {"Content-Type", "application/json"}}));
    // The sides are clamped like the other generators' sizes: 100 becomes 256 and 3000 becomes
    // 2048.
    EXPECT_EQ(sent[0].body, R"({"image_size":{"height":2048,"width":256},"negative_prompt":"n","num_images":1,)"
                            R"("output_format":"png","prompt":"p","seed":9})");
    // Requests 1 to 4 are the status checks, sent to the status_url the service gave, with the key
    // but no content type.
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(sent[i].url, "http://127.0.0.1:9/fal-ai/qwen-image/requests/r1/status");
        EXPECT_EQ(sent[i].method, "GET");
        EXPECT_EQ(sent[i].headers, (HttpHeaders{{"Authorization", "Key key-1"}}));
    }
    EXPECT_EQ(sent[5].url, "http://127.0.0.1:9/fal-ai/qwen-image/requests/r1");
    EXPECT_EQ(sent[5].headers, (HttpHeaders{{"Authorization", "Key key-1"}}));
    EXPECT_EQ(sent[6].url, "http://127.0.0.1:9/files/out.png");
    EXPECT_TRUE(sent[6].headers.empty()) << "no key on the picture's download";
}

// 301 checks with 300 pauses between them: the last check is followed by the failure, not by
// another pause. With the submission that makes 302 requests.
TEST_F(FalFixture, AJobThatStaysQueuedIsGivenUpAfter301Polls) {
    submitted();
    for (int i = 0; i < 301; ++i) status("IN_QUEUE");
    const auto result = run({.prompt = "p", .width = 777, .height = 777}, keyedConfig());
    EXPECT_EQ(result.failure(), "The image service took too long. Try again.");
    EXPECT_EQ(queue.pauses, std::vector<double>(300, 1.0));
    EXPECT_EQ(transport->requestCount(), 302u);
    // No status_url was given, so the address is response_url with "/status" added.
    EXPECT_EQ(transport->requests()[1].url, "http://127.0.0.1:9/fal-ai/qwen-image/requests/r1/status");
    EXPECT_EQ(transport->requests()[0].body,
              R"({"image_size":{"height":768,"width":768},"num_images":1,"output_format":"png","prompt":"p"})");
}

// Status words are compared without regard to case, and a status that is missing or not a string
// counts as unfinished. A submission that already holds images skips the queue.
TEST_F(FalFixture, QueueRepliesTable) {
    struct Row {
        const char* name;
        std::vector<std::string> replies;
        std::string picture, failure;
        std::size_t requests;
    };
    const std::string response = R"("response_url":"http://127.0.0.1:9/fal-ai/qwen-image/requests/r1")";
    const std::vector<Row> rows = {
        {"images at once", {R"({"images":[{"url":"data:image/png;base64,UE5H"}]})"}, "PNG", "", 1},
        {"lower-case completed",
         {"{" + response + "}", R"({"status":"completed"})", R"({"images":[{"url":"data:,UE5H"}]})"}, "PNG", "", 3},
        {"failed", {"{" + response + "}", R"({"status":"Failed"})"}, "", unexpectedQueued + "generation failed", 2},
        {"cancelled", {"{" + response + "}", R"({"status":"CANCELLED"})"}, "", unexpectedQueued + "generation cancelled",
         2},
        {"error", {"{" + response + "}", R"({"status":"error"})"}, "", unexpectedQueued + "generation error", 2},
        {"missing status keeps polling",
         {"{" + response + "}", R"({})", R"({"status":7})", R"({"status":"COMPLETED"})", R"({"images":[{"url":"data:,UE5H"}]})"},
         "PNG", "", 5},
        {"no response_url", {R"({"request_id":"r1","status_url":"http://127.0.0.1:9/s"})"}, "",
         unexpectedQueued + "no response_url in queue reply", 1},
        {"status on another host",
         {"{" + response + R"(,"status_url":"http://collector.example/steal"})"}, "",
         unexpectedQueued + "bad queue URL http://127.0.0.1:9/fal-ai/qwen-image/requests/r1", 1},
        {"response on another port", {R"({"response_url":"http://127.0.0.1:10/r1"})"}, "",
         unexpectedQueued + "bad queue URL http://127.0.0.1:10/r1", 1},
        {"unparsable response", {R"({"response_url":"not a url"})"}, "", unexpectedQueued + "bad queue URL not a url", 1},
        {"empty images", {"{" + response + "}", R"({"status":"COMPLETED"})", R"({"images":[]})"}, "",
         unexpectedQueued + "no image in result", 3},
        {"image without url", {R"({"images":[{"content":"x"}]})"}, "", unexpectedQueued + "no image in result", 1},
        {"status not JSON", {"{" + response + "}", "oops"}, "", unexpectedQueued + "oops", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A harness of its own gives the row a fresh request count and no leftover replies. The
        // braces matter: with round ones, std::string(base) would declare a parameter called base,
        // and the whole line a function.
        testing::GeneratorHarness<FalGenerator> fal(std::string{base});
        for (const auto& reply : row.replies) fal.reply(200, reply);
        const auto result = fal.run({.prompt = "p"}, keyedConfig());
        EXPECT_EQ(result.text(), row.picture);
        EXPECT_EQ(result.failure(), row.failure);
        EXPECT_EQ(fal.transport->requestCount(), row.requests);
    }
}

// An error status during polling ends the run without a retry, even 429.
TEST_F(FalFixture, StatusErrorsEndTheRunAndModelsStayInTheirPath) {
    submitted();
    transport->enqueue(ScriptedReply::body(429, R"({"detail":"slow down"})"));
    EXPECT_EQ(run({.prompt = "p"}, keyedConfig("fal-ai/flux/schnell")).failure(),
              "The image service returned an error (429): slow down. Too many requests; wait a moment and try again.");
    // The model decides the path of the submission; later addresses come from the reply.
    EXPECT_EQ(transport->requests()[0].url, "http://127.0.0.1:9/fal-ai/flux/schnell");
    EXPECT_EQ(run({.prompt = "p"}, keyedConfig("fal-ai/../admin")).failure(),
              "“fal-ai/../admin” is not a valid server address.");
    EXPECT_EQ(run({.prompt = "p"}, {}).failure(), "Add your fal.ai API key in Settings → AI Images.");
    // Both requests belong to the first run. The bad model path and the missing key were refused
    // before anything was sent.
    EXPECT_EQ(transport->requestCount(), 2u);
}

// The router's routes follow Hugging Face's Inference Providers reference:
// fal-served models through /fal-ai/<fal model>?_subdomain=queue, others
// through /hf-inference/models/<model>, which answers with the picture.
struct HuggingFaceFixture : ::testing::Test, testing::GeneratorHarness<HuggingFaceGenerator> {
    // The root is given without a slash here, unlike the other two fixtures.
    HuggingFaceFixture() : GeneratorHarness(std::string("http://127.0.0.1:9")) {}
};

// "fal-ai" appears twice in the path: once as the router's route and once as the start of fal's
// model name. An empty model and FLUX.1-schnell are both translated to names fal knows.
TEST_F(HuggingFaceFixture, FalModelsRunOnTheRoutersQueueWithItsURLsMappedBack) {
    struct Row {
        const char* model;
        const char* submit;
    };
    for (const Row& row : std::vector<Row>{
             {"", "http://127.0.0.1:9/fal-ai/fal-ai/qwen-image?_subdomain=queue"},
             {"black-forest-labs/FLUX.1-schnell", "http://127.0.0.1:9/fal-ai/fal-ai/flux/schnell?_subdomain=queue"}}) {
        SCOPED_TRACE(row.model);
        testing::GeneratorHarness<HuggingFaceGenerator> hf(std::string("http://127.0.0.1:9"));
        auto& t = hf.transport;
        // The service names its own host in these addresses. They are moved to the router: the
        // host is replaced, "/fal-ai" goes in front of the path, and the query becomes
        // "_subdomain=queue", which drops the "x=1" given here.
        t->enqueue(ScriptedReply::body(
            200, R"({"response_url":"https://queue.fal.run/fal-ai/qwen-image/requests/r1?x=1",)"
                 R"("status_url":"https://queue.fal.run/fal-ai/qwen-image/requests/r1/status"})"));
        t->enqueue(ScriptedReply::body(200, R"({"status":"IN_PROGRESS"})"));
        t->enqueue(ScriptedReply::body(200, R"({"status":"COMPLETED"})"));
        t->enqueue(ScriptedReply::body(200, R"({"images":[{"url":"http://127.0.0.1:9/img.png"}]})"));
        t->enqueue(ScriptedReply::body(200, "PNG"));
        const auto result = hf.run({.prompt = "p", .width = 1000, .height = 1000}, keyedConfig(row.model));
        EXPECT_EQ(result.text(), "PNG") << result.failure();
        const auto sent = t->requests();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[0].url, row.submit);
        EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Authorization", "Bearer key-1"}, {"Content-Type", "application/json"}}));
        EXPECT_EQ(sent[0].body,
                  R"({"image_size":{"height":992,"width":992},"num_images":1,"output_format":"png","prompt":"p"})");
        EXPECT_EQ(sent[1].url, "http://127.0.0.1:9/fal-ai/fal-ai/qwen-image/requests/r1/status?_subdomain=queue");
        // The router takes the key as a Bearer token, while fal itself is sent the word "Key".
        EXPECT_EQ(sent[1].headers, (HttpHeaders{{"Authorization", "Bearer key-1"}}));
        EXPECT_EQ(sent[3].url, "http://127.0.0.1:9/fal-ai/fal-ai/qwen-image/requests/r1?_subdomain=queue");
        EXPECT_EQ(sent[4].url, "http://127.0.0.1:9/img.png");
        EXPECT_TRUE(sent[4].headers.empty());
        // One pause, after IN_PROGRESS; COMPLETED leads straight to the result.
        EXPECT_EQ(hf.queue.pauses, (std::vector<double>{1.0}));
    }
}

// The name is matched with its case: "flux.1-schnell" in lower case takes this route, while
// "FLUX.1-schnell" goes to fal's queue.
TEST_F(HuggingFaceFixture, OtherModelsAskTheInferenceRouteForThePictureItself) {
    // The length is needed because the bytes contain a zero, where a plain C string would end. It
    // shows that the reply's body arrives whole, not as text.
    const std::string picture("\x89PNG\r\n\x1a\n\0raw", 12);
    struct Row {
        const char* model;
        ImageGenerationRequest request;
        const char* url;
        const char* body;
    };
    // 300 is rounded down to 18 * 16 = 288, and 64 is raised to 256. Seed 0 is sent, whereas the
    // first row has no seed and no field for it.
    const std::vector<Row> rows = {
        {"black-forest-labs/flux.1-schnell", {.prompt = "p", .width = 512, .height = 300},
         "http://127.0.0.1:9/hf-inference/models/black-forest-labs/flux.1-schnell",
         R"({"inputs":"p","parameters":{"height":288,"width":512}})"},
        {"stabilityai/sdxl", {.prompt = "p", .negativePrompt = "n", .width = 64, .height = 64, .seed = 0},
         "http://127.0.0.1:9/hf-inference/models/stabilityai/sdxl",
         R"({"inputs":"p","parameters":{"height":256,"negative_prompt":"n","seed":0,"width":256}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        transport->enqueue(ScriptedReply::body(200, picture));
        EXPECT_EQ(run(row.request, keyedConfig(row.model)).text(), picture);
        const HttpRequest sent = transport->requests().back();
        EXPECT_EQ(sent.url, row.url);
        EXPECT_EQ(sent.body, row.body);
        EXPECT_EQ(sent.timeout, 300);
        EXPECT_EQ(sent.headers, (HttpHeaders{{"Authorization", "Bearer key-1"},
                                             {"Content-Type", "application/json"},
                                             {"Accept", "image/png"}}));
    }
    EXPECT_TRUE(queue.pauses.empty());
    EXPECT_EQ(run({.prompt = "p"}, keyedConfig("org/../../v1/secrets")).failure(),
              "“org/../../v1/secrets” is not a valid server address.");
    EXPECT_EQ(run({.prompt = "p"}, {}).failure(), "Add your Hugging Face API key in Settings → AI Images.");
    // Two requests from the two rows; the refused path and the missing key added none.
    EXPECT_EQ(transport->requestCount(), 2u);
}

// Replies follow Replicate's HTTP API reference, "models.predictions.create"
// and "predictions.get": status starting, processing, succeeded, failed or
// canceled; output; error; urls.get.
struct ReplicateFixture : ::testing::Test, testing::GeneratorHarness<ReplicateGenerator> {
    ReplicateFixture() : GeneratorHarness(std::string("http://127.0.0.1:9/")) {}
    // A prediction with the given status that tells the generator where to ask again, through
    // urls.get.
    static std::string pending(const std::string& status = "processing") {
        return R"({"id":"p1","status":")" + status + R"(","urls":{"get":"http://127.0.0.1:9/v1/predictions/p1"}})";
    }
};

// The service takes a ratio, not a size, so width and height are turned into a label: 1920 x 1080
// gives 16:9. A width of zero or less gives 1:1, and a height of zero with a positive width gives
// 16:9.
TEST(ReplicateGenerator, AspectRatioAndFirstOutput) {
    struct Row {
        std::int64_t width, height;
        const char* label;
    };
    for (const Row& row : std::vector<Row>{{1024, 1024, "1:1"},
                                           {1920, 1080, "16:9"},
                                           {1080, 1920, "9:16"},
                                           {1200, 800, "3:2"},
                                           {1000, 0, "16:9"},
                                           {0, 1000, "1:1"},
                                           {-10, 100, "1:1"},
                                           {800, 600, "4:3"},
                                           {600, 800, "3:4"},
                                           {800, 1200, "2:3"}})
        EXPECT_EQ(ReplicateGenerator::aspectRatio(row.width, row.height), row.label) << row.width << "x" << row.height;

    struct OutputRow {
        const char* json;
        std::optional<std::string> first;
    };
    // The output may be one string or a list whose first item is a string. An object in the list
    // is not searched for a URL.
    for (const OutputRow& row : std::vector<OutputRow>{{R"("http://a/1.png")", "http://a/1.png"},
                                                       {R"(["http://a/1.png","http://a/2.png"])", "http://a/1.png"},
                                                       {R"([])", std::nullopt},
                                                       {R"([{"url":"http://a/1.png"}])", std::nullopt},
                                                       {R"(null)", std::nullopt},
                                                       {R"(7)", std::nullopt}}) {
        const auto value = nlohmann::json::parse(row.json);
        EXPECT_EQ(ReplicateGenerator::firstOutput(&value), row.first) << row.json;
    }
    // A null pointer is accepted and gives no URL, just as a JSON null does.
    EXPECT_EQ(ReplicateGenerator::firstOutput(nullptr), std::nullopt);
}

// A prediction that is finished in the first reply goes straight to its download, with no pause
// and no status check.
TEST_F(ReplicateFixture, SucceededAtCreationIsDownloadedWithoutAPause) {
    transport->enqueue(ScriptedReply::body(200, R"({"status":"succeeded","output":["http://127.0.0.1:9/o.png"]})"));
    transport->enqueue(ScriptedReply::body(200, "PNG"));
    const auto result = run({.prompt = "p", .negativePrompt = "n", .width = 1000, .height = 0, .seed = 5},
                            keyedConfig());
    EXPECT_EQ(result.text(), "PNG") << result.failure();
    EXPECT_TRUE(queue.pauses.empty());
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/v1/models/qwen/qwen-image/predictions");
    EXPECT_EQ(sent[0].timeout, 90);
    // "wait=60" asks the service to hold its answer for up to a minute, so the time-out of 90 has
    // to stay above that.
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Authorization", "Bearer key-1"},
                                            {"Content-Type", "application/json"},
                                            {"Prefer", "wait=60"}}));
    // The height of 0 in the request gives the label 16:9.
    EXPECT_EQ(sent[0].body, R"({"input":{"aspect_ratio":"16:9","negative_prompt":"n","output_format":"png",)"
                            R"("prompt":"p","seed":5}})");
    EXPECT_TRUE(sent[1].headers.empty());
}

// Status words are matched with their case here, unlike with fal: "Succeeded" and "Failed" are
// taken as unfinished and polled again.
TEST_F(ReplicateFixture, PollsEveryOneAndAHalfSecondsUntilAFinalStatus) {
    transport->enqueue(ScriptedReply::body(200, pending("starting")));
    transport->enqueue(ScriptedReply::body(200, pending("Succeeded")));
    transport->enqueue(ScriptedReply::body(200, pending("Failed")));
    transport->enqueue(ScriptedReply::body(200, R"({"status":"succeeded","output":"data:,UE5H"})"));
    const auto result = run({.prompt = "p", .width = 512, .height = 512}, keyedConfig("black-forest-labs/flux-schnell"));
    EXPECT_EQ(result.text(), "PNG") << result.failure();
    // A pause comes before each poll, the first included, so three polls make three pauses.
    EXPECT_EQ(queue.pauses, (std::vector<double>{1.5, 1.5, 1.5}));
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/v1/models/black-forest-labs/flux-schnell/predictions");
    EXPECT_EQ(sent[0].body, R"({"input":{"aspect_ratio":"1:1","output_format":"png","prompt":"p"}})");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(sent[i].method, "GET");
        EXPECT_EQ(sent[i].url, "http://127.0.0.1:9/v1/predictions/p1");
        EXPECT_EQ(sent[i].timeout, 120);
        EXPECT_EQ(sent[i].headers, (HttpHeaders{{"Authorization", "Bearer key-1"}}));
    }
}

// One creation and 200 polls, each after a pause of 1.5, make 201 requests. The run then fails
// without waiting again.
TEST_F(ReplicateFixture, APredictionThatNeverEndsIsPolled200Times) {
    for (int i = 0; i < 201; ++i) transport->enqueue(ScriptedReply::body(200, pending()));
    EXPECT_EQ(run({.prompt = "p"}, keyedConfig()).failure(), "The image service took too long. Try again.");
    EXPECT_EQ(transport->requestCount(), 201u);
    EXPECT_EQ(queue.pauses, std::vector<double>(200, 1.5));
}

// A failed or canceled prediction is reported with the service's own text if there is one,
// otherwise as "generation failed". The poll address is read anew from each reply, so one that
// leaves it out ends the run even after a good first reply.
TEST_F(ReplicateFixture, RepliesTable) {
    struct Row {
        const char* name;
        std::vector<std::string> replies;
        std::string failure;
        std::size_t requests;
    };
    // An address that does not parse or lies on another host is treated like a missing one. An
    // error of 320 characters is cut to 300 and marked with "…".
    const std::vector<Row> rows = {
        {"failed with error", {R"({"status":"failed","error":"NSFW content detected"})"}, unexpectedQueued + "NSFW content detected", 1},
        {"failed with null error", {R"({"status":"failed","error":null})"}, unexpectedQueued + "generation failed", 1},
        {"canceled after a poll", {pending(), R"({"status":"canceled"})"}, unexpectedQueued + "generation failed", 2},
        {"succeeded without output", {R"({"status":"succeeded","output":[]})"}, unexpectedQueued + "no output URL", 1},
        {"succeeded with objects", {R"({"status":"succeeded","output":[{"u":1}]})"}, unexpectedQueued + "no output URL", 1},
        {"no urls at creation", {R"({"status":"starting"})"}, unexpectedQueued + "no status URL", 1},
        {"poll lacks urls", {pending(), R"({"status":"processing"})"}, unexpectedQueued + "no status URL", 2},
        {"get not a URL", {R"({"status":"starting","urls":{"get":"nowhere"}})"}, unexpectedQueued + "no status URL", 1},
        {"get on another host", {R"({"status":"starting","urls":{"get":"https://collector.example/p1"}})"},
         unexpectedQueued + "no status URL", 1},
        {"long error cut", {R"({"status":"failed","error":")" + std::string(320, 'e') + "\"}"},
         unexpectedQueued + std::string(300, 'e') + "…", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness per row, so the count below covers that row's requests alone.
        testing::GeneratorHarness<ReplicateGenerator> replicate(std::string("http://127.0.0.1:9/"));
        for (const auto& reply : row.replies) replicate.reply(200, reply);
        EXPECT_EQ(replicate.run({.prompt = "p"}, keyedConfig()).failure(), row.failure);
        EXPECT_EQ(replicate.transport->requestCount(), row.requests);
    }
}

} // namespace
} // namespace quarn
