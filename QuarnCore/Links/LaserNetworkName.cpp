/*
 * Sorts nearby Wi-Fi names into likely laser boards and the rest, and decides what a saved name
 * should join. In choose, a complete saved name passes through unchanged, while a bare prefix goes
 * through clean and matches, and the number of survivors picks the answer. listing builds the
 * display order from spellings and two sorted prefix groups. Each function depends only on its
 * arguments, so calls need no set order.
 */
#include "QuarnCore/Links/LaserNetworkName.h"

#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn::LaserNetworkName {

namespace {

std::string trimmedName(std::string_view name) { return text::trim(name, " \t"); }

bool containsMecpow(const std::string& lowered) { return lowered.find("mecpow") != std::string::npos; }

bool startsWith(const std::string& s, std::string_view start) { return s.compare(0, start.size(), start) == 0; }

} // namespace

std::vector<std::string> Listing::all() const {
    std::vector<std::string> out = laser;
    out.insert(out.end(), other.begin(), other.end());
    return out;
}

bool isLaserNetwork(std::string_view name) {
    const std::string lower = characters::lowerCased(name);
    return containsMecpow(lower) || startsWith(lower, "mks");
}

// Works on code points, not bytes, because "…" takes three bytes in UTF-8 and popping single bytes
// could never match it. " MECPOW_…" becomes "mecpow_…", then loses "…" and "_" to give "mecpow".
std::string stem(std::string_view name) {
    std::u32string s = text::scalars(characters::lowerCased(trimmedName(name)));
    while (!s.empty() && (s.back() == U'_' || s.back() == U'-' || s.back() == U'\u2026' || s.back() == U'.'))
        s.pop_back();
    return text::utf8(s);
}

// A blank name counts as a prefix too, since its stem is empty. "MKS_DLC32_" gives "mks_dlc32" and
// is true; "MECPOW_1A" gives "mecpow_1a" and is false.
bool isOnlyPrefix(std::string_view name) {
    const std::string s = stem(name);
    return s.empty() || std::find(prefixes.begin(), prefixes.end(), s) != prefixes.end() || s == "mks_dlc32";
}

std::vector<std::string> clean(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    // The comparison is exact, so "MKS_1" and "mks_1" both stay; the first of two identical names
    // keeps its place.
    for (const std::string& n : names)
        if (!trimmedName(n).empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    return out;
}

std::vector<std::string> caseVariants(std::string_view name) {
    const std::string t = trimmedName(name);
    if (t.empty()) return {};
    std::vector<std::string> out{t};
    for (const std::string& v : {characters::upperCased(t), characters::lowerCased(t)})
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    return out;
}

std::vector<std::string> aToZ(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = characters::compareIgnoringCase(a, b);
        // The exact-text tie-break makes the result independent of scan order: "MKS_A" comes
        // before "mks_a" whichever was seen first.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// Only the saved name is trimmed; nearby names are compared as broadcast. As clean removes
// repeats, the exact group holds one name at most.
std::vector<std::string> spellings(std::string_view name, const std::vector<std::string>& in) {
    const std::string t = trimmedName(name);
    if (t.empty()) return {};
    std::vector<std::string> exact, others;
    for (const std::string& n : clean(in)) {
        if (n == t)
            exact.push_back(n);
        else if (characters::equalIgnoringCase(n, t))
            others.push_back(n);
    }
    for (std::string& n : aToZ(std::move(others))) exact.push_back(std::move(n));
    return exact;
}

// Picks the exact spelling when it is nearby, otherwise the first case variant A to Z.
std::optional<std::string> resolve(std::string_view saved, const std::vector<std::string>& nearby) {
    std::vector<std::string> s = spellings(saved, nearby);
    if (s.empty()) return std::nullopt;
    return s.front();
}

Listing listing(std::string_view saved, const std::vector<std::string>& nearby) {
    const std::vector<std::string> cleaned = clean(nearby);
    const std::string t = trimmedName(saved);
    Listing out;
    // The saved network leads the laser list even if its name looks like no laser. A bare prefix
    // is skipped here, as it names no single machine. Saved "Home" with "mks_2", "Home",
    // "MECPOW_1" and "Cafe" nearby gives laser "Home", "MECPOW_1", "mks_2" and other "Cafe".
    if (!isOnlyPrefix(t)) out.laser = spellings(t, cleaned);
    std::vector<std::string> mecpow, mks, other;
    for (const std::string& n : cleaned) {
        if (std::find(out.laser.begin(), out.laser.end(), n) != out.laser.end()) continue;
        const std::string lower = characters::lowerCased(n);
        // Tested before the "mks" start, so a name that fits both, such as "mks_mecpow", joins the
        // mecpow group.
        if (containsMecpow(lower))
            mecpow.push_back(n);
        else if (startsWith(lower, "mks"))
            mks.push_back(n);
        else
            other.push_back(n);
    }
    for (std::string& n : aToZ(std::move(mecpow))) out.laser.push_back(std::move(n));
    for (std::string& n : aToZ(std::move(mks))) out.laser.push_back(std::move(n));
    out.other = aToZ(std::move(other));
    return out;
}

std::vector<std::string> matches(std::string_view saved, const std::vector<std::string>& nearby) {
    const std::string s = stem(saved);
    std::vector<std::string> out;
    for (const std::string& n : nearby) {
        const std::string lower = characters::lowerCased(n);
        // The stem "mecpow" may match anywhere in a name, as in isLaserNetwork, while other stems
        // must match the start. An empty stem accepts any laser network.
        const bool ok = s.empty() ? isLaserNetwork(n) : s == "mecpow" ? containsMecpow(lower) : startsWith(lower, s);
        if (ok) out.push_back(n);
    }
    return out;
}

std::vector<std::string> laserFirst(const std::vector<std::string>& names) { return listing("", names).all(); }

// A complete name is returned without checking that it is nearby. For saved "MKS_", nearby "mks_1"
// alone gives Join, "mks_1" and "MKS_2" give Ask, and neither gives NoMatch.
Choice choose(std::string_view saved, const std::vector<std::string>& nearby) {
    const std::string t = trimmedName(saved);
    if (!isOnlyPrefix(t)) return Saved{t};
    const std::vector<std::string> m = matches(t, clean(nearby));
    if (m.size() == 1) return Join{m.front()};
    if (m.empty()) return NoMatch{};
    return Ask{laserFirst(m)};
}

} // namespace quarn::LaserNetworkName
