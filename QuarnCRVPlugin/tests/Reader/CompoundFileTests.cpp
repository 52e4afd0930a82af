// Compound files made in memory by our own writer from the published layout;
// no file of any other CAM program is used.
#include <gtest/gtest.h>

#include <numeric>

#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"

using namespace quarn::crv;
using namespace quarn::crv::testing;

namespace {

// Test bytes that depend on position and seed. The i >> 8 term makes each 256-byte block differ
// from the one before, so a sector read in the wrong place shows up; without it every block would
// be the same. The sequence repeats only after 65,536 bytes.
std::vector<std::uint8_t> patterned(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return v;
}

// The signature and 512-byte sectors with 64-byte mini sectors; zeros elsewhere.
std::vector<std::uint8_t> signatureOnly(std::size_t n) {
    std::vector<std::uint8_t> v(n, 0);
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Eight bytes are copied whatever n is, so callers must ask for at least 8.
    std::copy(sig, sig + 8, v.begin());
    if (n >= 34) {
        v[30] = 9;
        v[32] = 6;
    }
    return v;
}

TEST(CompoundFileOpen, RejectsShortDataAndWrongSignature) {
    // The signature is right here; one byte short of the 512-byte header is enough to refuse the
    // data.
    EXPECT_THROW(CompoundFile(signatureOnly(511)), CompoundFileError);
    auto wrong = signatureOnly(512);
    wrong[7] ^= 1;
    // Written out with try and catch because the kind and the exact message are checked too, not
    // only the type thrown.
    try {
        CompoundFile f(wrong);
        FAIL() << "opened a file with a wrong signature";
    } catch (const CompoundFileError& e) {
        EXPECT_EQ(e.kind(), CompoundFileError::Kind::notACompoundFile);
        EXPECT_STREQ(e.what(), "This is not a CRV project file (expected an OLE compound document).");
    }
}

// Zero counts in the header mean no tables: the list of FAT sectors is not followed, although its
// zero entries would name sector 0. A lookup then gives an empty optional and does not throw.
TEST(CompoundFileOpen, SignatureWithZerosOpensEmpty) {
    const CompoundFile f(signatureOnly(512));
    EXPECT_TRUE(f.fat().empty());
    EXPECT_TRUE(f.entries().empty());
    EXPECT_FALSE(f.stream("2dDataV2").has_value());
    EXPECT_FALSE(f.stream("").has_value());
}

// One layout to write and read back. The shift is the exponent of the sector size: 9 gives 512
// bytes and 12 gives 4096.
struct RoundTripCase {
    const char* label;
    std::uint16_t shift;
    std::vector<std::size_t> sizes;
};

class CompoundFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CompoundFileRoundTrip, EveryStreamReadsBackExactly) {
    const auto& c = GetParam();
    std::vector<CfbEntry> entries;
    // The index seeds the pattern, so two streams returned under each other's names would not
    // compare equal.
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        entries.push_back({"S" + std::to_string(i), patterned(c.sizes[i], static_cast<unsigned>(i))});
    const CfbLayout layout = writeCompoundFile(entries, {c.shift, 4096});
    const CompoundFile f(layout.file);
    EXPECT_EQ(f.sectorSize(), 1u << c.shift);
    EXPECT_FALSE(f.cutShort());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto got = f.stream(entries[i].name);
        // A stream of 0 bytes must be present and empty, which is different from a name that is
        // not found.
        ASSERT_TRUE(got.has_value()) << entries[i].name;
        EXPECT_EQ(*got, entries[i].bytes) << c.label << " stream " << i << " of " << c.sizes[i] << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CompoundFileRoundTrip,
                         ::testing::Values(
                             // the cut-off itself goes through the FAT, one byte under through the mini stream
                             RoundTripCase{"cutoff512", 9, {4096, 4095, 0, 1, 64, 65}},
                             RoundTripCase{"cutoff4096", 12, {4096, 4095, 100, 20000}},
                             // 110 FAT sectors of 512 bytes: the FAT list continues in a DIFAT sector
                             RoundTripCase{"difat", 9, {110 * 128 * 512, 3000}}),
                         [](const auto& info) { return info.param.label; });

// A 512-byte FAT sector holds 128 entries, so 110 × 128 data sectors need at least 110 FAT
// sectors. The header has room for 109, so the rest must be listed in a DIFAT sector; without this
// check the round trip could pass on a layout that never needs one.
TEST(CompoundFileLayout, DifatChainIsReallyUsed) {
    const CfbLayout layout = writeCompoundFile({{"Big", patterned(110 * 128 * 512, 3)}});
    ASSERT_GT(layout.fatSectors.size(), 109u);
    ASSERT_EQ(layout.difatSectors.size(), 1u);
    const CompoundFile f(layout.file);
    EXPECT_EQ(f.fat().size(), layout.fatSectors.size() * 128);
}

TEST(CompoundFileStreams, CutoffDecidesBetweenFatAndMiniStream) {
    // Reading a cut-off-sized stream through the mini stream (or the other way
    // round) would give different bytes, so each must come from its own table.
    const CfbLayout layout = writeCompoundFile({{"AtCut", patterned(4096, 1)}, {"Under", patterned(4095, 2)}});
    const CompoundFile f(layout.file);
    EXPECT_EQ(f.stream("AtCut"), patterned(4096, 1));
    EXPECT_EQ(f.stream("Under"), patterned(4095, 2));
    EXPECT_EQ(f.miniStream().size() % 64, 0u);
    // 4095 bytes take 64 mini sectors of 64 bytes, or 4096 bytes, so the mini stream can be longer
    // than the data in it.
    EXPECT_GE(f.miniStream().size(), 4095u);
}

// Lookup goes through the directory in order and ignores nesting, so the stream inside the storage
// is found before the one of the same name at the top. Only streams answer; storages and the root
// do not.
TEST(CompoundFileStreams, NamesAreExactAndFirstWins) {
    std::vector<CfbEntry> entries{
        {"Store", {}, 1},
        {"2dDataV2", patterned(10, 1), 2, 0},  // inside the storage, earlier in the directory
        {"2dDataV2", patterned(10, 2)},
        {"materialsize", patterned(10, 3)},
    };
    const CompoundFile f(writeCompoundFile(entries).file);
    EXPECT_EQ(f.stream("2dDataV2"), patterned(10, 1));
    EXPECT_FALSE(f.stream("MaterialSize").has_value());  // case differs
    EXPECT_FALSE(f.stream("Store").has_value());         // a storage
    EXPECT_FALSE(f.stream("Root Entry").has_value());    // the root
}

// Directory records are 128 bytes with the root as entry 0, so entry 1 starts at 128 and entry 2
// at 256. The name's length in bytes sits at offset 64 of a record. The long name has 31
// characters, or 62 bytes, the most that fit beside the terminator.
TEST(CompoundFileStreams, NameLengthLimits) {
    CfbLayout layout = writeCompoundFile({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", {1, 2, 3}}, {"Short", {4}}});
    const std::size_t dir = layout.offsetOf(layout.firstDirectory);
    // Entry 1: length 80 reads only 62 bytes; entry 2: length 1 gives no name.
    layout.file[dir + 128 + 64] = 80;
    layout.file[dir + 256 + 64] = 1;
    const CompoundFile f(layout.file);
    ASSERT_GE(f.entries().size(), 3u);  // the rest of the sector holds empty records
    EXPECT_EQ(f.entries()[1].name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(f.entries()[2].name, "");
}

TEST(CompoundFileStreams, UnpairedSurrogateGivesEmptyName) {
    CfbLayout layout = writeCompoundFile({{"AB", {1}}});
    const std::size_t dir = layout.offsetOf(layout.firstDirectory);
    // Turns the "A" into the unit D800, the first half of a pair, with "B" where the second half
    // should be. The whole name is dropped; no part of it is kept.
    layout.file[dir + 128] = 0x00;
    layout.file[dir + 129] = 0xD8;
    EXPECT_EQ(CompoundFile(layout.file).entries()[1].name, "");
}

// The size field is set far beyond the file: 0xFFFFFFFF in the low half for 512-byte sectors, 2^32
// across both halves for 4096-byte ones. The chain loops as well, so neither the size nor the end
// of the chain stops the read, only the number of sectors present.
TEST(CompoundFileDamage, SizeBeyondFileGivesAtMostTheFile) {
    for (const std::uint16_t shift : {9, 12}) {
        CfbLayout layout = writeCompoundFile({{"Big", patterned(8192 * 2, 5)}}, {shift, 4096});
        const std::size_t dir = layout.offsetOf(layout.firstDirectory);
        layout.putU32(dir + 128 + 120, shift == 9 ? 0xFFFFFFFF : 0);
        layout.putU32(dir + 128 + 124, shift == 9 ? 0x7FFFFFFF : 1);
        // A loop back to the start lets the chain run on: never past the sectors the file holds.
        const std::uint32_t sectors = 8192 * 2 >> shift;
        layout.setFat(layout.streamStarts[0] + sectors - 1, layout.streamStarts[0]);
        const CompoundFile f(layout.file);
        const auto got = f.stream("Big");
        ASSERT_TRUE(got.has_value());
        // The header takes up one full sector, so the most a chain can give is the file less one
        // sector.
        EXPECT_EQ(got->size(), layout.file.size() - layout.sectorSize) << shift;
    }
}

TEST(CompoundFileStreams, The512ByteSectorFilesSizeIsItsLow32Bits) {
    // Old writers of version-3 files leave the high half undefined; 4096-byte sector files use all 64 bits.
    for (const std::uint16_t shift : {9, 12}) {
        CfbLayout layout = writeCompoundFile({{"Big", patterned(8000, 5)}, {"Small", patterned(883, 4)}}, {shift, 4096});
        const std::size_t dir = layout.offsetOf(layout.firstDirectory);
        // Offset 124 is the upper half of the 64-bit size, so this adds 2^48 wherever that half is
        // read.
        for (const std::size_t entry : {1, 2}) layout.putU32(dir + 128 * entry + 124, 0x00010000);
        const CompoundFile f(layout.file);
        if (shift == 9) {
            EXPECT_EQ(f.entries()[1].size, 8000u);
            EXPECT_EQ(f.stream("Big"), patterned(8000, 5));
            // With the upper half ignored the size stays 883, under the cutoff, so the stream is
            // still looked up in the mini stream.
            EXPECT_EQ(f.stream("Small"), patterned(883, 4));
        } else {
            EXPECT_EQ(f.entries()[1].size, (std::uint64_t{0x10000} << 32) + 8000);
            // Beyond the cutoff, so read from the file's sectors, never more than it holds.
            EXPECT_LE(f.stream("Small")->size(), layout.file.size());
        }
    }
}

// 5000 is above the 4096 cutoff, so the stream is still read through the FAT. It needs 10 sectors
// of 512 bytes, which the reader gets by going round the two-sector loop five times before
// trimming 5120 bytes to 5000.
TEST(CompoundFileDamage, LoopingStreamChainYieldsExactlyItsSize) {
    CfbLayout layout = writeCompoundFile({{"Loop", patterned(4096 * 2, 6)}});
    const std::uint32_t first = layout.streamStarts[0];
    layout.setFat(first + 1, first);  // second sector loops back
    const std::size_t dir = layout.offsetOf(layout.firstDirectory);
    layout.putU32(dir + 128 + 120, 5000);  // within the file's length
    auto got = CompoundFile(layout.file).stream("Loop");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 5000u);
}

struct LoopCase {
    const char* label;
    std::uint16_t shift;
    int which;  // 0 directory, 1 mini stream, 2 mini FAT
};

class CompoundFileLoops : public ::testing::TestWithParam<LoopCase> {};

// The first sector of one internal chain is linked to itself, so the chain has no end marker.
// Opening must still finish, report the cut, and keep each collected table no larger than the
// file.
TEST_P(CompoundFileLoops, CyclicChainCollectsAtMostTheFile) {
    const auto& c = GetParam();
    CfbLayout layout = writeCompoundFile({{"Small", patterned(300, 1)}, {"Other", patterned(200, 2)}}, {c.shift, 4096});
    const std::uint32_t first =
        c.which == 0 ? layout.firstDirectory : c.which == 1 ? layout.miniStreamStart : layout.firstMiniFat;
    layout.setFat(first, first);
    const CompoundFile f(layout.file);
    EXPECT_TRUE(f.cutShort()) << c.label;
    EXPECT_LE(f.directoryBytes(), layout.file.size());
    EXPECT_LE(f.miniStream().size(), layout.file.size());
    // Mini FAT entries are 4 bytes each, so the count is turned into bytes before comparing.
    EXPECT_LE(f.miniFat().size() * 4, layout.file.size());
}

INSTANTIATE_TEST_SUITE_P(Chains, CompoundFileLoops,
                         ::testing::Values(LoopCase{"directory512", 9, 0}, LoopCase{"directory4096", 12, 0},
                                           LoopCase{"miniStream4096", 12, 1}, LoopCase{"miniFat512", 9, 2}),
                         [](const auto& info) { return info.param.label; });

TEST(CompoundFileDamage, CyclicDifatChainStopsAtTheFileSize) {
    CfbLayout layout = writeCompoundFile({{"Big", patterned(110 * 128 * 512, 3)}});
    const std::uint32_t d = layout.difatSectors.at(0);
    // The last 4 bytes of a DIFAT sector hold the number of the next one; the 127 entries before
    // them name FAT sectors.
    layout.putU32(layout.offsetOf(d) + 508, d);  // points at itself
    layout.putU32(72, 0xFFFFFFFF);                // and claims endless sectors
    const CompoundFile f(layout.file);
    EXPECT_TRUE(f.cutShort());
    // The limit is one 4-byte entry for every 4 bytes of the file, plus one 512-byte sector's
    // worth of 128 entries.
    EXPECT_LE(f.fat().size(), layout.file.size() / 4 + 128);
    EXPECT_EQ(f.stream("Big"), patterned(110 * 128 * 512, 3));  // the first pass read the real list
}

// The header claims 2^32 - 1 FAT sectors in a file of 4096 bytes. Capacity is checked as well as
// size, because reserving by the claimed count would ask for a huge block before anything is read.
// The limit is 4096 / 4 + 128 = 1152 entries, while 109 repeats of one sector would give 13,952.
TEST(CompoundFileDamage, HugeFatCountReservesByTheFile) {
    auto file = signatureOnly(4096);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = (v >> (8 * i)) & 0xFF;
    };
    put(44, 0xFFFFFFFF);
    for (int k = 0; k < 109; ++k)
        put(76 + 4 * k, 0);
    // Every header DIFAT entry names the same sector.
    const CompoundFile repeated(file);
    EXPECT_LE(repeated.fat().capacity(), file.size() / 4 + 128);
    EXPECT_LE(repeated.fat().size(), file.size() / 4 + 128);
    EXPECT_TRUE(repeated.cutShort());
}

TEST(CompoundFileOpen, OnlyTheSectorSizesOfTheFormatOpen) {
    const CfbLayout layout = writeCompoundFile({{"S", patterned(5000, 1)}});
    // 0x109 has 9 in its low byte, so it is refused only if both bytes of the field are read.
    // Values of 64 and up cannot be used as a shift on a 64-bit integer at all, so the check has
    // to come before the sector size is worked out.
    for (const std::uint16_t shift : {0, 2, 7, 8, 10, 11, 13, 16, 30, 63, 64, 200, 0x109}) {
        auto file = layout.file;
        file[30] = static_cast<std::uint8_t>(shift);
        file[31] = static_cast<std::uint8_t>(shift >> 8);
        // Braces are needed: CompoundFile(file) as a statement would declare a new variable called
        // file instead of opening the data.
        EXPECT_THROW(CompoundFile{file}, CompoundFileError) << shift;
    }
    for (const std::uint16_t mini : {0, 2, 5, 7, 9}) {
        auto file = layout.file;
        file[32] = static_cast<std::uint8_t>(mini);
        EXPECT_THROW(CompoundFile{file}, CompoundFileError) << mini;
    }
    for (const std::uint16_t shift : {9, 12}) {
        const CompoundFile f(writeCompoundFile({{"S", patterned(5000, 1)}}, {shift, 4096}).file);
        EXPECT_EQ(f.sectorSize(), 1u << shift);
        EXPECT_EQ(f.miniSectorSize(), 64u);
        EXPECT_EQ(f.stream("S"), patterned(5000, 1));
    }
}

// Both halves aim at a reader that stops only when its list is full. A 4-byte DIFAT sector has
// room for the link and no entries, and in the second half all 127 entries are marked free, so the
// list would never grow while the chain went round.
TEST(CompoundFileDamage, ADifatChainLoopingThroughATinySectorEnds) {
    // 513 bytes: 4-byte sectors, a DIFAT chain of 2^32 - 1 sectors looping through one.
    auto file = signatureOnly(513);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = (v >> (8 * i)) & 0xFF;
    };
    file[30] = 2;
    put(68, 3);
    put(72, 0xFFFFFFFF);
    // Sector 3 of 4 bytes starts at (3 + 1) × 4 = 16, and its only value points back to itself.
    put(16 + 0, 3);
    EXPECT_THROW(CompoundFile{file}, CompoundFileError);

    // The same loop in 512-byte sectors whose entries never fill the list.
    file = signatureOnly(2048);
    put(44, 1);
    put(68, 1);
    put(72, 0xFFFFFFFF);
    for (int k = 0; k < 127; ++k)
        put(1024 + 4 * k, 0xFFFFFFFF);
    // Sector 1 of 512 bytes starts at 1024; its link, at 508 within it, names sector 1 again.
    put(1024 + 508, 1);
    const CompoundFile f(file);
    EXPECT_LE(f.fat().size(), file.size() / 4 + 128);
}

TEST(CompoundFileDamage, TruncationAtEverySectorBoundaryNeverFails) {
    const std::vector<CfbEntry> entries{{"A", patterned(9000, 1)}, {"B", patterned(700, 2)}};
    const CfbLayout layout = writeCompoundFile(entries);
    // Starts at 512 because anything shorter has no complete header and is refused on opening.
    for (std::size_t cut = 512; cut < layout.file.size(); cut += 512) {
        std::vector<std::uint8_t> part(layout.file.begin(), layout.file.begin() + cut);
        const CompoundFile f(part);
        for (const auto& e : entries)
            if (auto s = f.stream(e.name)) {
                // Must come before the comparison, which would run past the expected bytes if the
                // stream were longer. A stream of full length has to match byte for byte; a
                // shorter one is accepted by its length.
                ASSERT_LE(s->size(), e.bytes.size()) << cut;
                EXPECT_TRUE(std::equal(s->begin(), s->end(), e.bytes.begin()) || s->size() < e.bytes.size()) << cut;
            }
    }
}

} // namespace
