#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "QuarnPlatform/Images/QtImageThumbnailer.h"

using namespace quarn;

namespace {

std::vector<std::uint8_t> encodedPicture(int w, int h, const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format);
    return {bytes.begin(), bytes.end()};
}

TEST(QtImageThumbnailer, LongerSideAtMost96AndPng) {
    struct Case {
        int w, h;
        const char* format;
        int wantW, wantH;
    };
    const std::vector<Case> cases = {{400, 100, "JPEG", 96, 24}, {100, 300, "PNG", 32, 96}, {40, 20, "PNG", 40, 20}};
    const QtImageThumbnailer thumbnailer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto png = thumbnailer.thumbnailPNG(encodedPicture(c.w, c.h, c.format), 96);
        ASSERT_TRUE(png);
        QImage back;
        ASSERT_TRUE(back.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
        EXPECT_EQ(back.size(), QSize(c.wantW, c.wantH));
    }
    const std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    EXPECT_FALSE(thumbnailer.thumbnailPNG(junk, 96));
}

} // namespace
