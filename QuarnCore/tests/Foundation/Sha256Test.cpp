/*
 * Compares digests of text given whole, in pieces and from a file. Known digests anchor the
 * whole-text function, which then serves as the reference for the file reader.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Sha256.h"

namespace quarn {
namespace {

// Published FIPS 180-4 example digests.
struct Known {
    std::string input;
    const char* hex;
};

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    const Known rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Known& row : rows) {
        SCOPED_TRACE(row.input.substr(0, 20));
        EXPECT_EQ(Sha256::hexOf(row.input), row.hex);
        // Uneven pieces, and the object reused after a finish.
        Sha256 sha;
        // Finishing must leave the object as new, or these bytes would spoil the digest below.
        sha.update("stale");
        (void)sha.finish();
        // Pieces run 1, 4, 13, 40, 121, 364, 72 and so on, never above 1021 bytes, so they end at
        // varied places within a hash block. Empty input skips the loop and finishes without an
        // update.
        for (std::size_t at = 0, step = 1; at < row.input.size(); at += step, step = step * 3 % 1021 + 1)
            sha.update(std::string_view(row.input).substr(at, step));
        EXPECT_EQ(Sha256::hex(sha.finish()), row.hex);
    }
}

TEST(Sha256, FilesAreReadInPiecesAndAMissingFileHasNone) {
    char pattern[] = "/tmp/sha256-test-XXXXXX";
    // mkdtemp writes the chosen name into its argument, hence the writable array.
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::filesystem::path file = dir / "big.bin";
    {
        // The inner scope closes the stream, so all bytes are in the file before it is hashed.
        std::ofstream out(file, std::ios::binary);
        // Longer than one read so the pieces are joined.
        for (int i = 0; i < 3; ++i) out << std::string(1000000, 'a');
    }
    EXPECT_EQ(Sha256::hexOfFile(file), Sha256::hexOf(std::string(3000000, 'a')));
    EXPECT_EQ(Sha256::hexOfFile(dir / "missing"), std::nullopt);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quarn
