/*
 * Runs the OpenAI, Gemini and local chat providers over a fake transport and compares the request
 * each one sends with an expected one. The same request, with a PDF and a temperature, goes to all
 * of them, so differences in the bodies come from the provider and its settings. A scripted reply
 * is queued first, the provider's stream is drained on a manual queue, and then the recorded
 * requests and the seen events are checked. Settings a provider refuses must surface as the
 * stream's error.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ChatStreamCollect.h"
#include "FakeHttpTransports.h"
#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"

namespace quarn {
namespace {

using testing::FakeStreamTransport;
using testing::ScriptedReply;

// Ends in a slash, yet the expected URLs have a single one there: the port is followed by
// /v1/chat/completions, not //v1.
const std::string fakeBase = "http://127.0.0.1:8999/";

// Carries both raw bytes and extracted text, so one attachment serves providers that send the PDF
// as a file and those that send it as text.
ChatAttachment pdfAttachment() {
    ChatAttachment a;
    a.name = "plan.pdf";
    a.kind = ChatAttachment::Kind::pdf;
    a.mimeType = "application/pdf";
    a.data = ChatAttachment::Bytes{'%', 'P', 'D', 'F'};
    a.pdfText = "Cut list";
    return a;
}

// The temperature is set for all cases, so its absence from the OpenAI body shows that this
// provider leaves it out.
ChatRequest requestWithPDF() {
    ChatRequest r;
    r.messages = {ChatMessage::user("go", {}, {pdfAttachment()})};
    r.temperature = 0.7;
    r.maxOutputTokens = 100;
    return r;
}

struct Sent {
    std::vector<HttpRequest> requests;
    testing::Seen<ChatEvent> seen;
};

// Streams one request through `provider` over a fake that answers with a short reply.
Sent run(const ChatProvider& provider, FakeStreamTransport& transport, ManualTaskQueue& queue,
         const ChatRequest& request, const ImageGeneratorConfig& config) {
    // One text delta with a finish reason, then the end marker: this decodes to text "ok" followed
    // by done "stop", the two events the request test expects.
    transport.enqueue(ScriptedReply::body(200, "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"},"
                                               "\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n"));
    const auto seen = testing::drain(provider.stream(request, config), queue);
    return {transport.requests(), seen};
}

// Bodies are compared as text with their keys in sorted order, so content stands before role and
// text before type. The Cut list line is the attachment's extracted text between fences.
const std::string pdfAsText =
    R"({"content":[{"text":"go","type":"text"},{"text":"File: plan.pdf (text extracted from the PDF)\n```\nCut list\n```","type":"text"}],"role":"user"})";
// JVBERg== is the base64 form of the four bytes %PDF; the extracted text is not part of this
// shape.
const std::string pdfAsFile =
    R"({"content":[{"text":"go","type":"text"},{"file":{"file_data":"data:application/pdf;base64,JVBERg==","filename":"plan.pdf"},"type":"file"}],"role":"user"})";
// Sorted keys put this run after model and before temperature, which is why the cases splice it in
// at that point.
const std::string streamKeys = R"("stream":true,"stream_options":{"include_usage":true})";

struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<ChatProvider>(HttpTransport&, TaskQueue&)> make;
    // The cases fill it in the order key, endpoint, model, and leave the last member empty.
    ImageGeneratorConfig config;
    HttpRequest expected;
};

TEST(OpenAIStyleProviders, SendTheirOwnRequestShapes) {
    // Blank settings are resolved per provider. With no model, OpenAI falls back to gpt-4o-mini
    // while the local provider sends null; a local key of one space counts as no key, so there is
    // no Authorization header. The OpenAI key loses its surrounding whitespace and becomes "Bearer
    // sk-open", but the Gemini model " gemini-x " keeps its spaces.
    const std::vector<GoldenCase> cases = {
        {"OpenAI: default model, no temperature, PDF as a file, key trimmed",
         [](HttpTransport& t, TaskQueue& q) { return std::make_unique<OpenAIChatProvider>(t, q, fakeBase); },
         {"  sk-open \n", "", "", {}},
         {"http://127.0.0.1:8999/v1/chat/completions", "POST",
          {{"Authorization", "Bearer sk-open"}, {"Accept", "text/event-stream"}, {"Content-Type", "application/json"}},
          R"({"max_completion_tokens":100,"messages":[)" + pdfAsFile + R"(],"model":"gpt-4o-mini",)" + streamKeys + "}",
          120}},
        {"Gemini: max_tokens, temperature, PDF as text, model kept as typed",
         [](HttpTransport& t, TaskQueue& q) { return std::make_unique<GeminiChatProvider>(t, q, fakeBase); },
         {"g-key", "", " gemini-x ", {}},
         {"http://127.0.0.1:8999/v1beta/openai/chat/completions", "POST",
          {{"Authorization", "Bearer g-key"}, {"Accept", "text/event-stream"}, {"Content-Type", "application/json"}},
          R"({"max_tokens":100,"messages":[)" + pdfAsText + R"(],"model":" gemini-x ",)" + streamKeys +
              R"(,"temperature":0.7})",
          120}},
        {"local: no key, no Authorization, model null, trailing slash",
         [](HttpTransport& t, TaskQueue& q) { return std::make_unique<LocalChatProvider>(t, q); },
         {" ", "http://127.0.0.1:1234/v1/", "", {}},
         {"http://127.0.0.1:1234/v1/chat/completions", "POST",
          {{"Accept", "text/event-stream"}, {"Content-Type", "application/json"}},
          R"({"max_tokens":100,"messages":[)" + pdfAsText + R"(],"model":null,)" + streamKeys + R"(,"temperature":0.7})",
          300}},
        {"local: without the slash, a key and a model",
         [](HttpTransport& t, TaskQueue& q) { return std::make_unique<LocalChatProvider>(t, q); },
         {"lk", "http://127.0.0.1:1234/v1", "llama3.1", {}},
         {"http://127.0.0.1:1234/v1/chat/completions", "POST",
          {{"Authorization", "Bearer lk"}, {"Accept", "text/event-stream"}, {"Content-Type", "application/json"}},
          R"({"max_tokens":100,"messages":[)" + pdfAsText + R"(],"model":"llama3.1",)" + streamKeys +
              R"(,"temperature":0.7})",
          300}},
        {"local: no endpoint means the default server",
         [](HttpTransport& t, TaskQueue& q) { return std::make_unique<LocalChatProvider>(t, q); },
         {"", "", "m", {}},
         {"http://127.0.0.1:11434/v1/chat/completions", "POST",
          {{"Accept", "text/event-stream"}, {"Content-Type", "application/json"}},
          R"({"max_tokens":100,"messages":[)" + pdfAsText + R"(],"model":"m",)" + streamKeys + R"(,"temperature":0.7})",
          300}},
        {"local: plain http to another computer without a key",
         [](HttpTransport& t, TaskQueue& q) { return std::make_unique<LocalChatProvider>(t, q); },
         {"", "http://192.168.1.20:11434/v1", "m", {}},
         {"http://192.168.1.20:11434/v1/chat/completions", "POST",
          {{"Accept", "text/event-stream"}, {"Content-Type", "application/json"}},
          R"({"max_tokens":100,"messages":[)" + pdfAsText + R"(],"model":"m",)" + streamKeys + R"(,"temperature":0.7})",
          300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        ManualTaskQueue queue;
        // Declared after the transport and the queue, so it is destroyed before the objects it was
        // built with.
        const auto provider = c.make(transport, queue);
        const auto sent = run(*provider, transport, queue, requestWithPDF(), c.config);
        ASSERT_EQ(sent.requests.size(), 1u);
        EXPECT_EQ(sent.requests[0].url, c.expected.url);
        EXPECT_EQ(sent.requests[0].method, c.expected.method);
        EXPECT_EQ(sent.requests[0].headers, c.expected.headers);
        EXPECT_EQ(sent.requests[0].body, c.expected.body);
        EXPECT_EQ(sent.requests[0].timeout, c.expected.timeout);
        EXPECT_EQ(sent.seen.values, (std::vector{ChatEvent::text("ok"), ChatEvent::done("stop")}));
        EXPECT_FALSE(sent.seen.error) << sent.seen.message();
    }
}

// A refused setting is reported through the stream: stream() itself returns normally, and the
// sentence reaches the end handler while the stream is drained.
TEST(OpenAIStyleProviders, SettingsThatCannotWorkFailBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ChatProvider>(HttpTransport&, TaskQueue&)> make;
        ImageGeneratorConfig config;
        std::string message;
    };
    const auto openAI = [](HttpTransport& t, TaskQueue& q) { return std::make_unique<OpenAIChatProvider>(t, q, fakeBase); };
    const auto gemini = [](HttpTransport& t, TaskQueue& q) { return std::make_unique<GeminiChatProvider>(t, q, fakeBase); };
    const auto local = [](HttpTransport& t, TaskQueue& q) { return std::make_unique<LocalChatProvider>(t, q); };
    // A key over plain http to another computer is refused, while the request test accepts plain
    // http without a key, and with a key when the server is on this computer. An endpoint without
    // a scheme is refused and quoted in the message.
    const std::vector<Case> cases = {
        {"OpenAI without a key", openAI, {"", "", "", {}}, ChatError::missingAPIKey("OpenAI").what()},
        {"Gemini with a key of spaces", gemini, {"   ", "", "", {}}, ChatError::missingAPIKey("Google Gemini").what()},
        {"local endpoint of spaces", local, {"", "   ", "", {}},
         ChatError::missingEndpoint("Local server (Ollama / LM Studio)").what()},
        {"local endpoint without a scheme", local, {"", "localhost:11434", "", {}},
         ChatError::badEndpoint("localhost:11434").what()},
        {"local key over plain http to another computer", local, {"k", "http://10.0.0.2:11434/v1", "", {}},
         "Use an https:// address to send a key to another computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        ManualTaskQueue queue;
        const auto provider = c.make(transport, queue);
        auto stream = provider->stream(requestWithPDF(), c.config);
        const auto seen = testing::drain(std::move(stream), queue);
        EXPECT_TRUE(seen.ended);
        EXPECT_TRUE(seen.values.empty());
        EXPECT_EQ(seen.message(), c.message);
        // Zero requests shows that the refusal came before the transport was used; no reply was
        // queued for it either.
        EXPECT_EQ(transport.requestCount(), 0u);
    }
}

// The literals pin the account names, so renaming one in a provider fails here. Gemini's name has
// no chat suffix, unlike the other two, and the local provider has a name although its key is
// optional.
TEST(OpenAIStyleProviders, GeminiSharesItsKeyWithTheImageGenerator) {
    FakeStreamTransport transport;
    ManualTaskQueue queue;
    EXPECT_EQ(GeminiChatProvider(transport, queue).keychainAccount(), "google-gemini");
    EXPECT_EQ(OpenAIChatProvider(transport, queue).keychainAccount(), "openai-chat");
    EXPECT_EQ(LocalChatProvider(transport, queue).keychainAccount(), "local-chat");
}

} // namespace
} // namespace quarn
