/*
 * Builds the records of CRV streams in a growing buffer, with the low byte of a number first
 * whatever the host's byte order. Each method appends its fields to the buffer and returns the
 * writer, so calls chain and their order is the order of the bytes. Larger records are composed of
 * the small primitives, and records refer to each other through 16-byte keys derived from a single
 * byte. Nothing is patched afterwards, so a count or length has to be known when its field is
 * appended.
 */
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

#include <bit>

namespace quarn::crv::testing {

RecordWriter& RecordWriter::bytes(std::initializer_list<std::uint8_t> b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
}

RecordWriter& RecordWriter::bytes(std::string_view raw) {
    data.insert(data.end(), raw.begin(), raw.end());
    return *this;
}

RecordWriter& RecordWriter::zeros(std::size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
}

RecordWriter& RecordWriter::u16(std::uint16_t v) { return bytes({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }

RecordWriter& RecordWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

RecordWriter& RecordWriter::f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
}

// Decodes the text to UTF-16 before writing, as the length field counts units and stands ahead of
// them. The input has to be valid UTF-8, since the lead byte alone decides how many bytes follow,
// and the unit count has to fit 16 bits.
RecordWriter& RecordWriter::wide(std::string_view text, bool forceLongLength) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if (c < 0xE0) { cp = c & 0x1F; extra = 1; }
        else if (c < 0xF0) { cp = c & 0x0F; extra = 2; }
        else { cp = c & 0x07; extra = 3; }
        ++i;
        // For the degree sign, C2 B0, the lead byte gives 2 and the next makes it 2 * 64 + 0x30 =
        // 0xB0. The size check stops a sequence that the end of the text cuts short.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = cp << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Beyond 16 bits a character takes two units: U+1F600 leaves 0xF600, which gives D83D and
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    bytes({0xFF, 0xFE, 0xFF});
    // FF announces the long form, so 254 is the most that one byte can state, and 255 is written
    // FF FF 00. forceLongLength uses the long form for short texts too: 3 becomes FF 03 00.
    if (units.size() < 0xFF && !forceLongLength) {
        data.push_back(static_cast<std::uint8_t>(units.size()));
    } else {
        data.push_back(0xFF);
        u16(static_cast<std::uint16_t>(units.size()));
    }
    for (std::uint16_t u : units)
        u16(u);
    return *this;
}

RecordWriter& RecordWriter::narrow(std::string_view latin1) {
    // The largest value of each size announces the next size, so 254 is the last 8-bit length and
    // 65534 the last 16-bit one.
    if (latin1.size() < 0xFF) {
        data.push_back(static_cast<std::uint8_t>(latin1.size()));
    } else if (latin1.size() < 0xFFFF) {
        data.push_back(0xFF);
        u16(static_cast<std::uint16_t>(latin1.size()));
    } else {
        bytes({0xFF, 0xFF, 0xFF});
        u32(static_cast<std::uint32_t>(latin1.size()));
    }
    return bytes(latin1);
}

std::array<std::uint8_t, 16> keyOf(std::uint8_t first) {
    std::array<std::uint8_t, 16> k{};
    for (std::uint8_t i = 0; i < 16; ++i)
        k[i] = i;
    k[0] = first;
    return k;
}

RecordWriter& RecordWriter::key(std::uint8_t first) {
    const auto k = keyOf(first);
    data.insert(data.end(), k.begin(), k.end());
    return *this;
}

RecordWriter& RecordWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

RecordWriter& RecordWriter::objectHeader(std::uint8_t id, std::uint8_t layer) {
    return u32(10).key(id).key(layer).zeros(8);
}

RecordWriter& RecordWriter::groupRecord(std::uint8_t id, std::uint32_t members) {
    // Groups go on layer 0xA0, whatever layer their members name.
    return objectHeader(id, 0xA0).zeros(5).u32(1).u32(members).u16(0x8003);
}

RecordWriter& RecordWriter::contourHeader(std::uint32_t count, std::int32_t level, double tolerance) {
    return u32(7).u32(static_cast<std::uint32_t>(level)).f64(tolerance).zeros(10).u32(count);
}

namespace {
// The 61 (or 69) bytes every span record starts with.
void spanHead(RecordWriter& w, std::uint8_t kind, std::uint32_t dimension, std::uint32_t code, RecordWriter::Point a,
              RecordWriter::Point b) {
    w.bytes({kind}).u32(dimension).u32(code).f64(a.x).f64(a.y).zeros(8).f64(b.x).f64(b.y).zeros(8).zeros(4);
    if (dimension == 3)
        w.zeros(8);
}
} // namespace

RecordWriter& RecordWriter::lineSpan(Point a, Point b, std::uint32_t dimension, std::uint8_t kind, std::uint32_t code) {
    spanHead(*this, kind, dimension, code, a, b);
    return *this;
}

RecordWriter& RecordWriter::arcSpan(Point a, Point b, double bulge, std::uint32_t dimension) {
    spanHead(*this, 1, dimension, 0, a, b);
    return f64(bulge);
}

RecordWriter& RecordWriter::bezierSpan(Point a, Point c1, Point c2, Point b, std::uint32_t dimension) {
    // Both end points belong to the shared head, so the control points come last in the record,
    // unlike in the arguments. In two dimensions that makes 61 + 32 = 93 bytes.
    spanHead(*this, 2, dimension, 6, a, b);
    return f64(c1.x).f64(c1.y).f64(c2.x).f64(c2.y);
}

RecordWriter& RecordWriter::newClass(std::string_view name) {
    return u16(0xFFFF).u16(1).u16(static_cast<std::uint16_t>(name.size())).ascii(name);
}

RecordWriter& RecordWriter::toolpathHeader(std::string_view name) { return u32(10).zeros(16).wide(name); }

RecordWriter& RecordWriter::bit(const Bit& b, std::uint32_t items) {
    u32(2).u32(b.type).zeros(8).u32(b.version).bytes({static_cast<std::uint8_t>(b.metric ? 1 : 0)});
    f64(b.diameter).f64(b.passDepth).f64(b.stepover).f64(b.feed).f64(b.plunge);
    u32(static_cast<std::uint32_t>(b.rateUnits)).u32(static_cast<std::uint32_t>(b.rpm)).zeros(4);
    // The two forms part here, after 73 common bytes. Any version other than 7 takes the second,
    // which ends at the item count and holds no name yet.
    if (b.version == 7)
        return u32(static_cast<std::uint32_t>(b.name.size())).bytes(b.name);
    return zeros(16).u32(items);
}

RecordWriter& RecordWriter::bitNamePart(std::string_view name) { return wide("form").wide("").zeros(132).wide(name); }

RecordWriter& RecordWriter::parameter(std::string_view name, std::uint32_t kind, std::optional<std::uint16_t> reference) {
    // The bytes for a new class are those newClass() would give; 0x0B is the length of
    // "utParameter".
    if (reference)
        u16(*reference);
    else
        bytes({0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00}).ascii("utParameter");
    return u32(2).wide(name).u32(kind);
}

RecordWriter& RecordWriter::moveBlock(const std::vector<Motion>& records, int lengthAdjust) {
    std::uint32_t total = 0;
    for (const auto& m : records)
        total += m.length;
    // The block states the sum of the records' lengths plus lengthAdjust, so a nonzero adjustment
    // makes it disagree with them: two records of 32 with -1 state 63.
    u32(static_cast<std::uint32_t>(static_cast<int>(total) + lengthAdjust));
    for (const auto& m : records) {
        u32(m.type);
        for (double v : m.from)
            f32(static_cast<float>(v));
        for (double v : m.to)
            f32(static_cast<float>(v));
        u32(m.length);
        // The fields above take 4 + 12 + 12 + 4 = 32 bytes, so a length of 40 adds 8 zeros. A
        // smaller length still writes all 32.
        zeros(m.length > 32 ? m.length - 32 : 0);
    }
    return *this;
}

RecordWriter& RecordWriter::ownedToolpath(std::string_view name, const Bit& fields, std::uint32_t items) {
    node(name).newClass("tpToolpathNode");
    toolpathHeader(name).newClass(fields.version == 8 ? "utFormTool" : "utEndMillTool").bit(fields, items);
    // The items have to follow bit() directly, as it ends with their count, and the name part
    // comes after them. For version 7 the items argument has no effect.
    if (fields.version == 8) {
        for (std::uint32_t i = 0; i < items; ++i)
            flagParameter("Item" + std::to_string(i), true);
        bitNamePart(fields.name);
    }
    return *this;
}

RecordWriter& RecordWriter::node(std::string_view name) {
    return u32(3).wide(name).u32(16).ascii("Vectric__Version").u32(1).u32(36).zeros(37);
}

RecordWriter& RecordWriter::vectorList(const std::vector<std::uint8_t>& firstBytes) {
    u32(2).bytes({0}).u32(static_cast<std::uint32_t>(firstBytes.size()));
    for (std::uint8_t b : firstBytes)
        key(b);
    return *this;
}

RecordWriter& RecordWriter::reliefBlock(std::int32_t nx, std::int32_t ny, float width, float height, float minX,
                                        float minY, const std::vector<float>& heights) {
    zeros(8).u32(static_cast<std::uint32_t>(nx)).u32(static_cast<std::uint32_t>(ny)).zeros(8);
    // Width lands at byte 24, height at 28 and the corner at 40 and 44. The caller has to pass nx
    // * ny heights, as their number isn't checked here.
    f32(width).f32(height).zeros(8).f32(minX).f32(minY).zeros(16);
    for (float h : heights)
        f32(h);
    return *this;
}

RecordWriter& RecordWriter::reliefRecord(std::uint32_t decodedSize, const std::vector<std::uint8_t>& props,
                                         const std::vector<std::uint8_t>& stream) {
    zeros(4).u32(decodedSize).u32(static_cast<std::uint32_t>(props.size()));
    data.insert(data.end(), props.begin(), props.end());
    u32(static_cast<std::uint32_t>(stream.size()));
    data.insert(data.end(), stream.begin(), stream.end());
    return *this;
}

RecordWriter& RecordWriter::instanceRecord(const std::array<double, 9>& matrix, std::string_view name, float height,
                                           std::optional<std::uint8_t> model) {
    zeros(25);
    for (double v : matrix)
        f64(v);
    // The matrix ends at 25 + 9 * 8 = 97, so 72 zeros bring the name to 169.
    zeros(169 - 97).wide(name).zeros(25).f32(height);
    // Without a model, 16 zeros hold the key's place, so the record keeps its length.
    if (model)
        key(*model);
    else
        zeros(16);
    return zeros(60);
}

RecordWriter& RecordWriter::modelNode(std::uint8_t id) { return ascii("cmModelNode").zeros(4).key(id); }

RecordWriter& RecordWriter::layerRecord(const std::array<std::uint8_t, 16>& id, std::string_view name) {
    u32(4);
    data.insert(data.end(), id.begin(), id.end());
    return wide(name);
}

RecordWriter& RecordWriter::materialSize(std::uint8_t units, const std::array<double, 6>& box) {
    zeros(4).bytes({units, 0});
    for (double v : box)
        f64(v);
    return *this;
}

} // namespace quarn::crv::testing
