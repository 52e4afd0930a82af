/*
 * Builds store links for tools: a product link found in the tool's name is used if there is one,
 * otherwise a search link made from its brand, part number or short name. The tag is passed in by
 * the caller, who can get it from activeTag(). The tag override is the one piece of shared state,
 * and its accessors hold a mutex, so it may be read and set from several threads.
 */
#include "QuarnCore/Tools/TavrenLinks.h"

#include <mutex>

#include <fmt/format.h>

#include "QuarnCore/Foundation/IcuRegex.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/CatalogBit.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn::TavrenLinks {

namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}
// Returns a bare reference, so callers must hold overrideMutex() while they use it.
std::optional<std::string>& overrideSlot() {
    static std::optional<std::string> slot;
    return slot;
}

std::string replaceEvery(std::string s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. The searched text must not be empty.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

std::optional<std::string> tagOverride() {
    std::lock_guard lock(overrideMutex());
    return overrideSlot();
}

void setTagOverride(std::optional<std::string> tag) {
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(tag);
}

void loadTagOverride(const SettingsStore& defaults) {
    const auto value = defaults.string(std::string(tagDefaultsKey));
    // A missing or empty setting leaves the current override alone.
    if (value && !value->empty()) setTagOverride(*value);
}

std::optional<std::string> activeTag() {
    // An override of blanks still replaces the built-in tag and then trims to nothing, so it
    // switches the tag off.
    const std::string tag = text::trim(tagOverride().value_or(std::string(builtInTag())), " \t\r\n\v\f");
    if (tag.empty()) return std::nullopt;
    return tag;
}

std::optional<std::string> disclosure(const std::optional<std::string>& tag) {
    if (!tag) return std::nullopt;
    return std::string(associateDisclosure);
}

std::string formEncode(std::string_view s) {
    std::string out;
    for (const char ch : s) {
        // Working on unsigned bytes keeps values above 127 positive, so a UTF-8 character becomes
        // one escape per byte. "1/4 in" encodes as "1%2F4+in".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_')
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string amazonSearch(std::string_view query, const std::optional<std::string>& tag) {
    std::string link = "https://" + std::string(searchHost()) + "/s?k=" + formEncode(query);
    if (tag) link += "&tag=" + formEncode(*tag);
    return link + "&i=tools";
}

std::string tagged(std::string_view link, const std::optional<std::string>& tag) {
    if (!tag) return std::string(link);
    auto url = WebUrl::parse(link);
    if (!url || !CatalogBit::isAmazon(*url)) return std::string(link);
    const std::string host = text::asciiLower(url->host);
    const auto& hosts = productHosts();
    // The host must equal a listed one in full, which leaves other Amazon hosts, such as
    // short-link ones, untagged unless they are listed.
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) return std::string(link);
    auto items = url->queryItems();
    // Old tags are removed first, so the link ends up with exactly one.
    std::erase_if(items, [](const auto& item) { return item.first == "tag"; });
    items.emplace_back("tag", formEncode(*tag));
    url->setQueryItems(items);
    return url->text();
}

std::optional<std::string> productURL(std::string_view text) {
    static const IcuRegex pattern(
        R"(https://(?:www\.)?(?:amazon\.[A-Za-z]+(?:\.[A-Za-z]+)?|amzn\.to|amzn\.com|a\.co)/[^\s)\]"]+)", true);
    const auto m = pattern.find(text);
    if (!m) return std::nullopt;
    const auto url = WebUrl::parse(m->text);
    if (!url || !CatalogBit::isAmazon(*url)) return std::nullopt;
    // Returns the text as it was written, not the parsed form. Only the first match is considered.
    return m->text;
}

// Inch marks become words and the split removes the doubled spaces this causes: 1/4" end mill
// becomes "1/4 in end mill router bit". The ending is left out when "bit" occurs anywhere, in any
// case.
std::string finishQuery(std::string_view input) {
    std::string s = replaceEvery(std::string(input), "\"", " in ");
    s = replaceEvery(std::move(s), "\u2033", " in ");
    std::string joined;
    for (std::string_view piece : tooltext::splitDroppingEmpty(s, " ")) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    if (tooltext::lower(joined).find("bit") == std::string::npos) joined += " router bit";
    return joined;
}

std::string searchQuery(const Tool& tool) {
    std::vector<std::string> words;
    const auto brand = ToolNaming::brand(tool);
    if (brand) words.push_back(*brand);
    if (const auto part = ToolNaming::partNumber(tool)) {
        words.push_back(*part);
        // The geometry accompanies a part number, which says nothing about the shape by itself.
        words.push_back(ToolNaming::geometry(tool));
    } else {
        std::string name = ToolNaming::shortName(tool);
        if (brand) {
            const std::string prefix = tooltext::lower(*brand) + " ";
            // The brand is already in words, so it is cut from the front of the name to avoid
            // repeating it. The prefix includes the space, so a brand that is merely the start of
            // a longer word stays.
            if (tooltext::lower(name).starts_with(prefix)) name = name.substr(brand->size() + 1);
        }
        words.push_back(name);
    }
    std::string joined;
    for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
    return finishQuery(joined);
}

std::string amazonLink(const Tool& tool, const std::optional<std::string>& tag) {
    if (const auto link = productURL(tool.name)) return tagged(*link, tag);
    return amazonSearch(searchQuery(tool), tag);
}

} // namespace quarn::TavrenLinks
