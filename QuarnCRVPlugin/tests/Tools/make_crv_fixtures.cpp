// Writes the fuzz seeds of the CRV readers from our own compound-file writer
// and Debian's liblzma encoder. Nothing of the program that writes CRV files
// is used, fetched or read.
//   make_crv_fixtures <fuzz corpus folder>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <lzma.h>

#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void save(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes lzmaSeed(const Bytes& plain, bool marker) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 1);
    lzma_filter filters[2] = {{marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream st = LZMA_STREAM_INIT;
    lzma_raw_encoder(&st, filters);
    Bytes packed(plain.size() + 4096);
    st.next_in = plain.data();
    st.avail_in = plain.size();
    st.next_out = packed.data();
    st.avail_out = packed.size();
    lzma_code(&st, LZMA_FINISH);
    packed.resize(packed.size() - st.avail_out);
    lzma_end(&st);
    const auto n = static_cast<std::uint32_t>(plain.size());
    Bytes seed{static_cast<std::uint8_t>((opt.pb * 5 + opt.lp) * 9 + opt.lc), 0, 0, 0x10, 0,
               static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 24)};
    seed.insert(seed.end(), packed.begin(), packed.end());
    return seed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_crv_fixtures <fuzz corpus folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    using quarn::crv::testing::CfbEntry;
    using quarn::crv::testing::writeCompoundFile;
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
    save(corpus / "Lzma" / "text-marker.bin", lzmaSeed(text, true));
    save(corpus / "Lzma" / "grid-nomarker.bin", lzmaSeed(grid, false));
    return 0;
}
