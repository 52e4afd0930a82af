/*
 * Recognizes a model file and turns it into a flat list of triangle corners. A known file
 * extension decides the format first, and the leading bytes are examined only when the name does
 * not settle it. The chosen format then selects a reader, and the triangle limit is enforced
 * around it, for binary STL even before parsing. The height map conversion at the end chains this
 * loading step to the triangle rasterizer with the application's own limit.
 */
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Foundation/Text.h"

#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Models/OBJReader.h"
#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn::modelformat {

namespace {

// Assembles the little-endian triangle count of a binary STL. It indexes without checks, so
// callers must first know that there are at least 84 bytes.
std::uint32_t countAt80(std::span<const std::uint8_t> d) {
    return static_cast<std::uint32_t>(d[80]) | static_cast<std::uint32_t>(d[81]) << 8 |
           static_cast<std::uint32_t>(d[82]) << 16 | static_cast<std::uint32_t>(d[83]) << 24;
}

// A binary STL is 84 bytes plus 50 per triangle, so a count of 2 needs exactly 184 bytes. The
// product is taken in 64 bits because a count near the 32-bit maximum would otherwise wrap and
// could match a small file.
bool hasBinarySTLSize(std::span<const std::uint8_t> d) {
    return d.size() >= 84 && d.size() == 84 + 50 * static_cast<std::uint64_t>(countAt80(d));
}

// Code points of UTF-8 text, or of ISO 8859-1 when it is not UTF-8.
std::u32string decodeText(std::span<const std::uint8_t> d) {
    const std::string_view bytes(reinterpret_cast<const char*>(d.data()), d.size());
    std::u32string out;
    out.reserve(d.size());
    if (!detail::isValidUtf8(bytes)) {
        for (std::uint8_t b : d) out.push_back(b);
        return out;
    }
    for (std::size_t i = 0; i < d.size();) {
        const std::uint8_t b = d[i];
        // The lead byte alone gives the length, and the continuation bytes are sure to exist,
        // because the text was validated above. For C3 A9, n is 2 and the code point is 3 << 6 |
        // 0x29 = 0xE9.
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (d[i + static_cast<std::size_t>(k)] & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool isNewline(char32_t c) {
    return c == U'\n' || c == 0x0B || c == 0x0C || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhite(char32_t c) {
    return c == U' ' || c == U'\t' || isNewline(c) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string millions(std::int64_t count) {
    const double x = static_cast<double>(count) / 1'000'000.0;
    if (x == std::trunc(x)) return fmt::format("{:.0f} million", x);
    return fmt::format("{:.1f} million", x);
}

} // namespace

std::string_view rawValue(ModelFormat f) {
    switch (f) {
    case ModelFormat::stl: return "stl";
    case ModelFormat::obj: return "obj";
    case ModelFormat::threeMF: return "3mf";
    }
    return "stl";
}

std::optional<ModelFormat> fromRawValue(std::string_view raw) {
    for (ModelFormat f : allCases)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

std::string_view label(ModelFormat f) {
    switch (f) {
    case ModelFormat::stl: return "STL";
    case ModelFormat::obj: return "OBJ";
    case ModelFormat::threeMF: return "3MF";
    }
    return "STL";
}

std::vector<std::string> fileExtensions(ModelFormat f) { return {std::string(rawValue(f))}; }

std::vector<std::string> allExtensions() {
    std::vector<std::string> out;
    for (ModelFormat f : allCases)
        for (auto& e : fileExtensions(f)) out.push_back(e);
    return out;
}

std::optional<ModelFormat> detect(std::string_view path) {
    const auto slash = path.find_last_of('/');
    // Directories are cut off first so that a dot in one of them is not taken for an extension:
    // "parts.stl/readme" yields nothing, and neither does the bare name ".stl".
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return fromRawValue(text::asciiLower(name.substr(dot + 1)));
}

std::optional<ModelFormat> detect(std::span<const std::uint8_t> data, std::optional<std::string_view> filename) {
    if (filename)
        if (auto f = detect(*filename)) return f;
    if (data.empty()) return std::nullopt;
    if (data.size() >= 4 && data[0] == 0x50 && data[1] == 0x4B && data[2] == 0x03 && data[3] == 0x04)
        return ModelFormat::threeMF;
    // The size test precedes the text tests because a binary STL's free-form header may itself
    // begin with "solid".
    if (hasBinarySTLSize(data)) return ModelFormat::stl;
    // The cut at 8192 bytes can split a multibyte character. The sample then decodes as ISO
    // 8859-1, which leaves the ASCII keywords searched for below intact.
    const std::u32string text = decodeText(data.first(std::min<std::size_t>(data.size(), 8192)));
    std::size_t i = 0;
    while (i < text.size() && isWhite(text[i])) ++i;
    if (text.compare(i, 5, U"solid") == 0) return ModelFormat::stl;
    if (text.find(U"vertex") != std::u32string::npos) return ModelFormat::stl;
    std::size_t start = 0;
    // The extra pass at k == text.size() ends the last line when no newline follows it.
    for (std::size_t k = 0; k <= text.size(); ++k) {
        if (k < text.size() && !isNewline(text[k])) continue;
        std::size_t a = start;
        while (a < k && (text[a] == U' ' || text[a] == U'\t')) ++a;
        // The keyword must be one letter followed by a blank, so "v 0 0 1" matches while "vn 0 0
        // 1" does not.
        if (a + 1 < k && (text[a] == U'v' || text[a] == U'f') && (text[a + 1] == U' ' || text[a + 1] == U'\t'))
            return ModelFormat::obj;
        start = k + 1;
    }
    return std::nullopt;
}

HeightMap::ImportError tooMany(std::int64_t count, std::int64_t limit) {
    return HeightMap::ImportError::unreadable("it has " + millions(count) + " triangles; Tavren reads up to " +
                                              millions(limit) + ". Reduce it in your modeling program and try again.");
}

TriangleList triangles(ModelFormat format, std::span<const std::uint8_t> data, std::int64_t limit) {
    TriangleList out;
    switch (format) {
    case ModelFormat::stl:
        // Refusing here avoids building a huge list. Text STL has no count to read in advance and
        // is caught by the check after the switch.
        if (hasBinarySTLSize(data) && static_cast<std::int64_t>(countAt80(data)) > limit)
            throw tooMany(countAt80(data), limit);
        out = HeightMap::stlTriangles(data);
        break;
    case ModelFormat::obj: out = OBJReader::triangles(data, limit); break;
    case ModelFormat::threeMF: out = ThreeMFReader::read(data, limit).triangles; break;
    }
    // Three consecutive corners make one triangle.
    const auto count = static_cast<std::int64_t>(out.size() / 3);
    if (count > limit) throw tooMany(count, limit);
    return out;
}

} // namespace quarn::modelformat

namespace quarn {

HeightMap::Conversion HeightMap::fromModel(std::span<const std::uint8_t> data, ModelFormat format,
                                          Orientation orientation, std::int64_t maxSide,
                                          const std::atomic<bool>* cancelled) {
    // The cancel flag reaches only the conversion; reading the triangles runs to its end.
    return HeightMap::fromTriangles(modelformat::triangles(format, data, modelformat::maxTriangles), orientation,
                                    maxSide, cancelled);
}

} // namespace quarn
