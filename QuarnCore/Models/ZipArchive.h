#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// A whole zip archive held in memory: stored and deflated entries of a single
// disk. ZIP64 records are read where writers add them to small archives;
// sizes, offsets or counts that really need them are refused. Sizes, CRC and
// method come from the central directory.
// Memory: the archive, its directory (a few dozen bytes per entry) and, per
// entry read, `chunkBytes` when streamed or the entry's size, never more than
// the caller's cap.
class ZipArchive {
public:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localHeaderOffset = 0;
        // Its local header or data overlaps another readable entry's: a zip
        // bomb's way of inflating one stream under many names. Never read.
        bool overlaps = false;
    };

    // The message is written to follow a prefix, so it starts in lower case.
    class ZipError : public Error {
    public:
        enum class Kind { unsupported, badCRC, missing, notAZip, truncated, tooLarge };
        static ZipError unsupported(const std::string& feature);
        static ZipError badCRC(const std::string& name);
        static ZipError missing(const std::string& name);
        static ZipError notAZip();
        static ZipError truncated();
        static ZipError tooLarge(const std::string& name);
        Kind kind() const { return kind_; }

    private:
        ZipError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
        Kind kind_;
    };

    // Parses the end record and the whole central directory; throws ZipError.
    explicit ZipArchive(std::vector<std::uint8_t> data);

    // Exact lookup; a leading "/" is not removed here.
    bool contains(std::string_view name) const;
    // One leading "/" is removed first. Throws ZipError, tooLarge when the
    // entry holds more than `maxBytes`, unsupported when it overlaps another.
    std::vector<std::uint8_t> data(std::string_view name, std::int64_t maxBytes = maxInflatedBytes) const;
    // The same bytes handed to `sink` in pieces of at most `chunkBytes`; the
    // checksum is verified after the last piece. `sink` may throw to stop.
    void read(std::string_view name, std::int64_t maxBytes,
              const std::function<void(std::span<const std::uint8_t>)>& sink) const;
    // Names in central-directory order, duplicates included.
    const std::vector<std::string>& entries() const { return entries_; }
    std::optional<Entry> entry(std::string_view name) const;

    // Raw inflate that must give exactly `expected` bytes. The output grows as
    // it is produced, never from the declared size, and stops past what deflate
    // can reach from the input (1032 to 1, plus 1 KiB) or past 1 GiB.
    static std::vector<std::uint8_t> inflate(std::span<const std::uint8_t> compressed, std::int64_t expected);
    static void inflateTo(std::span<const std::uint8_t> compressed, std::int64_t expected,
                          const std::function<void(std::span<const std::uint8_t>)>& sink);

    static constexpr std::int64_t maxInflatedBytes = std::int64_t{1} << 30;
    static constexpr std::size_t chunkBytes = 64 * 1024;

private:
    void markOverlaps();

    std::vector<std::uint8_t> data_;
    std::map<std::string, Entry, std::less<>> table_;
    std::vector<std::string> entries_;
};

// Builds a zip archive in memory, entry by entry.
class ZipWriter {
public:
    // Past what a zip archive without ZIP64 can hold.
    class LimitError : public Error {
    public:
        using Error::Error;
    };

    // A count of 65,535 is how ZIP64 archives mark their end record, so one
    // less is the most an archive that reads back can hold.
    static constexpr std::size_t maxEntries = 65534;

    // Appends one entry, deflated when `compress` is set and that makes it
    // smaller. Throws LimitError instead of writing an archive of 65,535
    // entries or more, a name over 65,535 bytes or a file of 4 GiB or more.
    void add(std::string_view name, std::span<const std::uint8_t> data, bool compress);
    // The finished archive; the writer is unchanged and may go on.
    std::vector<std::uint8_t> finish() const;

    // `previous` continues a checksum over earlier bytes.
    static std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t previous = 0);
    // Raw deflate, only when the result is shorter than the input.
    static std::optional<std::vector<std::uint8_t>> deflate(std::span<const std::uint8_t> data);

private:
    std::vector<std::uint8_t> body_;
    std::vector<std::uint8_t> central_;
    std::size_t count_ = 0;
};

} // namespace quarn
