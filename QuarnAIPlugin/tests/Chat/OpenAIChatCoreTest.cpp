/*
 * Checks how chat requests become JSON bodies and how streamed replies become chat events. The
 * body tests render a request with given options and compare the written text with a golden
 * string, so a change in key order, escaping or defaults shows up. The stream tests build event
 * data with small helpers, queue it on a fake transport and drain the decoder on a manual queue.
 * They cover tool calls assembled from fragments, replies that fail or stop early, and bodies cut
 * at arbitrary positions.
 */
#include <gtest/gtest.h>

#include "ChatStreamCollect.h"
#include "FakeHttpTransports.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"
#include "QuarnCore/AI/LooseJson.h"

namespace quarn {
namespace {

using testing::FakeStreamTransport;
using testing::ScriptedReply;

ChatAttachment attachment(ChatAttachment::Kind kind, std::string name, std::string mime, std::string bytes,
                          std::optional<std::string> pdfText = std::nullopt) {
    ChatAttachment a;
    a.name = std::move(name);
    a.kind = kind;
    a.mimeType = std::move(mime);
    a.data = ChatAttachment::Bytes(bytes.begin(), bytes.end());
    a.pdfText = std::move(pdfText);
    return a;
}

ChatMessage::Bytes bytes(std::string_view s) {
    return ChatMessage::Bytes(s.begin(), s.end());
}

// The fixed limit of 8192 appears in the golden bodies below, so changing it here means changing
// them.
ChatRequest requestOf(std::vector<ChatMessage> messages, std::string system = {}) {
    ChatRequest r;
    r.system = std::move(system);
    r.messages = std::move(messages);
    r.maxOutputTokens = 8192;
    return r;
}

struct BodyCase {
    const char* name;
    ChatRequest request;
    OpenAIChatCore::BodyOptions options;
    std::string golden; // compact, keys sorted
};

// The options are, in order, the model, the key under which the token limit is sent, whether a
// temperature is sent, and whether a PDF goes out as a file instead of text.
const OpenAIChatCore::BodyOptions plain{"m", "max_tokens", false, false};
// Follows the closing bracket of messages and also closes the body, so a case's golden text must
// end at that bracket.
const std::string tail = R"(,"model":"m","stream":true,"stream_options":{"include_usage":true}})";

TEST(OpenAIChatCoreBody, RendersEachMessageShape) {
    // The fourth value is echoed as extra_content when it is a JSON object, as here. The next two
    // hold unparsable text and a JSON string, and their calls go out without that key.
    const ToolCall withExtra{"c1", "add_circle", R"({"r":5})", R"({"google":{"thought_signature":"sig"}})"};
    const ToolCall badExtra{"c2", "add_text", "{}", "not json"};
    const ToolCall textExtra{"c3", "add_text", "{}", R"("a string")"};
    // Built by hand so that its call id stays unset; the body then carries an empty tool_call_id,
    // not a missing key.
    ChatMessage toolNoId;
    toolNoId.role = ChatRole::tool;
    toolNoId.text = "ok";
    const auto pdf = attachment(ChatAttachment::Kind::pdf, "plan.pdf", "application/pdf", "%PDF", "Cut list");
    // This text ends in a newline and the PDF's text does not, yet both goldens have exactly one
    // newline before the closing fence.
    const auto txt = attachment(ChatAttachment::Kind::text, "a.nc", "text/plain", "G0 X1\n");
    // The data URL takes its type from the attachment, image/jpeg here, while the snapshot bytes
    // passed directly to the user message are labelled image/png.
    const auto png = attachment(ChatAttachment::Kind::image, "s.jpg", "image/jpeg", "JPG");

    // A user message with text alone has a string as content; an attachment or snapshot turns it
    // into an array whose first part is the text, even when that text is empty. An assistant
    // message with calls and no text has null content, but with neither calls nor text it has an
    // empty string.
    const std::vector<BodyCase> cases = {
        {"user text only, and the system text first", requestOf({ChatMessage::user("hi")}, "be brief"), plain,
         R"({"max_tokens":8192,"messages":[{"content":"be brief","role":"system"},{"content":"hi","role":"user"}])" + tail},
        {"empty user text stays a string", requestOf({ChatMessage::user("")}), plain,
         R"({"max_tokens":8192,"messages":[{"content":"","role":"user"}])" + tail},
        {"a snapshot makes a content array", requestOf({ChatMessage::user("see", {bytes("PNG")})}), plain,
         R"({"max_tokens":8192,"messages":[{"content":[{"text":"see","type":"text"},)"
         R"({"image_url":{"url":"data:image/png;base64,UE5H"},"type":"image_url"}],"role":"user"}])" + tail},
        {"PDF as a file", requestOf({ChatMessage::user("", {}, {pdf, png})}), {"m", "max_completion_tokens", false, true},
         R"({"max_completion_tokens":8192,"messages":[{"content":[{"text":"","type":"text"},)"
         R"({"file":{"file_data":"data:application/pdf;base64,JVBERg==","filename":"plan.pdf"},"type":"file"},)"
         R"({"image_url":{"url":"data:image/jpeg;base64,SlBH"},"type":"image_url"}],"role":"user"}])" + tail},
        {"PDF and text file as text", requestOf({ChatMessage::user("x", {}, {pdf, txt})}), plain,
         R"({"max_tokens":8192,"messages":[{"content":[{"text":"x","type":"text"},)"
         R"({"text":"File: plan.pdf (text extracted from the PDF)\n```\nCut list\n```","type":"text"},)"
         R"({"text":"File: a.nc\n```\nG0 X1\n```","type":"text"}],"role":"user"}])" + tail},
        {"assistant calls without text: content null, extra echoed or dropped",
         requestOf({ChatMessage::assistant("", {withExtra, badExtra, textExtra})}), plain,
         R"({"max_tokens":8192,"messages":[{"content":null,"role":"assistant","tool_calls":[)"
         R"({"extra_content":{"google":{"thought_signature":"sig"}},"function":{"arguments":"{\"r\":5}","name":"add_circle"},"id":"c1","type":"function"},)"
         R"({"function":{"arguments":"{}","name":"add_text"},"id":"c2","type":"function"},)"
         R"({"function":{"arguments":"{}","name":"add_text"},"id":"c3","type":"function"}]}])" + tail},
        {"assistant calls with text keep the text", requestOf({ChatMessage::assistant("Done.", {badExtra})}), plain,
         R"({"max_tokens":8192,"messages":[{"content":"Done.","role":"assistant","tool_calls":[)"
         R"({"function":{"arguments":"{}","name":"add_text"},"id":"c2","type":"function"}]}])" + tail},
        {"assistant text only", requestOf({ChatMessage::assistant("")}), plain,
         R"({"max_tokens":8192,"messages":[{"content":"","role":"assistant"}])" + tail},
        {"tool result without an id", requestOf({toolNoId, ChatMessage::toolResult("fine", withExtra)}), plain,
         R"({"max_tokens":8192,"messages":[{"content":"ok","role":"tool","tool_call_id":""},)"
         R"({"content":"fine","role":"tool","tool_call_id":"c1"}])" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looseJson::write(OpenAIChatCore::body(c.request, c.options)), c.golden);
    }
}

TEST(OpenAIChatCoreBody, TemperatureAndToolsAppearOnlyWhenAsked) {
    ChatRequest r = requestOf({ChatMessage::user("a")});
    const std::string head = R"({"max_tokens":8192,"messages":[{"content":"a","role":"user"}])";
    struct Case {
        std::optional<double> temperature;
        bool sends;
        std::string temperatureKey;
    };
    // The key needs both a value and the option: 0.7 without the option is left out, and so is a
    // missing value with it. The last case shows that 0.0 counts as a value and is sent.
    const std::vector<Case> cases = {{0.7, false, ""}, {0.7, true, R"(,"temperature":0.7)"}, {std::nullopt, true, ""},
                                     {std::nullopt, false, ""}, {0.0, true, R"(,"temperature":0.0)"}};
    for (const auto& c : cases) {
        r.temperature = c.temperature;
        const std::string expected = head + R"(,"model":"m","stream":true,"stream_options":{"include_usage":true})" +
                                     c.temperatureKey + "}";
        EXPECT_EQ(looseJson::write(OpenAIChatCore::body(r, {"m", "max_tokens", c.sends, false})), expected);
    }
    r.temperature.reset();
    // The second schema is valid JSON but an array, so {"type":"object"} takes its place and the
    // tool is still offered. The tool_choice and tools keys are absent from the bodies above,
    // whose requests have no tools.
    r.tools = {{"add_circle", "A circle.", R"({"type":"object","properties":{"r":{"type":"number"}}})"},
               {"broken", "Bad schema.", "[1]"}};
    EXPECT_EQ(looseJson::write(OpenAIChatCore::body(r, plain)),
              head + R"(,"model":"m","stream":true,"stream_options":{"include_usage":true},"tool_choice":"auto","tools":[)"
                     R"({"function":{"description":"A circle.","name":"add_circle","parameters":{"properties":{"r":{"type":"number"}},"type":"object"}},"type":"function"},)"
                     R"({"function":{"description":"Bad schema.","name":"broken","parameters":{"type":"object"}},"type":"function"}]})");
}

// The body of a stream whose events carry these data texts.
std::string sse(const std::vector<std::string>& data) {
    std::string body;
    // The blank line ends an event: two texts a and b give "data: a", a blank line, "data: b" and
    // another blank line.
    for (const auto& d : data) body += "data: " + d + "\n\n";
    return body;
}

// Both arguments are raw JSON, so a finish reason must bring its own quotes, as in R"("stop")";
// the default is the bare null of an unfinished chunk.
std::string choice(const std::string& delta, const std::string& finish = "null") {
    return R"({"choices":[{"delta":)" + delta + R"(,"finish_reason":)" + finish + "}]}";
}

std::string calls(const std::string& list) {
    return R"({"tool_calls":)" + list + "}";
}

ChatEvent call(std::string id, std::string name, std::string args, std::optional<std::string> extra = std::nullopt) {
    return ChatEvent::toolCall({std::move(id), std::move(name), std::move(args), std::move(extra)});
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> data;
    std::vector<ChatEvent> events;
    std::optional<ChatError> error = std::nullopt;
};

TEST(OpenAIChatCoreStream, DecodesChunksIntoEvents) {
    // Fragments of a call are collected in slots. An index picks the slot; without one, a new id
    // opens a slot, a known id returns to its own, and a fragment without an id goes to the last.
    // So a starts with {"x", b with {, the bare } completes b to {}, and the later :1} goes back
    // to a, giving {"x":1}. Calls come out in slot order, before done. An unnamed slot is dropped
    // but still counts: with slot 0 unnamed, the call in slot 1 gets the made-up id call_2.
    const std::vector<DecodeCase> cases = {
        {"text in halves; empty content yields nothing",
         {choice(R"({"content":"Hel"})"), choice(R"({"content":""})"), choice(R"({"content":"lo"})")},
         {ChatEvent::text("Hel"), ChatEvent::text("lo"), ChatEvent::done("stop")}},
        {"indexed fragments join at the finish reason; a second finish adds nothing",
         {choice(calls(R"([{"index":0,"id":"call_a","type":"function","function":{"name":"add_circle","arguments":""}}])")),
          choice(calls(R"([{"index":0,"function":{"arguments":"{\"r\""}}])")),
          choice(calls(R"([{"index":0,"function":{"arguments":":5}"}}])")), choice("{}", R"("tool_calls")"),
          choice("{}", R"("stop")"), "[DONE]"},
         {call("call_a", "add_circle", R"({"r":5})"), ChatEvent::done("tool_calls")}},
        {"index-less deltas: new id, fragments to the last slot, repeated id back to its slot",
         {choice(calls(R"([{"id":"a","function":{"name":"f","arguments":"{\"x\""}}])")),
          choice(calls(R"([{"id":"b","function":{"name":"g","arguments":"{"}}])")),
          choice(calls(R"([{"function":{"arguments":"}"}}])")),
          choice(calls(R"([{"id":"a","function":{"arguments":":1}"}}])"))},
         {call("a", "f", R"({"x":1})"), call("b", "g", "{}"), ChatEvent::done("stop")}},
        {"Gemini's whole calls without index, with extra content",
         {choice(calls(R"([{"id":"g1","type":"function","function":{"name":"add_rect","arguments":"{\"w\":2}"},)"
                       R"("extra_content":{"google":{"thought_signature":"s1"}}},)"
                       R"({"id":"g2","type":"function","function":{"name":"add_text","arguments":"{}"}}])"),
                 R"("tool_calls")")},
         {call("g1", "add_rect", R"({"w":2})", R"({"google":{"thought_signature":"s1"}})"), call("g2", "add_text", "{}"),
          ChatEvent::done("tool_calls")}},
        {"arguments before any slot open slot 0; a call never named is dropped",
         {choice(calls(R"([{"function":{"arguments":"{}"}}])"))}, {ChatEvent::done("stop")}},
        {"made-up ids count skipped slots; missing arguments become {}",
         {choice(calls(R"([{"index":0,"function":{"arguments":"x"}},{"index":1,"function":{"name":"f"}}])"))},
         {call("call_2", "f", "{}"), ChatEvent::done("stop")}},
        {"an empty id matches the first slot whose id is empty",
         {choice(calls(R"([{"id":"","function":{"name":"f"}}])")),
          choice(calls(R"([{"id":"","function":{"arguments":"[1]"}}])"))},
         {call("call_1", "f", "[1]"), ChatEvent::done("stop")}},
        {"empty values never erase; a later non-object extra keeps the earlier one",
         {choice(calls(R"([{"index":0,"id":"k","function":{"name":"f"},"extra_content":[1]}])")),
          choice(calls(R"([{"index":0,"id":"","function":{"name":""},"extra_content":"x"}])"))},
         {call("k", "f", "{}", "[1]"), ChatEvent::done("stop")}},
        {"indexes outside 0…1023 are ignored",
         {choice(calls(R"([{"index":-1,"id":"n","function":{"name":"neg"}},{"index":1024,"id":"h","function":{"name":"huge"}},)"
                       R"({"index":18446744073709551615,"id":"u","function":{"name":"u"}},{"index":1023,"id":"t","function":{"name":"top"}}])"))},
         {call("t", "top", "{}"), ChatEvent::done("stop")}},
        {"usage after done in a chunk of its own; usage without completion tokens yields none",
         {R"({"usage":{"prompt_tokens":7}})", choice(R"({"content":"x"})", R"("stop")"),
          R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":34}})", " [DONE]\t"},
         {ChatEvent::text("x"), ChatEvent::done("stop"), ChatEvent::usage(12, 34)}},
        {"a lone half of a surrogate pair shows as U+FFFD, the rest of its delta kept",
         {choice(R"({"content":"before "})"), choice(R"({"content":"a\ud800b \udc00c \ud83d\ude00"})"),
          choice(R"({"content":" after"})")},
         {ChatEvent::text("before "), ChatEvent::text("a\xEF\xBF\xBD" "b \xEF\xBF\xBD" "c \xF0\x9F\x98\x80"),
          ChatEvent::text(" after"), ChatEvent::done("stop")}},
        {"chunks that are not JSON objects are skipped",
         {"{not json", "[1,2]", "\"text\"", R"({"error":"a string is ignored"})", choice(R"({"content":"ok"})")},
         {ChatEvent::text("ok"), ChatEvent::done("stop")}},
        {"an error object ends the reply without the pending calls",
         {choice(R"({"content":"a"})"), choice(calls(R"([{"index":0,"id":"c","function":{"name":"f"}}])")),
          R"({"error":{"message":"overloaded"}})", choice(R"({"content":"never"})")},
         {ChatEvent::text("a")}, ChatError::badResponse("overloaded")},
        {"an error object without a message", {R"({"error":{"code":1}})"}, {}, ChatError::badResponse("error")},
    };
    // A reply without a finish reason still ends in done "stop"; after an error object neither
    // done nor the pending call appears, and later chunks are ignored. Index 1023 is the highest
    // accepted, and 18446744073709551615, which would turn into -1 as a signed 64-bit number, is
    // ignored as well. A usage chunk with prompt_tokens 7 and no completion count gives no event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        transport.enqueue(ScriptedReply::body(200, sse(c.data)));
        ManualTaskQueue queue;
        const auto seen = testing::drain(OpenAIChatCore::stream({}, transport, queue), queue);
        EXPECT_EQ(seen.values, c.events);
        EXPECT_EQ(seen.chatError(), c.error) << seen.message();
        EXPECT_TRUE(seen.ended);
    }
}

// A named call is still pending when the transfer fails. At a normal end it would be given out
// before done; here both must be missing.
TEST(OpenAIChatCoreStream, AFailedTransferReportsNeitherCallsNorDone) {
    FakeStreamTransport transport;
    ScriptedReply reply;
    reply.chunks = {sse({choice(calls(R"([{"index":0,"id":"c","function":{"name":"f"}}])"))}),
                    sse({choice(R"({"content":"x"})")})};
    // Counts delivered chunks: with 1, the first chunk arrives and the failure comes in place of
    // the second, so the text x must not appear.
    reply.failAfter = 1;
    reply.failure = std::make_exception_ptr(TransportError(TransportError::Kind::connectionLost, "h"));
    transport.enqueue(reply);
    ManualTaskQueue queue;
    const auto seen = testing::drain(OpenAIChatCore::stream({}, transport, queue), queue);
    EXPECT_TRUE(seen.values.empty());
    EXPECT_NE(seen.message().find("h"), std::string::npos) << seen.message();
}

// A transport that cannot confirm the body's end: the reply's own end marks
// it whole, and without one the reply was cut by the lost connection.
TEST(OpenAIChatCoreStream, AnUnconfirmedEndNeedsTheReplysOwnEnd) {
    const std::string lost = "The connection to h was lost before the reply was complete. Try again.";
    struct Case {
        const char* name;
        std::vector<std::string> data;
        std::vector<ChatEvent> events;
        std::string failure;
    };
    // Either a finish reason or [DONE] is enough to make the reply whole, and a missing reason
    // then reads as stop. Text already delivered stays delivered when the reply is cut, but the
    // half made call, with only { as arguments, is dropped together with done.
    const std::vector<Case> cases = {
        {"cut after text", {choice(R"({"content":"one"})")}, {ChatEvent::text("one")}, lost},
        {"cut with a call half made: neither the call nor done",
         {choice(calls(R"([{"index":0,"id":"c","function":{"name":"f","arguments":"{"}}])"))}, {}, lost},
        {"nothing at all", {}, {}, lost},
        {"a finish reason without [DONE] is whole",
         {choice(R"({"content":"one"})", R"("stop")")}, {ChatEvent::text("one"), ChatEvent::done("stop")}, ""},
        {"[DONE] without a finish reason is whole",
         {choice(R"({"content":"one"})"), "[DONE]"}, {ChatEvent::text("one"), ChatEvent::done("stop")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        auto reply = ScriptedReply::body(200, sse(c.data));
        reply.endUnconfirmed = true;
        transport.enqueue(reply);
        ManualTaskQueue queue;
        HttpRequest request;
        // Supplies the host h that the expected sentence names.
        request.url = "https://h/v1/chat/completions";
        const auto seen = testing::drain(OpenAIChatCore::stream(request, transport, queue), queue);
        EXPECT_EQ(seen.values, c.events);
        EXPECT_EQ(seen.message(), c.failure);
        EXPECT_TRUE(seen.ended);
    }
}

TEST(OpenAIChatCoreStream, TheResultDoesNotDependOnWhereChunksAreCut) {
    const std::string body = sse({choice(R"({"content":"caf\u00e9 "})"), choice(R"({"content":"\u20ac"})"),
                                  choice(calls(R"([{"index":0,"id":"a","function":{"name":"f","arguments":"{\"s\":\"é\"}"}}])"),
                                         R"("tool_calls")"),
                                  R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2}})", "[DONE]"});
    std::vector<ChatEvent> whole;
    // The full size comes first and delivers the body as one chunk; its events become the
    // reference for the smaller steps.
    for (const std::size_t step : {body.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        ScriptedReply reply;
        for (std::size_t at = 0; at < body.size(); at += step) reply.chunks.push_back(body.substr(at, step));
        FakeStreamTransport transport;
        transport.enqueue(reply);
        ManualTaskQueue queue;
        const auto seen = testing::drain(OpenAIChatCore::stream({}, transport, queue), queue);
        EXPECT_FALSE(seen.error);
        if (whole.empty()) whole = seen.values;
        else EXPECT_EQ(seen.values, whole) << step;
    }
    // Equal results could still be equally wrong, so the events themselves are pinned too. Usage
    // follows done because its chunk comes after the finish reason.
    EXPECT_EQ(whole, (std::vector{ChatEvent::text("café "), ChatEvent::text("€"), call("a", "f", R"({"s":"é"})"),
                                  ChatEvent::done("tool_calls"), ChatEvent::usage(1, 2)}));
}

} // namespace
} // namespace quarn
