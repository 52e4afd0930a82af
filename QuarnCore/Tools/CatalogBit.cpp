/*
 * Describes a recommended bit, finds it in a tool library, links to a shop and converts it to and
 * from JSON. recommendations makes entries from toolpaths, and match grades a library against one
 * as Have, Similar or Missing. For buying, buyURL uses the entry's own link if it passes isAmazon,
 * and otherwise searches with the text that displayName and searchTerms build. The type is stored
 * as text, so an entry with an unknown type can still be shown and searched for, but matches
 * nothing.
 */
#include "QuarnCore/Tools/CatalogBit.h"

#include <cmath>
#include <numeric>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn {

CatalogBit::CatalogBit(std::string toolpath_, std::string type_, double diameter_, std::optional<double> angle_,
                       std::optional<std::string> name_, std::optional<std::string> note_,
                       std::optional<std::string> buy_)
    : toolpath(std::move(toolpath_)), type(std::move(type_)), diameter(diameter_), angle(angle_),
      name(std::move(name_)), note(std::move(note_)), buy(std::move(buy_)) {}

// The angle is kept for V-bits alone, so other bits that differ only in angle give equal entries,
// which recommendations merges.
CatalogBit::CatalogBit(const ToolpathKind& kind, const Tool& tool)
    : toolpath(kind.rawValue), type(tool.type.rawValue()), diameter(tool.diameter),
      angle(tool.type == ToolType::vBit ? std::optional<double>(tool.angle) : std::nullopt) {}

std::optional<ToolType> CatalogBit::toolType() const { return ToolType::fromRawValue(type); }

std::string CatalogBit::trim(double value) {
    // The size limit keeps the cast within long long; larger and non-finite values are formatted
    // as floating point. 6.0 gives 6 and 3.25 or 3.175 one decimal.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return fmt::format("{}", static_cast<long long>(value));
    return fmt::format("{:.1f}", value);
}

// Accepts a size within 0.05 of a whole sixty-fourth, about 0.02 mm. 6.35 mm is 16 sixty-fourths
// and reduces to 1/4", while 6 mm is 15.12 and stays 6 mm.
std::string CatalogBit::sizeText(double mm) {
    const double n = mm / 25.4 * 64;
    const double r = std::round(n);
    // Requiring r above zero sends zero, negative and tiny sizes to the millimetre form.
    if (r > 0 && std::abs(n - r) < 0.05 && r < 1e15) {
        const auto count = static_cast<long long>(r);
        const long long g = std::gcd(count, 64LL);
        const long long num = count / g, den = 64 / g;
        if (den == 1) return fmt::format("{}\"", num);
        return fmt::format("{}/{}\"", num, den);
    }
    return trim(mm) + " mm";
}

// A name of nothing but spaces and tabs counts as no name. The built text then starts with the
// size, and includes the angle only for a V-bit that has one.
std::string CatalogBit::displayName() const {
    if (name) {
        const std::string_view t = tooltext::trimSpacesAndTabs(*name);
        if (!t.empty()) return std::string(t);
    }
    const auto known = toolType();
    const std::string typeText = known ? std::string(known->label()) : type;
    if (known && *known == ToolType::vBit && angle) return sizeText(diameter) + " " + trim(*angle) + "° " + typeText;
    return sizeText(diameter) + " " + typeText;
}

// Spells out the inch mark and adds the words the text lacks: a bit named 1/4" upcut is searched
// for as CNC router 1/4 inch upcut bit.
std::string CatalogBit::searchTerms() const {
    std::string s;
    for (const char c : displayName()) {
        if (c == '"') s += " inch";
        else s += c;
    }
    const std::string l = tooltext::lower(s);
    if (l.find("bit") == std::string::npos) s += " bit";
    if (l.find("router") == std::string::npos && l.find("cnc") == std::string::npos) s = "CNC router " + s;
    return s;
}

// Looks for an exact bit first and returns the earliest in the library, then falls back to the
// closest similar one. Only bits of the same type count, and angles matter only for V-bits.
CatalogBit::Match CatalogBit::match(const std::vector<Tool>& library) const {
    const auto known = toolType();
    if (!known) return Missing{};
    const bool vbit = *known == ToolType::vBit;
    std::vector<const Tool*> kept;
    for (const Tool& t : library)
        if (t.type == *known) kept.push_back(&t);
    if (kept.empty()) return Missing{};
    auto angleDiff = [&](const Tool& t) { return vbit && angle ? std::abs(t.angle - *angle) : 0.0; };
    // One percent of the diameter, but at least 0.05 mm: 0.0635 mm for a 6.35 mm bit.
    const double exactSlack = std::max(0.01 * diameter, 0.05);
    for (const Tool* t : kept)
        if (std::abs(t->diameter - diameter) <= exactSlack && angleDiff(*t) <= 0.5) return Have{*t};
    const Tool* best = nullptr;
    double bestScore = 0;
    for (const Tool* t : kept) {
        // The floor of 0.1 avoids dividing by zero. The negated tests below also drop a bit whose
        // difference is NaN.
        const double rel = std::abs(t->diameter - diameter) / (diameter <= 0.1 ? 0.1 : diameter);
        if (!(rel <= 0.25) || !(angleDiff(*t) <= 5)) continue;
        // Adds the relative size error to the angle error over 90, lowest first. For a 6.35 mm, 60
        // degree V-bit, one of the same size at 63 degrees scores 0.033 and beats a 7 mm one at 60
        // degrees with 0.102.
        const double score = std::abs(t->diameter - diameter) / std::max(0.1, diameter) + angleDiff(*t) / 90;
        if (!best || score < bestScore) {
            best = t;
            bestScore = score;
        }
    }
    if (!best) return Missing{};
    return Similar{*best};
}

const std::set<std::string, std::less<>>& CatalogBit::amazonDomains() {
    // The national shops and the two short-link domains.
    static const std::set<std::string, std::less<>> domains{
        "amazon.com",    "amazon.ca",     "amazon.com.mx", "amazon.com.br", "amazon.co.uk", "amazon.de",
        "amazon.fr",     "amazon.it",     "amazon.es",     "amazon.nl",     "amazon.se",    "amazon.pl",
        "amazon.com.be", "amazon.com.tr", "amazon.ae",     "amazon.sa",     "amazon.eg",    "amazon.in",
        "amazon.co.jp",  "amazon.sg",     "amazon.com.au", "amazon.cn",     "amzn.to",      "a.co"};
    return domains;
}

bool CatalogBit::isAmazon(const WebUrl& url) {
    // A link with a user name or password is refused, as is any scheme but https.
    if (url.scheme != "https" || url.user || url.password || url.host.empty()) return false;
    std::string_view host;
    // host is a view into lowered, which therefore has to stay alive until the lookup.
    const std::string lowered = text::asciiLower(url.host);
    host = lowered;
    // The prefixes come off in this order, one of each at most. What is left must equal a listed
    // domain, so a host that merely contains one fails.
    if (host.starts_with("www.")) host.remove_prefix(4);
    if (host.starts_with("smile.")) host.remove_prefix(6);
    return amazonDomains().count(host) > 0;
}

// An entry's link that doesn't parse or isn't an Amazon one is passed over without an error, and
// the search link takes its place.
std::string CatalogBit::buyURL(const std::optional<std::string>& tag) const {
    if (buy) {
        const std::string_view link = tooltext::trimSpacesAndTabs(*buy);
        if (const auto url = WebUrl::parse(link); url && isAmazon(*url)) return TavrenLinks::tagged(link, tag);
    }
    return TavrenLinks::amazonSearch(searchTerms(), tag);
}

std::string CatalogBit::buyURL() const { return buyURL(TavrenLinks::activeTag()); }

std::vector<CatalogBit> CatalogBit::recommendations(const std::vector<ToolpathSpec>& toolpaths) {
    std::vector<CatalogBit> out;
    for (const ToolpathSpec& spec : toolpaths) {
        if (spec.tool.isLaser()) continue;
        CatalogBit entry(spec.kind, spec.tool);
        // Equality includes the toolpath kind, so one bit used by two kinds gives two entries.
        // Searching the list itself keeps toolpath order.
        if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
    }
    return out;
}

// Absent optional fields are left out, not written as null; fromJson reads either as empty.
nlohmann::json CatalogBit::toJson() const {
    nlohmann::json j{{"toolpath", toolpath}, {"type", type}, {"diameter", diameter}};
    if (angle) j["angle"] = *angle;
    if (name) j["name"] = *name;
    if (note) j["note"] = *note;
    if (buy) j["buy"] = *buy;
    return j;
}

CatalogBit CatalogBit::fromJson(const nlohmann::json& j) {
    // at throws when the key is missing. The number_float kind stands for any number here, so a
    // diameter written as the integer 6 is accepted.
    auto strict = [&](const char* key, auto& into, nlohmann::json::value_t kind) {
        const auto& v = j.at(key);
        if (kind == nlohmann::json::value_t::number_float ? !v.is_number() : !v.is_string())
            throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" has the wrong type", &v);
        v.get_to(into);
    };
    CatalogBit b;
    strict("toolpath", b.toolpath, nlohmann::json::value_t::string);
    strict("type", b.type, nlohmann::json::value_t::string);
    strict("diameter", b.diameter, nlohmann::json::value_t::number_float);
    auto optional = [&](const char* key, auto& into) {
        if (auto it = j.find(key); it != j.end() && !it->is_null()) into = it->template get<typename std::decay_t<decltype(into)>::value_type>();
    };
    optional("angle", b.angle);
    optional("name", b.name);
    optional("note", b.note);
    optional("buy", b.buy);
    return b;
}

} // namespace quarn

// Covers the same fields as the defaulted equality. Mixing depends on order, so a text in name and
// the same text in note hash differently.
std::size_t std::hash<quarn::CatalogBit>::operator()(const quarn::CatalogBit& b) const noexcept {
    std::size_t h = std::hash<std::string>{}(b.toolpath);
    auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(b.type));
    mix(std::hash<double>{}(b.diameter));
    mix(std::hash<std::optional<double>>{}(b.angle));
    mix(std::hash<std::optional<std::string>>{}(b.name));
    mix(std::hash<std::optional<std::string>>{}(b.note));
    mix(std::hash<std::optional<std::string>>{}(b.buy));
    return h;
}

std::size_t std::hash<quarn::CatalogBit::Match>::operator()(const quarn::CatalogBit::Match& m) const noexcept {
    // The shift below leaves the lowest bit to the index, so Have and Similar with the same tool
    // get different hashes.
    std::size_t h = m.index();
    if (const auto* have = std::get_if<quarn::CatalogBit::Have>(&m)) h ^= std::hash<quarn::Tool>{}(have->tool) << 1;
    if (const auto* similar = std::get_if<quarn::CatalogBit::Similar>(&m))
        h ^= std::hash<quarn::Tool>{}(similar->tool) << 1;
    return h;
}
