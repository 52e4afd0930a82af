#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "QuarnCore/Platform/DocumentText.h"
#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Preview/WoodTextures.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/preview/WoodFolders.h"

namespace quarn {
namespace {

using testing::CanvasFixture;

// The sheet under the design shows the job's wood photo, tiled at its size on
// the board and lightened; without the photo or with the grain hidden, the
// flat sheet colour.
TEST_F(CanvasFixture, TheSheetShowsTheWoodPhoto) {
    QTemporaryDir dir;
    const auto previousCodec = ImageCodec::current();
    ImageCodec::install(std::make_shared<QtImageCodec>());
    const auto previousFolders = WoodTextures::folders();
    WoodTextures::setFolders({dir.path().toStdString()});
    // 200 × 100 pixels over 265 mm: its dark left half covers x 0…132 mm.
    QImage photo(200, 100, QImage::Format_RGB32);
    photo.fill(QColor(200, 150, 100));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) photo.setPixelColor(x, y, QColor(60, 40, 20));
    ASSERT_TRUE(photo.save(dir.filePath("zebrawood.jpg"), "JPEG", 95));

    Project p = m().document().project();
    p.job.species = WoodSpecies::zebrawood;
    m().document().setProject(p);
    const QImage wood = shot();
    const QColor dark = pixel(wood, view->toView({45, 105}));
    const QColor light = pixel(wood, view->toView({205, 105}));
    const QColor flat = QColor::fromRgbF(0.96f, 0.91f, 0.80f);
    EXPECT_GT(light.red() - dark.red(), 60) << dark.name().toStdString() << " " << light.name().toStdString();
    // Dark wood over white at 0.88, then lightened by white at (0.72 − luma) × 0.75.
    const double luma = (0.2126 * 130 + 0.7152 * 95 + 0.0722 * 60) / 255;
    const double lighten = std::clamp((0.72 - luma) * 0.75, 0.08, 0.3);
    EXPECT_NEAR(dark.red(), (0.88 * 60 + 0.12 * 255) * (1 - lighten) + 255 * lighten, 12);
    EXPECT_NE(dark, flat);
#ifdef QUARN_SCREENSHOT_DIR
    saveShot(wood, "canvas-wood");
#endif

    m().view().setShowWoodGrain(false);
    const QImage plain = shot();
    const QColor sheet = pixel(plain, view->toView({45, 105}));
    EXPECT_NEAR(sheet.red(), flat.red(), 1);
    EXPECT_NEAR(sheet.green(), flat.green(), 1);
    EXPECT_NEAR(sheet.blue(), flat.blue(), 1);

    WoodTextures::setFolders(previousFolders);
    ImageCodec::install(previousCodec);
}

// The wood folders are only folders: the reading of outside pictures is
// installed by the launch under its own name, never as a side effect here.
TEST(WoodFolders, PointingAtThemInstallsNoReader) {
    const auto codec = ImageCodec::current();
    const auto thumbnailer = ImageThumbnailer::current();
    const auto documents = DocumentText::current();
    const auto previousFolders = WoodTextures::folders();
    useApplicationWoodFolders();
    EXPECT_EQ(ImageCodec::current(), codec);
    EXPECT_EQ(ImageThumbnailer::current(), thumbnailer);
    EXPECT_EQ(DocumentText::current(), documents);
    EXPECT_FALSE(WoodTextures::folders().empty());
    WoodTextures::setFolders(previousFolders);
}

} // namespace
} // namespace quarn
