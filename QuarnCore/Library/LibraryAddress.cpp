/*
 * Turns the text of an address field into the URL of a catalog's index document. indexURL() makes
 * the choice: blank text goes to builtInIndexURL(), which looks on disk, and other text to
 * indexURLFromText(), which works on the text alone. serverCandidate() answers a separate question
 * about the same text, whether it could be a server's base address. No state is kept between
 * calls.
 */
#include "QuarnCore/Library/LibraryAddress.h"

#include "QuarnCore/Foundation/PercentEncoding.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/WebUrl.h"

namespace quarn::LibraryAddress {

namespace {

// White space and line breaks, as the address field may hold them.
std::string trimmedAddress(std::string_view text) { return text::trim(text, " \t\r\n\v\f"); }

// Looks at the last path component only, ignoring trailing slashes and letter case:
// "/a/Index.JSON/" gives true, "/a.json/b" false. A component that is just ".json" has its dot at
// 0 and counts as a folder name.
bool namesJson(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    return dot != std::string_view::npos && dot > 0 && text::asciiLower(last.substr(dot + 1)) == "json";
}

// "/parts" and "/parts/" both become "/parts/index.json", and an empty path "/index.json". A path
// that already names a JSON document comes back unchanged.
std::string withIndexName(std::string path) {
    if (namesJson(path)) return path;
    if (path.empty() || path.back() != '/') path += '/';
    return path + "index.json";
}

} // namespace

Initial initial(const std::optional<std::string>& environmentValue, const std::optional<std::string>& stored) {
    if (environmentValue) return {*environmentValue, true};
    return {stored.value_or(""), false};
}

bool usesBuiltIn(std::string_view address) { return trimmedAddress(address).empty(); }

std::optional<std::string> serverCandidate(std::string_view address) {
    std::string text = trimmedAddress(address);
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty()) return std::nullopt;
    const auto url = WebUrl::parse(text);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) return std::nullopt;
    if (namesJson(url->path)) return std::nullopt;
    return text;
}

std::string fileURL(std::string_view path) {
    return "file://" + percentEncoded(path, [](unsigned char c) {
               return std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
           });
}

std::optional<std::string> indexURLFromText(std::string_view address, std::string_view home) {
    const std::string text = trimmedAddress(address);
    if (text.empty()) return std::nullopt;
    if (text.front() == '/' || text.front() == '~') {
        std::string path = text;
        if (text.front() == '~') {
            if (text.size() > 1 && text[1] != '/') return std::nullopt; // another user's home
            // For "~" alone, substr(1) is empty and the path is `home` itself.
            path = std::string(home) + text.substr(1);
        }
        return fileURL(withIndexName(path));
    }
    auto url = WebUrl::parse(text);
    if (!url) return std::nullopt;
    if (url->scheme == "file") return "file://" + url->host + withIndexName(url->path);
    if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) return std::nullopt;
    url->path = withIndexName(url->path);
    return url->text();
}

std::optional<std::string> builtInIndexURL(const std::filesystem::path& installedIndex,
                                           const std::filesystem::path& executable) {
    std::error_code ignored;
    // The error_code overload doesn't throw: a path that can't be examined counts as no file, and
    // the search goes on.
    if (!installedIndex.empty() && std::filesystem::is_regular_file(installedIndex, ignored))
        return fileURL(installedIndex.string());
    std::filesystem::path folder = executable.parent_path();
    // Level 0 is the executable's own folder, levels 1 to 6 its ancestors.
    for (int level = 0; level < 7 && !folder.empty(); ++level) {
        const std::filesystem::path candidate = folder / "build" / "catalog" / "index.json";
        if (std::filesystem::is_regular_file(candidate, ignored)) return fileURL(candidate.lexically_normal().string());
        // The root is its own parent; without this stop the remaining levels would test it again.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

IndexURL indexURL(std::string_view address, std::string_view home, const std::filesystem::path& installedIndex,
                  const std::filesystem::path& executable) {
    // A missing built-in index leaves both members empty, so `badAddress` is set only for text
    // that was typed.
    if (usesBuiltIn(address)) return {builtInIndexURL(installedIndex, executable), std::nullopt};
    if (auto url = indexURLFromText(address, home)) return {std::move(url), std::nullopt};
    return {std::nullopt, trimmedAddress(address)};
}

} // namespace quarn::LibraryAddress
