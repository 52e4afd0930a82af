/*
 * Turns TEXT, ATTRIB and MTEXT records into plain text with height, alignment, font family and a
 * transform. text resolves Unicode escapes, then percent codes, then trims; mtext first joins its
 * chunks and sends them through mtextPlain, which strips inline formatting and reports the leading
 * font and height. textStyles must have run beforehand, because both methods look up the family
 * there when the record names none itself. Each builds a local transform and puts the block
 * placement, if given, outside it. Strings are handled as Unicode scalars while being parsed and
 * go back to UTF-8 at the end.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"

namespace quarn {

namespace {

using Scalars = std::u32string;

int hexValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

// A record without a style name uses STANDARD. An unknown style and a style without a usable font
// both give no family.
std::optional<std::string> styleFamily(const DXFImporter::Entity& e, const DXFImporter::TextStyles& styles) {
    const auto it = styles.find(::quarn::text::asciiUpper(e.value(7).value_or("STANDARD")));
    return it == styles.end() ? std::nullopt : it->second;
}

constexpr double radiansPerDegree = std::numbers::pi / 180;

} // namespace

// Expects a plus sign and four hex digits at the given position, and refuses surrogates because
// they are not characters. It does not move the position: on success the caller skips the five
// characters itself.
std::optional<char32_t> DXFImporter::hexScalar(std::u32string_view s, std::size_t at) {
    if (at + 5 > s.size() || s[at] != U'+') return std::nullopt;
    char32_t v = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
        const int h = hexValue(s[at + k]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(h);
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return v;
}

std::string DXFImporter::unicodeEscapes(std::string_view textIn) {
    const Scalars s = ::quarn::text::scalars(textIn);
    Scalars out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == U'\\' && i + 1 < s.size() && (s[i + 1] == U'U' || s[i + 1] == U'u'))
            if (const auto c = hexScalar(s, i + 2)) {
                out.push_back(*c);
                // Together with the loop's own step this passes the seven characters of "\U+00B0".
                // A malformed escape is copied as written.
                i += 6;
                continue;
            }
        out.push_back(s[i]);
    }
    return ::quarn::text::utf8(out);
}

// Decodes the %% codes of DXF text: "45%%d" becomes "45°" and "%%%" becomes "%". The switches for
// strike-through, overline and underline are removed, as the result carries no such styles.
std::string DXFImporter::percentCodes(std::string_view textIn) {
    const Scalars s = ::quarn::text::scalars(textIn);
    Scalars out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (!(s[i] == U'%' && i + 2 < s.size() && s[i + 1] == U'%')) {
            out.push_back(s[i++]);
            continue;
        }
        const char32_t c = s[i + 2];
        switch (c) {
        case U'%': out.push_back(U'%'); i += 3; continue;
        case U'c': case U'C': out.push_back(U'\u00D8'); i += 3; continue;
        case U'd': case U'D': out.push_back(U'\u00B0'); i += 3; continue;
        case U'p': case U'P': out.push_back(U'\u00B1'); i += 3; continue;
        case U'k': case U'K': case U'o': case U'O': case U'u': case U'U': i += 3; continue;
        default: break;
        }
        if (c >= U'0' && c <= U'9') {
            char32_t code = 0;
            std::size_t j = i + 2;
            // Reads at most three digits as a decimal character number: "%%176" gives 176, the
            // degree sign, while in "%%65x" the x ends the number and stays in the text. Zero and
            // surrogate values are dropped along with their digits.
            for (; j < s.size() && j < i + 5 && s[j] >= U'0' && s[j] <= U'9'; ++j) code = code * 10 + (s[j] - U'0');
            if (code != 0 && !(code >= 0xD800 && code <= 0xDFFF)) out.push_back(code);
            i = j;
            continue;
        }
        // Not a code: the text stays as written.
        out.push_back(U'%');
        // Moves on by one character, not two, so a code that begins at the second percent sign is
        // still found.
        ++i;
    }
    return ::quarn::text::utf8(out);
}

std::string DXFImporter::trimmedText(std::string_view textIn) {
    const Scalars s = ::quarn::text::scalars(textIn);
    const auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\u00A0'; };
    std::size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return ::quarn::text::utf8(std::u32string_view(s).substr(begin, end - begin));
}

// Gives the file name without its extension as the family, for known font types: "fonts/arial.ttf"
// gives "arial". Other files, such as "txt.shx", give no family, and so does a name with nothing
// before the dot.
std::optional<std::string> DXFImporter::fontFileFamily(std::string_view name) {
    std::string_view last;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        if (i > begin) last = name.substr(begin, i - begin);
        begin = i + 1;
    }
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    static constexpr std::array<std::string_view, 5> fontFiles{"ttf", "otf", "ttc", "pfb", "pfm"};
    const std::string ext = ::quarn::text::asciiLower(last.substr(dot + 1));
    for (std::string_view known : fontFiles)
        if (ext == known) return std::string(last.substr(0, dot));
    return std::nullopt;
}

DXFImporter::TextStyles DXFImporter::textStyles(const std::vector<Entity>& tables) {
    TextStyles out;
    for (const Entity& e : tables) {
        if (e.type != "STYLE") continue;
        const auto name = e.value(2);
        if (!name) continue;
        std::optional<std::string> family;
        bool inAcad = false;
        // The extended data after the application name ACAD holds the real font family, which is
        // preferred to the file name in code 3. The first string there ends the search even when
        // it is empty; strings of other applications are passed over.
        for (const Pair& p : e.codes) {
            if (p.code == 1001) {
                inAcad = p.value == "ACAD";
            } else if (p.code == 1000 && inAcad) {
                if (!p.value.empty()) family = std::string(p.value);
                break;
            }
        }
        if (!family)
            if (const auto file = e.value(3)) family = fontFileFamily(*file);
        // Stored even without a family. A later style of the same name replaces the earlier one.
        out.insert_or_assign(::quarn::text::asciiUpper(*name), std::move(family));
    }
    return out;
}

std::optional<DXFImporter::RawText> DXFImporter::text(const Entity& e, const TextStyles& styles,
                                                      const std::string& layer,
                                                      const std::optional<Transform2D>& insert) {
    const bool attrib = e.type == "ATTRIB";
    // Bit 1 marks an invisible attribute.
    if (attrib && (e.intValue(70).value_or(0) & 1)) return std::nullopt;
    const auto raw = e.value(1);
    if (!raw) return std::nullopt;
    RawText out;
    // Trimming comes last because the codes can themselves produce blanks, such as "%%32", and a
    // text made of these must count as empty.
    out.text = trimmedText(percentCodes(unicodeEscapes(*raw)));
    if (out.text.empty()) return std::nullopt;

    const double h40 = e.doubleValue(40).value_or(0);
    out.height = h40 > 0 ? h40 : 2.5;
    const std::int64_t h = e.intValue(72).value_or(0);
    // An ATTRIB keeps its vertical alignment in code 74, because its code 73 has another use.
    const std::int64_t v = e.intValue(attrib ? 74 : 73).value_or(0);
    const Vec2 p1(e.doubleValue(10).value_or(0), e.doubleValue(20).value_or(0));
    std::optional<Vec2> p2;
    if (const auto x = e.doubleValue(11), y = e.doubleValue(21); x && y) p2 = Vec2(*x, *y);

    // Aligned (3) and fitted (5) text runs from the first point to the second, so that line sets
    // the angle in place of code 50. If the points coincide there is no direction and code 50
    // stands.
    const bool fitted = h == 3 || h == 5;
    double r = std::fmod(e.doubleValue(50).value_or(0), 360.0) * radiansPerDegree;
    if (fitted && p2 && *p2 != p1) r = std::atan2(p2->y - p1.y, p2->x - p1.x);
    // Text with default alignment, or stretched between two points, sits at the first point. Other
    // alignments refer to the second, or to the first if the second is incomplete.
    const Vec2 anchor = (h == 0 && v == 0) || fitted ? p1 : p2.value_or(p1);

    out.alignment = h == 1 || h == 4 ? "center" : h == 2 ? "right" : "left";
    out.vertical = h == 4 ? "middle" : v == 1 ? "bottom" : v == 2 ? "middle" : v == 3 ? "top" : "baseline";

    const std::int64_t flags = e.intValue(71).value_or(0);
    const double w41 = e.doubleValue(41).value_or(0);
    // The width factor scales the text along its line. Bit 2 of code 71 mirrors it sideways and
    // bit 4 turns it upside down, done here by negating one axis.
    double w = w41 > 0 ? w41 : 1;
    if (flags & 2) w = -w;
    const double s = (flags & 4) ? -1 : 1;
    const double co = std::cos(r), si = std::sin(r);
    const Transform2D local(w * co, w * si, -s * si, s * co, anchor.x, anchor.y);
    // Applied from the inside out: the text's own placement, then its object coordinate system,
    // then the block insert.
    const auto t = compose(insert, ocs(e));
    out.transform = t ? t->concatenating(local) : local;
    out.family = styleFamily(e, styles);
    out.layer = layer;
    return out;
}

std::optional<DXFImporter::RawText> DXFImporter::mtext(const Entity& e, const TextStyles& styles,
                                                       const std::string& layer,
                                                       const std::optional<Transform2D>& insert) {
    std::string raw;
    // Long text is split into code 3 chunks with the remainder in code 1, so the chunks have to
    // come first. They are joined before parsing because a formatting code may span a break.
    for (const Pair& p : e.codes)
        if (p.code == 3) raw += p.value;
    raw += e.value(1).value_or("");
    const MTextPlain plain = mtextPlain(raw);
    RawText out;
    out.text = trimmedText(percentCodes(plain.text));
    if (out.text.empty()) return std::nullopt;

    const double h40 = e.doubleValue(40).value_or(0);
    const double base = h40 > 0 ? h40 : 2.5;
    // An inline height ending in x multiplies the record's height: 2.5 with "\H1.5x;" gives 3.75.
    // A plain one replaces it, and a result that is not positive falls back to the record's
    // height.
    out.height = !plain.height ? base : plain.relativeHeight ? base * *plain.height : *plain.height;
    if (!(out.height > 0)) out.height = base;

    // The attachment point counts left to right, then downwards. 6 gives (6 - 1) % 3 = 2, "right",
    // and (6 - 1) / 3 = 1, "middle".
    const std::int64_t n = std::clamp<std::int64_t>(e.intValue(71).value_or(1), 1, 9);
    static constexpr std::array<const char*, 3> across{"left", "center", "right"};
    static constexpr std::array<const char*, 3> down{"top", "middle", "baseline"};
    out.alignment = across[static_cast<std::size_t>((n - 1) % 3)];
    out.vertical = down[static_cast<std::size_t>((n - 1) / 3)];

    Vec2 origin(e.doubleValue(10).value_or(0), e.doubleValue(20).value_or(0));
    Vec2 xAxis, yAxis;
    const auto dx = e.doubleValue(11), dy = e.doubleValue(21);
    // A usable direction vector takes precedence over the angle in code 50. It is already in world
    // coordinates, so ocs is not applied to it.
    if (dx && dy && !(*dx == 0 && *dy == 0)) {
        double X[3] = {*dx, *dy, e.doubleValue(31).value_or(0)};
        const double xl = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
        for (double& c : X) c /= xl;
        double N[3] = {0, 0, 1};
        if (const auto nz = e.doubleValue(230)) {
            const double cand[3] = {e.doubleValue(210).value_or(0), e.doubleValue(220).value_or(0), *nz};
            const double nl = std::sqrt(cand[0] * cand[0] + cand[1] * cand[1] + cand[2] * cand[2]);
            if (nl > 0)
                for (int k = 0; k < 3; ++k) N[k] = cand[k] / nl;
        }
        xAxis = Vec2(X[0], X[1]);
        // The y axis is N × X with its z dropped, as seen from above. For N = (0, 0, 1) and X =
        // (1, 0, 0) it is (0, 1).
        yAxis = Vec2(N[1] * X[2] - N[2] * X[1], N[2] * X[0] - N[0] * X[2]);
    } else {
        const double r = std::fmod(e.doubleValue(50).value_or(0), 360.0) * radiansPerDegree;
        xAxis = Vec2(std::cos(r), std::sin(r));
        yAxis = Vec2(-std::sin(r), std::cos(r));
        // Just the axes are turned here. The insertion point of an MTEXT is in world coordinates,
        // so the offset of the ocs transform is left out.
        if (const auto o = ocs(e)) {
            xAxis = Vec2(o->a * xAxis.x + o->c * xAxis.y, o->b * xAxis.x + o->d * xAxis.y);
            yAxis = Vec2(o->a * yAxis.x + o->c * yAxis.y, o->b * yAxis.x + o->d * yAxis.y);
        }
    }
    Transform2D placed(xAxis.x, xAxis.y, yAxis.x, yAxis.y, origin.x, origin.y);
    if (insert) placed = insert->concatenating(placed);
    out.transform = placed;
    out.family = plain.family ? plain.family : styleFamily(e, styles);
    out.bold = plain.bold;
    out.italic = plain.italic;
    out.layer = layer;
    return out;
}

// One font and height describe the whole result, so they are taken only while no character has
// been output; started marks that point. Paragraph breaks do not set it, so a font after leading
// breaks still counts. Braces are dropped without tracking their scope.
DXFImporter::MTextPlain DXFImporter::mtextPlain(std::string_view rawIn) {
    const Scalars s = ::quarn::text::scalars(rawIn);
    MTextPlain out;
    Scalars text;
    bool started = false, fontSeen = false;
    // The characters after a code letter up to the next ";", which is consumed too.
    const auto parameter = [&](std::size_t& i) {
        const std::size_t from = i;
        while (i < s.size() && s[i] != U';') ++i;
        Scalars p = s.substr(from, i - from);
        if (i < s.size()) ++i;
        return p;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (c == U'{' || c == U'}') {
            ++i;
            continue;
        }
        if (c != U'\\') {
            text.push_back(c);
            started = true;
            ++i;
            continue;
        }
        if (i + 1 == s.size()) {
            text.push_back(U'\\');
            started = true;
            ++i;
            continue;
        }
        const char32_t code = s[i + 1];
        i += 2;
        switch (code) {
        case U'A': case U'C': case U'Q': case U'T': case U'W': case U'c': case U'p':
            parameter(i);
            break;
        case U'F': case U'f': {
            // The parameter is consumed before the test below, since the text of an ignored font
            // change would otherwise end up in the output. "\fArial|b1|i0;Hi" gives the family
            // Arial, bold, and the text "Hi".
            const std::string p = ::quarn::text::utf8(parameter(i));
            if (started || fontSeen) break;
            fontSeen = true;
            std::vector<std::string_view> pieces;
            std::size_t begin = 0;
            for (std::size_t k = 0; k <= p.size(); ++k)
                if (k == p.size() || p[k] == '|') {
                    pieces.push_back(std::string_view(p).substr(begin, k - begin));
                    begin = k + 1;
                }
            const std::string_view name = pieces.front();
            if (name.find('.') != std::string_view::npos) out.family = fontFileFamily(name);
            else if (!name.empty()) out.family = std::string(name);
            for (std::size_t k = 1; k < pieces.size(); ++k) {
                if (pieces[k] == "b1") out.bold = true;
                if (pieces[k] == "i1") out.italic = true;
            }
            break;
        }
        case U'H': {
            std::string p = ::quarn::text::utf8(parameter(i));
            if (started || out.height) break;
            const bool relative = !p.empty() && (p.back() == 'x' || p.back() == 'X');
            if (relative) p.pop_back();
            if (const auto v = readDouble(p)) {
                out.height = *v;
                out.relativeHeight = relative;
            }
            break;
        }
        case U'K': case U'L': case U'O': case U'k': case U'l': case U'o':
            break;
        case U'M': case U'm':
            // "\M+" and a five-character code: seven characters after the backslash.
            i = std::min(s.size(), i - 1 + 7);
            break;
        case U'N': case U'P': case U'X':
            text.push_back(U'\n');
            break;
        case U'S': {
            // Stacked text becomes one line: "\S1^2;" gives "1/2".
            Scalars p = parameter(i);
            for (char32_t& ch : p)
                if (ch == U'^' || ch == U'#') ch = U'/';
            text += p;
            started = true;
            break;
        }
        case U'U': case U'u':
            // Decoded here and not by unicodeEscapes beforehand, because an escaped backslash
            // followed by "U+0041" must remain text.
            if (const auto v = hexScalar(s, i)) {
                text.push_back(*v);
                i += 5;
            } else {
                text.push_back(code);
            }
            started = true;
            break;
        case U'~':
            text.push_back(U' ');
            started = true;
            break;
        default:
            // Covers the escaped backslash and braces, which lose their leading backslash; an
            // unknown code keeps its letter.
            text.push_back(code);
            started = true;
            break;
        }
    }
    out.text = ::quarn::text::utf8(text);
    return out;
}

} // namespace quarn
