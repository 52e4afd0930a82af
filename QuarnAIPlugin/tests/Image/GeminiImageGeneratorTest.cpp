/*
 * Drives the Gemini image generator against a scripted transport that hands out queued replies and
 * records what was sent. The harness runs one request through the generator and gives back either
 * the picture's bytes or the failure sentence. The tests compare the outgoing JSON as exact text,
 * turn replies of many shapes into a picture or a sentence, and check that bad settings are
 * refused with no request sent. Pictures are three letters in base64: UE5H comes back as PNG and
 * SlBH as JPG.
 */
#include <gtest/gtest.h>

#include "GenerationDriver.h"
#include "QuarnAIPlugin/Image/GeminiImageGenerator.h"
#include "QuarnCore/AI/LooseJson.h"

namespace quarn {
namespace {

using testing::ScriptedReply;

// Replies follow the Gemini API reference, "Generate content": candidates[].
// content.parts[] with text or inlineData {mimeType, data}, and
// promptFeedback.blockReason for a refused prompt.
struct GeminiImageFixture : ::testing::Test, testing::GeneratorHarness<GeminiImageGenerator> {
    // The base address has to be this computer, because a key over plain http to any other host is
    // refused, as the last test shows.
    GeminiImageFixture() : GeneratorHarness(std::string("http://127.0.0.1:9/")) {}
    static ImageGeneratorConfig keyed(std::string model = {}) {
        ImageGeneratorConfig config;
        // The spaces are deliberate: the header must carry "g-key" without them.
        config.apiKey = " g-key ";
        config.model = std::move(model);
        return config;
    }
};

ChatAttachment attachment(ChatAttachment::Kind kind, std::string mime, std::string bytes) {
    ChatAttachment a;
    a.kind = kind;
    a.name = "ref";
    a.mimeType = std::move(mime);
    a.data = ChatAttachment::Bytes(bytes.begin(), bytes.end());
    return a;
}

TEST_F(GeminiImageFixture, RequestCarriesPromptAvoidTextAndOnlyPictureReferences) {
    transport->enqueue(ScriptedReply::body(200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"UE5H"}}]}}]})"));
    ImageGenerationRequest request;
    request.prompt = "a fox";
    request.negativePrompt = "text, frame";
    // Width and seed are set here but have no place in the expected body.
    request.width = 5000;
    request.seed = 7;
    // The PDF comes first, so taking simply the first reference would fail; only the picture may
    // reach the body.
    request.referenceImages = {attachment(ChatAttachment::Kind::pdf, "application/pdf", "%PDF"),
                               attachment(ChatAttachment::Kind::image, "image/png", "PNG")};
    ImageGeneratorConfig config = keyed();
    // The request must still go to the address given to the constructor.
    config.endpoint = "http://ignored.example";
    const auto result = run(request, config);
    EXPECT_EQ(result.text(), "PNG") << result.failure();
    const auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/v1beta/models/gemini-3.1-flash-image-preview:generateContent");
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].timeout, 180);
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"x-goog-api-key", "g-key"}, {"Content-Type", "application/json"}}));
    // Compared as text, so the order of the keys counts too. The negative prompt follows the
    // prompt after a blank line.
    EXPECT_EQ(sent[0].body,
              R"({"contents":[{"parts":[{"text":"a fox\n\nAvoid: text, frame"},)"
              R"({"inline_data":{"data":"UE5H","mime_type":"image/png"}}]}],)"
              R"("generationConfig":{"responseModalities":["TEXT","IMAGE"]}})");
}

TEST_F(GeminiImageFixture, BodyWithoutNegativePromptSendsThePromptAsItIs) {
    ImageGenerationRequest request;
    // The outer spaces must survive, unlike those around the key.
    request.prompt = "  a fox ";
    EXPECT_EQ(looseJson::write(GeminiImageGenerator::body(request)),
              R"({"contents":[{"parts":[{"text":"  a fox "}]}],"generationConfig":{"responseModalities":["TEXT","IMAGE"]}})");
}

TEST_F(GeminiImageFixture, RepliesTable) {
    const std::string unexpected = "The image service sent something unexpected: ";
    const std::string longText(250, 'w');
    struct Row {
        const char* name;
        std::string reply;
        // One of the two is empty in each row, so a reply gives a picture or a sentence, not both.
        std::string picture, failure;
    };
    // Parts are tried in order, and one that does not decode is skipped for the next. Without a
    // picture, a block reason goes before the model's text. Texts are joined with single spaces,
    // so "a", "" and "b" become "a  b" with two. The long text has 250 letters, of which 200 are
    // kept. A reply that is not an object is quoted itself.
    const std::vector<Row> rows = {
        {"text then inlineData",
         R"({"candidates":[{"content":{"parts":[{"text":"Here"},{"inlineData":{"mimeType":"image/png","data":"UE5H"}}]}}]})",
         "PNG", ""},
        {"inline_data", R"({"candidates":[{"content":{"parts":[{"inline_data":{"mime_type":"image/png","data":"SlBH"}}]}}]})",
         "JPG", ""},
        {"undecodable part passed over",
         R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"!!"}},{"inlineData":{"data":"UE5H"}}]}}]})",
         "PNG", ""},
        {"inlineData wins over inline_data",
         R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"UE5H"},"inline_data":{"data":"SlBH"}}]}}]})",
         "PNG", ""},
        {"blocked", R"({"promptFeedback":{"blockReason":"SAFETY"}})", "",
         unexpected + "the request was blocked (SAFETY)"},
        {"blocked beats text", R"({"candidates":[{"content":{"parts":[{"text":"no"}]}}],"promptFeedback":{"blockReason":"OTHER"}})",
         "", unexpected + "the request was blocked (OTHER)"},
        {"long text cut to 200",
         R"({"candidates":[{"content":{"parts":[{"text":")" + longText + R"("}]}}]})", "",
         unexpected + "no image; the model said: " + std::string(200, 'w')},
        {"texts joined, empty ones too",
         R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":""},{"text":"b"}]}}]})", "",
         unexpected + "no image; the model said: a  b"},
        {"nothing", R"({"candidates":[]})", "", unexpected + "no image in reply"},
        {"parts of another type", R"({"candidates":[{"content":{"parts":"x"}}]})", "", unexpected + "no image in reply"},
        {"not an object", "[]", "", unexpected + "[]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        transport->enqueue(ScriptedReply::body(200, row.reply));
        const auto result = run({.prompt = "p"}, keyed());
        EXPECT_EQ(result.text(), row.picture);
        EXPECT_EQ(result.failure(), row.failure);
    }
}

TEST_F(GeminiImageFixture, RefusesBeforeSendingAnything) {
    struct Row {
        const char* name;
        ImageGeneratorConfig config;
        std::string failure;
    };
    // Three spaces are not an empty string, so this row passes only if the key is trimmed before
    // it is checked.
    ImageGeneratorConfig blank;
    blank.apiKey = "   ";
    // Placed after /v1beta/models/, the two ".." steps would remove both segments and lead to
    // /v1/files.
    const std::vector<Row> rows = {
        {"no key", blank, "Add your Google Gemini (Nano Banana 2) API key in Settings → AI Images."},
        {"model leaving the path", keyed("../../v1/files"), "“../../v1/files” is not a valid server address."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run({.prompt = "p"}, row.config).failure(), row.failure);
    }
    // No reply was queued for these rows, and the count covers both.
    EXPECT_EQ(transport->requestCount(), 0u);

    // A model with characters of its own is encoded into one segment.
    transport->enqueue(ScriptedReply::body(500, R"({"error":{"message":"no such model"}})"));
    const auto result = run({.prompt = "p"}, keyed("my model?x"));
    EXPECT_EQ(result.failure(), "The image service returned an error (500): no such model");
    // The space becomes %20 and the question mark %3F. A bare question mark would start the query
    // and take ":generateContent" out of the path.
    EXPECT_EQ(transport->requests().at(0).url, "http://127.0.0.1:9/v1beta/models/my%20model%3Fx:generateContent");
}

TEST_F(GeminiImageFixture, AKeyGoesOverPlainHttpOnlyToThisComputer) {
    // A generator of its own with a remote address, on the harness's transport, so that the
    // request count below covers it.
    GeminiImageGenerator remote{transport, queue, "http://api.example/"};
    const auto result = drive(remote.generate({.prompt = "p"}, keyed()), queue);
    EXPECT_EQ(result.failure(), "Use an https:// address to send a key to another computer.");
    // The refusal has to come before sending, since the key travels in a header.
    EXPECT_EQ(transport->requestCount(), 0u);
}

} // namespace
} // namespace quarn
