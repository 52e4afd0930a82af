/*
 * Compares a quick chunk reader with nlohmann's general JSON parser: both get the same text, and
 * whatever the quick reader returns must equal what is built from the parsed tree. A fixed table
 * states which shapes the quick reader has to take and which it has to leave, and checks the full
 * read on the same rows. A second test damages recorded chunks with a seeded generator and puts
 * them through the same comparison. That comparison accepts a reader that declines, so the table's
 * flags and the count after the random rounds are what keep the quick path in use.
 */
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "QuarnAIPlugin/Chat/OpenAIChunk.h"

namespace quarn {
namespace {

// The quick reader either declines or reads exactly what the general parser's
// tree gives; it never takes a text that parser refuses.
void expectAgreement(const std::string& text) {
    // Adds the text to a failure's report, which the random test depends on, since its damaged
    // texts are stored nowhere.
    SCOPED_TRACE(text);
    const auto quick = openAIChunk::quickRead(text);
    // With false as the last argument the parser returns a discarded value for bad JSON instead of
    // throwing.
    const auto tree = nlohmann::json::parse(text, nullptr, false);
    if (tree.is_discarded()) {
        EXPECT_FALSE(quick) << "took a text the general parser refuses";
        return;
    }
    // An empty result is agreement here, because the caller can still go to the tree.
    if (quick) {
        EXPECT_EQ(*quick, openAIChunk::fromTree(tree));
    }
}

// A row passes three checks: agreement with the tree, the exact quick flag, and whether the full
// read gives a value.
TEST(OpenAIChunkReader, ReadsWhatTheTreeReadsOrDeclines) {
    struct Row {
        std::string text;
        bool quick; // the plain shapes must not need the tree
    };
    // A false flag does not mean bad JSON. An index of 1.0, a repeated content key and a key
    // spelled with an escape all parse in the tree, so the full read must still give a value for
    // them. The raw byte rows are broken UTF-8 that both refuse: a bad second byte (C3 28), an
    // encoded surrogate (ED A0 80), a code point above U+10FFFF (F4 90 80 80) and an overlong form
    // (E0 80 AF).
    const std::vector<Row> rows = {
        {R"({"id":"c","object":"chat.completion.chunk","created":1712345678,"choices":[{"index":0,"delta":{"content":"Hi"},"logprobs":null,"finish_reason":null}]})", true},
        {R"({"choices":[{"delta":{"content":" caf\u00e9 \"q\" \\ \/ \b\f\n\r\t"}}]})", true},
        {R"({"choices":[{"delta":{"content":"\ud83d\ude00 and é and 😀"}}]})", true},
        {R"({"choices":[{"delta":{"content":"\u0000"}}]})", true},
        {R"({"choices":[{"delta":{"content":"\ud83d"}}]})", false},
        {R"({"choices":[{"delta":{"content":"\ude00"}}]})", false},
        {R"({"choices":[{"delta":{"content":"\uZZZZ"}}]})", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"a\tb\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xC3\x28\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xED\xA0\x80\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xF4\x90\x80\x80\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xE0\x80\xAF\"}}]}", false},
        {R"({"choices":[{"delta":{"content":""}}]})", true},
        {R"({"choices":[{"delta":{"content":5}}]})", true},
        {R"({"choices":[{"delta":{"content":null},"finish_reason":"stop"}]})", true},
        {R"({"choices":[{"delta":{},"finish_reason":7}]})", true},
        {R"({"choices":[{"delta":"x","finish_reason":"length"}]})", true},
        {R"({"choices":["x",{"delta":{"content":"second"}}]})", true},
        {R"({"choices":[]})", true},
        {R"({"choices":{}})", true},
        {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"},"delta":{}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"add_circle","arguments":""}}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"r\":"}}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"a"}},{"id":"x"},7,null]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":-1},{"index":1023},{"index":1024},{"index":-0}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":999999999999999999}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551615}]}}]})", false},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":1.0}]}}]})", false},
        {R"({"choices":[{"delta":{"tool_calls":[{"index":"1"},{"index":true}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"function":"f","id":5}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":[{"extra_content":{"google":{"thought_signature":"s"}}}]}}]})", false},
        {R"({"choices":[{"delta":{"tool_calls":[{"extra_content":"s"}]}}]})", true},
        {R"({"choices":[{"delta":{"tool_calls":{}}}]})", true},
        {R"({"usage":{"prompt_tokens":9000,"completion_tokens":8192},"choices":[]})", true},
        {R"({"usage":{"prompt_tokens":-3,"completion_tokens":"4"}})", true},
        {R"({"usage":{"prompt_tokens":1.5,"completion_tokens":4}})", false},
        {R"({"usage":{"prompt_tokens":1e3,"completion_tokens":4}})", false},
        {R"({"usage":{"prompt_tokens":9223372036854775808,"completion_tokens":4}})", false},
        {R"({"usage":null})", true},
        {R"({"error":{"message":"Rate limit","type":"requests"}})", true},
        {R"({"error":{"type":"requests"}})", true},
        {R"({"error":"plain"})", true},
        {R"({"error":{"message":"a","message":"b"}})", false},
        {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
        {R"({"usage":{"prompt_tokens":1,"completion_tokens":2},"usage":{}})", false},
        {R"({"cont\u0065nt":"x","ch\u006fices":[{"delta":{"content":"hidden"}}]})", false},
        {R"({"other":{"deep":[1,2,{"x":[true,false,null,"s\"t"]}]},"choices":[{"delta":{"content":"ok"}}]})", true},
        {R"({"other":1e400})", false},
        {R"({"other":01})", false},
        {R"({"other":-})", false},
        {R"({"other":tru})", false},
        {" \t\r\n{\"choices\":[]}\r\n ", true},
        {"\xEF\xBB\xBF{\"choices\":[]}", false},
        {R"({"choices":[]} x)", false},
        {R"({"choices":[],})", false},
        {R"({"choices":[1,]})", false},
        {R"({"choices":[})", false},
        {R"({"choices")", false},
        {R"([{"choices":[]}])", false},
        {R"("text")", false},
        {"", false},
        {"{}", true},
        {std::string(70, '[') + std::string(70, ']'), false},
        {R"({"a":)" + std::string(70, '[') + std::string(70, ']') + "}", false},
    };
    for (const auto& row : rows) {
        expectAgreement(row.text);
        EXPECT_EQ(openAIChunk::quickRead(row.text).has_value(), row.quick) << row.text;
        const auto tree = nlohmann::json::parse(row.text, nullptr, false);
        // What the tree reads, but never nesting past 64 levels, as no outside text may.
        const bool deep = row.text.find(std::string(65, '[')) != std::string::npos;
        // A half of a surrogate pair escaped alone, which the tree refuses, reads as U+FFFD.
        const bool loneHalf = row.text == R"({"choices":[{"delta":{"content":"\ud83d"}}]})" ||
                              row.text == R"({"choices":[{"delta":{"content":"\ude00"}}]})";
        const auto read = openAIChunk::read(row.text);
        // The two rows with 70 brackets show the depth limit: the tree parses them, yet the full
        // read must give nothing.
        EXPECT_EQ(read.has_value(), (!tree.is_discarded() || loneHalf) && !deep) << row.text;
        if (loneHalf && read) {
            EXPECT_EQ(read->content, "\xEF\xBF\xBD");
        }
    }
}

// Keeps the JSON of lines that begin with "data: {", so blank lines and a [DONE] mark drop out.
// The six characters removed are "data: ", which leaves the brace in place. A fixture that cannot
// be opened adds no chunks and raises no error here.
std::vector<std::string> fixtureChunks() {
    std::vector<std::string> chunks;
    for (const char* name : {"text.sse", "tool-calls.sse", "text-then-tool.sse"}) {
        std::ifstream in(std::string(QUARN_AI_CHAT_FIXTURES) + "/openai/" + name);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("data: {", 0) == 0) chunks.push_back(line.substr(6));
    }
    return chunks;
}

// Recorded chunks with bytes changed, inserted and removed at random, mostly
// the bytes that matter to JSON: every change either reads the same or is
// left to the tree.
TEST(OpenAIChunkReader, AgreesWithTheTreeOnDamagedChunks) {
    const auto chunks = fixtureChunks();
    // Catches missing fixtures, and keeps the modulo by the list's size below from dividing by
    // zero.
    ASSERT_GE(chunks.size(), 10u);
    // The last letters start with t for a reason: a hex escape swallows all hex digits after it,
    // so an f straight after \xF0 would become part of the escape.
    const std::string alphabet = "{}[]\":,\\ u0-1e.9\xC3\xA9\xED\xF0tnfl";
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(80);
    int taken = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = chunks[random() % chunks.size()];
        // Makes one to three edits. An erase can empty the text, and the check for that protects
        // the modulo in the loop.
        for (int edits = 1 + random() % 3; edits > 0 && !text.empty(); --edits) {
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1); break;
            }
        }
        expectAgreement(text);
        // Stops at the first bad text, so that its trace is not buried under later rounds.
        if (::testing::Test::HasFailure()) return;
        taken += openAIChunk::quickRead(text).has_value();
    }
    // The damaged texts that are still JSON mostly stay on the quick path.
    EXPECT_GT(taken, 2000);
}

} // namespace
} // namespace quarn
