/*
 * Turns a list of named entries into one compound file image in memory and returns it with the
 * sector numbers that went into it. writeCompoundFile first plans the layout by appending chains
 * to an in-memory FAT, then fills the directory, and writes the sectors last, once their number is
 * final. Streams below the cutoff share one mini stream with a FAT of its own; larger ones get
 * sectors to themselves. The returned layout can still read or patch FAT entries in the finished
 * image.
 */
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"

#include <algorithm>
#include <stdexcept>

namespace quarn::crv::testing {

namespace {
constexpr std::uint32_t freeSect = 0xFFFFFFFF;
constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
constexpr std::uint32_t fatSect = 0xFFFFFFFD;
constexpr std::uint32_t difSect = 0xFFFFFFFC;
constexpr std::uint32_t noStream = 0xFFFFFFFF;

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}
// Rounds up: 513 bytes in 512-byte sectors take 2, and 0 bytes take none. The units can also be
// table entries, as in the FAT count further down.
std::uint32_t sectorsFor(std::size_t bytes, std::size_t size) { return static_cast<std::uint32_t>((bytes + size - 1) / size); }
} // namespace

void CfbLayout::putU32(std::size_t at, std::uint32_t v) { put32(file, at, v); }

void CfbLayout::setFat(std::uint32_t sector, std::uint32_t next) {
    const std::uint32_t per = sectorSize / 4;
    // With 512-byte sectors one FAT sector holds 128 entries, so sector 130 is entry 2 of the
    // second FAT sector, 8 bytes in. at() throws for a sector beyond the FAT.
    putU32(offsetOf(fatSectors.at(sector / per)) + 4 * (sector % per), next);
}

std::uint32_t CfbLayout::fatEntry(std::uint32_t sector) const {
    const std::uint32_t per = sectorSize / 4;
    const std::size_t at = offsetOf(fatSectors.at(sector / per)) + 4 * (sector % per);
    // The top byte is widened before its shift, since 0x80 or more moved up by 24 would not fit a
    // signed int.
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | std::uint32_t{file[at + 3]} << 24;
}

CfbLayout writeCompoundFile(const std::vector<CfbEntry>& entries, const CfbOptions& options) {
    const std::uint32_t ss = 1u << options.sectorShift;
    const std::uint32_t per = ss / 4;
    const std::uint32_t miniSize = 64;
    CfbLayout layout;
    layout.sectorSize = ss;

    // Sector plan: big streams, the mini stream, the mini FAT, the directory,
    // then the FAT and DIFAT sectors.
    std::vector<std::uint32_t> fat;
    // Appends a run of consecutive sectors. With mark 0 each entry names the next and the last
    // ends the chain: three sectors from 5 give 6, 7, endOfChain. A count of 0 appends nothing and
    // returns endOfChain, which writeRun skips.
    auto allocate = [&](std::uint32_t count, std::uint32_t mark = 0) {
        const auto first = static_cast<std::uint32_t>(fat.size());
        for (std::uint32_t i = 0; i < count; ++i)
            fat.push_back(mark ? mark : (i + 1 < count ? first + i + 1 : endOfChain));
        return count ? first : endOfChain;
    };
    std::vector<std::uint8_t> miniStream;
    std::vector<std::uint32_t> miniFat;
    layout.streamStarts.assign(entries.size(), endOfChain);
    std::vector<std::pair<std::uint32_t, const std::vector<std::uint8_t>*>> bigWrites;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CfbEntry& e = entries[i];
        if (e.type != 2 || e.bytes.empty())
            continue;
        if (e.bytes.size() >= options.miniCutoff) {
            layout.streamStarts[i] = allocate(sectorsFor(e.bytes.size(), ss));
            bigWrites.emplace_back(layout.streamStarts[i], &e.bytes);
        } else {
            const std::uint32_t count = sectorsFor(e.bytes.size(), miniSize);
            const auto first = static_cast<std::uint32_t>(miniFat.size());
            for (std::uint32_t k = 0; k < count; ++k)
                miniFat.push_back(k + 1 < count ? first + k + 1 : endOfChain);
            // A mini sector number, not a file sector as in the branch above, so offsetOf()
            // doesn't apply to it.
            layout.streamStarts[i] = first;
            miniStream.insert(miniStream.end(), e.bytes.begin(), e.bytes.end());
            // Pads to a whole mini sector so that the next stream begins where its number says: 70
            // bytes take mini sectors 0 and 1, and the next stream starts at 2, byte 128.
            miniStream.resize(std::size_t{miniFat.size()} * miniSize, 0);
        }
    }
    layout.miniStreamStart = allocate(sectorsFor(miniStream.size(), ss));
    std::vector<std::uint8_t> miniFatBytes(miniFat.size() * 4);
    for (std::size_t k = 0; k < miniFat.size(); ++k)
        put32(miniFatBytes, 4 * k, miniFat[k]);
    layout.firstMiniFat = allocate(sectorsFor(miniFatBytes.size(), ss));

    std::vector<std::uint8_t> directory(128 * (entries.size() + 1), 0);
    layout.firstDirectory = allocate(sectorsFor(directory.size(), ss));

    std::uint32_t fatCount = 0, difatCount = 0;
    // The FAT also has to describe its own sectors and the DIFAT's, so the counts are recomputed
    // until they stop changing. With 512-byte sectors, 128 planned sectors first ask for 1 FAT
    // sector; the total of 129 then asks for 2, and 130 still fits in 2.
    for (;;) {
        const auto total = static_cast<std::uint32_t>(fat.size()) + fatCount + difatCount;
        const std::uint32_t needFat = sectorsFor(total, per);
        const std::uint32_t needDifat = needFat > 109 ? sectorsFor(needFat - 109, per - 1) : 0;
        if (needFat == fatCount && needDifat == difatCount)
            break;
        fatCount = needFat;
        difatCount = needDifat;
    }
    const auto fatFirst = static_cast<std::uint32_t>(fat.size());
    allocate(fatCount, fatSect);
    const auto difatFirst = static_cast<std::uint32_t>(fat.size());
    allocate(difatCount, difSect);
    for (std::uint32_t k = 0; k < fatCount; ++k)
        layout.fatSectors.push_back(fatFirst + k);
    for (std::uint32_t k = 0; k < difatCount; ++k)
        layout.difatSectors.push_back(difatFirst + k);
    // The counts above leave room for every planned sector, so this never cuts the table; it marks
    // the entries past the last sector as free.
    fat.resize(std::size_t{fatCount} * per, freeSect);

    // Directory records: the root, then the entries; each parent's children
    // hang off its child pointer as a chain of right siblings.
    auto record = [&](std::size_t index, const std::string& name, std::uint8_t type, std::uint32_t start,
                      std::uint64_t size) {
        const std::size_t at = 128 * index;
        for (std::size_t c = 0; c < name.size() && c < 31; ++c)
            put16(directory, at + 2 * c, static_cast<unsigned char>(name[c]));
        // The length is in bytes and includes the ending zero: "Root Entry" gives 2 * (10 + 1) =
        // 22. Names are cut at 31 characters to leave room for that zero.
        put16(directory, at + 64, static_cast<std::uint16_t>(2 * (std::min<std::size_t>(name.size(), 31) + 1)));
        directory[at + 66] = type;
        directory[at + 67] = 1;  // black
        put32(directory, at + 68, noStream);
        put32(directory, at + 72, noStream);
        put32(directory, at + 76, noStream);
        put32(directory, at + 116, start);
        put32(directory, at + 120, static_cast<std::uint32_t>(size));
        put32(directory, at + 124, static_cast<std::uint32_t>(size >> 32));
    };
    record(0, "Root Entry", 5, layout.miniStreamStart, miniStream.size());
    std::vector<std::uint32_t> lastChild(entries.size() + 1, noStream);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CfbEntry& e = entries[i];
        const bool stream = e.type == 2;
        // A storage has to stand before its children in the list: record() resets the child
        // pointer at +76, so a parent recorded after its children would lose them.
        record(i + 1, e.name, e.type, stream ? layout.streamStarts[i] : 0, stream ? e.bytes.size() : 0);
        const std::size_t parent = e.parent < 0 ? 0 : static_cast<std::size_t>(e.parent) + 1;
        const auto self = static_cast<std::uint32_t>(i + 1);
        // Three entries under the root give the root child 1, then 1 the right sibling 2, and 2
        // the right sibling 3.
        if (lastChild[parent] == noStream)
            put32(directory, 128 * parent + 76, self);
        else
            put32(directory, 128 * lastChild[parent] + 72, self);
        lastChild[parent] = self;
    }

    const std::size_t totalSectors = fat.size() > 0 ? fatFirst + fatCount + difatCount : 0;
    // The extra sector is the header's slot, matching the + 1 in offsetOf(). The zero fill also
    // pads the last sector of each run.
    layout.file.assign((totalSectors + 1) * ss, 0);
    auto& f = layout.file;
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, f.begin());
    put16(f, 24, 0x3E);
    put16(f, 26, options.sectorShift == 12 ? 4 : 3);
    put16(f, 28, 0xFFFE);
    put16(f, 30, options.sectorShift);
    put16(f, 32, 6);
    put32(f, 40, options.sectorShift == 12 ? sectorsFor(directory.size(), ss) : 0);
    put32(f, 44, fatCount);
    put32(f, 48, layout.firstDirectory);
    put32(f, 56, options.miniCutoff);
    put32(f, 60, layout.firstMiniFat);
    put32(f, 64, sectorsFor(miniFatBytes.size(), ss));
    put32(f, 68, difatCount ? difatFirst : endOfChain);
    put32(f, 72, difatCount);
    for (std::uint32_t k = 0; k < 109; ++k)
        put32(f, 76 + 4 * k, k < fatCount ? fatFirst + k : freeSect);

    auto writeRun = [&](std::uint32_t first, const std::vector<std::uint8_t>& bytes) {
        if (first != endOfChain)
            std::copy(bytes.begin(), bytes.end(), f.begin() + layout.offsetOf(first));
    };
    for (auto& [first, bytes] : bigWrites)
        writeRun(first, *bytes);
    writeRun(layout.miniStreamStart, miniStream);
    writeRun(layout.firstMiniFat, miniFatBytes);
    writeRun(layout.firstDirectory, directory);
    for (std::uint32_t k = 0; k < fatCount; ++k)
        for (std::uint32_t j = 0; j < per; ++j)
            put32(f, layout.offsetOf(fatFirst + k) + 4 * j, fat[std::size_t{k} * per + j]);
    for (std::uint32_t d = 0; d < difatCount; ++d) {
        const std::size_t at = layout.offsetOf(difatFirst + d);
        for (std::uint32_t j = 0; j + 1 < per; ++j) {
            // With 512-byte sectors the first DIFAT sector lists FAT sectors 109 to 235 and the
            // second starts at 236; the last four bytes are kept for the link.
            const std::uint32_t fatIndex = 109 + d * (per - 1) + j;
            put32(f, at + 4 * j, fatIndex < fatCount ? fatFirst + fatIndex : freeSect);
        }
        put32(f, at + ss - 4, d + 1 < difatCount ? difatFirst + d + 1 : endOfChain);
    }
    return layout;
}

} // namespace quarn::crv::testing
