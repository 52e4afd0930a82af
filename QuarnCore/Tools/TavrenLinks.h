#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct Tool;
class SettingsStore;

// Store links for recommended bits, with the associate tag when one is active.
// Builds link texts only; it opens nothing.
namespace TavrenLinks {

inline constexpr std::string_view associateDisclosure = "As an Amazon Associate we earn from qualifying purchases.";
inline constexpr std::string_view tagDefaultsKey = "links.amazonAssociateTag";

// Settings of the build (empty tag by default).
std::string_view builtInTag();
std::string_view searchHost();
const std::array<std::string_view, 3>& productHosts();

// The tag that replaces the built-in one for this run.
std::optional<std::string> tagOverride();
void setTagOverride(std::optional<std::string> tag);
// At launch: a non-empty user default becomes the override.
void loadTagOverride(const SettingsStore& defaults);
// The override or the built-in tag, trimmed; none when empty.
std::optional<std::string> activeTag();
std::optional<std::string> disclosure(const std::optional<std::string>& tag);

std::string amazonLink(const Tool& tool, const std::optional<std::string>& tag);
std::string amazonSearch(std::string_view query, const std::optional<std::string>& tag);
// The product link with its "tag" item replaced at the end; anything else unchanged.
std::string tagged(std::string_view link, const std::optional<std::string>& tag);
std::optional<std::string> productURL(std::string_view text);
std::string searchQuery(const Tool& tool);
std::string finishQuery(std::string_view text);
// application/x-www-form-urlencoded bytes of a query value.
std::string formEncode(std::string_view text);

} // namespace TavrenLinks

} // namespace quarn
