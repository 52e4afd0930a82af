#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace quarn::testing {

// A zip archive written record by record, for fixtures no zip writer makes:
// several directory records naming one entry's data, or data deflated in
// pieces far larger than it is ever held.
class HandZip {
public:
    struct Data {
        std::vector<std::uint8_t> bytes; // as stored
        std::uint32_t crc = 0;
        std::uint64_t size = 0; // inflated
        std::uint16_t method = 0;
    };

    static Data stored(std::string_view text) {
        Data d;
        d.bytes.assign(text.begin(), text.end());
        d.crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
        d.size = text.size();
        return d;
    }

    // Raw deflate of `head`, `body` `times` over, then `tail`, made piece by
    // piece so that gigabytes of text are never held.
    static Data deflated(std::string_view head, std::string_view body = {}, std::int64_t times = 0,
                         std::string_view tail = {}) {
        Data d;
        d.method = 8;
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string block;
        std::int64_t perBlock = 0;
        if (!body.empty())
            while (block.size() < (std::size_t{1} << 20)) {
                block += body;
                ++perBlock;
            }
        std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
        auto push = [&](std::string_view piece, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            z.avail_in = static_cast<uInt>(piece.size());
            // (zlib answers a null buffer with the initial value, not the running one)
            if (!piece.empty())
                d.crc = static_cast<std::uint32_t>(
                    crc32(d.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
            d.size += piece.size();
            do {
                z.next_out = buffer.data();
                z.avail_out = static_cast<uInt>(buffer.size());
                ::deflate(&z, flush);
                d.bytes.insert(d.bytes.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
            } while (z.avail_out == 0);
        };
        push(head, Z_NO_FLUSH);
        for (std::int64_t left = times; left > 0; left -= perBlock)
            push(std::string_view(block).substr(0, static_cast<std::size_t>(std::min(left, perBlock)) * body.size()),
                 Z_NO_FLUSH);
        push(tail, Z_FINISH);
        deflateEnd(&z);
        return d;
    }

    // A local header and the data, and its directory record; the header's offset.
    std::uint32_t add(std::string_view name, const Data& d) {
        const auto offset = static_cast<std::uint32_t>(body_.size());
        put(body_, 0x04034B50, 4);
        for (std::uint64_t v : {20u, 0u, unsigned{d.method}, 0u, 0u}) put(body_, v, 2);
        put(body_, d.crc, 4);
        put(body_, d.bytes.size(), 4);
        put(body_, d.size, 4);
        put(body_, name.size(), 2);
        put(body_, 0, 2);
        body_.insert(body_.end(), name.begin(), name.end());
        body_.insert(body_.end(), d.bytes.begin(), d.bytes.end());
        record(name, d, offset);
        return offset;
    }

    // A directory record alone, for data added under another name.
    void record(std::string_view name, const Data& d, std::uint32_t offset) {
        put(central_, 0x02014B50, 4);
        for (std::uint64_t v : {20u, 20u, 0u, unsigned{d.method}, 0u, 0u}) put(central_, v, 2);
        put(central_, d.crc, 4);
        put(central_, d.bytes.size(), 4);
        put(central_, d.size, 4);
        put(central_, name.size(), 2);
        for (int k = 0; k < 4; ++k) put(central_, 0, 2);
        put(central_, 0, 4);
        put(central_, offset, 4);
        central_.insert(central_.end(), name.begin(), name.end());
        ++count_;
    }

    std::vector<std::uint8_t> finish() const {
        std::vector<std::uint8_t> out = body_;
        out.insert(out.end(), central_.begin(), central_.end());
        put(out, 0x06054B50, 4);
        put(out, 0, 4);
        put(out, count_, 2);
        put(out, count_, 2);
        put(out, central_.size(), 4);
        put(out, body_.size(), 4);
        put(out, 0, 2);
        return out;
    }

private:
    static void put(std::vector<std::uint8_t>& v, std::uint64_t x, int size) {
        for (int k = 0; k < size; ++k) v.push_back(static_cast<std::uint8_t>(x >> (8 * k)));
    }

    std::vector<std::uint8_t> body_, central_;
    std::uint16_t count_ = 0;
};

} // namespace quarn::testing
