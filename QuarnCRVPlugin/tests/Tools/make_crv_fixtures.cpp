// Writes the fuzz seeds of the CRV readers from our own compound-file writer
// and Debian's liblzma encoder. Nothing of the program that writes CRV files
// is used, fetched or read.
//   make_crv_fixtures <fuzz corpus folder>
//   make_crv_fixtures --containers <folder>   compound files for the cross-read
//   make_crv_fixtures --dump <file>           every stream: size, FNV-1a hash, name
//   make_crv_fixtures --golden <folder>       <case>/input.crv and expected.json per family
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"
#include "QuarnCRVPlugin/tests/Support/CrvGoldenCases.h"
#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Creates the parent folders first, since opening an ofstream does not create missing ones.
void save(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A seed is 5 property bytes, the plain size in 4 bytes, then the raw stream from byte 9 on. The
// size is written for streams with a marker too, so both kinds share one layout.
Bytes lzmaSeed(const Bytes& plain, bool marker) {
    const auto packed = quarn::crv::testing::encodeLzma(plain, 3, 0, 2, marker);
    const auto n = static_cast<std::uint32_t>(plain.size());
    Bytes seed = packed.props;
    // Little-endian: a plain size of 4000 (0x0FA0) gives A0 0F 00 00.
    for (int i = 0; i < 4; ++i)
        seed.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    seed.insert(seed.end(), packed.stream.begin(), packed.stream.end());
    return seed;
}

std::uint64_t fnv1a(const Bytes& b) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t c : b)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The first two terms repeat every 256 bytes, which alone would make all full 512-byte sectors of
// a stream equal. Adding i >> 9 raises each sector by one over the sector before, so swapped
// neighbours change the contents.
Bytes filled(std::size_t n, unsigned seed) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 131 + seed * 17 + (i >> 9));
    return v;
}

int writeContainers(const fs::path& dir) {
    using quarn::crv::testing::CfbEntry;
    using quarn::crv::testing::writeCompoundFile;
    // In a compound file a stream below the cutoff lives in the mini stream and one at the cutoff
    // in regular sectors, so 4096 and 4095 bytes are stored differently. Inner's last number, 3,
    // is the zero-based position of Store in this list; keep the two in step.
    const std::vector<CfbEntry> cut{{"AtCutoff", filled(4096, 1)}, {"UnderCutoff", filled(4095, 2)},
                                    {"Empty", {}}, {"Store", {}, 1}, {"Inner", filled(700, 3), 2, 3}};
    save(dir / "sectors512.cfb", writeCompoundFile(cut, {9, 4096}).file);
    save(dir / "sectors4096.cfb", writeCompoundFile(cut, {12, 4096}).file);
    // Big fills 110 * 128 = 14080 sectors of 512 bytes. A FAT sector maps 128 sectors, so at least
    // 110 FAT sectors are needed, one more than the 109 the header can list, which forces a DIFAT
    // sector.
    save(dir / "difat.cfb", writeCompoundFile({{"Big", filled(110 * 128 * 512, 4)}, {"Small", filled(10, 5)}}, {9, 4096}).file);
    return 0;
}

int dump(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const quarn::crv::CompoundFile cfb(std::move(data));
    for (const auto& e : cfb.entries())
        if (e.type == quarn::crv::CompoundFile::streamType) {
            const Bytes b = cfb.contents(e);
            // The cast matches %llx on platforms where std::uint64_t is unsigned long.
            std::printf("%zu %016llx %s\n", b.size(), static_cast<unsigned long long>(fnv1a(b)), e.name.c_str());
        }
    return 0;
}

int writeGolden(const fs::path& dir) {
    // Passing true asks for the relief case as well, which needs the LZMA encoder.
    for (const auto& c : quarn::crv::testing::goldenCases(true)) {
        save(dir / c.name / "input.crv", c.file);
        const std::string text = c.expected.dump(2) + "\n";
        save(dir / c.name / "expected.json", Bytes(text.begin(), text.end()));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--golden")
        return writeGolden(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--containers")
        return writeContainers(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--dump")
        return dump(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_crv_fixtures <fuzz corpus folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    using quarn::crv::testing::CfbEntry;
    using quarn::crv::testing::writeCompoundFile;
    // With the 4096-byte cutoff, big goes to regular sectors and small to the mini stream, so each
    // container seed holds both kinds of stream.
    Bytes small(300), big(5000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < small.size(); ++i)
        small[i] = static_cast<std::uint8_t>(i * 3);
    const std::vector<CfbEntry> entries{{"2dDataV2", big}, {"MaterialSize", small}, {"Store", {}, 1},
                                        {"ObjectData", small, 2, 2}};
    save(corpus / "CompoundFile" / "sectors512.cfb", writeCompoundFile(entries, {9, 4096}).file);
    save(corpus / "CompoundFile" / "sectors4096.cfb", writeCompoundFile(entries, {12, 4096}).file);

    Bytes text;
    for (int i = 0; i < 200; ++i)
        for (const char* w = "relief vector layer "; *w; ++w)
            text.push_back(static_cast<std::uint8_t>(*w));
    Bytes grid(4 * 1024);
    for (std::size_t c = 0; c < 1024; ++c) {
        const float h = static_cast<float>(std::sin(c * 0.1));
        std::memcpy(&grid[4 * c], &h, 4);
    }
    // The two seeds cover both ways a stream can end: by its end marker, or by the size stored in
    // front.
    save(corpus / "Lzma" / "text-marker.bin", lzmaSeed(text, true));
    save(corpus / "Lzma" / "grid-nomarker.bin", lzmaSeed(grid, false));

    using quarn::crv::testing::RecordWriter;
    RecordWriter layers;
    for (std::uint8_t i = 0; i < 3; ++i)
        layers.u32(4).bytes({i, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}).wide(i == 1 ? "Guides" : "Top").zeros(6);
    save(corpus / "CrvLayers" / "layers.bin", layers.data);
    RecordWriter material;
    material.zeros(4).bytes({1, 0}).f64(0).f64(0).f64(0).f64(300).f64(200).f64(18);
    save(corpus / "CrvLayers" / "material.bin", material.data);
    RecordWriter named;
    named.ascii("xxLevelEffectDefault").zeros(12).wide(" Baltic Birch Plywood ").zeros(8);
    save(corpus / "CrvMaterial" / "named.bin", named.data);

    // A move block: opening record, rapid, two feeds, closing record.
    RecordWriter moves;
    // Each record takes 32 bytes: a 4-byte kind, six 4-byte floats and a closing 4-byte length,
    // hence 5 * 32 = 160 for the block. Another point means raising the 5 here, in pts and in its
    // values.
    moves.zeros(6).u32(5 * 32);
    // After the kind come the start and the end of a move. The second feed starts at x 12 although
    // the first ended at x 10, so the block also holds a jump between moves.
    const float pts[5][7] = {{9, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 5, 10, 0, 5}, {3, 10, 0, 5, 10, 0, -1},
                             {3, 12, 0, -1, 20, 0, -1}, {10, 0, 0, 0, 0, 0, 0}};
    for (const auto& p : pts) {
        moves.u32(static_cast<std::uint32_t>(p[0]));
        for (int k = 1; k < 7; ++k) {
            std::uint32_t bits;
            // Copies the bits, because a cast would convert the value: 5.0f has to become
            // 0x40A00000, not 5.
            std::memcpy(&bits, &p[k], 4);
            moves.u32(bits);
        }
        moves.u32(32);
    }
    save(corpus / "CrvMoves" / "block.bin", moves.data);

    // Two contour objects (the second behind its class tag) and a group of both.
    RecordWriter vectors;
    // 12 is the length of the class name that follows, and the 3 in contourHeader has to match the
    // spans written after it. The last span returns to (0, 0), so this contour is closed; the next
    // one ends at (6, 6) and stays open.
    vectors.u16(12).ascii("vcCadContour").objectHeader(1, 0xA0).zeros(6).contourHeader(3);
    vectors.lineSpan({0, 0}, {4, 0}).arcSpan({4, 0}, {0, 3}, 0.3, 3).bezierSpan({0, 3}, {0, 2}, {0, 1}, {0, 0});
    vectors.u16(0x8001).objectHeader(2, 0xA0).zeros(6).contourHeader(2).lineSpan({5, 5}, {6, 5}).lineSpan({6, 5}, {6, 6});
    // The group's members repeat ids 1 and 2 of the contours already written, so the same ids
    // occur twice in the stream.
    vectors.ascii("vcCadObjectGroup").u16(0x8003).objectHeader(3, 0xA0).zeros(5).u32(1).u32(2).u16(0x8001);
    vectors.objectHeader(1, 0xA0).zeros(5).u16(0x8001).objectHeader(2, 0xA0);
    save(corpus / "CrvVectors" / "contours.bin", vectors.data);

    // Known identifiers first, then a node, a version-7 and a version-8 toolpath
    // with parameters in both class-tag forms and a vector list.
    RecordWriter toolpaths;
    toolpaths.key(0x41).key(0x42).node("Profile 1").newClass("tpToolpathNode");
    toolpaths.toolpathHeader("Profile 1").newClass("utEndMillTool").bit({});
    // The number after a parameter's name goes with the form of its value: 0 a double, 1 a 32-bit
    // integer, 2 one byte, 3 a wide string, 4 a key. A mismatch would shift everything after it.
    toolpaths.parameter("Cut Depth", 0).f64(3.5).parameter("Passes", 1, 0x8007).u32(2);
    // The vector list names the two keys written at the start of the stream.
    toolpaths.parameter("Climb", 2, 0x8007).bytes({1}).vectorList({0x41, 0x42});
    toolpaths.toolpathHeader("Laser").u16(0x8004).bit({.version = 8}, 1).parameter("Power", 0, 0x8007).f64(0.5);
    toolpaths.bitNamePart("Diode").parameter("Layer", 3, 0x8007).wide("Top").parameter("Id", 4, 0x8007).key(0x41);
    save(corpus / "CrvToolpathRecords" / "toolpaths.bin", toolpaths.data);

    // A named 3 × 2 relief; and a mesh model placed twice, mirrored and turned.
    RecordWriter block;
    block.reliefBlock(3, 2, 6, 4, 1, 1, {0, 1, 2, 3, 4, 5});
    // Packed without an end marker, so the records below must carry block.data.size() for a reader
    // to know where the plain data ends.
    const auto packed = quarn::crv::testing::encodeLzma(block.data);
    RecordWriter reliefs;
    reliefs.wide("Rose").ascii("rlfModelRelief");
    reliefs.reliefRecord(static_cast<std::uint32_t>(block.data.size()), packed.props, packed.stream);
    save(corpus / "CrvModels" / "relief.bin", reliefs.data);
    RecordWriter meshes;
    meshes.modelNode(0x61).ascii("cmMeshModel");
    meshes.reliefRecord(static_cast<std::uint32_t>(block.data.size()), packed.props, packed.stream);
    // The nine numbers are a row-major 3 × 3 matrix. This one maps x to 2 - x, a mirror about x =
    // 1; the next maps (1, 0) to (0, 1), a quarter turn. Only the first refers to the model node
    // 0x61.
    meshes.ascii("cmInstanceNode").instanceRecord({-1, 0, 2, 0, 1, 0, 0, 0, 1}, "Leaf", 5, 0x61);
    meshes.ascii("cmInstanceNode").instanceRecord({0, -1, 0, 1, 0, 0, 0, 0, 1}, "", 0, std::nullopt);
    save(corpus / "CrvModels" / "meshes.bin", meshes.data);
    return 0;
}
