/*
 * Matches the font names found in drawings to installed families and hashes text objects.
 * resolveFamily() compares names by a key of lower-case letters and digits, so case, blanks and
 * hyphens do not matter. It goes from strict to loose: first the whole name, then the name with
 * style words taken off its end, then the alias prefixes.
 */
#include "QuarnCore/Import/ImportedText.h"

#include <unordered_map>

#include "QuarnCore/Project/TextLook.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

// Lowering has to come first, because squeezed() drops capitals: "Gill Sans" must give "gillsans",
// not "illans".
std::string keyOf(std::string_view name) { return ImportedText::squeezed(::quarn::text::asciiLower(name)); }

bool isWholeInteger(std::string_view w) {
    if (!w.empty() && (w.front() == '+' || w.front() == '-')) w.remove_prefix(1);
    if (w.empty()) return false;
    for (char c : w)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

const std::set<std::string, std::less<>>& ImportedText::styleWords() {
    static const std::set<std::string, std::less<>> words{"regular", "bold",     "italic", "oblique", "light", "medium",
                                                          "semibold", "black",   "thin",   "condensed", "narrow", "bt",
                                                          "mt",      "std",      "pro",    "roman"};
    return words;
}

std::string ImportedText::squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    return out;
}

std::optional<std::string> ImportedText::resolveFamily(const std::optional<std::string>& name,
                                                       const std::vector<std::string>& available) {
    if (!name || name->empty()) return std::nullopt;
    std::unordered_map<std::string, const std::string*> table;
    // When two families share a key, the first one listed wins. The table holds pointers into
    // `available`, which must stay unchanged while it is in use.
    for (const std::string& family : available) table.try_emplace(keyOf(family), &family);
    const auto find = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = table.find(key);
        if (it == table.end()) return std::nullopt;
        return *it->second;
    };

    const std::string whole = keyOf(*name);
    if (auto hit = find(whole)) return hit;

    std::vector<std::string_view> words;
    const std::string_view text(*name);
    std::size_t begin = 0;
    // The loop runs one step past the text so that the last word is closed too; neighbouring
    // separators yield no empty words.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == '-' || text[i] == '_') {
            if (i > begin) words.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // Each round drops one trailing word and looks again, so "Foo Bold 12" tries "foobold", then
    // "foo". The first word is never dropped, and any other kind of word ends the search.
    while (words.size() >= 2) {
        const std::string_view last = words.back();
        if (!styleWords().contains(::quarn::text::asciiLower(last)) && !isWholeInteger(last)) break;
        words.pop_back();
        std::string joined;
        for (std::string_view w : words) joined += w;
        if (auto hit = find(keyOf(joined))) return hit;
    }

    // Aliases are tested against the whole key, so "Swiss721 BT" still starts with "swiss721". If
    // the family it names is not installed, the later aliases are still tried.
    for (const auto& [prefix, family] : aliases)
        if (whole.starts_with(prefix))
            if (auto hit = find(keyOf(family))) return hit;
    return std::nullopt;
}

} // namespace quarn

std::size_t std::hash<quarn::ImportedText>::operator()(const quarn::ImportedText& t) const noexcept {
    quarn::Hasher h;
    return quarn::addTextLook(h, t)
        .add(t.vertical)
        .addHashed(t.placement)
        .add(t.layerID.has_value())
        .addHashed(t.layerID.value_or(quarn::Uuid{}))
        .value();
}
