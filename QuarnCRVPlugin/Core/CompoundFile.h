#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "QuarnCore/Foundation/Error.h"

namespace quarn::crv {

class CompoundFileError : public Error {
public:
    enum class Kind { notACompoundFile };
    explicit CompoundFileError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A read-only compound file (the published OLE2 layout) held in memory. Apart
// from the signature test every defect only makes a table or a stream shorter.
//
// Only the sector sizes the format defines are read (512 and 4096 bytes, mini
// sectors of 64); a stream's size in a file of 512-byte sectors is its low 32
// bits, as old writers leave the high half undefined.
//
// Bounds, all by the file's length L:
// - the FAT holds at most L/4 + 128 entries, whatever the header's count;
// - the DIFAT list holds at most L/4 entries;
// - every chain (DIFAT, directory, mini stream, mini FAT, stream) visits at
//   most as many sectors as the file holds (and 4,000,000), collecting at most
//   L bytes, so a cyclic chain ends in time linear in L.
class CompoundFile {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Entry {
        std::string name;  // UTF-8
        std::uint8_t type = 0;  // 0 empty, 1 storage, 2 stream, 5 root
        std::uint32_t start = 0;
        std::uint64_t size = 0;
        bool operator==(const Entry&) const = default;
    };
    static constexpr std::uint8_t streamType = 2;
    static constexpr std::uint32_t maxChainSectors = 4'000'000;

    // Throws CompoundFileError (notACompoundFile) for fewer than 512 bytes, a
    // wrong signature or a sector size the format does not define.
    explicit CompoundFile(Bytes data);
    // Reads the caller's bytes in place; they must outlive the reader. A
    // project is read without a second copy of the whole file.
    explicit CompoundFile(std::span<const std::uint8_t> view);
    // A copy would view the original's bytes; a move keeps the buffer it views.
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;
    CompoundFile(CompoundFile&&) = default;
    CompoundFile& operator=(CompoundFile&&) = default;

    // The bytes of an entry's stream; empty when nothing can be read.
    Bytes contents(const Entry& entry) const;
    // The first stream entry, in directory order, of exactly this name.
    std::optional<Bytes> stream(std::string_view name) const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint64_t sectorSize() const { return sectorSize_; }
    std::uint64_t miniSectorSize() const { return miniSectorSize_; }
    std::uint64_t miniCutoff() const { return miniCutoff_; }
    const std::vector<std::uint32_t>& fat() const { return fat_; }
    const std::vector<std::uint32_t>& miniFat() const { return miniFat_; }
    const Bytes& miniStream() const { return miniStream_; }
    std::size_t directoryBytes() const { return directoryBytes_; }
    // True when a chain or table was cut at one of the bounds above.
    bool cutShort() const { return cutShort_; }

private:
    bool sectorInside(std::uint32_t sector) const;
    // A FAT chain: the whole sectors of a table (at most the file's length, else
    // cutShort), or the first `limit` bytes of a stream.
    Bytes chain(std::uint32_t first, std::optional<std::uint64_t> limit = std::nullopt) const;

    void open();

    Bytes owned_;
    std::span<const std::uint8_t> data_;
    std::uint64_t sectorSize_ = 0;
    std::uint64_t miniSectorSize_ = 0;
    std::uint64_t miniCutoff_ = 0;
    std::uint64_t sectorCount_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    Bytes miniStream_;
    std::vector<Entry> entries_;
    std::size_t directoryBytes_ = 0;
    mutable bool cutShort_ = false;
};

} // namespace quarn::crv
