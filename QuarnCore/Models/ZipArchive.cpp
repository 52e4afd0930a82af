/*
 * Reads and builds zip archives in memory. The reading constructor parses the end record and the
 * directory once, into a lookup table and an ordered name list, then marks entries whose bytes
 * overlap; later calls leave that state unchanged. Reading an entry goes from the table to its
 * local header, then to its data, which is copied out or inflated piece by piece and checked
 * against the directory's size and checksum. The writing side grows two buffers side by side, one
 * of entries and one of directory records, and joins them with an end record on request. Both
 * sides use the same CRC routine.
 */
#include "QuarnCore/Models/ZipArchive.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <new>

#include <zlib.h>

#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn {

namespace {

// Little-endian, like every number in a zip: bytes 34 12 (hex) give 0x1234. These readers do no
// bounds checks, so callers must compare the position with the archive size first.
std::uint16_t u16(const std::vector<std::uint8_t>& d, std::uint64_t p) {
    return static_cast<std::uint16_t>(d[p] | d[p + 1] << 8);
}
std::uint32_t u32(const std::vector<std::uint8_t>& d, std::uint64_t p) {
    // Each byte is widened to unsigned before shifting, because a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<std::uint32_t>(d[p]) | static_cast<std::uint32_t>(d[p + 1]) << 8 |
           static_cast<std::uint32_t>(d[p + 2]) << 16 | static_cast<std::uint32_t>(d[p + 3]) << 24;
}
bool signatureAt(const std::vector<std::uint8_t>& d, std::uint64_t p, std::uint8_t a, std::uint8_t b) {
    return d[p] == 0x50 && d[p + 1] == 0x4B && d[p + 2] == a && d[p + 3] == b;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Writes only the low 32 bits. The limit check in add() keeps sizes and offsets below that, so
// nothing is cut off.
void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const CrcTables& crcTables() {
    // Built on the first call and then shared; initialisation of a function-local static is
    // thread-safe.
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Table 0 is the usual one-byte CRC table, low bit first: eight shift steps for each
            // possible byte.
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // Entry t[k][i] is the effect of byte i followed by k zero bytes. Each table derives from
        // the one before it, so k has to run upwards; crc32() relies on this to take eight bytes
        // in one step.
        for (std::size_t k = 1; k < 8; ++k)
            for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

} // namespace

ZipArchive::ZipError ZipArchive::ZipError::unsupported(const std::string& feature) {
    return {Kind::unsupported, "the zip archive uses " + feature + ", which isn't supported"};
}
ZipArchive::ZipError ZipArchive::ZipError::badCRC(const std::string& name) {
    return {Kind::badCRC, name + " in the zip archive is damaged (its checksum doesn't match)"};
}
ZipArchive::ZipError ZipArchive::ZipError::missing(const std::string& name) {
    return {Kind::missing, "the zip archive has no " + name};
}
ZipArchive::ZipError ZipArchive::ZipError::tooLarge(const std::string& name) {
    return {Kind::tooLarge, name + " in the zip archive is larger than Tavren reads"};
}
ZipArchive::ZipError ZipArchive::ZipError::notAZip() { return {Kind::notAZip, "the file isn't a zip archive"}; }
ZipArchive::ZipError ZipArchive::ZipError::truncated() { return {Kind::truncated, "the zip archive is cut short"}; }

namespace {

std::uint64_t u64(const std::vector<std::uint8_t>& d, std::uint64_t p) {
    return static_cast<std::uint64_t>(u32(d, p)) | static_cast<std::uint64_t>(u32(d, p + 4)) << 32;
}

// Values past these mark an archive that really needs ZIP64; those stay refused.
constexpr std::uint64_t largest32 = 0xFFFFFFFEu;
constexpr std::uint64_t largestCount = 0xFFFEu;

} // namespace

ZipArchive::ZipArchive(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {
    const std::uint64_t n = data_.size();
    // An end record without a comment is 22 bytes, so nothing shorter can be an archive. This also
    // keeps n - 22 below from wrapping.
    if (n < 22) throw ZipError::notAZip();
    std::optional<std::uint64_t> end;
    // The end record may be followed by a comment of up to 65,535 bytes, so its signature lies at
    // most 65,557 bytes before the end of the file.
    const std::uint64_t lowest = n > 65557 ? n - 65557 : 0;
    // Searches backwards, so the signature nearest the end wins. The loop leaves at `lowest`
    // before the decrement, since p is unsigned and would wrap below 0: with n = 22 only position
    // 0 is tried.
    for (std::uint64_t p = n - 22;; --p) {
        if (signatureAt(data_, p, 0x05, 0x06)) {
            end = p;
            break;
        }
        if (p == lowest) break;
    }
    if (!end) {
        // A file that starts with a local header but has no end record is reported as cut short
        // rather than as some other format.
        if (signatureAt(data_, 0, 0x03, 0x04)) throw ZipError::truncated();
        throw ZipError::notAZip();
    }
    const std::uint64_t e = *end;
    if (data_[e + 4] || data_[e + 5] || data_[e + 6] || data_[e + 7]) throw ZipError::unsupported("a multi-part archive");
    std::uint64_t total = u16(data_, e + 10);
    std::uint64_t dirSize = u32(data_, e + 12);
    std::uint64_t dirOffset = u32(data_, e + 16);
    // Where the directory must end: the end record, or the ZIP64 end record
    // when a locator sits just before it. Writers such as lib3mf add these
    // records to small archives too, so they are read, not refused.
    std::uint64_t dirLimit = e;
    // The ZIP64 locator is 20 bytes long and directly precedes the end record; e >= 20 keeps the
    // subtraction from wrapping.
    if (e >= 20 && signatureAt(data_, e - 20, 0x06, 0x07)) {
        const std::uint64_t at = u64(data_, e - 20 + 8);
        if (u32(data_, e - 20 + 4) != 0 || u32(data_, e - 20 + 16) > 1) throw ZipError::unsupported("a multi-part archive");
        // The order matters: `at` is compared with the locator's position first, so the
        // subtraction cannot wrap, and the 56 bytes of the fixed ZIP64 record must fit before the
        // locator ahead of any read from it.
        if (at > e - 20 || e - 20 - at < 56 || !signatureAt(data_, at, 0x06, 0x06)) throw ZipError::truncated();
        if (u32(data_, at + 16) != 0 || u32(data_, at + 20) != 0) throw ZipError::unsupported("a multi-part archive");
        // Only fields filled with ones are replaced; otherwise the 32-bit record's own values
        // stand.
        if (total == 0xFFFF) total = u64(data_, at + 32);
        if (dirSize == 0xFFFFFFFFu) dirSize = u64(data_, at + 40);
        if (dirOffset == 0xFFFFFFFFu) dirOffset = u64(data_, at + 48);
        dirLimit = at;
    }
    // Has to come before the next check: with both values under 32 bits, their sum cannot wrap in
    // 64 bits.
    if (total > largestCount || dirSize > largest32 || dirOffset > largest32) throw ZipError::unsupported("ZIP64");
    if (dirLimit < dirOffset + dirSize) throw ZipError::truncated();

    std::vector<Entry> accepted;
    std::uint64_t p = dirOffset;
    for (std::uint64_t k = 0; k < total; ++k) {
        // 46 bytes is the fixed part of a directory record. The size test comes first so that the
        // signature and the fields below are read within the data.
        if (p + 46 > n || !signatureAt(data_, p, 0x01, 0x02)) throw ZipError::truncated();
        const std::uint16_t nameLength = u16(data_, p + 28);
        const std::uint16_t extraLength = u16(data_, p + 30);
        if (p + 46 + nameLength + extraLength > n) throw ZipError::truncated();
        Entry entry;
        // Names are repaired before they become keys, so lookups must use the repaired spelling.
        entry.name = detail::repairUtf8(
            std::string_view(reinterpret_cast<const char*>(data_.data() + p + 46), nameLength));
        const std::uint16_t flags = u16(data_, p + 8);
        const std::uint16_t method = u16(data_, p + 10);
        entry.method = method;
        entry.crc = u32(data_, p + 16);
        std::uint64_t csize = u32(data_, p + 20), usize = u32(data_, p + 24), offset = u32(data_, p + 42);
        if (flags & 1) throw ZipError::unsupported("encryption");
        if (csize == 0xFFFFFFFFu || usize == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) {
            // The ZIP64 extra field holds, in this order, only the values
            // whose 32-bit fields are all ones.
            bool found = false;
            std::uint64_t x = p + 46 + nameLength;
            const std::uint64_t xEnd = x + extraLength;
            while (!found && x + 4 <= xEnd) {
                const std::uint16_t id = u16(data_, x), size = u16(data_, x + 2);
                if (x + 4 + size > xEnd) break;
                if (id == 0x0001) {
                    found = true;
                    std::uint64_t f = x + 4;
                    // The list order is the field's storage order. If only the offset is all ones,
                    // both sizes are skipped and the offset comes from the field's first 8 bytes.
                    for (std::uint64_t* v : {&usize, &csize, &offset}) {
                        if (*v != 0xFFFFFFFFu) continue;
                        if (f + 8 > x + 4 + size) throw ZipError::truncated();
                        *v = u64(data_, f);
                        f += 8;
                    }
                }
                // Moves past the 4-byte header and the payload, to the next extra field.
                x += 4 + static_cast<std::uint64_t>(size);
            }
            if (!found || csize > largest32 || usize > largest32 || offset > largest32)
                throw ZipError::unsupported("ZIP64");
        }
        // The mask leaves out only the bit worth 8, so just methods 0 (stored) and 8 (deflated)
        // pass.
        if (method & 0xFFF7) throw ZipError::unsupported("compression method " + std::to_string(method));
        entry.compressedSize = static_cast<std::int64_t>(csize);
        entry.uncompressedSize = static_cast<std::int64_t>(usize);
        entry.localHeaderOffset = static_cast<std::int64_t>(offset);
        accepted.push_back(std::move(entry));
        // Skips the name, the extra field and the record's comment, whose length is at offset 32.
        p += 46 + static_cast<std::uint64_t>(nameLength) + extraLength + u16(data_, p + 32);
    }
    for (Entry& entry : accepted) {
        entries_.push_back(entry.name);
        // With duplicate names the first record stays in the table and later ones are ignored,
        // while the name list keeps them all.
        table_.try_emplace(entry.name, entry);
    }
    // Must run after the table is filled: it keeps pointers to the table's entries while it works
    // and sets their flags in place.
    markOverlaps();
}

void ZipArchive::markOverlaps() {
    // Each readable entry's bytes, local header to end of data, sorted by start;
    // an entry that begins before an earlier one has ended shares bytes with it.
    struct Span {
        std::uint64_t start, stop;
        Entry* entry;
    };
    std::vector<Span> spans;
    spans.reserve(table_.size());
    const std::uint64_t n = data_.size();
    for (auto& [name, entry] : table_) {
        const auto l = static_cast<std::uint64_t>(entry.localHeaderOffset);
        if (l + 30 > n) continue; // refused as cut short when read
        // The name and extra lengths come from the local header, as in read(), because they may
        // differ from those in the directory.
        const std::uint64_t stop = l + 30 + u16(data_, l + 26) + u16(data_, l + 28) +
                                   static_cast<std::uint64_t>(entry.compressedSize);
        spans.push_back({l, stop, &entry});
    }
    std::ranges::sort(spans, {}, &Span::start);
    std::uint64_t reach = 0;
    Entry* reacher = nullptr;
    // `reach` is the furthest end so far and `reacher` the entry that has it. For spans 0-100,
    // 40-60 and 80-120, the second marks itself and the first but leaves the reach at 100; the
    // third then marks itself and the first, and moves the reach to 120. A span starting exactly
    // at the reach only touches, and is not marked.
    for (const Span& s : spans) {
        if (reacher && s.start < reach) {
            s.entry->overlaps = true;
            reacher->overlaps = true;
        }
        if (!reacher || s.stop > reach) {
            reach = s.stop;
            reacher = s.entry;
        }
    }
}

bool ZipArchive::contains(std::string_view name) const { return table_.find(name) != table_.end(); }

std::optional<ZipArchive::Entry> ZipArchive::entry(std::string_view name) const {
    auto it = table_.find(name);
    if (it == table_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::uint8_t> ZipArchive::data(std::string_view name, std::int64_t maxBytes) const {
    std::vector<std::uint8_t> out;
    // If read() throws, the partly filled vector is dropped with the exception, so callers get
    // whole entries or none.
    read(name, maxBytes, [&out](std::span<const std::uint8_t> chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
    return out;
}

void ZipArchive::read(std::string_view name, std::int64_t maxBytes,
                      const std::function<void(std::span<const std::uint8_t>)>& sink) const {
    if (!name.empty() && name[0] == '/') name.remove_prefix(1);
    const auto it = table_.find(name);
    if (it == table_.end()) throw ZipError::missing(std::string(name));
    const Entry& entry = it->second;
    if (entry.overlaps) throw ZipError::unsupported("entries that share their data");
    // Refuses on the declared size before any inflating; the inflating loop then holds the stream
    // to that same size.
    if (entry.uncompressedSize > std::min(maxBytes, maxInflatedBytes)) throw ZipError::tooLarge(entry.name);
    const std::uint64_t n = data_.size();
    const auto l = static_cast<std::uint64_t>(entry.localHeaderOffset);
    if (l + 30 > n || !signatureAt(data_, l, 0x03, 0x04)) throw ZipError::truncated();
    const std::uint64_t start = l + 30 + u16(data_, l + 26) + u16(data_, l + 28);
    const std::uint64_t stop = start + static_cast<std::uint64_t>(entry.compressedSize);
    if (stop > n) throw ZipError::truncated();
    const std::span<const std::uint8_t> stored(data_.data() + start, static_cast<std::size_t>(stop - start));
    std::uint32_t crc = 0;
    // A deflated entry declared empty is not inflated: the checksum stays 0 and must match a
    // recorded 0.
    if (entry.method == 8) {
        if (entry.uncompressedSize != 0)
            inflateTo(stored, entry.uncompressedSize, [&](std::span<const std::uint8_t> chunk) {
                // The checksum is carried from piece to piece. The sink has seen the pieces before
                // the final comparison, so its results count only once read() returns normally.
                crc = ZipWriter::crc32(chunk, crc);
                sink(chunk);
            });
    } else {
        // Stored data has one size, so the two must agree. Here the checksum is known before the
        // sink is called, and damaged bytes are not passed on.
        if (entry.compressedSize != entry.uncompressedSize) throw ZipError::truncated();
        crc = ZipWriter::crc32(stored);
        if (crc == entry.crc) sink(stored);
    }
    if (crc != entry.crc) throw ZipError::badCRC(entry.name);
}

std::vector<std::uint8_t> ZipArchive::inflate(std::span<const std::uint8_t> compressed, std::int64_t expected) {
    std::vector<std::uint8_t> out;
    inflateTo(compressed, expected,
              [&out](std::span<const std::uint8_t> chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
    return out;
}

void ZipArchive::inflateTo(std::span<const std::uint8_t> compressed, std::int64_t expected,
                           const std::function<void(std::span<const std::uint8_t>)>& sink) {
    // For 10 compressed bytes the bound is 10 * 1032 + 1024 = 11,344 bytes.
    const auto bound = std::min<std::int64_t>(static_cast<std::int64_t>(compressed.size()) * 1032 + 1024,
                                              maxInflatedBytes);
    // A stream cannot produce more than the bound, so a larger declared size is
    // a damaged entry whatever the data holds.
    if (expected < 0 || expected > bound) throw ZipError::truncated();
    z_stream z{};
    // Negative window bits select raw deflate, as zip stores it, without a zlib header or trailer.
    if (inflateInit2(&z, -15) != Z_OK) throw ZipError::truncated();
    // Frees the zlib state on every way out, including an exception thrown by the sink.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } ender{&z};
    // The spare byte exposes a stream that is too long: with 10 expected, an eleventh byte has
    // room to appear and is noticed. It also keeps the buffer from being empty when 0 is expected.
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(static_cast<std::size_t>(expected) + 1, chunkBytes));
    std::size_t inPos = 0;
    std::int64_t produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END && produced <= expected) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        // zlib counts input in an unsigned int, so larger data is fed in several rounds.
        const std::size_t feed = std::min<std::size_t>(compressed.size() - inPos, UINT_MAX);
        z.next_in = const_cast<Bytef*>(compressed.data() + inPos);
        z.avail_in = static_cast<uInt>(feed);
        rc = ::inflate(&z, Z_NO_FLUSH);
        inPos += feed - z.avail_in;
        const std::size_t got = buffer.size() - z.avail_out;
        produced += static_cast<std::int64_t>(got);
        // Tested before the sink is called, so the sink never receives more than the expected
        // number of bytes.
        if (produced > expected) break;
        if (got > 0) sink(std::span<const std::uint8_t>(buffer.data(), got));
        if (rc != Z_OK && rc != Z_STREAM_END) break; // damaged or incomplete stream
        // No output and no input left means no further progress; without this exit the loop could
        // spin.
        if (got == 0 && z.avail_in == 0 && inPos == compressed.size()) break;
    }
    if (produced != expected) throw ZipError::truncated();
}

std::uint32_t ZipWriter::crc32(std::span<const std::uint8_t> data, std::uint32_t previous) {
    const CrcTables& t = crcTables();
    // The stored form is inverted, so inverting `previous` restores the running state. Thus
    // crc32(b, crc32(a)) equals the checksum of a followed by b, and the default 0 starts afresh.
    std::uint32_t c = ~previous;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    // The first four bytes are mixed into the state, then all eight are looked up at once, each in
    // the table for the number of bytes after it: p[0] has seven and uses t[7]. Of 20 bytes, 16 go
    // through here and 4 through the loop below.
    while (n >= 8) {
        c ^= static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return ~c;
}

std::optional<std::vector<std::uint8_t>> ZipWriter::deflate(std::span<const std::uint8_t> data) {
    // Nothing can be shorter than one byte, and the capacity computed below would be 0 or wrap.
    if (data.size() <= 1) return std::nullopt;
    z_stream z{};
    // Level 1: exports reach hundreds of megabytes of model text, where the
    // default level costs several times the time for a little less size.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    // Left uninitialised: most of it is never written, and touching a buffer
    // the size of a large model for nothing costs real time.
    const std::size_t capacity = data.size() - 1;
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[capacity]);
    if (!out) {
        deflateEnd(&z);
        return std::nullopt;
    }
    std::size_t inPos = 0, outPos = 0;
    int rc = Z_OK;
    while (true) {
        const std::size_t feed = std::min<std::size_t>(data.size() - inPos, UINT_MAX);
        const std::size_t room = std::min<std::size_t>(capacity - outPos, UINT_MAX);
        z.next_in = const_cast<Bytef*>(data.data() + inPos);
        z.avail_in = static_cast<uInt>(feed);
        z.next_out = out.get() + outPos;
        z.avail_out = static_cast<uInt>(room);
        // Z_FINISH is given only when this round's input reaches the end of the data; earlier
        // rounds must leave the stream open.
        const bool last = inPos + feed == data.size();
        rc = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        inPos += feed - z.avail_in;
        outPos += room - z.avail_out;
        // Stream end is tested before the full buffer, since a result may finish exactly at
        // capacity, one byte below the input size, and is still good.
        if (rc == Z_STREAM_END || rc == Z_STREAM_ERROR) break;
        if (outPos == capacity) break; // does not fit: not worth it
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && last) break;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return std::vector<std::uint8_t>(out.get(), out.get() + outPos);
}

void ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data, bool compress) {
    // All limits are checked before either buffer changes, so after a LimitError the writer still
    // holds its earlier entries and can be finished.
    if (count_ >= maxEntries)
        throw LimitError("The archive can't hold more than 65,534 files. Export fewer models at a time.");
    if (name.size() > 65535) throw LimitError("A file name in the archive is too long. Use a shorter name.");
    const std::uint32_t crc = crc32(data);
    std::optional<std::vector<std::uint8_t>> packed;
    if (compress && !data.empty()) packed = deflate(data);
    const bool deflated = packed && packed->size() < data.size();
    const std::span<const std::uint8_t> stored = deflated ? std::span<const std::uint8_t>(*packed) : data;
    // Every offset and size must stay below 4 GiB, the end record included.
    const std::uint64_t after = body_.size() + 30 + name.size() + stored.size() + central_.size() + 46 + name.size() + 22;
    // `after` is the finished size: a 5-byte stored entry named "a" in an empty writer gives 30 +
    // 1 + 5 + 46 + 1 + 22 = 105. The unpacked size is tested separately because it has its own
    // 32-bit field, however small the packed data is.
    if (data.size() >= 0xFFFFFFFFull || after >= 0xFFFFFFFFull)
        throw LimitError("The file would be 4 GB or larger, more than a zip archive can hold. "
                         "Export fewer models at a time or lower the mesh detail.");
    // Taken before the body grows: the directory record must point to the start of this entry's
    // local header.
    const std::uint64_t offset = body_.size();
    const std::uint16_t method = deflated ? 8 : 0;
    // Writes both forms of the header, which share their middle fields; the directory form adds a
    // leading version and the trailing fields. The sizes, 30 and 46 bytes plus the name, must
    // agree with the limit sum above.
    auto header = [&](std::vector<std::uint8_t>& out, bool centralRecord) {
        out.insert(out.end(), {0x50, 0x4B, static_cast<std::uint8_t>(centralRecord ? 1 : 3),
                               static_cast<std::uint8_t>(centralRecord ? 2 : 4)});
        if (centralRecord) put16(out, 20);
        put16(out, 20);
        // Flag bit 11 declares the name to be UTF-8.
        put16(out, 0x0800);
        put16(out, method);
        // Time and date are constants, so the output does not depend on when it is written.
        put16(out, 0);
        put16(out, 0x5C21);
        put32(out, crc);
        put32(out, stored.size());
        put32(out, data.size());
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);
        if (centralRecord) {
            put16(out, 0); // comment
            put16(out, 0); // disk
            put16(out, 0); // internal attributes
            put32(out, 0); // external attributes
            put32(out, offset);
        }
        out.insert(out.end(), name.begin(), name.end());
    };
    header(body_, false);
    body_.insert(body_.end(), stored.begin(), stored.end());
    header(central_, true);
    ++count_;
}

std::vector<std::uint8_t> ZipWriter::finish() const {
    std::vector<std::uint8_t> out;
    out.reserve(body_.size() + central_.size() + 22);
    out = body_;
    out.insert(out.end(), central_.begin(), central_.end());
    out.insert(out.end(), {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0});
    // The count appears twice, as entries on this disk and entries in total; with a single disk
    // they are equal.
    put16(out, static_cast<std::uint32_t>(count_));
    put16(out, static_cast<std::uint32_t>(count_));
    put32(out, central_.size());
    // The directory follows the body directly, so the body's size is its offset.
    put32(out, body_.size());
    put16(out, 0);
    return out;
}

} // namespace quarn
