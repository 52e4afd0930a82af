#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::LibraryAddress {

inline constexpr const char* settingKey = "library.catalogAddress";
inline constexpr const char* environmentKey = "QUARN_CATALOG";

// The address for this run: the environment's value when the variable is set,
// even to nothing (then `overridden`), else the stored one, else empty.
struct Initial {
    std::string address;
    bool overridden = false;
};
Initial initial(const std::optional<std::string>& environmentValue, const std::optional<std::string>& stored);

// Blank (white space and line breaks only): the built-in catalog.
bool usesBuiltIn(std::string_view address);

// An http or https address with a host that names no JSON document, trimmed
// and without trailing slashes: possibly a library server.
std::optional<std::string> serverCandidate(std::string_view address);

// The index document a typed address names: a path from "/" or "~" (under
// `home`) or a file, http or https URL, with "index.json" appended unless it
// names a JSON document. None when the text is no catalog address.
std::optional<std::string> indexURLFromText(std::string_view address, std::string_view home);

// The built-in catalog's index: the installed one when it exists, else
// "build/catalog/index.json" in the executable's folder or one of its 6
// nearest ancestors (a development build). None when neither exists.
std::optional<std::string> builtInIndexURL(const std::filesystem::path& installedIndex,
                                           const std::filesystem::path& executable);

// What `indexURL()` of the settings gives: the built-in index (or none), or the
// typed address's index; `badAddress` holds the trimmed text it refused.
struct IndexURL {
    std::optional<std::string> url;
    std::optional<std::string> badAddress;
};
IndexURL indexURL(std::string_view address, std::string_view home, const std::filesystem::path& installedIndex,
                  const std::filesystem::path& executable);

// A file URL for an absolute path, reserved bytes percent-encoded.
std::string fileURL(std::string_view path);

} // namespace quarn::LibraryAddress
