#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "QuarnUI/shell/ApplicationIcon.h"
#include "QuarnUI/shell/VersionCard.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

const char* const iconFile = QUARN_SOURCE_DIR "/resources/icons/com.quarn.app.svg";

TEST(ShellApplicationIcon, TheCompiledInDrawingIsTheRepositorysFile) {
    QFile file(iconFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(applicationIconSvg(), file.readAll());
}

TEST(ShellApplicationIcon, TheWindowIconHasTheThemeSizesWithTheMarkOnAClearGround) {
    testing::shellApp();
    const QIcon icon = applicationIcon();
    for (int side : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    const QImage image = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(63, 63)), 0);
    // The navy tile left of the bit, and the blue board.
    EXPECT_EQ(QColor(image.pixel(8, 32)), QColor(23, 59, 88));
    EXPECT_EQ(QColor(image.pixel(32, 46)), QColor(40, 118, 185));
}

// The About mark (Qt's renderer) and the installed icons (librsvg) draw the same picture.
TEST(ShellApplicationIcon, TheAboutMarkMatchesTheIconTheDesktopShows) {
    const QString rsvg = QStandardPaths::findExecutable("rsvg-convert");
    if (rsvg.isEmpty()) GTEST_SKIP() << "needs rsvg-convert";
    testing::shellApp();
    QTemporaryDir dir;
    const QString png = dir.filePath("icon.png");
    QProcess convert;
    convert.start(rsvg, {"-w", "128", "-h", "128", "-o", png, iconFile});
    ASSERT_TRUE(convert.waitForFinished(20000));
    ASSERT_EQ(convert.exitCode(), 0);
    const QImage desktop = QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(desktop.size(), QSize(128, 128));

    QImage about(128, 128, QImage::Format_ARGB32_Premultiplied);
    about.fill(Qt::transparent);
    QPainter painter(&about);
    TavrenMark::paintMark(painter, QRectF(0, 0, 128, 128));
    painter.end();

    double difference = 0;
    int far = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const QRgb a = about.pixel(x, y), d = desktop.pixel(x, y);
            const int most = std::max({std::abs(qRed(a) - qRed(d)), std::abs(qGreen(a) - qGreen(d)),
                                       std::abs(qBlue(a) - qBlue(d)), std::abs(qAlpha(a) - qAlpha(d))});
            difference += most;
            // Edges anti-alias differently; a wrong shape or colour differs by much more, over many pixels.
            if (most > 96) ++far;
        }
    EXPECT_LT(difference / (128 * 128), 3.0);
    EXPECT_LT(far, 40);
}

} // namespace
} // namespace quarn
