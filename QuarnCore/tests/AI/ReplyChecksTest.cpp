#include <gtest/gtest.h>

#include "QuarnCore/AI/ReplyChecks.h"

using namespace quarn;

namespace {

using Phrases = std::vector<std::string>;

TEST(AssistantReplies, StopReasonsCompareExactly) {
    struct Row {
        std::string reason;
        bool toolUse, cutOff, endOfTurn;
    };
    const Row rows[] = {
        {"tool_use", true, false, false},   {"tool_calls", true, false, false}, {"Tool_Use", false, false, false},
        {"stop", false, false, false},      {"length", false, true, false},     {"max_tokens", false, true, false},
        {"MAX_TOKENS", false, true, false}, {"Max_Tokens", false, false, false}, {"end_turn", false, false, true},
        {"END_TURN", false, false, false},  {"", false, false, false},
    };
    for (const Row& r : rows) {
        AssistantReply reply;
        reply.stopReason = r.reason;
        EXPECT_EQ(reply.endsWithToolUse(), r.toolUse) << r.reason;
        EXPECT_EQ(reply.wasCutOff(), r.cutOff) << r.reason;
        EXPECT_EQ(reply.saysEndOfTurn(), r.endOfTurn) << r.reason;
    }
    AssistantReply a{"t", false, {}, std::nullopt, "stop"};
    AssistantReply b = a;
    b.usage = ChatEvent::Usage{0, 0};
    EXPECT_NE(a, b);
    a.usage = ChatEvent::Usage{0, 0};
    EXPECT_EQ(a, b);
}

struct QuotedRow {
    const char* name;
    std::string prompt;
    Phrases phrases;
};

TEST(AssistantTextChecks, QuotedPhrases) {
    const std::string sixtyOne(61, 'x');
    const QuotedRow rows[] = {
        {"typographic quotes", "write “OAK” and “ELM” above the shelf", {"OAK", "ELM"}},
        {"straight quotes, marks need not match", "say \"hi” and ”there\"", {"hi", "there"}},
        {"spaces and tabs trimmed, empty skipped", "\" \t Cedar \" and \"  \"", {"Cedar"}},
        {"the same phrase once", "\"A\" then \"A\"", {"A"}},
        {"sixty characters", "\"" + std::string(60, 'y') + "\"", {std::string(60, 'y')}},
        {"more than sixty is no phrase", "\"" + sixtyOne + "\"", {}},
        {"not across a line", "\"one\ntwo\"", {}},
        {"remove switches it off", "remove \"OAK\"", {}},
        {"a switch word inside another word", "the REMOVED \"OAK\"", {}},
        {"relief", "a relief of \"OAK\"", {}},
        {"3D in capitals", "3D \"OAK\"", {}},
        {"nothing quoted", "a sign", {}},
    };
    for (const QuotedRow& r : rows) EXPECT_EQ(AssistantTextCheck::quoted(r.prompt), r.phrases) << r.name;
}

struct MissingRow {
    const char* name;
    std::string prompt;
    std::vector<std::string> drawn, existing;
    Phrases missing;
};

TEST(AssistantTextChecks, MissingPhrases) {
    const MissingRow rows[] = {
        {"an existing OAK leaves ELM", "write “OAK” and “ELM” above the shelf", {}, {"OAK"}, {"ELM"}},
        {"white space and case ignored on both sides", "add \"oak\"", {"O A K"}, {}, {}},
        {"inner spaces kept in the answer", "add \"Big Oak\"", {"elm"}, {}, {"Big Oak"}},
        {"inside a longer text", "add \"Oak\"", {"The old oak tree"}, {}, {}},
        {"nothing quoted, nothing drawn", "make a sign", {}, {}, {}},
        {"switched off", "remove \"OAK\"", {}, {}, {}},
        {"in order, drawn before existing", "\"B\" \"A\" \"C\"", {"a"}, {"x"}, {"B", "C"}},
    };
    for (const MissingRow& r : rows)
        EXPECT_EQ(AssistantTextCheck::missing(r.prompt, r.drawn, r.existing), r.missing) << r.name;
}

TEST(AssistantTextChecks, FollowUpPrompt) {
    EXPECT_EQ(AssistantTextCheck::followUpPrompt({"ELM"}),
              "The text “ELM” from my message isn't on the material yet. Add it now with create_text, placed and sized "
              "as I asked. If I didn't ask for that text to be drawn, reply with the single word: none.");
    EXPECT_TRUE(AssistantTextCheck::followUpPrompt({"OAK", "ELM"}).starts_with("The text “OAK”, “ELM” from my message"));
}

TEST(AssistantToolpathChecks, MentionsAndNone) {
    const std::pair<std::string, bool> mentions[] = {
        {"I added a Toolpath", true},   {"V-Carve the letters", true}, {"Use a 1/4\" END MILL", true},
        {"3D Roughing first", true},    {"Cut Out the shape", true},   {"Here is your sign", false},
        {"a pocket", false},            {"", false},
    };
    for (const auto& [text, mentioned] : mentions)
        EXPECT_EQ(AssistantToolpathCheck::mentionsToolpaths(text), mentioned) << text;

    const std::pair<std::string, bool> nones[] = {
        {"None.", true},           {"none", true},       {"**none**", true},    {"  NONE!\n", true},
        {"none of them", false},   {"No.", false},       {"none_", false},      {"nothing", false},
        {"- none -", true},        {"1none", false},     {"", false},
    };
    for (const auto& [text, saysNone] : nones) EXPECT_EQ(AssistantToolpathCheck::saysNone(text), saysNone) << text;
    EXPECT_EQ(AssistantToolpathCheck::keywords.size(), 20u);
    EXPECT_NE(AssistantToolpathCheck::followUpPrompt.find("or \"selection\" for"), std::string_view::npos);
}

} // namespace
