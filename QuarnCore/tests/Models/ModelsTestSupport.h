#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Models/HeightMap.h"

namespace quarn::testing {

inline std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/models/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Writes archives the way lib3mf does: every size and offset in the headers
// is 0xFFFFFFFF with the real values in a ZIP64 extra field, and the end
// record points through a locator at a ZIP64 end record. `real` replaces the
// values written into the extra fields and ZIP64 records when set, so a test
// can claim sizes that really need ZIP64. Shares nothing with ZipArchive.
struct Zip64Style {
    struct Entry {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    std::uint64_t claimedSize = 0;   // when nonzero, the uncompressed size written
    std::uint32_t locatorDisks = 1;  // total disks in the locator
    bool withExtra = true;
    bool sentinelEnd = true;         // 0xFFFF / 0xFFFFFFFF in the classic end record

    static void put(std::vector<std::uint8_t>& o, std::uint64_t v, int n) {
        for (int k = 0; k < n; ++k) o.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }

    std::vector<std::uint8_t> write(const std::vector<Entry>& entries) const {
        std::vector<std::uint8_t> out, central;
        for (const Entry& e : entries) {
            std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(e.data.size())) + 16);
            z_stream z{};
            deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            z.next_in = const_cast<Bytef*>(e.data.data());
            z.avail_in = static_cast<uInt>(e.data.size());
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, Z_FINISH);
            packed.resize(z.total_out);
            deflateEnd(&z);
            const auto crc = static_cast<std::uint32_t>(::crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
            const std::uint64_t usize = claimedSize ? claimedSize : e.data.size();
            const std::uint64_t offset = out.size();
            put(out, 0x04034B50u, 4);
            put(out, 45, 2), put(out, 0, 2), put(out, 8, 2), put(out, 0, 4), put(out, crc, 4);
            put(out, 0xFFFFFFFFu, 4), put(out, 0xFFFFFFFFu, 4), put(out, e.name.size(), 2), put(out, 20, 2);
            out.insert(out.end(), e.name.begin(), e.name.end());
            put(out, 1, 2), put(out, 16, 2), put(out, usize, 8), put(out, packed.size(), 8);
            out.insert(out.end(), packed.begin(), packed.end());
            put(central, 0x02014B50u, 4);
            put(central, 45, 2), put(central, 45, 2), put(central, 0, 2), put(central, 8, 2), put(central, 0, 4);
            put(central, crc, 4), put(central, 0xFFFFFFFFu, 4), put(central, 0xFFFFFFFFu, 4);
            put(central, e.name.size(), 2), put(central, withExtra ? 28 : 0, 2), put(central, 0, 2);
            put(central, 0, 2), put(central, 0, 2), put(central, 0, 4), put(central, 0xFFFFFFFFu, 4);
            central.insert(central.end(), e.name.begin(), e.name.end());
            if (withExtra) put(central, 1, 2), put(central, 24, 2), put(central, usize, 8), put(central, packed.size(), 8), put(central, offset, 8);
        }
        const std::uint64_t dirOffset = out.size();
        out.insert(out.end(), central.begin(), central.end());
        const std::uint64_t end64 = out.size();
        put(out, 0x06064B50u, 4), put(out, 44, 8), put(out, 45, 2), put(out, 45, 2), put(out, 0, 4), put(out, 0, 4);
        put(out, entries.size(), 8), put(out, entries.size(), 8), put(out, central.size(), 8), put(out, dirOffset, 8);
        put(out, 0x07064B50u, 4), put(out, 0, 4), put(out, end64, 8), put(out, locatorDisks, 4);
        put(out, 0x06054B50u, 4), put(out, 0, 2), put(out, 0, 2);
        put(out, sentinelEnd ? 0xFFFF : entries.size(), 2), put(out, sentinelEnd ? 0xFFFF : entries.size(), 2);
        put(out, sentinelEnd ? 0xFFFFFFFFu : central.size(), 4), put(out, sentinelEnd ? 0xFFFFFFFFu : dirOffset, 4);
        put(out, 0, 2);
        return out;
    }
};

// The map's coverage, one string per row: '#' covered, '.' not.
inline std::vector<std::string> coverPicture(const HeightMap& map) {
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < map.height; ++y) {
        std::string row;
        for (std::int64_t x = 0; x < map.width; ++x) row += map.isCovered(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<Vec2> boxRing(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

} // namespace quarn::testing
