#pragma once

// Writes the records of CRV streams field by field, from the byte tables of
// their layout, for the readers' tests. Nothing of the program that writes CRV
// files is used or read.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::crv::testing {

// The identifier that RecordWriter::key writes: 00 01 … 0F with `first` in place of the first byte.
std::array<std::uint8_t, 16> keyOf(std::uint8_t first);

struct RecordWriter {
    std::vector<std::uint8_t> data;

    RecordWriter& bytes(std::initializer_list<std::uint8_t> b);
    RecordWriter& bytes(std::string_view raw);
    RecordWriter& ascii(std::string_view text) { return bytes(text); }
    RecordWriter& zeros(std::size_t n);
    RecordWriter& u16(std::uint16_t v);
    RecordWriter& u32(std::uint32_t v);
    RecordWriter& f64(double v);
    // A wide archive string: FF FE FF, the length in UTF-16 units (8-bit, or FF
    // then 16-bit), the UTF-16LE text. `text` is UTF-8.
    RecordWriter& wide(std::string_view text, bool forceLongLength = false);
    // A narrow archive string: the length (8-bit, FF then 16-bit, or FF FF FF
    // then 32-bit), the Latin-1 bytes.
    RecordWriter& narrow(std::string_view latin1);
    // The identifier 00 01 02 … 0F with `first` in place of the first byte.
    RecordWriter& key(std::uint8_t first);
    RecordWriter& f32(float v);

    // A layer record: 4, the layer's identifier, its wide name.
    RecordWriter& layerRecord(const std::array<std::uint8_t, 16>& id, std::string_view name);
    // The material record: 4 bytes, the units byte (0 inches), a flag, then
    // minX, minY, minZ, maxX, maxY, maxZ as doubles.
    RecordWriter& materialSize(std::uint8_t units, const std::array<double, 6>& box);

    // Drawing objects of the vector stream.
    // Object header: 10, the object's identifier, its layer's identifier, eight zeros.
    RecordWriter& objectHeader(std::uint8_t id, std::uint8_t layer);
    // Contour header: marker 7, level, tolerance, ten zeros, the span count.
    RecordWriter& contourHeader(std::uint32_t count, std::int32_t level = 0, double tolerance = 0.001);
    // A group record: its object header, then archive data ending 10 bytes
    // before the next object header with the marker 1, the member count and a class tag.
    RecordWriter& groupRecord(std::uint8_t id, std::uint32_t members);
    struct Point {
        double x = 0, y = 0;
    };
    RecordWriter& lineSpan(Point a, Point b, std::uint32_t dimension = 2, std::uint8_t kind = 0, std::uint32_t code = 1);
    RecordWriter& arcSpan(Point a, Point b, double bulge, std::uint32_t dimension = 2);
    RecordWriter& bezierSpan(Point a, Point c1, Point c2, Point b, std::uint32_t dimension = 2);

    // Toolpath records.
    // A class tag: FF FF, schema 1, the name's length and the name; or a two-byte reference.
    RecordWriter& newClass(std::string_view name);
    // Toolpath header: 10, 16 bytes, the wide name; the bit's class tag follows.
    RecordWriter& toolpathHeader(std::string_view name);
    struct Bit {
        std::uint32_t type = 1;
        std::uint32_t version = 7;
        bool metric = true;
        double diameter = 6.35, passDepth = 3, stepover = 2.5, feed = 1000, plunge = 300;
        std::int32_t rateUnits = 1, rpm = 18000;
        std::string name = "End Mill";  // version 7: raw Latin-1 bytes; version 8: wide
    };
    // Version 7 writes the name; version 8 writes the item count, then the caller
    // writes the items and bitNamePart.
    RecordWriter& bit(const Bit& fields, std::uint32_t items = 0);
    RecordWriter& bitNamePart(std::string_view name);
    // A parameter record's class tag (the new class "utParameter", or a
    // reference), the 2, the wide name and the kind; the value follows.
    RecordWriter& parameter(std::string_view name, std::uint32_t kind, std::optional<std::uint16_t> reference = {});
    // Parameter records with their values.
    RecordWriter& numberParameter(std::string_view name, double v) { return parameter(name, 0).f64(v); }
    RecordWriter& integerParameter(std::string_view name, std::int32_t v) {
        return parameter(name, 1).u32(static_cast<std::uint32_t>(v));
    }
    RecordWriter& flagParameter(std::string_view name, bool v) {
        return parameter(name, 2).bytes({static_cast<std::uint8_t>(v ? 1 : 0)});
    }
    RecordWriter& textParameter(std::string_view name, std::string_view v) { return parameter(name, 3).wide(v); }
    // A toolpath its node owns: the node, then its header and a version-7 bit (or
    // a version-8 bit with `items` flag items and its name part).
    RecordWriter& ownedToolpath(std::string_view name, const Bit& fields, std::uint32_t items = 0);
    RecordWriter& ownedToolpath(std::string_view name) { return ownedToolpath(name, Bit{}); }
    // A node record: 3, a wide name, the version pattern, 37 bytes; its class tag follows.
    RecordWriter& node(std::string_view name);
    // A vector list: 2, a zero byte, the count, the identifiers.
    RecordWriter& vectorList(const std::vector<std::uint8_t>& firstBytes);

    // Calculated moves: a block's byte length, then its records (type, start and
    // end as floats, the record's length, zeros up to that length).
    struct Motion {
        std::uint32_t type;
        std::array<double, 3> from, to;
        std::uint32_t length = 32;
    };
    RecordWriter& moveBlock(const std::vector<Motion>& records, int lengthAdjust = 0);

    // 3D models.
    // A decompressed relief block: columns, rows, the rectangle's size and
    // corner (floats) at their offsets, the heights from byte 64.
    RecordWriter& reliefBlock(std::int32_t nx, std::int32_t ny, float width, float height, float minX, float minY,
                              const std::vector<float>& heights);
    // A relief record behind its tag: 4 bytes, the decoded size, the
    // properties' length and bytes, the compressed size and stream.
    RecordWriter& reliefRecord(std::uint32_t decodedSize, const std::vector<std::uint8_t>& props,
                               const std::vector<std::uint8_t>& stream);
    // An instance record behind its tag: the 3 × 3 matrix at +25, the wide
    // name at +169, the height at name end + 25 and the placed model's
    // identifier (when given) at name end + 29, with 80 bytes behind the name.
    RecordWriter& instanceRecord(const std::array<double, 9>& matrix, std::string_view name, float height,
                                 std::optional<std::uint8_t> model);
    // A model node tag, 4 bytes and the model's identifier.
    RecordWriter& modelNode(std::uint8_t id);
};

} // namespace quarn::crv::testing
