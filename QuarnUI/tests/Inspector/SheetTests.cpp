#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnUI/inspector/CommandSettingsSheet.h"
#include "QuarnUI/inspector/DepthMapSheet.h"
#include "QuarnUI/tests/Inspector/InspectorFixture.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

using testing::jobOf;
using testing::ModelHarness;
using testing::placeModel;
using testing::rampMap;
using testing::rectanglePath;
using testing::ScriptedCommand;

using testing::settle;
using testing::typeInto;

QAbstractButton* buttonTitled(QWidget& root, const QString& title) {
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>())
        if (b->text() == title) return b;
    return nullptr;
}

// --- Command settings -------------------------------------------------------

struct CommandSheet {
    ModelHarness h;
    std::shared_ptr<ScriptedCommand> command = std::make_shared<ScriptedCommand>();
    VectorPath shape = rectanglePath(0, 0, 10, 10);
    CommandSheet() {
        command->commandTitle = "Offset";
        command->declared = {ParameterDescriptor::length("distance", "Distance", 2, ParameterDescriptor::Range{0, 20}),
                             ParameterDescriptor::boolean("round", "Round corners", true)};
        Project p = jobOf();
        p.paths.push_back(shape);
        h.m().document().setProject(p);
        h.m().editing().setSelection({shape.id});
    }
    std::unique_ptr<CommandSettingsSheet> open() {
        h.m().editing().run(command);
        EXPECT_TRUE(h.m().editing().commandSettings());
        auto sheet = std::make_unique<CommandSettingsSheet>(h.m().document(), h.m().editing(), *h.m().editing().commandSettings());
        sheet->show();
        settle();
        return sheet;
    }
    CommittingNumberField* distance(CommandSettingsSheet& sheet) {
        return sheet.form()->row("distance")->control()->findChild<CommittingNumberField*>()
                   ? sheet.form()->row("distance")->control()->findChild<CommittingNumberField*>()
                   : qobject_cast<CommittingNumberField*>(sheet.form()->row("distance")->control());
    }
};

TEST(CommandSettingsSheetView, ApplyRunsWithTheTypedValuesAndRemembersThem) {
    CommandSheet c;
    auto sheet = c.open();
    EXPECT_EQ(sheet->findChild<QLabel*>("sheet.title")->text(), "Offset");
    EXPECT_EQ(sheet->findChild<QLabel*>("sheet.summary")->text(), "Does what the test says.");
    CommittingNumberField* field = c.distance(*sheet);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "2") << "the descriptor's default";
    typeInto(field, "7.5", false);
    EXPECT_DOUBLE_EQ(sheet->values().doubleValue("distance", 0), 7.5) << "numbers commit while typing";
    testing::saveScreenshot(*sheet, "command-settings-sheet");
    QTest::mouseClick(sheet->findChild<QPushButton*>("sheet.apply"), Qt::LeftButton);
    settle();
    ASSERT_EQ(c.command->runs.size(), 1u);
    EXPECT_DOUBLE_EQ(c.command->runs.front().doubleValue("distance", 0), 7.5);
    EXPECT_FALSE(c.h.m().editing().commandSettings()) << "dismissing clears the request";
    EXPECT_FALSE(sheet->isVisible());

    // The next time the sheet starts from what was applied.
    auto again = c.open();
    EXPECT_EQ(c.distance(*again)->text(), "7.5");
}

TEST(CommandSettingsSheetView, DefaultsAndCancelRunNothing) {
    CommandSheet c;
    ParameterValues last;
    last.set("distance", 9.0);
    c.h.m().editing().run(c.command, last);
    c.command->runs.clear();
    auto sheet = c.open();
    EXPECT_EQ(c.distance(*sheet)->text(), "9");
    QTest::mouseClick(sheet->findChild<QPushButton*>("sheet.defaults"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(sheet->values().isEmpty());
    EXPECT_EQ(c.distance(*sheet)->text(), "2");
    EXPECT_TRUE(c.command->runs.empty());
    QTest::mouseClick(sheet->findChild<QPushButton*>("sheet.cancel"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(c.command->runs.empty());
    EXPECT_FALSE(c.h.m().editing().commandSettings());
    EXPECT_EQ(Editing::savedValues(*c.command, c.h.settings), last) << "nothing stored by Defaults or Cancel";
}

// --- Save Depth Map ------------------------------------------------------------

struct DepthSheet {
    ModelHarness h;
    PlacedModel model;
    explicit DepthSheet(double w = 100, double hgt = 50, std::int64_t columns = 20, Units units = Units::millimeters) {
        Project p = jobOf();
        p.job.units = units;
        model = placeModel(p, 0, 0, w, hgt, rampMap(columns, 10), 5, "lion.stl");
        h.m().document().setProject(p);
    }
    std::unique_ptr<DepthMapSheet> open() {
        h.m().imports().openDepthMapExport(model.id);
        auto sheet = std::make_unique<DepthMapSheet>(DepthMapSheet::Facets{.settings = h.m().settings(), .imports = h.m().imports(), .document = h.m().document(), .editing = h.m().editing(), .changes = h.m()});
        sheet->show();
        settle();
        return sheet;
    }
    QString headline(DepthMapSheet& s) { return s.summaryCard()->headlineLabel()->text(); }
    QString message(DepthMapSheet& s) {
        return s.summaryCard()->messageLabel() ? s.summaryCard()->messageLabel()->text() : QString();
    }
};

TEST(DepthMapSheetView, ChosenDpiSizesThePictureAndSaves) {
    DepthSheet d;
    auto sheet = d.open();
    EXPECT_EQ(d.headline(*sheet), "20 × 10 pixels") << "the model's own grid first";
    QTest::mouseClick(buttonTitled(*sheet, "Choose DPI"), Qt::LeftButton);
    settle();
    EXPECT_EQ(d.h.settings.boolean("depthMap.useDPI"), true);
    EXPECT_EQ(d.headline(*sheet), "1000 × 500 pixels");
    EXPECT_EQ(d.message(*sheet), "It opens elsewhere at 100.00 × 50.00 mm, the model's size (254 DPI). Black to white "
                                 "is 5.00 mm deep; set that depth when you import it.");
    testing::saveScreenshot(*sheet, "save-depth-map-sheet");

    auto* dpi = sheet->findChild<CommittingNumberField*>("depthMap.dpi");
    ASSERT_TRUE(dpi && dpi->isVisible());
    typeInto(dpi, "5");
    EXPECT_EQ(d.h.settings.number("depthMap.dpi"), 10.0) << "held to the lowest DPI";
    EXPECT_EQ(dpi->text(), "10");
    typeInto(dpi, "5000");
    EXPECT_EQ(d.h.settings.number("depthMap.dpi"), 2400.0);
    typeInto(dpi, "254");

    const std::filesystem::path folder =
        scratchFolder("quarn-depthsheet");
    std::filesystem::create_directories(folder);
    d.h.dialogs.files.push_back((folder / "lion").string());
    QTest::mouseClick(sheet->findChild<QPushButton*>("depthMap.save"), Qt::LeftButton);
    settle();
    const QImage image(QString::fromStdString((folder / "lion.png").string()));
    EXPECT_EQ(image.size(), QSize(1000, 500));
    EXPECT_EQ(image.format(), QImage::Format_Grayscale16);
    EXPECT_FALSE(d.h.m().imports().showDepthMapExport());
    EXPECT_FALSE(sheet->isVisible()) << "a saved picture closes the sheet";
    std::filesystem::remove_all(folder);
}

TEST(DepthMapSheetView, ModelsOwnResolutionReportsItsDpi) {
    DepthSheet d(127, 50, 500);
    auto sheet = d.open();
    EXPECT_TRUE(d.headline(*sheet).startsWith("500 × "));
    EXPECT_NE(d.message(*sheet).indexOf("(100 DPI)"), -1) << d.message(*sheet).toStdString();
}

TEST(DepthMapSheetView, InchJobAndShadesCaption) {
    DepthSheet d(25.4, 12.7, 20, Units::inches);
    auto sheet = d.open();
    EXPECT_NE(d.message(*sheet).indexOf("at 1.0000 × 0.5000 in,"), -1) << d.message(*sheet).toStdString();
    EXPECT_NE(d.message(*sheet).indexOf("is 0.1969 in deep"), -1);
    auto* caption = sheet->findChild<QLabel*>("depthMap.shadesCaption");
    EXPECT_EQ(caption->text(), "65,536 shades of gray keep smooth slopes smooth. Best for most programs.");
    QTest::mouseClick(buttonTitled(*sheet, "8-bit"), Qt::LeftButton);
    settle();
    EXPECT_EQ(caption->text(), "256 shades of gray. Use this for programs that can't open 16-bit pictures.");
    EXPECT_EQ(d.h.settings.boolean("depthMap.sixteenBit"), false);
    sheet->reject();
    auto reopened = d.open();
    EXPECT_TRUE(buttonTitled(*reopened, "8-bit")->isChecked()) << "remembered";
}

TEST(DepthMapSheetView, NoModel) {
    ModelHarness h;
    h.m().document().setProject(jobOf());
    DepthMapSheet sheet({.settings = h.m().settings(), .imports = h.m().imports(), .document = h.m().document(), .editing = h.m().editing(), .changes = h.m()});
    sheet.show();
    settle();
    EXPECT_EQ(sheet.findChild<QLabel*>("depthMap.subtitle")->text(), "Select a 3D model first.");
    EXPECT_EQ(sheet.summaryCard()->headlineLabel()->text(), "Reading the model…");
    EXPECT_FALSE(sheet.summaryCard()->messageLabel());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
}

TEST(DepthMapSheetView, FirstModelWhenNothingIsChosen) {
    ModelHarness h;
    Project p = jobOf();
    const PlacedModel first = placeModel(p, 0, 0, 10, 10, rampMap(4, 4), 2, "first");
    placeModel(p, 50, 0, 10, 10, rampMap(4, 4), 2, "second");
    h.m().document().setProject(p);
    DepthMapSheet sheet({.settings = h.m().settings(), .imports = h.m().imports(), .document = h.m().document(), .editing = h.m().editing(), .changes = h.m()});
    ASSERT_TRUE(sheet.placed());
    EXPECT_EQ(sheet.placed()->id, first.id);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
}

// --- Advice cards ----------------------------------------------------------------

TEST(AdviceCardView, TonesSymbolsAndMessage) {
    struct Row { AdviceTone tone; const char* symbol; };
    const Row rows[] = {{AdviceTone::warning, "exclamationmark.triangle.fill"},
                        {AdviceTone::tip, "lightbulb.fill"},
                        {AdviceTone::danger, "exclamationmark.octagon.fill"}};
    for (const Row& r : rows) {
        AdviceCard card(r.tone, "Headline", {});
        EXPECT_EQ(card.symbolName(), r.symbol);
        EXPECT_FALSE(card.messageLabel()) << "an empty message is left out";
        AdviceCard chosen(r.tone, "Headline", "Message", QString("photo"));
        EXPECT_EQ(chosen.symbolName(), "photo");
        ASSERT_TRUE(chosen.messageLabel());
        EXPECT_EQ(chosen.messageLabel()->text(), "Message");
    }
    EXPECT_EQ(AdviceCard::tint(AdviceTone::tip).blue(), 0xE6);
}

TEST(AdviceCardView, BitFindingCards) {
    Tool mine;
    mine.name = "1/4\" Downcut";
    BitAdvisor::Finding better;
    better.kind = BitAdvisor::Kind::betterBit;
    better.headline = "A smaller bit would fit";
    better.message = "It reaches the corners.";
    better.recommendation = BitAdvisor::Recommendation{BitAdvisor::Source::myTools, mine, "1/4\" Downcut", std::nullopt,
                                                       std::nullopt, std::nullopt};
    std::vector<Tool> used;
    BitFindingCard tip(better, [&used](const Tool& t) { used.push_back(t); });
    EXPECT_EQ(tip.tone(), AdviceTone::tip);
    EXPECT_EQ(tip.toolTip(), "Recommended: 1/4\" Downcut\nIn My Tools");
    auto* use = tip.findChild<QPushButton*>("advice.use");
    ASSERT_TRUE(use);
    EXPECT_EQ(use->text(), "Use 1/4\" Downcut");
    use->click();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_FALSE(tip.findChild<QLabel*>("advice.link"));

    BitFindingCard noUse(better);
    EXPECT_FALSE(noUse.findChild<QPushButton*>("advice.use")) << "no use action: no button";

    BitAdvisor::Finding tooBig = better;
    tooBig.kind = BitAdvisor::Kind::tooBig;
    mine.group = "Amana / Metric / Wood";
    tooBig.recommendation = BitAdvisor::Recommendation{BitAdvisor::Source::database, mine, "Amana 46171",
                                                       std::string("https://example.com/dp/B000"), std::nullopt,
                                                       std::string("Disclosed.")};
    BitFindingCard warning(tooBig, [](const Tool&) {});
    EXPECT_EQ(warning.tone(), AdviceTone::warning);
    EXPECT_EQ(warning.toolTip(), "Recommended: 1/4\" Downcut\nIn Amana › Metric › Wood");
    EXPECT_FALSE(warning.findChild<QPushButton*>("advice.use")) << "only My Tools bits are used directly";
    auto* link = warning.findChild<QLabel*>("advice.link");
    ASSERT_TRUE(link);
    EXPECT_NE(link->text().indexOf("Get one on Amazon ▸"), -1);
    ASSERT_TRUE(warning.findChild<QLabel*>("advice.disclosure"));

    BitAdvisor::Finding generic = tooBig;
    generic.recommendation->source = BitAdvisor::Source::generic;
    generic.recommendation->tool.reset();
    BitFindingCard g(generic);
    EXPECT_TRUE(g.toolTip().isEmpty());
    EXPECT_NE(g.findChild<QLabel*>("advice.link")->text().indexOf("Find one on Amazon ▸"), -1);
}

TEST(AdviceCardView, AmazonBitLink) {
    TavrenLinks::setTagOverride(std::nullopt);
    Tool laser;
    laser.type = ToolType::laser;
    AmazonBitLink none(laser);
    EXPECT_TRUE(none.address().isEmpty());
    EXPECT_TRUE(none.findChildren<QLabel*>().isEmpty());

    Tool bit;
    bit.name = "Spektra 1/8 end mill";
    AmazonBitLink link(bit);
    EXPECT_FALSE(link.address().isEmpty());
    const bool tagged = TavrenLinks::activeTag().has_value();
    EXPECT_EQ(link.findChild<QLabel*>("advice.disclosure") != nullptr, tagged);
    EXPECT_EQ(link.address().contains("tag="), tagged);
}

} // namespace
} // namespace quarn
