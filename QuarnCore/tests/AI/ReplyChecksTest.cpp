/*
 * Tests the checks made on an assistant's reply: why it stopped, whether text quoted in the prompt
 * was drawn, and whether toolpaths were mentioned or recorded. The text checks work in steps, with
 * quoted finding the phrases, missing dropping those already drawn or present, and followUpPrompt
 * asking for the rest. The toolpath checks look at the reply's words on one side and at its
 * commands on the other. Almost all tests are tables, and a failing row names itself in the
 * message.
 */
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
    // The accepted spellings are separate entries, not one rule about case: MAX_TOKENS counts as
    // cut off, but Max_Tokens does not, and END_TURN is not end_turn. The reason "stop" sets none
    // of the three flags.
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
    // A usage of zero tokens is not the same as no usage at all, so the replies differ until both
    // have it.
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
    // One character past the limit: sixty characters still make a phrase, sixty-one do not.
    const std::string sixtyOne(61, 'x');
    // Some words in the prompt switch the whole check off, so nothing counts as quoted even when
    // marks are present. They are found inside longer words and in any case, which is why REMOVED
    // works like remove.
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

// Both drawn and existing hold texts that a phrase may be found in; a phrase is missing when
// neither has it.
struct MissingRow {
    const char* name;
    std::string prompt;
    std::vector<std::string> drawn, existing;
    Phrases missing;
};

TEST(AssistantTextChecks, MissingPhrases) {
    // Phrases and texts are compared without white space and case, and a phrase may lie inside a
    // longer text: "Oak" is found in "theoldoaktree". The answer keeps the user's spelling and the
    // prompt's order, so with "a" drawn, "B" "A" "C" leaves B and C.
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
    // Each phrase gets its own quotation marks, with a comma between them.
    EXPECT_TRUE(AssistantTextCheck::followUpPrompt({"OAK", "ELM"}).starts_with("The text “OAK”, “ELM” from my message"));
}

TEST(AssistantToolpathChecks, MentionsAndNone) {
    // Case is ignored, but an ordinary word such as "pocket" is not enough to count as a mention.
    const std::pair<std::string, bool> mentions[] = {
        {"I added a Toolpath", true},   {"V-Carve the letters", true}, {"Use a 1/4\" END MILL", true},
        {"3D Roughing first", true},    {"Cut Out the shape", true},   {"Here is your sign", false},
        {"a pocket", false},            {"", false},
    };
    for (const auto& [text, mentioned] : mentions)
        EXPECT_EQ(AssistantToolpathCheck::mentionsToolpaths(text), mentioned) << text;

    // The whole reply has to be the word none once spaces and certain marks at its ends are
    // dropped, so "- none -" counts and "none of them" does not. An underscore or a digit next to
    // the word is not dropped.
    const std::pair<std::string, bool> nones[] = {
        {"None.", true},           {"none", true},       {"**none**", true},    {"  NONE!\n", true},
        {"none of them", false},   {"No.", false},       {"none_", false},      {"nothing", false},
        {"- none -", true},        {"1none", false},     {"", false},
    };
    for (const auto& [text, saysNone] : nones) EXPECT_EQ(AssistantToolpathCheck::saysNone(text), saysNone) << text;
    EXPECT_EQ(AssistantToolpathCheck::keywords.size(), 20u);
    EXPECT_NE(AssistantToolpathCheck::followUpPrompt.find("or \"selection\" for"), std::string_view::npos);
}

// A long reply is searched in windows: a keyword is found wherever it lies,
// across a window's edge too, whatever the width of the letters before it.
TEST(AssistantToolpathChecks, MentionsAnywhereInALongReply) {
    struct Filler {
        const char* name;
        std::string unit; // repeated before and after the keyword
    };
    const Filler fillers[] = {{"one-byte letters", "x"}, {"two-byte letters", "é"}, {"three-byte letters", "木"},
                              {"four-byte letters", "😀"}, {"mixed", "a木é"}};
    for (const auto& f : fillers) {
        // Long enough to reach well past the 64 KiB mark around which the keywords are placed
        // below.
        std::string head;
        while (head.size() < 96 * 1024) head += f.unit;
        // The filler alone must not match, or the checks that follow would prove nothing.
        EXPECT_FALSE(AssistantToolpathCheck::mentionsToolpaths(head + head)) << f.name;
        // Every start near the first windows' edges, in whole letters.
        for (std::size_t at = 64 * 1024 - 48; at < 64 * 1024 + 16; at += f.unit.size()) {
            // Rounds down to whole units so that no letter is cut in half. With the three-byte
            // letter, the first start of 65488 becomes 21829 letters, or 65487 bytes.
            const std::string before = head.substr(0, at / f.unit.size() * f.unit.size());
            for (const char* keyword : {"toolpath", "V-BIT", "make toolpaths"})
                EXPECT_TRUE(AssistantToolpathCheck::mentionsToolpaths(before + keyword + head))
                    << f.name << " at " << before.size() << ": " << keyword;
        }
    }
}

// A toolpath counts as recorded when at least one command carries a real intent, or is a
// suggestion with a ref that resolves. The small builders below vary just the part that decides.
TEST(AssistantToolpathChecks, RecordsToolpath) {
    using C = AssistantCommand;
    const auto rectangle = [](AssistantIntent intent) {
        C::Rectangle r;
        r.intent = intent;
        return C{r};
    };
    // The intent is optional here, so there are two ways to have none: absent, and present with
    // the value none. Neither records a toolpath.
    const auto combine = [](std::optional<AssistantIntent> intent) {
        C::Combine c;
        c.refs = {"G1", "G2"};
        c.intent = intent;
        return C{c};
    };
    // The intent is fixed to pocket, which leaves the refs as the only thing that can change the
    // outcome.
    const auto suggest = [](std::vector<std::string> refs) {
        C::SuggestToolpath s;
        s.refs = std::move(refs);
        s.intent = AssistantIntent::pocket;
        return C{s};
    };
    // Only G2 is in the design.
    const auto resolves = [](const std::string& ref) { return ref == "G2"; };
    struct Row {
        const char* what;
        std::vector<C> commands;
        bool records;
    };
    // One ref that resolves is enough, and the deciding command may come last in the list. Edits
    // do not count even when they name G2, which is in the design.
    const Row rows[] = {
        {"nothing", {}, false},
        {"a job proposal and a relief", {C{C::JobProposal{}}, C{C::Relief{}}}, false},
        {"a pocketed rectangle", {rectangle(AssistantIntent::pocket)}, true},
        {"a rectangle without an intent", {rectangle(AssistantIntent::none)}, false},
        {"a combine without an intent", {combine(std::nullopt)}, false},
        {"a combine with intent none", {combine(AssistantIntent::none)}, false},
        {"a combine cut through", {combine(AssistantIntent::cutThrough)}, true},
        {"a suggestion whose refs resolve to nothing", {suggest({"G7", "last"})}, false},
        {"a suggestion with one ref that resolves", {suggest({"G7", "G2"})}, true},
        {"edits only", {C{C::TransformGroup{"G2"}}, C{C::DeleteGroup{"G2"}}, C{C::ModifySelection{}}}, false},
        {"a later command records", {C{C::JobProposal{}}, rectangle(AssistantIntent::none), rectangle(AssistantIntent::vcarve)},
         true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(AssistantToolpathCheck::recordsToolpath(r.commands, resolves), r.records) << r.what;
    // Without a resolver no ref can be looked up, so even G2 does not count.
    EXPECT_FALSE(AssistantToolpathCheck::recordsToolpath({suggest({"G2"})}, {})) << "no resolver";
}

} // namespace
