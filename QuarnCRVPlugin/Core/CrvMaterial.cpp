/*
 * Scans a project's raw bytes for the material's name and, separately, maps a name to a wood
 * species by keyword. The two steps share no state: the first returns trimmed text or nothing, and
 * the second works on any text it is given, so a material can have a name and still no species.
 */
#include "QuarnCRVPlugin/Core/CrvMaterial.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

namespace quarn::crv {

namespace {

constexpr std::string_view materialMarker = "LevelEffectDefault";

struct SpeciesKeywords {
    std::array<std::string_view, 2> keywords;
    WoodSpecies::Value species;
};

// Order matters: longer or more specific names come before the words they contain.
constexpr std::array<SpeciesKeywords, 19> speciesRows{{
    {{"mdf", ""}, WoodSpecies::mdf},
    {{"plywood", "baltic"}, WoodSpecies::balticBirchPlywood},
    {{"maple", ""}, WoodSpecies::hardMaple},
    {{"walnut", ""}, WoodSpecies::blackWalnut},
    {{"cherry", ""}, WoodSpecies::cherry},
    {{"white oak", ""}, WoodSpecies::whiteOak},
    {{"oak", ""}, WoodSpecies::redOak},
    {{"aromatic", ""}, WoodSpecies::aromaticCedar},
    {{"cedar", ""}, WoodSpecies::westernRedCedar},
    {{"pine", ""}, WoodSpecies::pine},
    {{"poplar", ""}, WoodSpecies::poplar},
    {{"hickory", ""}, WoodSpecies::hickory},
    {{"birch", ""}, WoodSpecies::birch},
    {{"ash", ""}, WoodSpecies::ash},
    {{"mahogany", ""}, WoodSpecies::mahogany},
    {{"teak", ""}, WoodSpecies::teak},
    {{"zebra", ""}, WoodSpecies::zebrawood},
    {{"padauk", "padouk"}, WoodSpecies::padauk},
    {{"purpleheart", "purple heart"}, WoodSpecies::purpleheart},
}};

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmedText(std::string text) {
    // Non-breaking and other Unicode spaces as UTF-8 would need a table; the
    // names this reads are typed in a text field, where ASCII spaces are what appear.
    auto first = std::find_if_not(text.begin(), text.end(), isTrimmedSpace);
    // base() turns the reverse hit into the position one past the last kept character. Text of
    // spaces alone puts first at the end and last at the beginning, so the comparison below yields
    // an empty string.
    auto last = std::find_if_not(text.rbegin(), text.rend(), isTrimmedSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

std::optional<std::string> CrvMaterial::name(std::span<const std::uint8_t> stream) {
    const auto hit = std::search(stream.begin(), stream.end(), materialMarker.begin(), materialMarker.end());
    if (hit == stream.end())
        return std::nullopt;
    const std::size_t after = static_cast<std::size_t>(hit - stream.begin()) + materialMarker.size();
    // The window limits where the string's mark may lie, not where the string ends: mfcString
    // reads from the whole stream, so a name that starts late in the window is not cut at its
    // edge.
    const std::size_t end = std::min(stream.size(), after + 128);
    static constexpr std::array<std::uint8_t, 3> wide{0xFF, 0xFE, 0xFF};
    const auto window = stream.subspan(after, end - after);
    const auto mark = std::search(window.begin(), window.end(), wide.begin(), wide.end());
    if (mark == window.end())
        return std::nullopt;
    const auto text = mfcString(stream, after + static_cast<std::size_t>(mark - window.begin()));
    if (!text)
        return std::nullopt;
    std::string trimmed = trimmedText(text->text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<WoodSpecies> CrvMaterial::species(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first matching row decides. "White Oak" stops at "white oak" before "oak" is tried, and
    // "Oak Plywood" already stops at "plywood". Empty keywords are passed over because an empty
    // string is found in any text.
    for (const SpeciesKeywords& row : speciesRows)
        for (std::string_view keyword : row.keywords)
            if (!keyword.empty() && lower.find(keyword) != std::string::npos)
                return WoodSpecies(row.species);
    return std::nullopt;
}

} // namespace quarn::crv
