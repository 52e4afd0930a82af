#pragma once

// Writes compound files in the published MS-CFB layout, field by field, for the
// reader's tests. Made from the layout description alone; no file of any other
// program is read or copied.

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::crv::testing {

struct CfbEntry {
    std::string name;  // ASCII
    std::vector<std::uint8_t> bytes;
    std::uint8_t type = 2;  // 1 storage, 2 stream
    int parent = -1;  // index into the entry list of a storage, or -1 for the root
};

struct CfbLayout {
    std::vector<std::uint8_t> file;
    std::uint32_t sectorSize = 0;
    std::uint32_t firstDirectory = 0;
    std::uint32_t firstMiniFat = 0;
    std::uint32_t miniStreamStart = 0;
    std::vector<std::uint32_t> fatSectors;
    std::vector<std::uint32_t> difatSectors;
    std::vector<std::uint32_t> streamStarts;  // per entry, as written
    std::size_t offsetOf(std::uint32_t sector) const { return (std::size_t{sector} + 1) * sectorSize; }
    void putU32(std::size_t at, std::uint32_t v);
    // The FAT entry of `sector`, wherever its FAT sector lies.
    void setFat(std::uint32_t sector, std::uint32_t next);
    std::uint32_t fatEntry(std::uint32_t sector) const;
};

struct CfbOptions {
    std::uint16_t sectorShift = 9;
    std::uint32_t miniCutoff = 4096;
};

CfbLayout writeCompoundFile(const std::vector<CfbEntry>& entries, const CfbOptions& options = {});

} // namespace quarn::crv::testing
