/*
 * Turns the bytes of an OLE compound document into named streams by following linked sectors. Both
 * constructors run open(), which checks the header, gathers the DIFAT and from it the FAT, and
 * only then walks the directory, the mini stream and the mini FAT, because each of those is itself
 * a FAT chain. Afterwards stream() finds an entry by name and contents() collects its bytes
 * through either the FAT or the mini FAT, depending on its size. Past the header checks, a bad
 * link or count shortens a result instead of throwing.
 */
#include "QuarnCRVPlugin/Core/CompoundFile.h"

#include <algorithm>
#include <array>

#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

namespace quarn::crv {

CompoundFileError::CompoundFileError(Kind kind)
    : Error("This is not a CRV project file (expected an OLE compound document)."), kind_(kind) {}

namespace {
constexpr std::array<std::uint8_t, 8> cfbSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t chainEnd = 0xFFFFFFFA;  // this and above end a chain
// Higher than chainEnd because the DIFAT walk stops only at the end-of-chain and free marks;
// values just below them are left to sectorInside.
constexpr std::uint32_t tableEnd = 0xFFFFFFFE;  // this and above end the DIFAT

std::uint16_t cfbU16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | d[at + 1] << 8; }
} // namespace

// The header fills the first sector slot, so sector n starts at (n + 1) × size. With 512-byte
// sectors, sector 0 covers bytes 512 to 1023 and needs a file of at least 1024 bytes.
bool CompoundFile::sectorInside(std::uint32_t sector) const {
    if (sectorSize_ == 0)
        return false;
    const std::uint64_t index = std::uint64_t{sector} + 1;
    // (n + 1) × size must not overflow; a position past 2^64 is outside any file.
    if (index > UINT64_MAX / sectorSize_)
        return false;
    const std::uint64_t begin = index * sectorSize_;
    // Testing begin first keeps the unsigned subtraction from wrapping. A partial sector at the
    // end of the file counts as outside, so chain() can copy whole sectors unchecked.
    return begin <= data_.size() && data_.size() - begin >= sectorSize_;
}

CompoundFile::Bytes CompoundFile::chain(std::uint32_t s, std::optional<std::uint64_t> limit) const {
    Bytes out;
    if (s >= chainEnd)
        return out;
    // The reservation is bounded because contents() caps the limit at the file's length before
    // calling.
    if (limit)
        out.reserve(*limit);
    // A chain visits each sector once at most, so a longer one is a cycle.
    const std::uint64_t bound = std::min<std::uint64_t>(maxChainSectors, sectorCount_);
    std::uint64_t count = 0;
    for (; count < bound; ++count) {
        if (limit && out.size() >= *limit)
            break;
        if (!sectorInside(s))
            break;
        if (!limit && out.size() + sectorSize_ > data_.size()) {
            cutShort_ = true;  // a cycle: no table chain holds more than the file
            break;
        }
        const std::size_t begin = (std::size_t{s} + 1) * sectorSize_;
        // A limit of 700 with 512-byte sectors takes 512 bytes from the first sector and 188 from
        // the second.
        const std::size_t take = limit ? std::min<std::uint64_t>(sectorSize_, *limit - out.size()) : sectorSize_;
        out.insert(out.end(), data_.begin() + begin, data_.begin() + begin + take);
        // The sector is copied before its link is looked up, so a sector the FAT doesn't cover
        // still contributes its bytes and then ends the chain.
        if (s >= fat_.size())
            break;
        s = fat_[s];
        if (s >= chainEnd)
            break;
    }
    // Each break leaves count below bound, so equality means the last link still named another
    // sector.
    if (count == bound && bound > 0)
        cutShort_ = true;  // a cycle: the chain goes on past every sector of the file
    return out;
}

// owned_ is declared before data_ and so is initialised first; data_ must view the buffer after it
// has moved in.
CompoundFile::CompoundFile(Bytes data) : owned_(std::move(data)), data_(owned_) { open(); }

CompoundFile::CompoundFile(std::span<const std::uint8_t> view) : data_(view) { open(); }

void CompoundFile::open() {
    // The length test also covers the fixed header reads below: the last of the 109 DIFAT words
    // sits at 76 + 4 × 108 = 508 and ends exactly at byte 512.
    if (data_.size() < 512 || !std::equal(cfbSignature.begin(), cfbSignature.end(), data_.begin()))
        throw CompoundFileError(CompoundFileError::Kind::notACompoundFile);
    const ByteView view(data_);
    const std::uint64_t length = data_.size();
    // The format has 512- and 4096-byte sectors and 64-byte mini sectors only.
    const std::uint16_t shift = cfbU16(data_, 30);
    if ((shift != 9 && shift != 12) || cfbU16(data_, 32) != 6)
        throw CompoundFileError(CompoundFileError::Kind::notACompoundFile);
    sectorSize_ = std::uint64_t{1} << shift;
    miniSectorSize_ = 64;
    // A file of 10,240 bytes with 512-byte sectors has 20 slots, less the header, so 19 sectors.
    // The test keeps a file shorter than one sector from wrapping below zero.
    sectorCount_ = length / sectorSize_ > 0 ? length / sectorSize_ - 1 : 0;  // after the header
    const std::uint32_t fatSectors = u32(view, 44);
    const std::uint32_t firstDirectory = u32(view, 48);
    miniCutoff_ = u32(view, 56);
    const std::uint32_t firstMiniFat = u32(view, 60);
    const std::uint32_t firstDifat = u32(view, 68);
    const std::uint32_t difatSectors = u32(view, 72);

    const std::uint64_t entriesPerSector = sectorSize_ >= 4 ? sectorSize_ / 4 : 0;
    const std::uint64_t maxTableEntries = length / 4;

    std::vector<std::uint32_t> difat;
    difat.reserve(109);
    for (std::size_t i = 0; i < 109; ++i)
        difat.push_back(u32(view, 76 + 4 * i));
    // The header holds the first 109 FAT sector numbers; longer lists go on in linked sectors. One
    // of 512 bytes carries 127 numbers, and its last word, at 508, names the next DIFAT sector.
    if (firstDifat < tableEnd && difatSectors != 0 && entriesPerSector > 0) {
        std::uint32_t s = firstDifat;
        const std::uint64_t bound = std::min<std::uint64_t>(difatSectors, sectorCount_);
        for (std::uint64_t visited = 0; visited < bound; ++visited) {
            if (!sectorInside(s))
                break;
            const std::size_t begin = (std::size_t{s} + 1) * sectorSize_;
            bool full = false;
            for (std::uint64_t k = 0; k + 1 < entriesPerSector; ++k) {
                if (difat.size() >= maxTableEntries) {
                    full = true;
                    break;
                }
                difat.push_back(u32(view, begin + 4 * k));
            }
            if (full) {
                cutShort_ = true;
                break;
            }
            s = u32(view, begin + sectorSize_ - 4);
            if (s >= tableEnd)
                break;
            if (visited + 1 == bound && bound < difatSectors)
                cutShort_ = true;  // more sectors claimed than the file holds
        }
    }

    // The header's count alone could demand terabytes: reserve only what sectors
    // inside the file can hold, and never keep more entries than the file has words.
    const std::uint64_t maxFat = maxTableEntries + 128;
    if (entriesPerSector > 0 && sectorSize_ <= length) {
        const std::uint64_t sectorsInFile = length / sectorSize_;
        // In a 10,240-byte file of 512-byte sectors, a header claiming a million FAT sectors gets
        // min(1,000,000, 20) × 128 = 2560 entries, under the 2688 of maxFat.
        const std::uint64_t room =
            std::min<std::uint64_t>(std::min<std::uint64_t>(fatSectors, sectorsInFile) * entriesPerSector, maxFat);
        fat_.reserve(room);
        const std::size_t used = std::min<std::size_t>(difat.size(), fatSectors);
        // fat_ is indexed by sector number, so DIFAT order must be kept: with 512-byte sectors the
        // second FAT sector supplies entries 128 to 255.
        for (std::size_t i = 0; i < used; ++i) {
            const std::uint32_t s = difat[i];
            if (s >= tableEnd || !sectorInside(s))
                continue;
            if (fat_.size() + entriesPerSector > room) {
                cutShort_ = true;
                break;
            }
            const std::size_t begin = (std::size_t{s} + 1) * sectorSize_;
            for (std::uint64_t k = 0; k < entriesPerSector; ++k)
                fat_.push_back(u32(view, begin + 4 * k));
        }
    }

    const Bytes directory = chain(firstDirectory);
    directoryBytes_ = directory.size();
    const ByteView dir(directory);
    entries_.reserve(directory.size() / 128);
    for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
        Entry e;
        const std::size_t nameLength = directory[at + 64] | directory[at + 65] << 8;
        if (nameLength >= 2) {
            // The stored length counts the two-byte terminator, so an eight-character name stores
            // 18 and 16 bytes are decoded. Capping at 64 keeps the read inside the name field; a
            // name that can't be decoded becomes empty while its entry stays.
            const std::size_t take = std::min<std::size_t>(nameLength, 64) - 2;
            e.name = utf16leToUtf8(dir.subspan(at, take)).value_or(std::string());
        }
        e.type = directory[at + 66];
        e.start = u32(dir, at + 116);
        // Old writers of 512-byte-sector files leave the high half undefined.
        e.size = u32(dir, at + 120);
        if (sectorSize_ != 512)
            e.size |= std::uint64_t{u32(dir, at + 124)} << 32;
        entries_.push_back(std::move(e));
    }

    // The first directory entry is the root, and its start sector leads to the mini stream that
    // holds the small streams' bytes.
    if (!entries_.empty() && entries_.front().start < chainEnd)
        miniStream_ = chain(entries_.front().start);

    const Bytes miniFatBytes = chain(firstMiniFat);
    miniFat_.reserve(miniFatBytes.size() / 4);
    for (std::size_t at = 0; at + 4 <= miniFatBytes.size(); at += 4)
        miniFat_.push_back(u32(ByteView(miniFatBytes), at));
}

// Streams of at least miniCutoff_ bytes lie in ordinary sectors, smaller ones in the mini stream.
// With a cutoff of 4096, a 4095-byte stream follows the mini FAT and a 4096-byte one the FAT.
CompoundFile::Bytes CompoundFile::contents(const Entry& entry) const {
    Bytes out;
    const std::uint64_t limit = std::min<std::uint64_t>(entry.size, data_.size());
    std::uint32_t s = entry.start;
    if (s >= chainEnd || limit == 0)
        return out;
    if (entry.size >= miniCutoff_)
        return chain(s, limit);
    out.reserve(limit);
    if (miniSectorSize_ == 0)
        return out;
    const std::uint64_t miniSectors = miniStream_.size() / miniSectorSize_;
    for (std::uint64_t count = 0; count < maxChainSectors && count < miniSectors && out.size() < limit; ++count) {
        // No header precedes the mini stream, so there is no + 1 here: mini sector 3 starts at
        // byte 192.
        const std::uint64_t begin = std::uint64_t{s} * miniSectorSize_;
        if (std::uint64_t{s} > UINT64_MAX / miniSectorSize_ || begin > miniStream_.size() ||
            miniStream_.size() - begin < miniSectorSize_)
            break;
        const std::size_t take = std::min<std::uint64_t>(miniSectorSize_, limit - out.size());
        out.insert(out.end(), miniStream_.begin() + begin, miniStream_.begin() + begin + take);
        if (s >= miniFat_.size())
            break;
        s = miniFat_[s];
        if (s >= chainEnd)
            break;
    }
    return out;
}

// A matching entry whose bytes can't be read gives an empty vector; nullopt means that no stream
// entry has the name.
std::optional<CompoundFile::Bytes> CompoundFile::stream(std::string_view name) const {
    for (const Entry& e : entries_)
        if (e.type == streamType && e.name == name)
            return contents(e);
    return std::nullopt;
}

} // namespace quarn::crv
