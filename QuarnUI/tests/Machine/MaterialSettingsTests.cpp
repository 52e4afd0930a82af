// The laser material settings sheet over a real tool library file.
#include <gtest/gtest.h>

#include <filesystem>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/machine/editors/LaserMaterialSettingsSheet.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/toollibrary/ToolEditor.h"

namespace quarn {
namespace materialtest {
namespace {

namespace fs = std::filesystem;
using Sheet = LaserMaterialSettingsSheet;

// Apart from the static text checks, the tests fill a tool library in a scratch folder, open a
// sheet on it, and compare what the sheet lists and selects with the library's own tools. Changes
// run both ways: the sheet adds, removes and edits tools in the library, and edits made in the
// library reach the list through refresh(). Settings are matched by id throughout, since positions
// shift as tools come and go. The rig is declared before the sheet in each case, so the library
// outlives the sheet that refers to it.
struct LibraryRig {
    fs::path dir = scratchFolder("quarn-materials");
    MemorySettingsStore defaults;
    std::unique_ptr<ToolLibrary> library;
    explicit LibraryRig(std::vector<Tool> tools) {
        fs::create_directories(dir);
        library = std::make_unique<ToolLibrary>(dir / "tools.json", defaults,
                                                [] { return std::chrono::system_clock::now(); }, "UTC");
        library->setTools(std::move(tools));
    }
    ~LibraryRig() {
        // Members are destroyed only after this body ends, so the library is released by hand
        // before its folder is deleted.
        library.reset();
        fs::remove_all(dir);
    }
};

// An end mill, not a laser tool: tests add it to prove that the sheet leaves it out of the list
// and leaves it alone in the library.
Tool bit(const char* name) {
    Tool t;
    t.id = Uuid::random();
    t.name = name;
    t.type = ToolType::endMill;
    t.diameter = 6;
    return t;
}

TEST(LaserMaterialSettings, FolderTitlesAndDetailLines) {
    // The "Laser / " prefix is dropped only when a name follows it. "Laser /  " has nothing but
    // blanks after the slash and stays whole, and "Shop / Lasers" does not start with the prefix.
    const std::pair<std::string, std::string> titles[] = {
        {"Laser / My Materials", "My Materials"}, {"Laser / Mecpow / Plywood", "Mecpow / Plywood"},
        {"Laser", "Laser"},                       {"Shop / Lasers", "Shop / Lasers"},
        {"Laser /  ", "Laser /  "},
    };
    for (const auto& [folder, title] : titles) EXPECT_EQ(Sheet::folderTitle(folder), title) << folder;
    Tool fresh = Tool::laser("New setting", "My Materials", 0.3, 3000, 0.1);
    EXPECT_EQ(Sheet::detail(fresh, Units::millimeters), "30% \u00b7 3000 mm/min \u00b7 beam 0.1 mm");
    // 3000 / 25.4 = 118.11, shown as 118. Only the speed is converted; the beam stays in
    // millimetres for both units.
    EXPECT_EQ(Sheet::detail(fresh, Units::inches), "30% \u00b7 118 in/min \u00b7 beam 0.1 mm");
    fresh.diameter = 0.25;
    EXPECT_EQ(Sheet::detail(fresh, Units::inches), "30% \u00b7 118 in/min \u00b7 beam 0.25 mm");
    // A whole number is printed without decimals: "1 mm", not "1.0 mm".
    fresh.diameter = 1;
    EXPECT_EQ(Sheet::detail(fresh, Units::millimeters), "30% \u00b7 3000 mm/min \u00b7 beam 1 mm");
}

TEST(LaserMaterialSettings, AnEmptyLibraryGetsANewSettingUnderMyMaterials) {
    LibraryRig rig({bit("Quarter inch")});
    Sheet sheet(*rig.library, Units::millimeters, WoodSpecies::generic, std::nullopt);
    EXPECT_TRUE(sheet.listedTexts().isEmpty());
    EXPECT_FALSE(sheet.showsEditor());
    EXPECT_FALSE(sheet.deleteButton()->isEnabled());
    sheet.findChild<QPushButton*>("materialSettings.new")->click();
    // The list is flat: a section heading first, then a row per setting with its name and detail
    // line joined by a line break.
    EXPECT_EQ(sheet.listedTexts(),
              (QStringList{"My Materials", "New setting\n30% \u00b7 3000 mm/min \u00b7 beam 0.1 mm"}));
    ASSERT_TRUE(sheet.selected());
    EXPECT_TRUE(sheet.showsEditor());
    // This refers into the library's own list, so the checks on it come before the removal below.
    const Tool& added = rig.library->tools().back();
    EXPECT_EQ(added.id, *sheet.selected());
    // The stored group keeps the "Laser / " prefix that the heading above leaves out.
    EXPECT_EQ(added.group, "Laser / My Materials");
    EXPECT_EQ(added.plungeRate, 3000);
    EXPECT_EQ(rig.library->tools().front().name, "Quarter inch"); // other tools stay
    // Deleting the only setting leaves nothing selected.
    sheet.removeSelected();
    EXPECT_FALSE(sheet.selected());
    EXPECT_FALSE(sheet.showsEditor());
    EXPECT_EQ(rig.library->tools().size(), 1u);
}

TEST(LaserMaterialSettings, SectionsFollowTheJobsMaterialAndEditsShowAtOnce) {
    Tool loose = Tool::laser("Loose", "x", 0.5, 1000, 0.1);
    // With no group at all, the setting is listed under the plain "Laser" heading.
    loose.group.reset();
    Tool mine = Tool::laser("Mine", "My Materials", 0.4, 2000, 0.2);
    Tool walnut = Tool::laser("Walnut engrave", "Walnut", 0.6, 1500, 0.1);
    LibraryRig rig({loose, bit("Bit"), mine, walnut});
    Sheet sheet(*rig.library, Units::millimeters, WoodSpecies::blackWalnut, std::nullopt);
    QStringList texts = sheet.listedTexts();
    // Three headings and three settings make six rows; the check also guards the index below.
    ASSERT_GE(texts.size(), 6);
    EXPECT_EQ(texts[0], "Walnut"); // named by the job's material: first
    EXPECT_TRUE(texts.contains("Laser"));
    EXPECT_TRUE(texts.contains("My Materials"));
    EXPECT_EQ(sheet.selected(), walnut.id); // the first setting of the first section
    // An edit made through the library shows at once.
    rig.library->editTool(mine.id, [](Tool& t) {
        t.name = "Birch";
        t.group = "Laser / Birch ply";
    });
    sheet.refresh();
    texts = sheet.listedTexts();
    EXPECT_TRUE(texts.contains("Birch ply"));
    // The edited setting was the only one in that section, so its heading goes too.
    EXPECT_FALSE(texts.contains("My Materials"));
    // Opening with a selection keeps it.
    Sheet again(*rig.library, Units::millimeters, WoodSpecies::blackWalnut, mine.id);
    // Walnut's section still comes first, so this selection can only come from the id passed in.
    EXPECT_EQ(again.selected(), mine.id);
    EXPECT_EQ(again.editor()->toolId(), mine.id);
}

TEST(LaserMaterialSettings, TheEditorPaneWritesByIdIntoTheLibrary) {
    Tool a = Tool::laser("A", "My Materials", 0.4, 2000, 0.2);
    Tool b = Tool::laser("B", "My Materials", 0.5, 2500, 0.2);
    LibraryRig rig({a, b});
    Sheet sheet(*rig.library, Units::millimeters, WoodSpecies::generic, b.id);
    auto* name = qobject_cast<WrappingField*>(sheet.editor()->field("Name"));
    ASSERT_TRUE(name);
    // Setting the text writes to the library at once, with no separate save step.
    name->setPlainText("B renamed");
    EXPECT_EQ(rig.library->tools()[1].name, "B renamed");
    EXPECT_EQ(rig.library->tools()[0].name, "A");
    EXPECT_TRUE(sheet.listedTexts().filter("B renamed").size() == 1);
    // The list shrank meanwhile: a late edit for a removed setting is dropped.
    rig.library->setTools({a});
    sheet.refresh();
    name->setPlainText("ghost");
    ASSERT_EQ(rig.library->tools().size(), 1u);
    // The removed id finds no tool, so the text must not land on the one that is left.
    EXPECT_EQ(rig.library->tools()[0].name, "A");
}

} // namespace
} // namespace materialtest
} // namespace quarn
