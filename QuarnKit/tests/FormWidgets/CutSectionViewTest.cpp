/*
 * Builds one cut section model for each of five kinds, renders its view into a transparent image
 * and sorts the pixels into wood and everything else that was drawn. Both counts must pass a
 * floor, so an empty drawing or one flat wood fill fails. The accessible name is compared with the
 * model's own spoken description.
 */
#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FormWidgetsApp.h"

#include "QuarnKit/Widgets/CutSectionView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

using namespace quarn;
using M = CutSectionModel;

namespace {


// Only type and diameter differ between the kinds; the remaining dimensions are fixed so that
// every tool type has the same values to draw from.
Tool bit(ToolType type, double d) {
    Tool t;
    t.name = "Bit";
    t.type = type;
    t.diameter = d;
    t.angle = 60;
    t.stepover = 0.4;
    t.neckDiameter = 3;
    return t;
}

// One frame per kind drawn offscreen: the wood shows, the labels are drawn.
TEST(CutSectionView, RendersEveryKindOffscreen) {
    testing_support::formWidgetsApp();
    const Units mm(Units::millimeters);
    const std::vector<std::pair<const char*, M>> kinds{
        {"profile", M::make(M::Kind::profile, 18, 0, 12, bit(ToolType::endMill, 6), mm, ProfileSide::inside, -0.3, 0.2,
                            M::Bottom::leaveSkin, 0.4, true, 2, {}, {}, {}, {}, {4, 8, 12})},
        {"pocket", M::make(M::Kind::pocket, 18, 0, 6, bit(ToolType::endMill, 3), mm, ProfileSide::outside, 0, {},
                           M::Bottom::cutThrough, 0, false, 0, {}, 0.1, {}, {}, {3, 6})},
        {"drill", M::make(M::Kind::drill, 18, 0, 15, bit(ToolType::drill, 4), mm, ProfileSide::outside, 0, {},
                          M::Bottom::cutThrough, 0, false, 0, {}, {}, 4)},
        {"vcarve", M::make(M::Kind::vcarve, 18, 0, 8, bit(ToolType::vBit, 10), mm)},
        {"helix", M::make(M::Kind::helix, 18, 0, 9, bit(ToolType::keyhole, 8), mm)},
    };
    const ScratchFolder scratch("quarn-cut-sections");
    const QString dir = QString::fromStdString(scratch.path().string());
    for (const auto& [name, model] : kinds) {
        CutSectionView view(model);
        // Width is fixed and the height is the one the view asks for, set before the image is made
        // because the image takes its size from the view.
        view.resize(360, view.sizeHint().height());
        EXPECT_EQ(view.accessibleName().toStdString(), model.spokenDescription());
        QImage image(view.size(), QImage::Format_ARGB32);
        // Starting transparent lets the count below tell drawn pixels from untouched ones by their
        // alpha.
        image.fill(Qt::transparent);
        view.render(&image);
        ASSERT_TRUE(image.save(QDir(dir).filePath(QString("cut-section-%1.png").arg(name)))) << name;
        const SRGBColor wood = CutSectionPainter::woodTone(view.appearance());
        const QColor woodColour = QColor::fromRgbF(float(wood.red), float(wood.green), float(wood.blue));
        int woodPixels = 0, other = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // One step of tolerance per channel absorbs the rounding from floating point
                // colour to 8 bits.
                if (std::abs(c.red() - woodColour.red()) <= 1 && std::abs(c.green() - woodColour.green()) <= 1 &&
                    std::abs(c.blue() - woodColour.blue()) <= 1)
                    ++woodPixels;
                else if (c.alpha() > 0)
                    ++other;
            }
        // At 360 pixels wide, 2000 pixels are less than six full rows, so the floor proves wood is
        // present without fixing the layout.
        EXPECT_GT(woodPixels, 2000) << name;
        EXPECT_GT(other, 200) << name;
    }
}

} // namespace
