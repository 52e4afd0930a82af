/*
 * Pins down the value types behind the assistant chat: how roles, messages, tool schemas, errors
 * and events are built, compared, worded and turned into JSON, plus two small input rules for the
 * Return key and for focus. Most tests walk a table of rows and print the row's text or name on
 * failure, so one bad row is reported without stopping the rest. The JSON tests share one fully
 * filled message, which each case takes afresh and edits. Where a test goes on to index a list,
 * the size is asserted first, which ends the test instead of reading past the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Error.h"

using namespace quarn;

namespace {

using Json = nlohmann::json;

TEST(ChatRoles, RawValuesAreExact) {
    // Matching is exact: a capital letter, a trailing space or an empty text gives no role rather
    // than a near match.
    const std::pair<std::string, std::optional<ChatRole>> rows[] = {
        {"system", ChatRole::system}, {"user", ChatRole::user},  {"assistant", ChatRole::assistant},
        {"tool", ChatRole::tool},     {"Tool", std::nullopt},    {"", std::nullopt},
        {"user ", std::nullopt},
    };
    for (const auto& [text, role] : rows) {
        EXPECT_EQ(chatRole::fromRawValue(text), role) << text;
        // The way back is checked just for rows that name a role; dereferencing an empty optional
        // would be undefined.
        if (role) {
            EXPECT_EQ(chatRole::rawValue(*role), text);
        }
    }
}

TEST(ChatMessages, ConstructorsFillTheUsualShapes) {
    const ToolCall call{"call_1", "create_rectangle", "{}", std::nullopt};
    const ChatAttachment file = ChatAttachment::text("x", "x.txt", "text/plain");
    const ChatMessage user = ChatMessage::user("hi", {ChatMessage::Bytes{1, 2}}, {file});
    // The braces fill the fields by position: role, text, images, attachments, tool calls, tool
    // call ID. The parentheses around them are needed because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(user, (ChatMessage{ChatRole::user, "hi", {ChatMessage::Bytes{1, 2}}, {file}, {}, std::nullopt}));
    EXPECT_EQ(ChatMessage::assistant("", {call}),
              (ChatMessage{ChatRole::assistant, "", {}, {}, {call}, std::nullopt}));
    // Of the whole call, the result keeps just the ID, here "call_1", which ties the answer to its
    // request; the name and arguments are not carried over.
    EXPECT_EQ(ChatMessage::toolResult("done", call), (ChatMessage{ChatRole::tool, "done", {}, {}, {}, "call_1"}));
    EXPECT_NE(ChatMessage::user("hi"), ChatMessage::user("hi", {ChatMessage::Bytes{1}}));
    // The two messages are built apart, so equal hashes require hashing the image's content, not
    // where it is held. Equal messages must hash alike or unordered containers would miss them.
    EXPECT_EQ(std::hash<ChatMessage>{}(ChatMessage::user("hi", {ChatMessage::Bytes{1}})),
              std::hash<ChatMessage>{}(ChatMessage::user("hi", {ChatMessage::Bytes{1}})));
}

// A message with every field filled, in its JSON form.
Json fullMessage() {
    // The second call leaves out providerDataJSON and has empty arguments, so one message covers
    // an optional field both present and absent. "AQI=" is the Base64 form of the bytes 1 and 2.
    return Json::parse(R"({
        "role": "assistant", "text": "ok", "images": ["AQI="],
        "attachments": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "d.pdf", "kind": "pdf",
                         "mimeType": "application/pdf", "data": "JVBERg==", "pdfText": "hello"}],
        "toolCalls": [{"id": "c1", "name": "create_line", "argumentsJSON": "{\"points\":[]}",
                       "providerDataJSON": "{\"sig\":1}"},
                      {"id": "c2", "name": "delete_group", "argumentsJSON": ""}],
        "toolCallID": "c0"})");
}

TEST(ChatMessages, JsonFormRoundTripsAndIsStrict) {
    const ChatMessage m = ChatMessage::fromJson(fullMessage());
    EXPECT_EQ(m.role, ChatRole::assistant);
    ASSERT_EQ(m.images.size(), 1u);
    EXPECT_EQ(*m.images[0], (ChatMessage::Bytes{1, 2}));
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].pdfText, "hello");
    ASSERT_EQ(m.toolCalls.size(), 2u);
    EXPECT_EQ(m.toolCalls[0].providerDataJSON, "{\"sig\":1}");
    EXPECT_EQ(m.toolCalls[1].providerDataJSON, std::nullopt);
    EXPECT_EQ(m.toolCallID, "c0");
    // Comparing whole documents also shows that an absent optional is left out on writing: a null
    // providerDataJSON on the second call would make them differ.
    EXPECT_EQ(m.toJson(), fullMessage());
    EXPECT_EQ(ChatMessage::fromJson(m.toJson()), m);

    struct Row {
        const char* name;
        std::function<void(Json&)> edit;
        bool decodes;
    };
    // Just three of the keys removed here may be missing: toolCallID, providerDataJSON and
    // pdfText. The lists are required even when they hold nothing, so a writer must emit an empty
    // list rather than drop the key.
    const Row rows[] = {
        {"without toolCallID", [](Json& j) { j.erase("toolCallID"); }, true},
        {"without providerDataJSON on a call", [](Json& j) { j["toolCalls"][0].erase("providerDataJSON"); }, true},
        {"without pdfText", [](Json& j) { j["attachments"][0].erase("pdfText"); }, true},
        {"without images", [](Json& j) { j.erase("images"); }, false},
        {"without text", [](Json& j) { j.erase("text"); }, false},
        {"without attachments", [](Json& j) { j.erase("attachments"); }, false},
        {"without toolCalls", [](Json& j) { j.erase("toolCalls"); }, false},
        {"role Tool", [](Json& j) { j["role"] = "Tool"; }, false},
        {"role empty", [](Json& j) { j["role"] = ""; }, false},
        {"text a number", [](Json& j) { j["text"] = 5; }, false},
        {"images not a list", [](Json& j) { j["images"] = "AQI="; }, false},
        {"image not Base64", [](Json& j) { j["images"][0] = "@@"; }, false},
        {"call without name", [](Json& j) { j["toolCalls"][1].erase("name"); }, false},
        {"call arguments as an object", [](Json& j) { j["toolCalls"][1]["argumentsJSON"] = Json::object(); }, false},
        {"toolCallID a number", [](Json& j) { j["toolCallID"] = 3; }, false},
        {"not an object", [](Json& j) { j = Json::array(); }, false},
    };
    for (const Row& r : rows) {
        // A fresh message per row keeps one row's edit from deciding the next row's outcome.
        Json j = fullMessage();
        r.edit(j);
        if (r.decodes) {
            EXPECT_NO_THROW(ChatMessage::fromJson(j)) << r.name;
        } else {
            // The exception type matters: an error of the JSON library's own escaping from
            // fromJson would fail this check, so wrong types and missing keys must both surface as
            // DecodingError.
            EXPECT_THROW(ChatMessage::fromJson(j), DecodingError) << r.name;
        }
    }
    Json noId = fullMessage();
    noId.erase("toolCallID");
    EXPECT_EQ(ChatMessage::fromJson(noId).toolCallID, std::nullopt);
    EXPECT_FALSE(ChatMessage::fromJson(noId).toJson().contains("toolCallID"));
}

TEST(ToolSchemas, ParametersAreAnObjectOrTheBareObjectSchema) {
    // Text that parses to an object is passed through, even the empty "{}". Malformed text and
    // valid JSON of another kind, such as "[1,2]", fall back to the bare object schema without
    // throwing.
    const std::pair<std::string, Json> rows[] = {
        {R"({"type":"object","properties":{"x":{"type":"number"}}})",
         Json::parse(R"({"type":"object","properties":{"x":{"type":"number"}}})")},
        {"{}", Json::object()},
        {"[1,2]", Json::parse(R"({"type":"object"})")},
        {"not json", Json::parse(R"({"type":"object"})")},
        {"", Json::parse(R"({"type":"object"})")},
        {"\"text\"", Json::parse(R"({"type":"object"})")},
    };
    for (const auto& [text, parameters] : rows)
        EXPECT_EQ((ToolSchema{"t", "d", text}.parameters()), parameters) << text;
    const ToolSchema s{"n", "d", "{}"};
    EXPECT_EQ(ToolSchema::fromJson(s.toJson()), s);
    // The parameters travel as a string holding JSON, not as a nested object.
    EXPECT_EQ(s.toJson(), Json::parse(R"({"name":"n","description":"d","parametersJSON":"{}"})"));
    EXPECT_THROW(ToolSchema::fromJson(Json::parse(R"({"name":"n","description":"d"})")), DecodingError);
}

TEST(ChatErrors, SentencesNameTheFix) {
    // The status picks the closing hint, and 500 has none, so its sentence ends with the server's
    // message. A message mentioning a workspace, in either case, wins over the status: 404 with
    // "WORKSPACE" gets the workspace advice, not the model name hint.
    const std::pair<ChatError, std::string> rows[] = {
        {ChatError::missingAPIKey("OpenAI"), "Add your OpenAI API key in Settings → AI Assistant."},
        {ChatError::missingEndpoint("Local"), "Set the server address for Local in Settings → AI Assistant."},
        {ChatError::badEndpoint("htp:/x"), "“htp:/x” is not a valid server address."},
        {ChatError::http(401, "bad key"),
         "The chat service returned an error (401): bad key. Check the API key in Settings → AI Assistant."},
        {ChatError::http(403, "no"), "The chat service returned an error (403): no. Check the API key in Settings → AI "
                                     "Assistant."},
        {ChatError::http(402, "pay"), "The chat service returned an error (402): pay. The account is out of credit."},
        {ChatError::http(404, "gone"),
         "The chat service returned an error (404): gone. Check the model name in Settings → AI Assistant."},
        {ChatError::http(429, "slow"),
         "The chat service returned an error (429): slow. Too many requests; wait a moment and try again."},
        // The server's sentence ends already: no second full stop.
        {ChatError::http(429, "Rate limit reached."),
         "The chat service returned an error (429): Rate limit reached. Too many requests; wait a moment and try again."},
        {ChatError::http(500, "x"), "The chat service returned an error (500): x"},
        {ChatError::http(404, "key has no WORKSPACE"),
         "This API key isn't tied to a workspace. Enter the workspace ID in Settings → AI → AI Assistant (Claude "
         "Console → Workspaces), or create a new key inside a workspace."},
        {ChatError::http(500, "Workspace missing"),
         "This API key isn't tied to a workspace. Enter the workspace ID in Settings → AI → AI Assistant (Claude "
         "Console → Workspaces), or create a new key inside a workspace."},
        {ChatError::badResponse("an HTML page"), "The chat service sent something unexpected: an HTML page"},
        {ChatError::timedOut(), "The chat service took too long. Try again."},
    };
    for (const auto& [error, text] : rows) EXPECT_EQ(error.what(), text);
    EXPECT_EQ(ChatError::http(401, "a"), ChatError::http(401, "a"));
    EXPECT_NE(ChatError::http(401, "a"), ChatError::http(403, "a"));
    // With equal payloads, the kind of error alone must tell them apart.
    EXPECT_NE(ChatError::missingAPIKey("a"), ChatError::missingEndpoint("a"));
    EXPECT_EQ(ChatError::http(429, "m").status(), 429);
    EXPECT_EQ(ChatError::http(429, "m").payload(), "m");
    // Catching by the base type shows that callers handling Error get the full sentence without
    // knowing ChatError.
    try {
        throw ChatError::timedOut();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The chat service took too long. Try again.");
    }
}

TEST(ChatEvents, CompareByCaseAndPayload) {
    const ToolCall call{"1", "n", "{}", std::nullopt};
    EXPECT_EQ(ChatEvent::text("a"), ChatEvent::text("a"));
    EXPECT_NE(ChatEvent::text("a"), ChatEvent::done("a"));
    EXPECT_NE(ChatEvent::usage(1, 2), ChatEvent::usage(2, 1));
    EXPECT_EQ(ChatEvent::toolCall(call), ChatEvent::toolCall(call));
    // The calls differ just in their provider data, so that field counts in equality too.
    EXPECT_NE(ChatEvent::toolCall(call), ChatEvent::toolCall(ToolCall{"1", "n", "{}", "{}"}));
}

// An answer holding an empty string means a Return typed into an empty field; nullopt means the
// edit was something else.
struct ReturnRow {
    std::string oldText, newText;
    std::optional<std::string> answer;
};

TEST(ChatReturnKeys, OnlyOneTypedLineFeed) {
    // A row matches when taking one line feed out of the new text gives back the old. "x\nbc" has
    // the right length but leaves "xbc", not "abc", so it is refused.
    const ReturnRow rows[] = {
        {"abc", "\nabc", "abc"},
        {"abc", "ab\nc", "abc"},
        {"abc", "abc\n", "abc"},
        {"", "\n", ""},
        {"abc", "abcd", std::nullopt},      // not a line feed
        {"abc", "a\nbc\n", std::nullopt},   // two added
        {"abc", "ab\n", std::nullopt},      // same length
        {"abc", "x\nbc", std::nullopt},     // a line feed and a replacement
        {"abc", "ab\nd", std::nullopt},
        // Characters, not bytes: the flag is one character of eight bytes.
        {"a🇫🇷", "a🇫🇷\n", "a🇫🇷"},
        {"e\u0301", "\ne\u0301", "e\u0301"},
    };
    for (const ReturnRow& r : rows) EXPECT_EQ(ChatReturnKey::typedReturn(r.oldText, r.newText), r.answer) << r.newText;
}

TEST(ChatFocusRoutes, DockedOnlyForAShownSidebarNotFloating) {
    // Both conditions must hold for docked; a sidebar that is not shown gives floating whatever
    // the second argument says.
    EXPECT_EQ(chatFocusRoute::of(true, false), ChatFocusRoute::docked);
    EXPECT_EQ(chatFocusRoute::of(true, true), ChatFocusRoute::floating);
    EXPECT_EQ(chatFocusRoute::of(false, false), ChatFocusRoute::floating);
    EXPECT_EQ(chatFocusRoute::of(false, true), ChatFocusRoute::floating);
}

} // namespace
