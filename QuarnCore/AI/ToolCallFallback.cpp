/*
 * Recovers tool calls that a model typed as text and cleans that text for display. parse() finds
 * each call and passes the part between its braces to normalize(), which quotes keys and known
 * words and accepts the result only if it reads as a JSON object. sanitize() works separately,
 * running its own patterns over the reply one after another. The patterns and the word set are
 * built on first use and then shared.
 */
#include "QuarnCore/AI/ToolCallFallback.h"

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/IcuRegex.h"

namespace quarn::ToolCallFallback {

namespace {

// The first group is the tool name, the second the text up to the first closing brace. The print(
// wrapper is optional, and its own closing parenthesis stays outside the match.
const IcuRegex& callPattern() {
    static const IcuRegex pattern(R"((?:print\s*\(\s*)?default_api\.(\w+)\s*\(\s*\{([^}]*)\}\s*\))", false,
                                  searchTimeLimit);
    return pattern;
}

const IcuRegex& keyPattern() {
    static const IcuRegex pattern(R"((\w+)\s*:)", false, searchTimeLimit);
    return pattern;
}

// A value must start with a letter or underscore, so numbers and values already in quotes are
// passed over.
const IcuRegex& bareValuePattern() {
    static const IcuRegex pattern(R"(:\s*([a-zA-Z_][a-zA-Z0-9_]*))", false, searchTimeLimit);
    return pattern;
}

// The cleaning steps of a reply, in order, with what each match becomes.
struct Cleaning {
    Cleaning(const char* pattern, const char* replacement)
        : pattern(pattern, false, searchTimeLimit), replacement(replacement) {}
    IcuRegex pattern;
    std::string replacement;
};

const std::vector<std::unique_ptr<Cleaning>>& cleanings() {
    static const std::vector<std::unique_ptr<Cleaning>> steps = [] {
        std::vector<std::unique_ptr<Cleaning>> out;
        auto add = [&](const char* pattern, const char* replacement) {
            out.push_back(std::make_unique<Cleaning>(pattern, replacement));
        };
        // Closed blocks go first: the open-ended pattern after this one would otherwise delete
        // from the first tag to the end, along with any prose behind the block.
        add(R"(<tool_code>[\s\S]*?</tool_code>)", "");                          // whole blocks
        add(R"(<tool_code>[\s\S]*)", "");                                       // a block left open to the end
        // Comes before the bare form, which would take out only the inner call and leave "print()"
        // behind.
        add(R"(print\s*\(\s*default_api\.\w+\s*\([^)]*\)\s*\)\s*;?)", "");
        add(R"(default_api\.\w+\s*\([^)]*\)\s*;?)", "");
        add(R"(//[^\n]*\n)", "");
        // Runs last to close the gaps the removals leave, keeping at most one blank line in a row.
        add(R"(\n{3,})", "\n\n");
        return out;
    }();
    return steps;
}

// Each "" becomes ", scanning left to right without overlap.
std::string joinedQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
    return out;
}

} // namespace

// Looked up exactly as written: endMill is a token, endmill is not. true, false and null are
// absent so that they stay JSON literals.
const std::set<std::string, std::less<>>& enumTokens() {
    static const std::set<std::string, std::less<>> tokens{
        "cut_through", "vcarve",  "pocket",   "on_line", "texture",  "relief_rough", "relief_finish", "relief_detail",
        "none",        "grid",    "hexagon",  "diamond", "wave",     "fill",         "clear",         "pattern",
        "outline",     "left",    "center",   "right",   "last",     "all",          "selection",     "selected",
        "endMill",     "ballNose", "taperedBallNose", "vBit", "drill", "cut",       "engrave",       "score"};
    return tokens;
}

// Where this is false parse() finds nothing, since its pattern needs the same literal.
bool hasSimulatedCalls(std::string_view text) { return text.find("default_api.") != std::string_view::npos; }

std::vector<ToolCall> parse(std::string_view text) {
    std::vector<ToolCall> calls;
    for (const IcuRegex::Match& m : callPattern().findAll(text)) {
        std::optional<std::string> arguments = normalize(m.groups[1].value_or(""));
        if (!arguments) continue;
        // Numbered by the calls kept: if the second of three is dropped, the ids are still
        // fallback-1 and fallback-2.
        calls.push_back({"fallback-" + std::to_string(calls.size() + 1), m.groups[0].value_or(""),
                         std::move(*arguments), std::nullopt});
    }
    return calls;
}

std::optional<std::string> normalize(std::string_view body) {
    // For the body "mode: pocket, depth: 0.25" this step quotes both keys, the loop below quotes
    // pocket, and the braces make it {"mode": "pocket", "depth": 0.25}.
    const std::string quotedKeys = joinedQuotes(keyPattern().replaceAll(body, "\"$1\":"));
    std::string text;
    text.reserve(quotedKeys.size() + 16);
    std::size_t copied = 0;
    for (const IcuRegex::Match& m : bareValuePattern().findAll(quotedKeys)) {
        // Match offsets refer to quotedKeys, so the stretches between matches are copied from it,
        // not from body.
        text.append(quotedKeys, copied, m.begin - copied);
        const std::string& word = *m.groups[0];
        if (enumTokens().contains(word)) text += ": \"" + word + "\"";
        else text += m.text;
        copied = m.end;
    }
    text.append(quotedKeys, copied);
    const std::string wrapped = "{" + text + "}";
    // The parse is only a check. The text is returned as built, so anything looseJson accepts
    // beyond strict JSON is still in it.
    const auto parsed = looseJson::parse(wrapped);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return wrapped;
}

std::string sanitize(std::string_view text) {
    std::string out(text);
    for (const auto& step : cleanings()) out = step->pattern.replaceAll(out, step->replacement);
    return characters::trimmedWhitespace(out);
}

} // namespace quarn::ToolCallFallback
