/*
 * Checks the two generators for servers the user runs: one POST per picture, answered by Base64
 * text or, for the OpenAI-compatible one, possibly by a URL that takes a second request. Each
 * fixture joins a generator to a fake transport, so a test queues replies, calls run() and then
 * reads the recorded requests. The transport lives as long as one test, so requests add up over
 * its runs and table rows. Bodies are compared as whole strings, which works because
 * nlohmann::json writes object keys in sorted order.
 */
#include <gtest/gtest.h>

#include "GenerationDriver.h"
#include "QuarnAIPlugin/Image/LocalImageGenerators.h"

namespace quarn {
namespace {

using testing::FakeHttpTransport;
using testing::ScriptedReply;

// Opening of the sentence for a reply that cannot be used; the rows add the detail.
const std::string unexpectedImage = "The image service sent something unexpected: ";

// Replies follow the OpenAI API reference, "Images: create image":
// data[] with b64_json or url.
struct OpenAICompatibleFixture : ::testing::Test, testing::GeneratorHarness<OpenAICompatibleGenerator> {};

// The sides are clamped one by one, so the proportions may change: 100 x 5000 becomes 256 x 2048,
// and 1000 x 700 becomes 992 x 688.
TEST_F(OpenAICompatibleFixture, SizesAreClampedToSixteens) {
    struct Row {
        std::int64_t width, height;
        const char* size;
    };
    for (const Row& row : std::vector<Row>{{100, 5000, "256x2048"}, {1000, 700, "992x688"}, {1024, 1024, "1024x1024"}}) {
        transport->enqueue(ScriptedReply::body(200, R"({"data":[{"b64_json":"UE5H"}]})"));
        EXPECT_EQ(run({.prompt = "p", .width = row.width, .height = row.height}).text(), "PNG");
        // The last request is this row's, as the rows share one transport.
        EXPECT_EQ(transport->requests().back().body,
                  std::string(R"({"n":1,"prompt":"p","response_format":"b64_json","size":")") + row.size + "\"}");
    }
}

// An empty endpoint means the server on this computer, a blank key means no Authorization header,
// and an empty model leaves "model" out of the body.
TEST_F(OpenAICompatibleFixture, DefaultServerNoKeyAndTheModelWhenGiven) {
    transport->enqueue(ScriptedReply::body(200, R"({"data":[{"b64_json":"UE5H"}]})"));
    transport->enqueue(ScriptedReply::body(200, R"({"data":[{"b64_json":"UE5H"}]})"));
    ImageGeneratorConfig config;
    config.apiKey = "  ";
    // The request has a seed, yet the expected body has none: this generator does not send it. The
    // negative prompt does go out, and is left out when empty, as the second body shows.
    EXPECT_EQ(run({.prompt = "p", .negativePrompt = "blur", .width = 512, .height = 512, .seed = 3}, config).text(),
              "PNG");
    config.apiKey = " k1 ";
    config.model = "sd-turbo";
    // With a key set, a server elsewhere has to be https. The trailing slash is dropped before
    // "/images/generations" is added.
    config.endpoint = "https://images.example/v1/";
    EXPECT_EQ(run({.prompt = "p", .width = 512, .height = 512}, config).text(), "PNG");
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:8080/v1/images/generations");
    EXPECT_EQ(sent[0].timeout, 600);
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Content-Type", "application/json"}}));
    EXPECT_EQ(sent[0].body,
              R"({"n":1,"negative_prompt":"blur","prompt":"p","response_format":"b64_json","size":"512x512"})");
    EXPECT_EQ(sent[1].url, "https://images.example/v1/images/generations");
    EXPECT_EQ(sent[1].headers, (HttpHeaders{{"Authorization", "Bearer k1"}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(sent[1].body,
              R"({"model":"sd-turbo","n":1,"prompt":"p","response_format":"b64_json","size":"512x512"})");
}

TEST_F(OpenAICompatibleFixture, RefusalsSendNothing) {
    struct Row {
        const char* name;
        const char* endpoint;
        const char* key;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {"spaces", "   ", "", "Set the server address for Local server (OpenAI-compatible) in Settings → AI Images."},
        {"no scheme", "images.local:8080", "", "“images.local:8080” is not a valid server address."},
        {"key in the clear", "http://192.168.1.20:8080/v1", "k",
         "Use an https:// address to send a key to another computer."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageGeneratorConfig config;
        config.endpoint = row.endpoint;
        config.apiKey = row.key;
        EXPECT_EQ(run({.prompt = "p"}, config).failure(), row.failure);
    }
    // Counted once for all rows: the three refusals together sent nothing.
    EXPECT_EQ(transport->requestCount(), 0u);
}

// Base64 text is preferred to a URL in the same item, and text that does not decode falls back to
// the URL. The fetched address follows the usual picture rules, so a file URL is refused without a
// second request.
TEST_F(OpenAICompatibleFixture, RepliesTable) {
    struct Row {
        const char* name;
        std::string reply;
        std::string picture, failure;
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"b64", R"({"data":[{"b64_json":"UE5H","url":"http://127.0.0.1:9/a.png"}]})", "PNG", "", 1},
        {"undecodable b64 and a url", R"({"data":[{"b64_json":"@@","url":"http://127.0.0.1:9/a.png"}]})", "fetched", "",
         2},
        {"url only", R"({"data":[{"url":"http://127.0.0.1:9/a.png"}]})", "fetched", "", 2},
        {"a file URL", R"({"data":[{"url":"file:///etc/passwd"}]})", "",
         unexpectedImage + "bad image URL file:///etc/passwd", 1},
        {"empty data", R"({"data":[]})", "", unexpectedImage + "no data in reply", 1},
        {"no data", R"({"created":1})", "", unexpectedImage + "no data in reply", 1},
        {"neither", R"({"data":[{"revised_prompt":"x"}]})", "", unexpectedImage + "no image in reply", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHttpTransport& t = *transport;
        // The transport is shared by the rows, so a row's own requests are the difference from
        // this count.
        const std::size_t before = t.requestCount();
        t.enqueue(ScriptedReply::body(200, row.reply));
        // Queued just for rows that fetch, as a reply left over would be handed to the next row.
        if (row.requests == 2) t.enqueue(ScriptedReply::body(200, "fetched"));
        ImageGeneratorConfig config;
        // A key has to be set here, or the check for empty download headers would prove nothing.
        config.apiKey = "secret";
        const auto result = run({.prompt = "p"}, config);
        // A failed run has no picture and reads as "", which is why failing rows leave that column
        // empty.
        EXPECT_EQ(result.text(), row.picture);
        EXPECT_EQ(result.failure(), row.failure);
        ASSERT_EQ(t.requestCount() - before, row.requests);
        if (row.requests == 2) {
            const HttpRequest fetch = t.requests().back();
            EXPECT_EQ(fetch.url, "http://127.0.0.1:9/a.png");
            EXPECT_TRUE(fetch.headers.empty()) << "the key stays with the server";
        }
    }
}

// Replies follow the Automatic1111 web API, POST /sdapi/v1/txt2img:
// images[] of Base64 text.
struct A1111Fixture : ::testing::Test, testing::GeneratorHarness<A1111Generator> {};

// Key and model are set to show that neither leaves the program. Since the key stays here, a plain
// http server on another computer is accepted, unlike with the OpenAI-compatible generator.
TEST_F(A1111Fixture, BodySeedAndServerPath) {
    transport->enqueue(ScriptedReply::body(200, R"({"images":["UE5H"]})"));
    transport->enqueue(ScriptedReply::body(200, R"({"images":["UE5H"]})"));
    ImageGeneratorConfig config;
    config.apiKey = "never sent";
    config.model = "never sent";
    EXPECT_EQ(run({.prompt = "p", .width = 100, .height = 1000}, config).text(), "PNG");
    config.endpoint = " http://192.168.1.9:7860/sd/ ";
    // Seed 0 is a real seed and is sent; without a seed the field is missing from the body. The
    // negative prompt is sent even when empty.
    EXPECT_EQ(run({.prompt = "p", .negativePrompt = "n", .width = 512, .height = 512, .seed = 0}, config).text(),
              "PNG");
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:7860/sdapi/v1/txt2img");
    EXPECT_EQ(sent[0].timeout, 900);
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Content-Type", "application/json"}}));
    EXPECT_EQ(sent[0].body, R"({"batch_size":1,"height":992,"negative_prompt":"","prompt":"p","width":256})");
    // The server's own path "/sd" is kept, and the API path is added after it.
    EXPECT_EQ(sent[1].url, "http://192.168.1.9:7860/sd/sdapi/v1/txt2img");
    EXPECT_EQ(sent[1].body, R"({"batch_size":1,"height":512,"negative_prompt":"n","prompt":"p","seed":0,"width":512})");
}

// The first image is the one used. What follows the last comma is decoded, which removes a data
// URI prefix and also turns "a,b,UE5H" into "PNG". An empty list, a wrong type, a missing field
// and undecodable text share one error.
TEST_F(A1111Fixture, RepliesTable) {
    struct Row {
        const char* name;
        std::string reply;
        std::string picture, failure;
    };
    const std::vector<Row> rows = {
        {"plain", R"({"images":["UE5H","SlBH"]})", "PNG", ""},
        {"data URI prefix", R"({"images":["data:image/png;base64,UE5H"]})", "PNG", ""},
        {"commas", R"({"images":["a,b,UE5H"]})", "PNG", ""},
        {"empty", R"({"images":[]})", "", unexpectedImage + "no image in reply"},
        {"not base64", R"({"images":["not base64!"]})", "", unexpectedImage + "no image in reply"},
        {"not strings", R"({"images":[1]})", "", unexpectedImage + "no image in reply"},
        {"missing", R"({"info":"{}"})", "", unexpectedImage + "no image in reply"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        transport->enqueue(ScriptedReply::body(200, row.reply));
        const auto result = run({.prompt = "p"});
        EXPECT_EQ(result.text(), row.picture);
        EXPECT_EQ(result.failure(), row.failure);
    }
    ImageGeneratorConfig config;
    config.endpoint = "gopher://127.0.0.1:7860";
    // No reply is queued for this run, because the address is refused before a request is made.
    EXPECT_EQ(run({.prompt = "p"}, config).failure(), "“gopher://127.0.0.1:7860” is not a valid server address.");
}

} // namespace
} // namespace quarn
