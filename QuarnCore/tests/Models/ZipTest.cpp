/*
 * Exercises ZipWriter and ZipArchive against each other, against zlib and, where they are
 * installed, against the unzip and python3 command-line tools. Many failure cases take the bytes
 * that sample() returns, overwrite a header field in place at an offset worked out from the end
 * record, and open or read the result inside zipError, which turns the exception into a kind and a
 * message to compare. ZIP64 records and entries that share bytes come from the Zip64Style and
 * HandZip helpers instead.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "ModelsTestSupport.h"
#include "QuarnCore/tests/Support/HandZip.h"

namespace quarn {
namespace {

using testing::bytes;
using ZipErrorKind = ZipArchive::ZipError::Kind;

// Reads four bytes, lowest first; p + 3 must lie inside d. The top byte is cast before its shift
// because uint8_t promotes to int, where 128 or more shifted by 24 would not fit.
std::uint32_t u32At(const std::vector<std::uint8_t>& d, std::size_t p) {
    return d[p] | d[p + 1] << 8 | d[p + 2] << 16 | static_cast<std::uint32_t>(d[p + 3]) << 24;
}
// Writes the lowest byte first and never changes the length, so offsets worked out earlier stay
// valid: 0x04034B50 is stored as 50 4B 03 04.
void put32At(std::vector<std::uint8_t>& d, std::size_t p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) d[p + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}
void put16At(std::vector<std::uint8_t>& d, std::size_t p, std::uint16_t v) {
    d[p] = static_cast<std::uint8_t>(v);
    d[p + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Holds only for an archive without a trailing comment, whose end record is its last 22 bytes. A
// test that appends a comment has to call this before it grows the vector.
std::size_t endRecord(const std::vector<std::uint8_t>& d) { return d.size() - 22; }
std::size_t centralStart(const std::vector<std::uint8_t>& d) { return u32At(d, endRecord(d) + 16); }

// Runs f and returns the kind and text of the ZipError it throws. If f throws nothing, the test is
// marked failed but carries on, and the placeholder result goes to the caller's own checks.
// Exceptions of other types pass through.
template <typename F>
std::pair<ZipErrorKind, std::string> zipError(F&& f) {
    try {
        f();
    } catch (const ZipArchive::ZipError& e) {
        return {e.kind(), e.what()};
    }
    ADD_FAILURE() << "expected a zip error";
    return {ZipErrorKind::notAZip, ""};
}

// Other tests build offsets from this layout: the names are 5, 16 and 1 bytes long, and x comes
// last with a single stored byte. Changing the names, their order or that last entry means
// changing those sums too.
std::vector<std::uint8_t> sample() {
    ZipWriter w;
    w.add("a.txt", bytes(std::string(1000, 'a')), true);
    w.add("3D/3dmodel.model", bytes("<model/>"), false);
    w.add("x", bytes("y"), true);
    return w.finish();
}

TEST(ZipWriter, RecordsAndStorageChoice) {
    const auto z = sample();
    // Local headers: flags, time, date and method.
    EXPECT_EQ(z[6] | z[7] << 8, 0x0800);
    EXPECT_EQ(z[10] | z[11] << 8, 0);
    // The expected time and date are constants, so the bytes written must not depend on when the
    // test runs.
    EXPECT_EQ(z[12] | z[13] << 8, 0x5C21);
    EXPECT_EQ(z[8], 8) << "1000 repeated bytes deflate";
    const std::size_t c = centralStart(z);
    EXPECT_EQ(u32At(z, c), 0x02014B50u);
    EXPECT_EQ(z[c + 8] | z[c + 9] << 8, 0x0800);
    EXPECT_EQ(z[c + 14] | z[c + 15] << 8, 0x5C21);
    // One byte cannot shrink: stored, both sizes 1.
    const ZipArchive a(z);
    EXPECT_EQ(a.entry("x")->method, 0);
    EXPECT_EQ(a.entry("x")->compressedSize, 1);
    EXPECT_EQ(a.entry("3D/3dmodel.model")->method, 0);
    EXPECT_EQ(a.entries(), (std::vector<std::string>{"a.txt", "3D/3dmodel.model", "x"}));
    EXPECT_EQ(testing::text(a.data("a.txt")), std::string(1000, 'a'));
    // The directory offset is the length of the local records.
    EXPECT_EQ(u32At(z, endRecord(z) + 12), z.size() - 22 - c);
    // finish() leaves the writer as it was.
    ZipWriter w;
    w.add("n", bytes("1"), false);
    EXPECT_EQ(w.finish(), w.finish());
    // With nothing added, the archive is a bare end record of 22 bytes, and the reader must accept
    // that as an archive with no entries.
    EXPECT_EQ(ZipWriter().finish().size(), 22u);
    EXPECT_TRUE(ZipArchive(ZipWriter().finish()).entries().empty());
}

TEST(ZipWriter, CRCAndDeflate) {
    // This is the published check value for CRC-32, so it catches a wrong polynomial or bit order
    // without relying on zlib.
    EXPECT_EQ(ZipWriter::crc32(bytes("123456789")), 0xCBF43926u);
    const auto text = bytes(std::string(4099, 'q') + "tail of odd length");
    EXPECT_EQ(ZipWriter::crc32(text), static_cast<std::uint32_t>(::crc32(0, text.data(), static_cast<uInt>(text.size()))));
    // One or two bytes cannot get smaller by deflating, and deflate reports that by returning
    // nothing instead of a longer result.
    EXPECT_FALSE(ZipWriter::deflate(bytes("a")));
    EXPECT_FALSE(ZipWriter::deflate(bytes("ab")));
    const auto packed = ZipWriter::deflate(text);
    ASSERT_TRUE(packed);
    EXPECT_EQ(ZipArchive::inflate(*packed, static_cast<std::int64_t>(text.size())), text);
}

TEST(ZipArchive, OpeningFailures) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        ZipErrorKind kind;
        const char* message;
    };
    auto local = sample();
    // The first 60 bytes keep the local signature at the start but lose the end record. That
    // opening signature is what makes the expected kind truncated and not notAZip.
    auto cut = std::vector<std::uint8_t>(local.begin(), local.begin() + 60);
    std::vector<std::uint8_t> shortLocal(21, 0);
    put32At(shortLocal, 0, 0x04034B50u);
    auto disks = sample();
    disks[endRecord(disks) + 6] = 1;
    auto zip64 = sample();
    put16At(zip64, endRecord(zip64) + 10, 0xFFFF);
    auto encrypted = sample();
    // The last record's flags, found from the directory.
    const std::size_t c = centralStart(encrypted);
    // A directory record is 46 fixed bytes plus its name, so skipping the 5 letters of a.txt lands
    // on the record of 3D/3dmodel.model. Each sample() has the same layout, so c and second also
    // serve the copies made below.
    const std::size_t second = c + 46 + 5;
    encrypted[second + 8] |= 1;
    auto method12 = sample();
    put16At(method12, second + 10, 12);
    auto bigSize = sample();
    put32At(bigSize, c + 24, 0xFFFFFFFFu);
    auto dirPastEnd = sample();
    // A directory size of 4096 bytes is more than this small archive has between the directory's
    // start and its end record.
    put32At(dirPastEnd, endRecord(dirPastEnd) + 12, 0x1000);
    auto extraCount = sample();
    // The directory holds three records, so a count of four sends the reader looking for one that
    // isn't there.
    put16At(extraCount, endRecord(extraCount) + 10, 4);
    const Case cases[] = {
        {"21 bytes even with a local signature", shortLocal, ZipErrorKind::notAZip, "the file isn't a zip archive"},
        {"a download cut short", cut, ZipErrorKind::truncated, "the zip archive is cut short"},
        {"not a zip", bytes(std::string(100, 'z')), ZipErrorKind::notAZip, "the file isn't a zip archive"},
        {"disk numbers", disks, ZipErrorKind::unsupported, "the zip archive uses a multi-part archive, which isn't supported"},
        {"record count 65535", zip64, ZipErrorKind::unsupported, "the zip archive uses ZIP64, which isn't supported"},
        {"encrypted entry", encrypted, ZipErrorKind::unsupported, "the zip archive uses encryption, which isn't supported"},
        {"method 12", method12, ZipErrorKind::unsupported,
         "the zip archive uses compression method 12, which isn't supported"},
        {"size 0xFFFFFFFF", bigSize, ZipErrorKind::unsupported, "the zip archive uses ZIP64, which isn't supported"},
        {"directory past the end record", dirPastEnd, ZipErrorKind::truncated, "the zip archive is cut short"},
        {"more records than the directory holds", extraCount, ZipErrorKind::truncated, "the zip archive is cut short"},
    };
    for (const Case& k : cases) {
        const auto [kind, message] = zipError([&] { ZipArchive a(k.data); });
        EXPECT_EQ(kind, k.kind) << k.what;
        EXPECT_EQ(message, k.message) << k.what;
    }
}

TEST(ZipArchive, EndRecordBehindAComment) {
    for (std::size_t comment : {std::size_t{65535}, std::size_t{65536}}) {
        auto z = sample();
        // The length field has 16 bits, so 65535 is the longest comment it can declare. With 65536
        // bytes appended the field is held at 65535, one byte remains unaccounted for, and the end
        // record is out of reach.
        put16At(z, endRecord(z) + 20, static_cast<std::uint16_t>(std::min<std::size_t>(comment, 65535)));
        z.resize(z.size() + comment, ' ');
        if (comment == 65535) EXPECT_EQ(ZipArchive(z).entries().size(), 3u);
        else EXPECT_EQ(zipError([&] { ZipArchive a(z); }).first, ZipErrorKind::truncated) << "starts with a local header";
    }
}

TEST(ZipArchive, EntryLookupAndDuplicates) {
    ZipWriter w;
    w.add("3D/3dmodel.model", bytes("first"), false);
    w.add("3D/3dmodel.model", bytes("second"), false);
    const ZipArchive a(w.finish());
    EXPECT_EQ(a.entries().size(), 2u);
    EXPECT_EQ(testing::text(a.data("3D/3dmodel.model")), "first");
    // Reading by name ignores a leading slash, while contains compares the name as given. The
    // error text below also shows the name without its slash.
    EXPECT_EQ(testing::text(a.data("/3D/3dmodel.model")), "first");
    EXPECT_TRUE(a.contains("3D/3dmodel.model"));
    EXPECT_FALSE(a.contains("/3D/3dmodel.model"));
    EXPECT_EQ(zipError([&] { a.data("/nope"); }).second, "the zip archive has no nope");
}

TEST(ZipArchive, DamagedEntries) {
    // Stored: flipping a data byte breaks the checksum; other entries still read.
    auto z = sample();
    // x is the last entry and is stored, so its only data byte is the one just before the
    // directory. Opening still succeeds, because the checksum is compared when the entry is read.
    const std::size_t dataOfX = centralStart(z) - 1;
    z[dataOfX] ^= 1;
    const ZipArchive flipped(z);
    EXPECT_EQ(zipError([&] { flipped.data("x"); }).second,
              "x in the zip archive is damaged (its checksum doesn't match)");
    EXPECT_EQ(testing::text(flipped.data("a.txt")), std::string(1000, 'a'));

    auto sizes = sample();
    const std::size_t c = centralStart(sizes);
    // Skips the records of a.txt (46 + 5) and 3D/3dmodel.model (46 + 16) to reach the one for x.
    const std::size_t third = c + 46 + 5 + 46 + 16;
    put32At(sizes, third + 24, 2); // stored with differing sizes
    EXPECT_EQ(zipError([&] { ZipArchive(sizes).data("x"); }).first, ZipErrorKind::truncated);

    // The true size is 1000. One byte less, one byte more and a wildly larger claim must all give
    // the same error, so the output has to match the declared size exactly.
    for (std::uint32_t declared : {999u, 1001u, 2'000'000u}) {
        auto wrong = sample();
        put32At(wrong, c + 24, declared);
        EXPECT_EQ(zipError([&] { ZipArchive(wrong).data("a.txt"); }).second, "the zip archive is cut short") << declared;
    }
    // A deflated entry declared empty reads as empty when its CRC is 0.
    auto empty = sample();
    // The CRC-32 of no bytes is 0, so both fields have to change together; with the old checksum
    // left in place, empty output would not match it.
    put32At(empty, c + 24, 0);
    put32At(empty, c + 16, 0);
    EXPECT_TRUE(ZipArchive(empty).data("a.txt").empty());
}

TEST(ZipArchive, DeclaredSizeIsNeverAllocatedUpFront) {
    // 40 compressed bytes cannot inflate to 1 GiB: refused before any room is made.
    EXPECT_EQ(zipError([] { ZipArchive::inflate(std::vector<std::uint8_t>(40, 0), 1 << 30); }).first, ZipErrorKind::truncated);
    // A real bomb: 1 MiB of zeros deflates to about 1 KiB; declaring more than
    // it gives, or more than the ratio allows, fails.
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    const auto packed = *ZipWriter::deflate(zeros);
    // The exact size succeeds, and the next two lines miss it by one byte in each direction, so
    // neither missing nor surplus output is accepted.
    EXPECT_EQ(ZipArchive::inflate(packed, 1 << 20), zeros);
    EXPECT_THROW(ZipArchive::inflate(packed, (1 << 20) + 1), ZipArchive::ZipError);
    EXPECT_THROW(ZipArchive::inflate(packed, (1 << 20) - 1), ZipArchive::ZipError);
}

TEST(ZipWriter, LimitsAreTypedErrors) {
    ZipWriter w;
    // Fills the writer to its limit with empty entries. The refused add after it must leave the
    // writer usable, since finish() is still expected to give all 65534 entries.
    for (std::size_t i = 0; i < ZipWriter::maxEntries; ++i) w.add(std::to_string(i), {}, false);
    EXPECT_THROW(w.add("one too many", {}, false), ZipWriter::LimitError);
    // A record count of 65535 reads as ZIP64, so the writer stops one short.
    EXPECT_EQ(ZipArchive(w.finish()).entries().size(), 65534u);
}

TEST(ZipWriter, OtherToolsAcceptOurArchives) {
    const ScratchFolder folder("quarn-zip-check");
    const std::string path = (folder / "check.zip").string();
    {
        // The inner block closes the stream, which flushes the file before another process opens
        // it.
        std::ofstream out(path, std::ios::binary);
        const auto z = sample();
        out.write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size()));
    }
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + path + "' >/dev/null").c_str()), 0);
    }
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
        // testzip() returns None when every entry checks out, so the expression is False and
        // sys.exit gives 0. A bad entry's name makes it True, and the exit status 1.
        EXPECT_EQ(std::system(("python3 -c 'import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not "
                               "None)' '" + path + "'").c_str()),
                  0);
    }
}

TEST(ZipArchive, Zip64RecordsOfSmallArchivesAreRead) {
    const std::vector<testing::Zip64Style::Entry> entries{
        {"3D/3dmodel.model", bytes(std::string(3000, 'm'))}, {"b", bytes("bee")}};
    for (const bool sentinelEnd : {true, false}) {
        testing::Zip64Style writer;
        writer.sentinelEnd = sentinelEnd;
        const ZipArchive z(writer.write(entries));
        EXPECT_EQ(z.entries(), (std::vector<std::string>{"3D/3dmodel.model", "b"}));
        EXPECT_EQ(z.data("3D/3dmodel.model"), entries[0].data);
        EXPECT_EQ(z.data("/b"), entries[1].data);
        EXPECT_EQ(z.entry("b")->uncompressedSize, 3);
    }

    // Archives that really need ZIP64, or whose records are damaged or span
    // disks, are still refused with their reasons.
    testing::Zip64Style huge;
    huge.claimedSize = std::uint64_t{5} << 30;
    testing::Zip64Style disks;
    disks.locatorDisks = 2;
    testing::Zip64Style noExtra;
    noExtra.withExtra = false;
    auto encrypted = testing::Zip64Style().write(entries);
    const std::uint8_t centralSignature[] = {0x50, 0x4B, 0x01, 0x02};
    // The first match is a real directory record, because the entries' data, a run of m and the
    // word bee, cannot contain these four bytes. Its flags are at +8.
    const auto record = std::search(encrypted.begin(), encrypted.end(), std::begin(centralSignature),
                                    std::end(centralSignature));
    record[8] |= 1;
    auto badEnd64 = testing::Zip64Style().write(entries);
    const std::size_t locator = badEnd64.size() - 22 - 20;
    // The 20-byte locator sits just before the 22-byte end record and holds the ZIP64 end record's
    // offset at +8. Pointing it 10 bytes before the locator leaves too little room for that
    // record's 56 bytes.
    put32At(badEnd64, locator + 8, static_cast<std::uint32_t>(locator - 10));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        ZipErrorKind kind;
    };
    const Case cases[] = {
        {"a size past 4 GiB", huge.write(entries), ZipErrorKind::unsupported},
        {"two disks in the locator", disks.write(entries), ZipErrorKind::unsupported},
        {"all-ones sizes without the extra field", noExtra.write(entries), ZipErrorKind::unsupported},
        {"locator pointing inside the directory", badEnd64, ZipErrorKind::truncated},
        {"encrypted entry", encrypted, ZipErrorKind::unsupported},
    };
    for (const Case& k : cases) {
        const auto [kind, message] = zipError([&] { ZipArchive a(k.data); });
        EXPECT_EQ(kind, k.kind) << k.what << ": " << message;
    }
    // Both cases share the kind unsupported, so only the message shows that each was refused for
    // its own reason.
    EXPECT_EQ(zipError([&] { ZipArchive a(huge.write(entries)); }).second,
              "the zip archive uses ZIP64, which isn't supported");
    EXPECT_EQ(zipError([&] { ZipArchive a(disks.write(entries)); }).second,
              "the zip archive uses a multi-part archive, which isn't supported");
}

TEST(ZipArchive, CallersCapWhatAnEntryMayInflateTo) {
    // One megabyte of zeros claims a gigabyte: a caller's small cap refuses it
    // from the directory alone, before any output is made.
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    ZipWriter w;
    w.add("zeros", zeros, true);
    w.add("small", bytes("tiny"), false);
    const ZipArchive z(w.finish());
    // The cap is inclusive: one byte below the entry's size is refused, and a cap equal to it, as
    // in the next read, is accepted.
    const auto [kind, message] = zipError([&] { z.data("zeros", (1 << 20) - 1); });
    EXPECT_EQ(kind, ZipErrorKind::tooLarge);
    EXPECT_EQ(message, "zeros in the zip archive is larger than Tavren reads");
    EXPECT_EQ(z.data("zeros", 1 << 20), zeros);
    EXPECT_EQ(z.data("small", 4), bytes("tiny"));
    EXPECT_EQ(zipError([&] { z.data("small", 3); }).first, ZipErrorKind::tooLarge);

    // Streaming hands out the same bytes in pieces no larger than a chunk.
    std::vector<std::uint8_t> joined;
    std::size_t largest = 0;
    z.read("zeros", 1 << 20, [&](std::span<const std::uint8_t> piece) {
        largest = std::max(largest, piece.size());
        joined.insert(joined.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(joined, zeros);
    EXPECT_LE(largest, ZipArchive::chunkBytes);
}

TEST(ZipArchive, EntriesSharingTheirBytesAreNeverRead) {
    using testing::HandZip;
    // Two names for one local header, and an entry whose header and data lie
    // inside another's stored data (the overlapping zip bomb's trick): every
    // entry involved is refused; the others still read.
    HandZip zip;
    const auto shared = HandZip::stored("shared text");
    const std::uint32_t at = zip.add("a", shared);
    // Adds only a directory record, pointing at the local header already written for a.
    zip.record("b", shared, at);
    HandZip inner;
    inner.add("d", HandZip::stored("inner"));
    const std::vector<std::uint8_t> innerBytes = inner.finish();
    // Keeps the first 36 bytes of the inner archive, 30 of header, 1 of name and 5 of data, and
    // leaves out its directory.
    const std::string carrier(innerBytes.begin(), innerBytes.begin() + 30 + 1 + 5); // d's header, name and data
    const std::uint32_t carrierAt = zip.add("c", HandZip::stored(carrier));
    // Skipping c's own 30-byte header and one-letter name gives the first byte of its data, which
    // is where d's local header begins.
    zip.record("d", HandZip::stored("inner"), carrierAt + 30 + 1);
    zip.add("e", HandZip::stored("alone"));
    const ZipArchive z(zip.finish());
    // The archive itself opens; the refusal comes on reading, and it covers the outer entry c as
    // well as d, which lies inside it.
    for (const char* name : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(name);
        const auto [kind, message] = zipError([&] { z.data(name); });
        EXPECT_EQ(kind, ZipErrorKind::unsupported);
        EXPECT_EQ(message, "the zip archive uses entries that share their data, which isn't supported");
    }
    EXPECT_EQ(z.data("e"), bytes("alone"));
}

} // namespace
} // namespace quarn
