/*
 * Checks both directions of the Anthropic chat code: how a ChatRequest becomes headers and a JSON
 * body, and how the reply's server-sent events become ChatEvents or a failure. A fake transport
 * records requests and plays scripted replies, and a manually run task queue drives the streams,
 * so nothing touches the network. Stream cases build their body with the events helper, queue it
 * on the transport, then drain the stream and compare what came out. Each case has its own
 * transport and queue, so no reply or request leaks into the next.
 */
#include <gtest/gtest.h>

#include "ChatStreamCollect.h"
#include "FakeHttpTransports.h"
#include "QuarnAIPlugin/Chat/AnthropicChatProvider.h"
#include "QuarnCore/AI/LooseJson.h"

namespace quarn {
namespace {

using testing::FakeStreamTransport;
using testing::ScriptedReply;

// The content goes in as plain bytes, which lets a golden be checked by hand: "J" becomes "Sg=="
// and "%PDF" becomes "JVBERg==" in base64.
ChatAttachment fileOf(ChatAttachment::Kind kind, std::string name, std::string mime, std::string content) {
    ChatAttachment a;
    a.name = std::move(name);
    a.kind = kind;
    a.mimeType = std::move(mime);
    a.data = ChatAttachment::Bytes(content.begin(), content.end());
    return a;
}

// A tool result may come without a call id; the last conversion case expects it to be sent with an
// empty tool_use_id, not left out.
ChatMessage toolMessage(std::string text, std::optional<std::string> id) {
    ChatMessage m;
    m.role = ChatRole::tool;
    m.text = std::move(text);
    m.toolCallID = std::move(id);
    return m;
}

// Neighbouring messages that end up with the same role must become one message with several
// content blocks. In the last case five messages, two tool results, a user text and two assistant
// texts, shrink to two.
TEST(AnthropicMessages, ConvertAndMergeMessages) {
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        // The exact JSON text, with the keys of each object in alphabetical order.
        std::string golden;
    };
    // Three bytes fill one base64 group, so "UE5H" has no padding. They carry no type of their own
    // and are expected as image/png, while an attachment keeps its mimeType.
    const ChatMessage::Bytes png{'P', 'N', 'G'};
    // Block order is part of the goldens: pictures and files come before the message's text. An
    // empty text turns into "(no text)", even beside pictures, except for an assistant message
    // that has calls, where the tool_use blocks suffice. A call's input must be a JSON object:
    // "[1]" parses but is an array and "nope" does not parse, so both send {}.
    const std::vector<Case> cases = {
        {"two pictures, a PDF and empty text",
         {ChatMessage::user("", {png, png}, {fileOf(ChatAttachment::Kind::pdf, "p.pdf", "application/pdf", "%PDF")})},
         R"([{"content":[{"source":{"data":"UE5H","media_type":"image/png","type":"base64"},"type":"image"},)"
         R"({"source":{"data":"UE5H","media_type":"image/png","type":"base64"},"type":"image"},)"
         R"({"source":{"data":"JVBERg==","media_type":"application/pdf","type":"base64"},"type":"document"},)"
         R"x({"text":"(no text)","type":"text"}],"role":"user"}])x"},
        {"an attached picture keeps its type; a text file is wrapped",
         {ChatMessage::user("hi", {}, {fileOf(ChatAttachment::Kind::image, "a.jpg", "image/jpeg", "J"),
                                       fileOf(ChatAttachment::Kind::text, "a.nc", "text/plain", "G0")})},
         R"([{"content":[{"source":{"data":"Sg==","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
         R"({"text":"File: a.nc\n```\nG0\n```","type":"text"},{"text":"hi","type":"text"}],"role":"user"}])"},
        {"assistant calls without text; bad arguments send an empty input",
         {ChatMessage::assistant("", {{"t1", "add_circle", R"({"r":2})", std::nullopt}, {"t2", "f", "[1]", std::nullopt},
                                      {"t3", "g", "nope", std::nullopt}})},
         R"([{"content":[{"id":"t1","input":{"r":2},"name":"add_circle","type":"tool_use"},)"
         R"({"id":"t2","input":{},"name":"f","type":"tool_use"},{"id":"t3","input":{},"name":"g","type":"tool_use"}],"role":"assistant"}])"},
        {"assistant with neither text nor calls", {ChatMessage::assistant("")},
         R"x([{"content":[{"text":"(no text)","type":"text"}],"role":"assistant"}])x"},
        {"tool results merge with each other and the next user message; a system message is the user's",
         {toolMessage("", "t1"), toolMessage("ok", std::nullopt), ChatMessage::user("next"),
          ChatMessage::assistant("A"), ChatMessage::assistant("B")},
         R"([{"content":[{"content":"","tool_use_id":"t1","type":"tool_result"},{"content":"ok","tool_use_id":"","type":"tool_result"},)"
         R"({"text":"next","type":"text"}],"role":"user"},{"content":[{"text":"A","type":"text"},{"text":"B","type":"text"}],"role":"assistant"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRequest r;
        r.messages = c.messages;
        EXPECT_EQ(looseJson::write(AnthropicChatProvider::messages(r)), c.golden);
    }
}

// The same request is sent with three workspace settings and must differ only in its headers; a
// last run with a blank key must send nothing.
TEST(AnthropicRequest, CarriesTheKeyVersionAndWorkspaceHeaders) {
    ChatRequest r;
    r.system = "sys";
    r.messages = {ChatMessage::user("hi")};
    r.tools = {{"add_circle", "A circle.", R"({"type":"object"})"}};
    // Set on purpose although the expected body has no temperature: the provider is to leave it
    // out.
    r.temperature = 0.5;
    r.maxOutputTokens = 8192;
    // Neither the request nor the settings name a model, so the one here is the provider's own
    // choice.
    const std::string body =
        R"({"max_tokens":8192,"messages":[{"content":[{"text":"hi","type":"text"}],"role":"user"}],"model":"claude-sonnet-5-5",)"
        R"("stream":true,"system":"sys","tools":[{"description":"A circle.","input_schema":{"type":"object"},"name":"add_circle"}]})";
    struct Case {
        std::map<std::string, std::string> extras;
        // The expected header value; none means that the header must be absent, not empty.
        std::optional<std::string> workspace;
    };
    // A workspace of white space counts as not set, and a padded one is trimmed, as is the key "
    // sk-ant " below.
    for (const auto& c : std::vector<Case>{{{}, std::nullopt},
                                           {{{"workspace", " \t\n"}}, std::nullopt},
                                           {{{"workspace", " wrkspc_1\n"}}, "wrkspc_1"}}) {
        FakeStreamTransport transport;
        ManualTaskQueue queue;
        const AnthropicChatProvider provider(transport, queue, "http://127.0.0.1:8999");
        // Draining makes the request go out. What the stream yields is ignored, since only the
        // recorded request is of interest.
        testing::drain(provider.stream(r, {" sk-ant ", "", "", c.extras}), queue);
        // An assertion, not an expectation: the next line indexes the first request and needs it
        // to exist.
        ASSERT_EQ(transport.requestCount(), 1u);
        const HttpRequest sent = transport.requests()[0];
        HttpHeaders headers = {{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}, {"Accept", "text/event-stream"}};
        // The header list is ordered, so the optional workspace header has to be added before
        // Content-Type.
        if (c.workspace) headers.emplace_back("anthropic-workspace-id", *c.workspace);
        headers.emplace_back("Content-Type", "application/json");
        EXPECT_EQ(sent.url, "http://127.0.0.1:8999/v1/messages");
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.timeout, 120);
        EXPECT_EQ(sent.headers, headers);
        EXPECT_EQ(sent.body, body);
    }
    FakeStreamTransport transport;
    ManualTaskQueue queue;
    // The missing key is reported as the stream's failure rather than thrown by the call to
    // stream, so callers handle it like other reply errors.
    const auto seen = testing::drain(AnthropicChatProvider(transport, queue).stream(r, {"  ", "", "", {}}), queue);
    EXPECT_EQ(seen.chatError(), ChatError::missingAPIKey("Anthropic Claude"));
    EXPECT_EQ(transport.requestCount(), 0u);
}

// Writes each pair as one event: {"ping", "{}"} gives "event: ping\ndata: {}\n\n". An empty name
// leaves the event line out, so the type must then come from the JSON. The data must not contain a
// line feed, which would end its data line early.
std::string events(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string body;
    for (const auto& [name, data] : list) body += (name.empty() ? "" : "event: " + name + "\n") + "data: " + data + "\n\n";
    return body;
}

// In the first case the input count 25 comes from message_start, while the output count 1 given
// there is replaced by the 15 of message_delta. Usage and done are emitted together when the stop
// reason arrives; ping and message_stop add no event.
TEST(AnthropicStream, DecodesTheEventTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> events;
        // Tool calls appear in the order in which their blocks stop, not start: index 2 stops
        // first, so its call leads. Its missing id becomes "toolu_2" and its missing input "{}".
        // Block 1 joins "{\"r\":" and "3}" into {"r":3}, and its second stop must not repeat the
        // call.
        std::vector<ChatEvent> expected;
        // None by default, so cases that end normally can leave it out.
        std::optional<ChatError> error = std::nullopt;
    };
    // Input that must yield nothing is mixed with good events: thinking deltas, empty text, a
    // delta without an index, a message_delta without a stop reason, broken JSON and a JSON array.
    // None of these may end the reply. An error event does end it: the "b" sent after "Overloaded"
    // must not appear, and an error object without a message falls back to the word "error".
    const std::vector<Case> cases = {
        {"a text reply with usage and stop",
         {{"message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":25,"output_tokens":1}}})"},
          {"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
          {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})"},
          {"ping", R"({"type": "ping"})"},
          {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}})"},
          {"content_block_stop", R"({"type":"content_block_stop","index":0})"},
          {"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})"},
          {"message_stop", R"({"type":"message_stop"})"}},
         {ChatEvent::text("Hel"), ChatEvent::text("lo"), ChatEvent::usage(25, 15), ChatEvent::done("end_turn")}},
        {"a lone half of a surrogate pair shows as U+FFFD, the rest of its delta kept",
         {{"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x\udbffy"}})"},
          {"message_stop", R"({"type":"message_stop"})"}},
         {ChatEvent::text("x\xEF\xBF\xBDy")}},
        {"tool blocks join their fragments at their stop; a block without id is named by its index",
         {{"", R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_x","name":"add_circle","input":{}}})"},
          {"", R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","name":"add_text"}})"},
          {"", R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"r\":"}})"},
          {"", R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"3}"}})"},
          {"", R"({"type":"content_block_stop","index":2})"},
          {"", R"({"type":"content_block_stop","index":1})"},
          {"", R"({"type":"content_block_stop","index":1})"},
          {"", R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})"}},
         {ChatEvent::toolCall({"toolu_2", "add_text", "{}", std::nullopt}),
          ChatEvent::toolCall({"toolu_x", "add_circle", R"({"r":3})", std::nullopt}), ChatEvent::usage(0, 0),
          ChatEvent::done("tool_use")}},
        {"text only from text deltas; a start block's text is a text; the type may come from the event name",
         {{"", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"Hi "}})"},
          {"", R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","text":"hidden"}})"},
          {"", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})"},
          {"content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"there"}})"},
          {"", R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"no index"}})"},
          {"", R"({"type":"message_delta","usage":{"output_tokens":9}})"},
          {"", "not json"},
          {"", "[1]"}},
         {ChatEvent::text("Hi "), ChatEvent::text("there")}},
        {"an error event ends the reply",
         {{"", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})"},
          {"error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
          {"", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"b"}})"}},
         {ChatEvent::text("a")}, ChatError::badResponse("Overloaded")},
        {"an error without a message", {{"error", R"({"error":{}})"}}, {}, ChatError::badResponse("error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        transport.enqueue(ScriptedReply::body(200, events(c.events)));
        ManualTaskQueue queue;
        // This overload takes a finished request, and an empty one will do, because the fake
        // answers from its script.
        const auto seen = testing::drain(AnthropicChatProvider::stream({}, transport, queue), queue);
        // Checked for failing cases too: text that came before an error is still delivered.
        EXPECT_EQ(seen.values, c.expected);
        EXPECT_EQ(seen.chatError(), c.error) << seen.message();
        // A failed stream must end as well, or its reader would wait forever.
        EXPECT_TRUE(seen.ended);
    }
}

// A transport that cannot confirm the body's end: a stop reason or
// "message_stop" marks the reply whole; without either it was cut.
TEST(AnthropicStream, AnUnconfirmedEndNeedsTheReplysOwnEnd) {
    // The "h" is the host of the request URL set below; the two must change together.
    const std::string lost = "The connection to h was lost before the reply was complete. Try again.";
    const std::pair<std::string, std::string> text{
        "", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"one"}})"};
    // It reports no usage, so the expected usage event is (0, 0).
    const std::pair<std::string, std::string> stop{
        "", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"};
    const std::pair<std::string, std::string> messageStop{"message_stop", R"({"type":"message_stop"})"};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> events;
        std::vector<ChatEvent> expected;
        // Empty when the reply counts as whole.
        std::string failure;
    };
    // The text "one" is delivered in each case; only the verdict at the end differs. message_stop
    // makes the reply whole but adds no done event, as that needs a stop reason.
    const std::vector<Case> cases = {
        {"cut after text", {text}, {ChatEvent::text("one")}, lost},
        {"a stop reason is whole", {text, stop},
         {ChatEvent::text("one"), ChatEvent::usage(0, 0), ChatEvent::done("end_turn")}, ""},
        {"message_stop alone is whole", {text, messageStop}, {ChatEvent::text("one")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        auto reply = ScriptedReply::body(200, events(c.events));
        // The scripted bytes all arrive; just the end is left in doubt, so the verdict rests on
        // the events alone.
        reply.endUnconfirmed = true;
        transport.enqueue(reply);
        ManualTaskQueue queue;
        HttpRequest request;
        request.url = "https://h/v1/messages";
        const auto seen = testing::drain(AnthropicChatProvider::stream(request, transport, queue), queue);
        EXPECT_EQ(seen.values, c.expected);
        EXPECT_EQ(seen.message(), c.failure);
        EXPECT_TRUE(seen.ended);
    }
}

} // namespace
} // namespace quarn
