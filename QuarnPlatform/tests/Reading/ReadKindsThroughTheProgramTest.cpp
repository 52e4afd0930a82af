// Kinds of picture the reading program reads with decoders it had not used
// for them, shut in as it is: grey TIFFs with alpha of fewer than 8 bits
// (through libtiff's strips) and HEIC thumbnails (through libheif).

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"

using namespace quarn;

namespace {

TEST(ReadKindsThroughTheProgram, AGreyTiffWithAlphaAndAHeicThumbnail) {
    const ReadingClient reader(QUARN_READER_PROGRAM);
    std::vector<std::pair<int, int>> samples;
    for (int i = 0; i < 12; ++i) samples.emplace_back(i, i % 2 ? 15 : 0);
    const auto tiff = quarn::testing::greyAlphaTiff(4, 3, 4, 2, 1, samples);
    const auto colour = reader.colour(tiff, 1 << 20);
    ASSERT_TRUE(colour) << int(colour.refusal());
    ASSERT_EQ(colour->width, 4);
    EXPECT_EQ(colour->rgba[4 * 3 + 0], 3 * 17);
    EXPECT_EQ(colour->rgba[4 * 3 + 3], 255);
    EXPECT_EQ(colour->rgba[4 * 2 + 3], 0);
    EXPECT_TRUE(reader.thumbnailPNG(tiff, 64));

    QFile file(QStringLiteral(QUARN_FIXTURES_DIR "/pictures/phone-16mp.heic"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray heic = file.readAll();
    const auto png = reader.thumbnailPNG(std::vector<std::uint8_t>(heic.begin(), heic.end()), 256);
    ASSERT_TRUE(png) << int(png.refusal());
    const QImage tile = QImage::fromData(png->data(), int(png->size()), "PNG");
    EXPECT_EQ(tile.size(), QSize(256, 192));
}

} // namespace
