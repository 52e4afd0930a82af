// A JPEG inside an EPS, read through the reading program, is held by the
// application once, as the 8-bit grey picture the importer keeps: the
// high-water mark of its resident pages.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include <QBuffer>
#include <QImage>

#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnPlatform/Reading/ReadingClient.h"

using namespace quarn;

namespace {

TEST(EPSPictureMemory, AJpegInsideIsHeldOnceAsItsGreyPicture) {
    if (quarn::testing::sanitizedAllocator) GTEST_SKIP() << "under the sanitizers resident memory is their allocator's";
    constexpr int side = 4096;
    QImage plain(side, side, QImage::Format_RGB32);
    plain.fill(qRgb(90, 140, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(plain.save(&buffer, "JPEG"));
    const std::string s = std::to_string(side);
    const std::string eps = "%!PS\n/DeviceRGB setcolorspace\n<< /ImageType 1 /Width " + s + " /Height " + s +
                            " /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [" + s + " 0 0 -" + s + " 0 " + s +
                            "] /DataSource currentfile /DCTDecode filter >> image\n" + jpeg.toStdString() +
                            "\n0 0 moveto 1 1 lineto stroke\n";

    const auto previous = ImageCodec::current();
    const auto reader = std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM);
    ImageCodec::install(std::make_shared<ReadingImageCodec>(reader));
    // The program is started and its handlers loaded before anything is measured.
    {
        QByteArray small;
        QBuffer into(&small);
        into.open(QIODevice::WriteOnly);
        ASSERT_TRUE(plain.copy(0, 0, 8, 8).save(&into, "JPEG"));
        ASSERT_TRUE(reader->grey(std::vector<std::uint8_t>(small.begin(), small.end()), 64));
    }
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = quarn::testing::statusMegabytes("VmRSS:");
    EPSImporter::Scanner scanner(EPSImporter::Bytes(eps.begin(), eps.end()));
    scanner.run();
    const double peak = quarn::testing::statusMegabytes("VmHWM:") - before;
    ImageCodec::install(previous);

    ASSERT_EQ(scanner.pictures.size(), 1u);
    const EPSImporter::Picture& picture = scanner.pictures[0];
    ASSERT_EQ(picture.gray.size(), std::size_t(side) * side);
    // 0.2126, 0.7152 and 0.0722 of (90, 140, 200), or the weights of 601.
    EXPECT_NEAR(picture.gray[std::size_t(side) * side / 2], 133, 4);
    // The 8-bit picture (16 MB), never a 16-bit copy of the whole picture (32 MB) beside it.
    const double greyMB = double(side) * side / (1 << 20);
    EXPECT_LE(peak, 1.5 * greyMB) << "peak over the base " << peak << " MB";
    RecordProperty("peakMB", std::to_string(peak));
}

} // namespace
