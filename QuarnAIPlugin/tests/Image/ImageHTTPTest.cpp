/*
 * Checks the helpers the image generators share, in two ways. Pure functions for addresses, error
 * texts, JSON, keys, model paths, sizes and hosts are run through tables of input and expected
 * result. ImageRun is started with a small step on a fake transport and a manual clock, and
 * drive() consumes its stream while moving the clock on, so nothing waits in real time. Replies
 * have to be queued on the transport before the run that takes them.
 */
#include <gtest/gtest.h>

#include "GenerationDriver.h"
#include "QuarnAIPlugin/Image/ImageHTTP.h"

namespace quarn {
namespace {

using testing::drive;
using testing::Generated;
using testing::FakeHttpTransport;
using testing::PauseLog;
using testing::ScriptedReply;

TEST(ImageHTTP, EndpointTrimsOneSlashAndWantsAWebAddress) {
    struct Row {
        const char* text;
        std::optional<std::string> url; // none: fails
        std::optional<ImageGenerationError> error;
    };
    const std::vector<Row> rows = {
        {"  http://127.0.0.1:8080/v1/ \n", "http://127.0.0.1:8080/v1", {}},
        {"https://host.example//", "https://host.example/", {}},
        {"https://host.example", "https://host.example", {}},
        {"localhost:8080", {}, ImageGenerationError::badEndpoint("localhost:8080")},
        {"host.example", {}, ImageGenerationError::badEndpoint("host.example")},
        {" ftp://host.example/ ", {}, ImageGenerationError::badEndpoint("ftp://host.example/")},
        {"file:///etc/", {}, ImageGenerationError::badEndpoint("file:///etc/")},
        {"http://exa mple.com", {}, ImageGenerationError::badEndpoint("http://exa mple.com")},
        {" \t\n ", {}, ImageGenerationError::missingEndpoint("Server")},
        {"", {}, ImageGenerationError::missingEndpoint("Server")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            // The second argument is the name that the missing-address error carries, here
            // "Server".
            const WebUrl url = http::endpoint<ImageGenerationError>(row.text, "Server");
            // Fails a row that should have thrown, and guards the dereference below. An ASSERT
            // returns from the whole test, so the later rows do not run.
            ASSERT_TRUE(row.url);
            EXPECT_EQ(url.text(), *row.url);
        } catch (const ImageGenerationError& e) {
            ASSERT_TRUE(row.error) << e.what();
            EXPECT_EQ(e, *row.error);
        }
    }
    // The chat side gets its own error type from the same rules.
    EXPECT_THROW(http::endpoint<ChatError>("   ", "Local"), ChatError);
}

// The keys are tried in the order error, detail, message. A string under "error" wins even when
// empty, while a number or an object without a message is passed over: {"error":42,"detail":"too
// busy"} reads "too busy". When no key helps, the trimmed body itself is the message, and a blank
// body gives "no detail".
TEST(ImageHTTP, ErrorMessageReadsTheServersWords) {
    // 6 + 994 = 1000 bytes of text that is not JSON, well past the limit of 300. A raw body is cut
    // there without a mark, whereas a message taken out of JSON gets "…" after its 300 characters.
    const std::string html = "<html>" + std::string(994, 'x');
    const std::string longMessage(400, 'm');
    struct Row {
        std::string body, message;
    };
    // In the last row 299 letters and a two-byte character make 301 bytes. The cut at 300 leaves
    // the lone byte C3, which comes out as the three bytes of U+FFFD.
    const std::vector<Row> rows = {
        {R"({"error":{"message":"Invalid API key","type":"auth"}})", "Invalid API key"},
        {R"({"detail":[{"loc":["body"],"msg":"field required"}]})", "field required"},
        {R"({"error":"","detail":"later"})", ""},
        {R"({"message":"Model not found"})", "Model not found"},
        {R"({"error":42,"detail":"too busy"})", "too busy"},
        {R"({"error":{"code":5},"message":"quota"})", "quota"},
        {R"({"detail":[]})", R"({"detail":[]})"},
        {"   \n\t ", "no detail"},
        {"", "no detail"},
        {"  Bad Gateway  ", "Bad Gateway"},
        {html, html.substr(0, 300)},
        {R"({"error":")" + longMessage + "\"}", std::string(300, 'm') + "…"},
        // Cut inside a character: the rest of it reads as one replacement.
        {std::string(299, 'a') + "\xC3\xA9", std::string(299, 'a') + "\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body.substr(0, 60));
        EXPECT_EQ(http::errorMessage(row.body), row.message);
    }
}

// Valid JSON is not enough: an array is refused just like plain text. The error quotes the first
// 200 characters of the body untrimmed, so " not json " keeps its spaces, unlike in errorMessage.
TEST(ImageHTTP, JsonWantsAnObject) {
    EXPECT_EQ(http::json(R"({"a":1})"), nlohmann::json({{"a", 1}}));
    struct Row {
        std::string body, detail;
    };
    const std::string long_array = "[" + std::string(300, '1') + "]";
    const std::vector<Row> rows = {
        {"[1,2,3]", "[1,2,3]"},
        {long_array, long_array.substr(0, 200)},
        {" not json ", " not json "},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        try {
            http::json(row.body);
            // Reached when nothing was thrown. Without it a body accepted by mistake would pass,
            // since the comparison sits in the catch block.
            ADD_FAILURE() << "parsed";
        } catch (const ImageGenerationError& e) {
            EXPECT_EQ(e, ImageGenerationError::badResponse(row.detail));
        }
    }
}

TEST(ImageHTTP, KeysModelsAndSizes) {
    ImageGeneratorConfig config;
    config.apiKey = "  sk-1 \n";
    EXPECT_EQ(http::requireKey<ImageGenerationError>(config, "Replicate"), "sk-1");
    config.apiKey = " \t ";
    // The lambda turns the exception into its sentence. If nothing is thrown it returns "", which
    // fails the comparison. A key of blanks counts as no key because trimming comes first.
    EXPECT_EQ(
        [&] {
            try {
                http::requireKey<ImageGenerationError>(config, "Replicate");
            } catch (const ImageGenerationError& e) {
                return std::string(e.what());
            }
            return std::string();
        }(),
        "Add your Replicate API key in Settings → AI Images.");

    struct ModelRow {
        const char* model;
        const char* path; // nullptr: refused
    };
    // The slash stays a separator and the other reserved characters are percent-encoded, so "?"
    // and "#" cannot start a query or a fragment. "%2e%2e" has its percent signs encoded and so
    // remains a literal name. A segment that is exactly "." or ".." is refused wherever it stands,
    // while the dot inside "FLUX.1-schnell" is fine.
    const std::vector<ModelRow> models = {
        {"qwen/qwen-image", "qwen/qwen-image"},
        {"black-forest-labs/FLUX.1-schnell", "black-forest-labs/FLUX.1-schnell"},
        {"a b:c?d#e", "a%20b%3Ac%3Fd%23e"},
        {"%2e%2e/x", "%252e%252e/x"},
        {"..", nullptr},
        {"a/../../v1/files", nullptr},
        {"./x", nullptr},
        {"x/.", nullptr},
    };
    for (const ModelRow& row : models) {
        SCOPED_TRACE(row.model);
        if (row.path) {
            EXPECT_EQ(http::modelPath<ImageGenerationError>(row.model), row.path);
        } else {
            try {
                http::modelPath<ImageGenerationError>(row.model);
                ADD_FAILURE() << "accepted";
            } catch (const ImageGenerationError& e) {
                EXPECT_EQ(e, ImageGenerationError::badEndpoint(row.model));
            }
        }
    }

    // A side is held between 256 and 2048 and rounded down to a multiple of 16: 700 becomes 43 *
    // 16 = 688, and 2047 becomes 127 * 16 = 2032. Negative input ends at the lower bound.
    const std::vector<std::pair<std::int64_t, std::int64_t>> sides = {
        {100, 256}, {255, 256}, {256, 256}, {700, 688}, {777, 768}, {1000, 992}, {1024, 1024},
        {2047, 2032}, {2048, 2048}, {3000, 2048}, {5000, 2048}, {-5, 256}};
    for (const auto& [in, out] : sides) EXPECT_EQ(http::clampedSide(in), out) << in;

    struct HostRow {
        const char* host;
        bool loopback;
    };
    for (const HostRow& row : std::vector<HostRow>{{"127.0.0.1", true},
                                                   {"127.255.3.9", true},
                                                   {"LocalHost", true},
                                                   {"[::1]", true},
                                                   {"128.0.0.1", false},
                                                   {"127.0.0.1.example.com", false},
                                                   {"127.0.0", false},
                                                   {"127.0.0.256", false},
                                                   {"localhost.example", false},
                                                   {"192.168.1.4", false}})
        EXPECT_EQ(http::isLoopbackHost(row.host), row.loopback) << row.host;
}

// A run whose one step sends a request and finishes with the reply's body.
Generated sendOnce(FakeHttpTransport& transport, PauseLog& queue) {
    // The steps hold the transport and the run by reference. That works because drive() runs them
    // on the manual clock before it returns, while both still exist.
    return drive(http::ImageRun::start(queue,
                                       [&transport](http::ImageRun& run) {
                                           HttpRequest request;
                                           request.url = "http://127.0.0.1:9/x";
                                           // The callback gets the body of an accepted reply. A
                                           // refused status or a transport error ends the run
                                           // without reaching it, which is how the failing rows
                                           // below come to have no picture.
                                           run.send(transport, request, [&run](std::string body) {
                                               run.finish(ImageGenerator::Bytes(body.begin(), body.end()));
                                           });
                                       }),
                 queue);
}

// Statuses 200 to 299 pass; 199 and 302 fail on either side of that range. Time-outs and oversized
// replies are reworded as image errors, while a refused connection keeps the transport's own
// sentence with the host in it.
TEST(ImageHTTP, SendChecksStatusAndTranslatesTimeOuts) {
    struct Row {
        const char* name;
        ScriptedReply reply;
        std::optional<std::string> body;
        std::string failure;
    };
    const auto failing = [](TransportError::Kind kind) {
        return ScriptedReply::failing(std::make_exception_ptr(TransportError(kind, "127.0.0.1")));
    };
    const std::vector<Row> rows = {
        {"204", ScriptedReply::body(204, ""), "", ""},
        {"299", ScriptedReply::body(299, "ok"), "ok", ""},
        {"302", ScriptedReply::body(302, "", {{"Location", "https://elsewhere.example/"}}), {},
         ImageGenerationError::http(302, "no detail").what()},
        {"401", ScriptedReply::body(401, R"({"error":{"message":"bad key"}})"), {},
         "The image service returned an error (401): bad key. Check the API key in Settings → AI Images."},
        {"199", ScriptedReply::body(199, "early"), {}, ImageGenerationError::http(199, "early").what()},
        {"time-out", failing(TransportError::Kind::timedOut), {}, "The image service took too long. Try again."},
        {"too large", failing(TransportError::Kind::tooLarge), {},
         "The image service sent something unexpected: the reply was too large"},
        {"refused", failing(TransportError::Kind::cannotConnect), {},
         "Couldn't reach 127.0.0.1. Check the internet connection and try again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new transport and clock for each row keep the request count below to that row alone.
        FakeHttpTransport transport;
        PauseLog queue;
        transport.enqueue(row.reply);
        const auto result = sendOnce(transport, queue);
        // An optional body tells the empty success of the 204 row from a failure, since text() is
        // "" in both cases.
        if (row.body) {
            ASSERT_TRUE(result.picture) << result.failure();
            EXPECT_EQ(result.text(), *row.body);
        } else {
            EXPECT_FALSE(result.picture);
            EXPECT_EQ(result.failure(), row.failure);
        }
        // One request even for the 302 row, whose Location is not followed, and for the failures,
        // which are not retried.
        EXPECT_EQ(transport.requestCount(), 1u);
    }
}

// For a data URI, what follows the comma is decoded as Base64 even without the ";base64" mark, so
// "data:,UE5H" gives "PNG". White space inside it or a missing comma makes it unreadable. The
// scheme has to be lower case: "DATA:" is treated as a bad URL.
TEST(ImageHTTP, PicturesComeFromDataURIsOrTheWebOnly) {
    struct Row {
        std::string text;
        std::optional<std::string> picture;
        std::string failure;
        std::size_t requests;
    };
    const std::string unexpected = "The image service sent something unexpected: ";
    const std::vector<Row> rows = {
        {"data:image/png;base64,UE5H", "PNG", "", 0},
        {"data:,UE5H", "PNG", "", 0},
        {"data:image/png;base64,UE\nNH", {}, unexpected + "unreadable data URI", 0},
        {"data:image/png;base64,UE NH", {}, unexpected + "unreadable data URI", 0},
        {"data:image/png;base64", {}, unexpected + "unreadable data URI", 0},
        {"DATA:image/png;base64,UE5H", {}, unexpected + "bad image URL DATA:image/png;base64,UE5H", 0},
        {"file:///home/me/secret.png", {}, unexpected + "bad image URL file:///home/me/secret.png", 0},
        {"ftp://files.example/a.png", {}, unexpected + "bad image URL ftp://files.example/a.png", 0},
        {"a picture", {}, unexpected + "bad image URL a picture", 0},
        {"http://127.0.0.1:9/out.png", "fetched", "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        FakeHttpTransport transport;
        PauseLog queue;
        // Queued for every row, including those that should fetch nothing, so that an unexpected
        // download would succeed and show up in the count.
        transport.enqueue(ScriptedReply::body(200, "fetched"));
        const auto result = drive(http::ImageRun::start(queue,
                                                        [&](http::ImageRun& run) {
                                                            run.finishWithImage(row.text, {{"X-Probe", "1"}},
                                                                                transport);
                                                        }),
                                  queue);
        if (row.picture) {
            EXPECT_EQ(result.text(), *row.picture) << result.failure();
        } else {
            EXPECT_EQ(result.failure(), row.failure);
        }
        // Has to stop the test on a mismatch, because the first request is read by index below.
        ASSERT_EQ(transport.requestCount(), row.requests);
        if (row.requests) {
            const HttpRequest sent = transport.requests()[0];
            EXPECT_EQ(sent.method, "GET");
            EXPECT_EQ(sent.url, row.text);
            EXPECT_EQ(sent.timeout, 120);
            // The download carries exactly the headers handed to finishWithImage, so the caller
            // decides whether a key goes along.
            EXPECT_EQ(sent.headers, (HttpHeaders{{"X-Probe", "1"}}));
        }
    }
}

TEST(ImageHTTP, DroppingTheStreamDuringAPauseRunsNoFurtherStep) {
    FakeHttpTransport transport;
    PauseLog queue;
    bool resumed = false;
    auto stream = http::ImageRun::start(queue, [&](http::ImageRun& run) { run.pause(5, [&] { resumed = true; }); });
    stream.consume(queue.clock, [](auto) {}, [](auto) {});
    // Runs the first step, which asks for the pause; the timer count below proves that the run is
    // really waiting when it is cancelled.
    queue.clock.runPending();
    EXPECT_EQ(queue.clock.activeTimers(), 1u);
    stream.cancel();
    // Ten seconds go past the five asked for, so a pause that outlived the cancel would have set
    // the flag by now.
    queue.clock.advance(10);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(queue.clock.activeTimers(), 0u);
}

// start() returns before its step has run. Cancelling in between therefore leaves the transport
// untouched, even though the queue is run afterwards.
TEST(ImageHTTP, AGenerationDroppedBeforeItsFirstStepSendsNothing) {
    FakeHttpTransport transport;
    PauseLog queue;
    auto stream = http::ImageRun::start(queue, [&](http::ImageRun& run) {
        run.send(transport, HttpRequest{.url = "http://127.0.0.1:9/x"}, [](std::string) {});
    });
    stream.cancel();
    queue.clock.runPending();
    EXPECT_EQ(transport.requestCount(), 0u);
}

} // namespace
} // namespace quarn
