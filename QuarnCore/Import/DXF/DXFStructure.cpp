/*
 * Turns the bytes of a text DXF into pairs of group code and value, and reads drawing-wide facts
 * from them: unit scale, layer colours, block definitions and linked picture names. readDocument
 * makes the text UTF-8, splits it with pairs and keeps that text beside the result, because the
 * values are views into it. sectionEntities groups the pairs of one section into records, which
 * readBlocks and pictureFiles then search. The Entity readers look values up by code and parse
 * them with readDouble and readInt, which return no value for malformed input. ocs and compose
 * build the transforms that place geometry and text.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/ImportError.h"

namespace quarn {

namespace {

// Length of a Unicode space separator or tab at the start of s (UTF-8), else 0.
std::size_t leadingSpace(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s[0] == ' ' || s[0] == '\t') return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && b(1) == 0xA0) return 2;
    // Three bytes are packed into one number, so a run of neighbouring characters needs a single
    // range test.
    if (s.size() >= 3) {
        const unsigned c = (b(0) << 16) | (b(1) << 8) | b(2);
        if (c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808A) || c == 0xE280AF || c == 0xE2819F || c == 0xE38080)
            return 3;
    }
    return 0;
}

// Cuts off the last two or three bytes and asks leadingSpace whether they form one space of
// exactly that length. The equality matters: the tail " x" begins with a one-byte space, and 1 is
// not 2, so the x is kept.
std::size_t trailingSpace(std::string_view s) {
    if (s.empty()) return 0;
    if (s.back() == ' ' || s.back() == '\t') return 1;
    for (std::size_t n : {std::size_t(2), std::size_t(3)})
        if (s.size() >= n && leadingSpace(s.substr(s.size() - n)) == n) return n;
    return 0;
}

// The result is a view into the same bytes, so the caller's text must outlive it. Text made of
// spaces alone comes back empty.
std::string_view trimmed(std::string_view s) {
    while (const std::size_t n = leadingSpace(s)) s.remove_prefix(n);
    while (const std::size_t n = trailingSpace(s)) s.remove_suffix(n);
    return s;
}

// Decides in readDocument whether the bytes are kept or converted from Latin-1, so it has to be
// strict: one bad sequence makes the whole text count as Latin-1.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop would read past
        // it: i = 4 and n = 2 need a size of at least 7.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Indexed by the number of continuation bytes. It rejects overlong forms: C0 80 decodes to
        // 0, which is below the 0x80 a two-byte form must reach.
        static constexpr std::array<char32_t, 4> minimum{0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Bytes from 0x80 up become two bytes, hence the doubled reserve. 0xE9 splits into 0xC0 | 3 and
// 0x80 | 0x29, giving C3 A9.
std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Created on first use and kept for the life of the process. With it the decimal separator is a
// point even where the user's locale has a comma.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

} // namespace

std::optional<double> DXFImporter::readDouble(std::string_view value) {
    value = trimmed(value);
    if (value.empty()) return std::nullopt;
    std::array<char, 128> small{};
    std::string large;
    const char* text = nullptr;
    // strtod_l needs a terminating zero, which a view does not promise. The buffer starts
    // zero-filled and takes at most 127 characters, so one zero remains; longer text goes through
    // a heap string.
    if (value.size() < small.size()) {
        std::copy(value.begin(), value.end(), small.begin());
        text = small.data();
    } else {
        large.assign(value);
        text = large.c_str();
    }
    char* end = nullptr;
    const double v = strtod_l(text, &end, cLocale());
    // The whole text must be the number; a value that is not finite cannot reach the project.
    if (end != text + value.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> DXFImporter::readInt(std::string_view value) {
    value = trimmed(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty()) return std::nullopt;
    for (char c : value)
        if (c < '0' || c > '9') return std::nullopt;
    // Digits read as a negative magnitude so that the most negative integer fits.
    std::int64_t out = 0;
    for (char c : value) {
        const int digit = c - '0';
        // Checked before the multiplication, since signed overflow is undefined. The division
        // rounds towards zero, which for these negative numbers is exactly the smallest value that
        // still fits after the digit is taken off.
        if (out < (INT64_MIN + digit) / 10) return std::nullopt;
        out = out * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign has no positive counterpart in 64 bits, so it
        // is refused instead of negated.
        if (out == INT64_MIN) return std::nullopt;
        out = -out;
    }
    return out;
}

// Accepts both kinds of slash, whatever the platform, and skips empty parts: "pics\a.png" gives
// "a.png", "pics/" gives "pics", and a path of slashes alone gives an empty string.
std::string DXFImporter::fileName(std::string_view path) {
    std::string_view last;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (i > begin) last = path.substr(begin, i - begin);
            begin = i + 1;
        }
    }
    return std::string(last);
}

DXFImporter::Document DXFImporter::readDocument(std::string_view bytes) {
    auto text = std::make_unique<std::string>(validUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes));
    // Latin-1 decodes every byte string; the text error is left for text without a single group.
    if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
    if (text->starts_with("AutoCAD Binary DXF"))
        throw ImportError(std::string(errorDomain), 2, std::string(binaryMessage));
    // The pairs point into the heap string behind text. Handing over the pointer leaves the
    // characters where they are, so the views stay valid when the Document is moved; a string held
    // by value could relocate short text.
    Document doc;
    doc.pairs = pairs(*text, &doc.damaged);
    // Text that holds no pair at all is not a DXF drawing, whatever its name says.
    if (doc.pairs.empty() && std::ranges::any_of(*text, [](char c) { return !std::isspace(static_cast<unsigned char>(c)); }))
        throw ImportError(std::string(errorDomain), 1, std::string(notTextMessage));
    if (doc.pairs.empty()) doc.damaged = false; // an empty file is an empty drawing
    doc.text = std::move(text);
    return doc;
}

std::vector<DXFImporter::Pair> DXFImporter::pairs(std::string_view text, bool* damaged) {
    // Lines end at "\n", "\r" or "\r\n"; the text after the last break is a
    // line too, even when empty. They are read as they come: a list of every
    // line first would be a large block of fresh memory for a large drawing.
    std::size_t at = 0;
    bool last = false;
    // Returns false once the final line has been handed out. The last flag is needed because at
    // does not advance past that line.
    const auto nextLine = [&](std::string_view& line) {
        if (last) return false;
        std::size_t i = at;
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        line = text.substr(at, i - at);
        if (i == text.size()) last = true;
        else at = i + (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
        return true;
    };

    std::vector<Pair> out;
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 2 + 1);
    bool ended = false, resynchronised = false;
    std::string_view line, value;
    bool more = nextLine(line);
    while (more && nextLine(value)) {
        const auto code = readInt(line);
        if (!code) {
            // Not a code line: resynchronise one line further down. Blank lines
            // after the end marker are harmless; before it, something was lost.
            if (!ended && (!out.empty() || !trimmed(line).empty())) resynchronised = true;
            // The rejected value line becomes the next candidate for a code. With the lines
            // "junk", "0", "SECTION", the first step drops "junk" and the second reads the pair 0,
            // SECTION.
            line = value;
            continue;
        }
        out.push_back({*code, trimmed(value)});
        if (*code == 0 && out.back().value == "EOF") ended = true;
        more = nextLine(line);
    }
    // A file without its EOF pair counts as damaged too, since it may have been cut short.
    if (damaged) *damaged = resynchronised || !ended;
    return out;
}

// Millimetres per drawing unit, taken from the first $INSUNITS header variable, whose value is the
// pair after its name. Inches give 25.4 and metres 1000; a missing, unreadable or unlisted unit
// leaves the drawing at 1.
double DXFImporter::unitScale(const std::vector<Pair>& pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].code != 9 || pairs[i].value != "$INSUNITS") continue;
        if (i + 1 >= pairs.size()) return 1;
        switch (readInt(pairs[i + 1].value).value_or(0)) {
        case 1: return 25.4;
        case 2: return 304.8;
        case 5: return 10;
        case 6: return 1000;
        default: return 1;
        }
    }
    return 1;
}

DXFImporter::LayerColors DXFImporter::layerColors(const std::vector<Pair>& pairs) {
    LayerColors out;
    bool inTables = false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        if (p.code != 0) continue;
        if (p.value == "SECTION") {
            if (i + 1 < pairs.size() && pairs[i + 1].code == 2) inTables = pairs[i + 1].value == "TABLES";
            continue;
        }
        if (!inTables || p.value != "LAYER") continue;
        std::optional<std::string_view> name;
        std::optional<std::int64_t> color;
        // The record runs to the next code 0. A layer lacking a name or a readable colour is left
        // out, and a later layer of the same name replaces an earlier one. The colour keeps its
        // sign.
        for (std::size_t k = i + 1; k < pairs.size() && pairs[k].code != 0; ++k) {
            if (pairs[k].code == 2) name = pairs[k].value;
            else if (pairs[k].code == 62) color = readInt(pairs[k].value);
        }
        if (name && color) out.insert_or_assign(std::string(*name), *color);
    }
    return out;
}

// Pairs that come before the first code 0 of the section belong to no record and are dropped. A
// record still open when the text ends is kept, so a truncated file loses no more than it must.
std::vector<DXFImporter::Entity> DXFImporter::sectionEntities(const std::vector<Pair>& pairs,
                                                              std::string_view section) {
    std::vector<Entity> out;
    bool inside = false;
    std::optional<Entity> current;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        if (p.code == 0 && p.value == "SECTION" && i + 1 < pairs.size() && pairs[i + 1].code == 2) {
            inside = pairs[i + 1].value == section;
            continue; // the name pair is handled next like any other pair
        }
        if (p.code == 0) {
            if (!inside) continue;
            if (current) out.push_back(std::move(*current));
            current.reset();
            if (p.value == "ENDSEC") inside = false;
            else current = Entity{p.value, {}};
            continue;
        }
        if (inside && current) current->codes.push_back(p);
    }
    if (current) out.push_back(std::move(*current));
    return out;
}

DXFImporter::Blocks DXFImporter::readBlocks(const std::vector<Entity>& records) {
    Blocks out;
    std::optional<std::string> name;
    Block current;
    for (const Entity& e : records) {
        if (e.type == "BLOCK") {
            // The name is upper-cased because Walker::insert looks blocks up that way. Without a
            // code 2 or 3 the block's records are skipped up to ENDBLK.
            const auto n = e.value(2) ? e.value(2) : e.value(3);
            name = n ? std::optional<std::string>(::quarn::text::asciiUpper(*n)) : std::nullopt;
            current = Block{{e.doubleValue(10).value_or(0), e.doubleValue(20).value_or(0)}, {}};
        } else if (e.type == "ENDBLK") {
            // The first definition of a name wins, and a block that is not ended by ENDBLK is not
            // stored.
            if (name && !out.contains(*name)) out.emplace(*name, std::move(current));
            name.reset();
            current = Block{};
        } else if (name) {
            current.entities.push_back(e);
        }
    }
    return out;
}

DXFImporter::PictureFiles DXFImporter::pictureFiles(const std::vector<Entity>& records) {
    PictureFiles out;
    for (const Entity& e : records) {
        if (e.type != "IMAGEDEF") continue;
        // The handle is the key by which an IMAGE record's code 340 finds its file, so both sides
        // upper-case it.
        const auto handle = e.value(5), path = e.value(1);
        if (!handle || !path) continue;
        std::string file = fileName(*path);
        if (!file.empty()) out.insert_or_assign(::quarn::text::asciiUpper(*handle), std::move(file));
    }
    return out;
}

std::optional<std::string> DXFImporter::aciColor(std::int64_t index) {
    static constexpr std::array<std::string_view, 9> colors{"#FF0000", "#FFFF00", "#00FF00", "#00FFFF", "#0000FF",
                                                            "#FF00FF", "#000000", "#808080", "#C0C0C0"};
    // The most negative integer cannot be negated, so it leaves before the next line. Otherwise
    // the sign is ignored: -3 has magnitude 3 and gives "#00FF00".
    if (index == INT64_MIN) return std::nullopt;
    const std::int64_t magnitude = index < 0 ? -index : index;
    if (magnitude < 1 || magnitude > 9) return std::nullopt;
    return std::string(colors[static_cast<std::size_t>(magnitude - 1)]);
}

// Builds the flat part of the object coordinate system from the extrusion direction in codes 210,
// 220 and 230. No value means that the coordinates can be used as they are. For the direction (0,
// 0, -1) the axes become (-1, 0) and (0, 1), so x is mirrored.
std::optional<Transform2D> DXFImporter::ocs(const Entity& e) {
    const auto z = e.doubleValue(230);
    if (!z) return std::nullopt;
    double nx = e.doubleValue(210).value_or(0), ny = e.doubleValue(220).value_or(0), nz = *z;
    if (nx == 0 && ny == 0 && nz > 0) return std::nullopt;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
    nx /= len;
    ny /= len;
    nz /= len;
    double ax, ay, az;
    // The DXF arbitrary axis rule: near the world Z axis the x axis is Y × N, elsewhere Z × N. The
    // 1/64 limit is part of the format; another limit would turn objects differently from the
    // program that wrote them.
    if (std::abs(nx) < 1.0 / 64 && std::abs(ny) < 1.0 / 64) {
        ax = nz; ay = 0; az = -nx;
    } else {
        ax = -ny; ay = nx; az = 0;
    }
    const double alen = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= alen;
    ay /= alen;
    az /= alen;
    // B = N × A
    const double bx = ny * az - nz * ay, by = nz * ax - nx * az;
    // The elevation lifts the plane along N; under a tilted extrusion that shifts
    // the view from above too. Code 38 where the record has one, else the z of its first point.
    const double elevation = e.doubleValue(38).value_or(e.doubleValue(30).value_or(0));
    return Transform2D(ax, ay, bx, by, elevation * nx, elevation * ny);
}

// The inner transform is applied first. A missing one stands for no change, and two missing ones
// give none.
std::optional<Transform2D> DXFImporter::compose(const std::optional<Transform2D>& outer,
                                                const std::optional<Transform2D>& inner) {
    if (!outer) return inner;
    if (!inner) return outer;
    return outer->concatenating(*inner);
}

// The first pair with the code wins; records that repeat a code need all or a walk over codes.
std::optional<std::string_view> DXFImporter::Entity::value(std::int64_t code) const {
    for (const Pair& p : codes)
        if (p.code == code) return p.value;
    return std::nullopt;
}

std::optional<double> DXFImporter::Entity::doubleValue(std::int64_t code) const {
    const auto v = value(code);
    return v ? readDouble(*v) : std::nullopt;
}

std::optional<std::int64_t> DXFImporter::Entity::intValue(std::int64_t code) const {
    const auto v = value(code);
    return v ? readInt(*v) : std::nullopt;
}

// Keeps file order and leaves out values that are not numbers.
std::vector<double> DXFImporter::Entity::all(std::int64_t code) const {
    std::vector<double> out;
    for (const Pair& p : codes)
        if (p.code == code)
            if (const auto v = readDouble(p.value)) out.push_back(*v);
    return out;
}

std::string_view DXFImporter::Entity::layer() const { return value(8).value_or("0"); }

} // namespace quarn
