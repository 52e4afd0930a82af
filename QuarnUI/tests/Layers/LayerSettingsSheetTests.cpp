#include <gtest/gtest.h>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>

#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnUI/layers/LayerSettingsSheet.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/Layers/LayersFixture.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"

namespace quarn {
namespace {

struct LayerSettings : ::testing::Test, testing::LayersModel {
    // "Pocket 1/4in" in an inch job, with no depth of its own.
    LayerSettings() {
        m.document().mutate("Job", [&](Project& p) { p.job.units = Units::inches; });
        m.layers().renameLayer(pocket, "Pocket 1/4in");
    }
    std::unique_ptr<LayerSettingsSheet> open(const Uuid& id) {
        m.layers().editLayerSettings(id);
        auto sheet = std::make_unique<LayerSettingsSheet>(m.document(), m.layers(), *m.layers().layerSettingsEdit());
        sheet->show();
        settle();
        return sheet;
    }
};

// The sheet made light and switched live to dark and back draws as one made in
// that scheme, its note from the layer's name included.
TEST_F(LayerSettings, FollowsALiveSchemeSwitch) {
    const QStringList faults = testing::liveSwitchFaults(
        [&] {
            m.layers().editLayerSettings(pocket);
            auto sheet = std::make_unique<LayerSettingsSheet>(m.document(), m.layers(), *m.layers().layerSettingsEdit());
            sheet->show();
            settle();
            return std::unique_ptr<QWidget>(std::move(sheet));
        },
        [] { settle(); }, "layer-settings");
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

TEST_F(LayerSettings, TheNamesDepthShowsUntilTheFieldIsTouched) {
    auto sheet = open(pocket);
    EXPECT_EQ(sheet->depthField()->text(), "0.25");
    EXPECT_EQ(sheet->depthNote(), "From the layer name.");
    EXPECT_FALSE(sheet->useNameButton()->isVisibleTo(sheet.get()));
    // Renaming follows the name while the field is untouched.
    sheet->setName("Pocket 0.5in");
    EXPECT_EQ(sheet->depthField()->text(), "0.5");
    sheet->setName("Pocket 1/4in");
    sheet->ok();
    EXPECT_FALSE(layer(pocket).cutDepth);
    EXPECT_FALSE(m.layers().layerSettingsEdit());
}

TEST_F(LayerSettings, EditedDepthsCommitAsTheTableSays) {
    struct Case {
        QString typed;
        QString note;
        std::optional<double> stored;
        bool button;
    };
    const std::vector<Case> cases{
        {"", "No depth. The name says 0.25 in.", 0.0, true},
        {"0.3", "Your own depth. The name says 0.25 in.", 7.62, true},
        {"0.25", "From the layer name.", std::nullopt, false},
        {"-3", "Your own depth. The name says 0.25 in.", 76.2, true},
        {"1/8", "Your own depth. The name says 0.25 in.", 3.175, true},
        {".5", "Your own depth. The name says 0.25 in.", 12.7, true},
        {"3,5", "Your own depth. The name says 0.25 in.", 88.9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto sheet = open(pocket);
        sheet->typeDepth(c.typed);
        EXPECT_EQ(sheet->depthNote().toStdString(), c.note.toStdString());
        EXPECT_EQ(sheet->useNameButton()->isVisibleTo(sheet.get()), c.button);
        const std::size_t steps = m.document().undoStack().size();
        sheet->ok();
        ASSERT_EQ(layer(pocket).cutDepth.has_value(), c.stored.has_value());
        if (c.stored) {
            EXPECT_NEAR(*layer(pocket).cutDepth, *c.stored, 1e-9);
        }
        if (m.document().undoStack().size() > steps) m.document().undo();
    }
    // Cleared, then "Use the name's" goes back to the name.
    auto sheet = open(pocket);
    sheet->clearButton()->click();
    EXPECT_EQ(sheet->depthField()->text(), "");
    EXPECT_FALSE(sheet->clearButton()->isEnabled());
    sheet->useNameButton()->click();
    EXPECT_EQ(sheet->depthField()->text(), "0.25");
    EXPECT_EQ(sheet->depthNote(), "From the layer name.");
}

TEST_F(LayerSettings, TextThatIsNoDepthKeepsTheOldOne) {
    m.document().mutate("Depth", [&](Project& p) { p.layers.mutate()[1].cutDepth = 5.0; });
    for (const char* typed : {"abc", "0", "-", "150 mm"}) {
        SCOPED_TRACE(typed);
        auto sheet = open(pocket);
        sheet->typeDepth(typed);
        EXPECT_EQ(sheet->depthNote(), "Type a depth such as 0.125, or leave it empty.");
        sheet->ok();
        EXPECT_DOUBLE_EQ(*layer(pocket).cutDepth, 5.0);
    }
}

TEST_F(LayerSettings, PriorityColourLaserAndAVanishedLayer) {
    // A priority past the range (a typed one is stopped at the field) is held to it on OK.
    m.layers().editLayerSettings(pocket);
    Layers::LayerSettingsEdit copy = *m.layers().layerSettingsEdit();
    copy.output.set("priority", std::int64_t{5000});
    auto sheet = std::make_unique<LayerSettingsSheet>(m.document(), m.layers(), copy);
    sheet->show();
    settle();
    // A colour picked in Display P3 is stored as its sRGB value.
    const QColor p3 = QColor::fromRgbF(0.8f, 0.2f, 0.2f);
    sheet->pickColor(p3, QColorSpace(QColorSpace::DisplayP3));
    // Oracle: linear P3 to linear sRGB by the published matrix, sRGB curve on both sides.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto enc = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    const double r = lin(0.8), g = lin(0.2), b = lin(0.2);
    const double sr = 1.2249 * r - 0.2247 * g, sg = -0.0420 * r + 1.0419 * g, sb = -0.0197 * r - 0.0786 * g + 1.0979 * b;
    char want[8];
    std::snprintf(want, sizeof want, "#%02X%02X%02X", static_cast<int>(std::lround(enc(sr) * 255)),
                  static_cast<int>(std::lround(enc(sg) * 255)), static_cast<int>(std::lround(enc(sb) * 255)));
    const std::string got = sheet->edit().color;
    ASSERT_EQ(got.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        const int a = std::stoi(got.substr(1 + 2 * i, 2), nullptr, 16);
        const int e = std::stoi(std::string(want).substr(1 + 2 * i, 2), nullptr, 16);
        EXPECT_NEAR(a, e, 1) << got << " vs " << want;
    }
    EXPECT_NE(got, "#CC3333");

    // Laser defaults: the rows show only while the toggle is on.
    EXPECT_FALSE(sheet->laserRows()->isVisibleTo(sheet.get()));
    sheet->laserToggle()->setChecked(true);
    EXPECT_TRUE(sheet->laserRows()->isVisibleTo(sheet.get()));
    sheet->ok();
    EXPECT_EQ(layer(pocket).priority, 1000);
    EXPECT_EQ(layer(pocket).color, got);
    EXPECT_TRUE(layer(pocket).laser);

    // A layer deleted while the sheet is open: OK does nothing.
    auto again = open(cut);
    m.layers().deleteLayer(cut);
    const std::size_t steps = m.document().undoStack().size();
    again->ok();
    EXPECT_EQ(m.document().undoStack().size(), steps);
    EXPECT_TRUE(m.layers().layerSettingsEdit());
    EXPECT_TRUE(again->isVisible());
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Ticking "Prefill laser toolpaths" shows its rows at their full height, the
// sheet growing to hold them, and the lowering row reads its label.
TEST_F(LayerSettings, PrefillGrowsTheSheetAndLabelsTheLoweringRow) {
    // In the application's own scheme: the layout check measures its colours.
    const testing::ApplicationLook look("light");
    auto sheet = open(pocket);
    auto* prefill = sheet->findChild<QCheckBox*>("prefillLaser");
    ASSERT_TRUE(prefill);
    if (prefill->isChecked()) prefill->click();
    settle();
    const QSize before = sheet->size();
    EXPECT_GE(before.width(), LayerSettingsSheet::smallestWidth);
    EXPECT_GE(before.height(), LayerSettingsSheet::smallestHeight);
    prefill->click();
    settle();
    auto* rows = sheet->findChild<QWidget*>("laserRows");
    ASSERT_TRUE(rows && rows->isVisible());
    EXPECT_GE(sheet->height(), sheet->layout()->minimumSize().height());
    // Every text of the rows at the height it needs at the sheet's width.
    const auto faults = testing::layoutFaults(sheet.get());
    EXPECT_TRUE(faults.empty()) << testing::faultLines(faults);
    EXPECT_GT(sheet->height(), before.height());
    auto* lowering = rows->findChild<QWidget*>("laserLoweringRow");
    ASSERT_TRUE(lowering);
    QStringList labels;
    for (QLabel* l : lowering->findChildren<QLabel*>())
        if (l->isVisible()) labels << l->text();
    EXPECT_TRUE(labels.contains("Lower each pass by")) << labels.join(" | ").toStdString();
}

// With the laser rows shown the sheet stays within the screen's free area,
// leaving its title bar room, and its rows scroll; the buttons stay in view.
TEST_F(LayerSettings, ATallSheetScrollsWithinTheScreen) {
    const testing::ApplicationLook look("light");
    auto sheet = open(pocket);
    auto* prefill = sheet->findChild<QCheckBox*>("prefillLaser");
    ASSERT_TRUE(prefill);
    if (!prefill->isChecked()) prefill->click();
    settle();
    const QRect free = sheet->screen()->availableGeometry();
    EXPECT_LE(sheet->height(), free.height() - LayerSettingsSheet::titleBarAllowance)
        << "screen " << free.height() << " px";
    auto* rows = sheet->findChild<QScrollArea*>("layerSettingsRows");
    ASSERT_TRUE(rows);
    auto* ok = sheet->findChild<QPushButton*>("ok");
    ASSERT_TRUE(ok && ok->isVisible());
    EXPECT_LE(ok->mapTo(sheet.get(), QPoint(0, ok->height())).y(), sheet->height());
    // What does not fit is reached by scrolling, not cut off.
    const bool scrolls = rows->verticalScrollBar()->maximum() > 0;
    EXPECT_EQ(scrolls, rows->widget()->minimumSizeHint().height() > rows->viewport()->height())
        << "sheet " << sheet->height() << " px, rows " << rows->widget()->minimumSizeHint().height() << " in "
        << rows->viewport()->height();
    const auto faults = testing::layoutFaults(sheet.get());
    EXPECT_TRUE(faults.empty()) << testing::faultLines(faults);
}

} // namespace
} // namespace quarn
