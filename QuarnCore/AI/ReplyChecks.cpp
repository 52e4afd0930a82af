/*
 * Judges a collected model reply: why it stopped, whether the phrases the user quoted were drawn,
 * and whether talk of toolpaths came with commands that record them. missing() takes its phrases
 * from quoted() and compares them with the texts in squeezed form; followUpPrompt() then words the
 * phrases left over as a request. Nothing is kept between calls except two patterns compiled on
 * first use, whose searches are bounded by ToolCallFallback::searchTimeLimit.
 */
#include "QuarnCore/AI/ReplyChecks.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "QuarnCore/AI/ToolCallFallback.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/IcuRegex.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

// Matched as substrings of the lower-cased prompt, so "removed" and "3D" count too, and one hit
// anywhere drops all the quoted phrases.
constexpr std::array<std::string_view, 10> switchOffWords{
    "delete", "remove", "erase", "take out", "get rid of", "without", "relief", "3d", "depth map", "toolpath"};

// The caller lower-cases the text; the words must be stored in lower case or they can't match.
template <std::size_t N> bool containsAny(const std::string& lower, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Exact and case-sensitive, so max_tokens has to be listed in both spellings; the "" of an
// unreported reason matches none of them.
template <std::size_t N> bool isOneOf(std::string_view reason, const std::array<std::string_view, N>& reasons) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// Lower-cased with every white-space scalar removed.
std::string squeezed(std::string_view text) {
    // Worked on as scalars so that a multi-byte space such as U+00A0 goes as a whole: "Oak Street
    // 12" becomes "oakstreet12".
    std::u32string kept;
    for (const char32_t c : text::scalars(characters::lowerCased(text)))
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) kept.push_back(c);
    return text::utf8(kept);
}

} // namespace

bool AssistantReply::endsWithToolUse() const { return isOneOf(stopReason, toolUseStopReasons); }

bool AssistantReply::wasCutOff() const { return isOneOf(stopReason, cutOffStopReasons); }

std::vector<std::string> AssistantTextCheck::quoted(std::string_view text) {
    if (containsAny(characters::lowerCased(text), switchOffWords)) return {};
    // Straight and curly marks may be mixed; a phrase is 1 to 60 characters on one line.
    static const IcuRegex quote(R"(["“”]([^"“”\n]{1,60})["“”])", false, ToolCallFallback::searchTimeLimit);
    std::vector<std::string> phrases;
    for (const IcuRegex::Match& m : quote.findAll(text)) {
        std::string phrase = text::trim(m.groups[0].value_or(""), " \t");
        // Compared after trimming but with case kept, so "Sign" and " Sign " count once while
        // "Sign" and "SIGN" both stay.
        if (phrase.empty() || std::find(phrases.begin(), phrases.end(), phrase) != phrases.end()) continue;
        phrases.push_back(std::move(phrase));
    }
    return phrases;
}

std::vector<std::string> AssistantTextCheck::missing(std::string_view prompt, const std::vector<std::string>& drawn,
                                                     const std::vector<std::string>& existing) {
    const std::vector<std::string> phrases = quoted(prompt);
    if (phrases.empty()) return {};
    std::vector<std::string> searched;
    for (const auto* list : {&drawn, &existing})
        for (const std::string& t : *list) searched.push_back(squeezed(t));
    std::vector<std::string> out;
    for (const std::string& phrase : phrases) {
        const std::string needle = squeezed(phrase);
        const bool found = std::any_of(searched.begin(), searched.end(),
                                       [&](const std::string& t) { return t.find(needle) != std::string::npos; });
        // Found means contained: "Oak St" is present in "12 OAK ST." because "oakst" lies in
        // "12oakst.". The phrase is returned as the user spelled it, not squeezed.
        if (!found) out.push_back(phrase);
    }
    return out;
}

std::string AssistantTextCheck::followUpPrompt(const std::vector<std::string>& missing) {
    std::string list;
    for (const std::string& phrase : missing) list += (list.empty() ? "“" : ", “") + phrase + "”";
    return "The text " + list +
           " from my message isn't on the material yet. Add it now with create_text, placed and sized as I asked. "
           "If I didn't ask for that text to be drawn, reply with the single word: none.";
}

bool AssistantToolpathCheck::recordsToolpath(const std::vector<AssistantCommand>& commands,
                                             const std::function<bool(const std::string&)>& resolves) {
    for (const AssistantCommand& command : commands) {
        if (const auto* s = std::get_if<AssistantCommand::SuggestToolpath>(&command.payload)) {
            // A suggestion counts only through a ref that resolves; with an empty `resolves` none
            // does. The search then goes on to later commands.
            if (resolves && std::any_of(s->refs.begin(), s->refs.end(), resolves)) return true;
            continue;
        }
        // The job, relief and edit commands carry no intent; a combine may lack one.
        if (const auto intent = command.intent(); intent && *intent != AssistantIntent::none) return true;
    }
    return false;
}

bool AssistantToolpathCheck::mentionsToolpaths(std::string_view text) {
    // Lower-cased a window at a time: a reply of megabytes lower-cased whole
    // stands several times over in UTF-16. Windows overlap by more than a
    // keyword's letters can take before lower-casing (a scalar lowers to at
    // least one byte), so none is missed at a window's edge.
    std::size_t longest = 0;
    for (std::string_view k : keywords) longest = std::max(longest, k.size());
    constexpr std::size_t window = 64 * 1024;
    // A scalar takes at most four bytes in UTF-8. The longest keyword, "detail finishing", has 16
    // letters and spaces, so windows overlap by 64 bytes.
    const std::size_t overlap = 4 * longest;
    // Moves forward past continuation bytes (10xxxxxx), so no window starts or ends inside a
    // scalar.
    const auto scalarStart = [&](std::size_t i) {
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    for (std::size_t at = 0;;) {
        const std::size_t end = scalarStart(std::min(text.size(), at + window));
        if (containsAny(characters::lowerCased(text.substr(at, end - at)), keywords)) return true;
        // Must come before the step back: for a text shorter than the overlap, end - overlap would
        // wrap around. With 100,000 ASCII bytes the windows are 0 to 65,536 and 65,472 to 100,000.
        if (end >= text.size()) return false;
        at = scalarStart(end - overlap);
    }
}

bool AssistantToolpathCheck::saysNone(std::string_view text) {
    static const IcuRegex none(R"(^\W*none\W*$)", true, ToolCallFallback::searchTimeLimit);
    return none.contains(text);
}

} // namespace quarn
