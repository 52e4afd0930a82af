/*
 * Drives the tool library sheet, its list, search field, editor and materials row, and the
 * separate browser sheet, with simulated clicks and keys, then checks both the widgets and the
 * stored tools. Most tests go through LibrarySheet, which joins a model harness to one sheet over
 * the same ToolLibrary store, so a test can change either side and read the result on the other.
 * The window tests use a ShellHarness instead and reach the sheet through the environment or the
 * menu. Widget pointers belong to the sheet they came from and have to be fetched again after a
 * reopen. Tests call settle() after a change before reading what follows from it.
 */
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/toollibrary/ToolBrowserSheet.h"
#include "QuarnUI/toollibrary/ToolEditor.h"
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"
#include "QuarnUI/toollibrary/ToolListView.h"
#include "QuarnUI/toollibrary/ToolMaterialsRow.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// A new random id on each call makes two bits of the same name different tools, so a test that
// needs the id again has to keep the returned value. The fixed numbers matter too: the browser
// test expects "6.35 mm" and "F 1000 mm/min" in its detail text.
Tool sheetBit(std::string name, std::optional<std::string> group, std::optional<double> shank = std::nullopt) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.group = std::move(group);
    t.diameter = 6.35;
    t.stepdown = 2;
    t.feedRate = 1000;
    t.plungeRate = 300;
    t.shank = shank;
    return t;
}

// Tests mix these in with the bits to show that the list, the bit count and the automatic choice
// all pass over laser settings.
Tool sheetLaser(std::string name) { return Tool::laser(std::move(name), "Wood", 0.5, 1200, 0.1); }

// Shared by the sheets that LibrarySheet opens and those a test builds by hand, so both work on
// the same model; the model itself is passed as the source of changes.
ToolLibrarySheet::Facets sheetFacets(AppModel& m) {
    return {.plugins = m.plugins(),
            .clock = m.clock(),
            .dialogs = m.dialogs(),
            .stores = m.stores(),
            .document = m.document(),
            .messages = m.messages(),
            .view = m.view(),
            .changes = m};
}

// Members are built from top to bottom and destroyed from bottom to top, and the order below
// depends on that.
struct LibrarySheet {
    // The comma expression runs shellApp() and then yields true. Being the first member, it runs
    // before the harness is built and before any widget exists.
    bool ready = (shellApp(), true);
    // Declared before the sheet, so the sheet is destroyed while the model it works on is still
    // alive.
    ModelHarness h;
    std::unique_ptr<ToolLibrarySheet> sheet;

    ToolLibrary& store() { return h.m().stores().toolLibrary(); }
    // The sizes typed and the texts expected are mostly in millimeters. The check on the units
    // avoids a document edit when they are already right.
    void metric() {
        if (h.m().document().project().job.units != Units::millimeters)
            h.m().document().mutate("Units", [](Project& p) { p.job.units = Units::millimeters; });
    }
    // Units and tools are in place before the sheet is built, so what the tests see first is the
    // sheet's own opening choice and not its reaction to a later change.
    ToolLibrarySheet& open(std::vector<Tool> tools, std::optional<Uuid> selected = std::nullopt) {
        metric();
        store().setTools(std::move(tools));
        return reopen(selected);
    }
    // Leaves the library as it is and replaces only the sheet. References and widget pointers
    // taken from the previous sheet are dangling afterwards.
    ToolLibrarySheet& reopen(std::optional<Uuid> selected = std::nullopt) {
        // Without this, make_unique would build the new sheet while the old one was still alive,
        // and two sheets would work on the same store for a moment.
        sheet.reset();
        sheet = std::make_unique<ToolLibrarySheet>(sheetFacets(h.m()), selected);
        sheet->resize(1100, 760);
        sheet->show();
        settle();
        return *sheet;
    }
    // Gives the first tool of that name, or null. The pointer leads into the library's own list,
    // so use it at once and look the tool up again after a change.
    const Tool* find(const std::string& name) {
        for (const Tool& t : store().tools())
            if (t.name == name) return &t;
        return nullptr;
    }
    // Looks the selected id up in the store, so an empty result means either that nothing is
    // selected or that the selected tool is no longer in the library.
    std::optional<std::string> selectedName() {
        for (const Tool& t : store().tools())
            if (sheet->selected() && t.id == *sheet->selected()) return t.name;
        return std::nullopt;
    }
    // A row's widget may be the number field itself or a container around it; both are handled.
    // Null means that the editor has no row of that title, or none with a number field.
    CommittingNumberField* number(const QString& row) {
        QWidget* w = sheet->editor()->field(row);
        return w ? (qobject_cast<CommittingNumberField*>(w) ? qobject_cast<CommittingNumberField*>(w)
                                                             : w->findChild<CommittingNumberField*>())
                 : nullptr;
    }
    // Replaces the whole text and commits it with Return, as a user would. The assertion leaves
    // only this helper, so after a missing row the calling test still runs on.
    void enter(const QString& row, const QString& text) {
        CommittingNumberField* f = number(row);
        ASSERT_NE(f, nullptr) << row.toStdString();
        f->setFocus();
        // Typed keys replace a selection; without it they would be added to the number already in
        // the field.
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
        settle();
    }
};

// Reads a fixed list of tools from any file with the extension "tdb".
struct ListImporter : ToolImporter {
    // Handed back for whatever path is asked for, so the files named in the tests need not exist.
    ImportedTools result;
    // When set, it wins over the result: importTools throws with this text, which the sheet is
    // then expected to show in its alert.
    std::optional<std::string> failure;
    std::string id() const override { return "test.tdb"; }
    std::string name() const override { return "Test Database"; }
    std::vector<std::string> fileExtensions() const override { return {"tdb"}; }
    ImportedTools importTools(const std::filesystem::path&) const override {
        if (failure) throw std::runtime_error(*failure);
        return result;
    }
};

// Keeps an importer registered for the length of a scope. It holds a reference to the registry and
// uses it in the destructor, so it must be declared after the harness that owns the registry.
struct RegisteredImporter {
    // Shared with the registry, so a test can change the result or the failure after registration
    // and the next import sees it.
    std::shared_ptr<ListImporter> importer = std::make_shared<ListImporter>();
    ToolImporterRegistry& registry;
    explicit RegisteredImporter(ToolImporterRegistry& r) : registry(r) { registry.registerImporter(importer); }
    ~RegisteredImporter() { registry.unregisterImporter(importer->id()); }
};

} // namespace

// The expected rule: a wanted bit that exists wins; otherwise a bit without a folder comes before
// one in a folder; a laser setting is never picked.
TEST(ToolLibrarySheet, OpensOnABitByTheRule) {
    const Tool laser = sheetLaser("Burn");
    const Tool mine = sheetBit("Mine", std::nullopt);
    const Tool deep = sheetBit("Deep", std::string("Acme / Metric"));
    const Tool foam = [] {
        Tool t = sheetBit("Foamy", std::string("Zeta"));
        t.materials = std::vector<ToolMaterial>{ToolMaterial::foam};
        return t;
    }();
    // The lists put the laser and "Deep" ahead of "Mine", so a sheet that simply took the first
    // tool, or the first bit, would fail. In "filter hides all" the bit stays selected although
    // the list does not show it.
    struct Case {
        const char* what;
        std::vector<Tool> tools;
        std::optional<Uuid> selected;
        std::string search;
        bool onlyMaterial;
        std::optional<std::string> shown;
        QString placeholder;
    } cases[] = {
        {"the editor's bit", {laser, mine, deep, foam}, foam.id, "", false, "Foamy", ""},
        {"a missing bit", {laser, deep, mine}, Uuid::random(), "", false, "Mine", ""},
        {"My Tools first", {laser, deep, mine}, std::nullopt, "", false, "Mine", ""},
        {"blank search", {laser, deep, mine}, std::nullopt, "   ", false, "Mine", ""},
        {"filter hides all", {laser, foam}, std::nullopt, "", true, "Foamy", ""},
        {"lasers only", {laser}, std::nullopt, "", false, std::nullopt, "Select a tool"},
        {"empty", {}, std::nullopt, "", false, std::nullopt, "No tools"},
    };
    for (const auto& c : cases) {
        // A fresh model for each case keeps the selection, search and filter of one case out of
        // the next.
        LibrarySheet s;
        s.store().setTools(c.tools);
        // An empty list comes back as the built-in tools; put the empty list in place of them.
        if (c.tools.empty()) s.store().replaceSyncedTools({});
        // Guards the setup: if the store had put other tools in place of the list, the checks
        // below would say nothing about the rule.
        ASSERT_EQ(s.store().tools().size(), c.tools.size()) << c.what;
        // Built by hand and not with open(), because the search and the filter have to be set
        // before the sheet is first shown.
        s.sheet = std::make_unique<ToolLibrarySheet>(sheetFacets(s.h.m()), c.selected);
        if (!c.search.empty()) s.sheet->setSearch(c.search);
        if (c.onlyMaterial) s.sheet->setOnlyMaterial(true);
        s.sheet->resize(1100, 760);
        s.sheet->show();
        settle();
        EXPECT_EQ(s.selectedName(), c.shown) << c.what;
        if (c.shown) {
            // The selection and the editor are separate state; this catches an editor left on
            // another tool.
            EXPECT_EQ(s.sheet->editor()->toolId(), s.sheet->selected()) << c.what;
        } else {
            EXPECT_TRUE(s.sheet->placeholder()->isVisible()) << c.what;
            EXPECT_EQ(s.sheet->placeholder()->text(), c.placeholder) << c.what;
            EXPECT_FALSE(s.sheet->duplicateButton()->isEnabled()) << c.what;
            EXPECT_FALSE(s.sheet->deleteButton()->isEnabled()) << c.what;
            // Holds for the "lasers only" case as well, where the library has one tool: the footer
            // counts bits, not tools.
            EXPECT_TRUE(s.sheet->footer()->text().startsWith("0 bits")) << c.what;
        }
    }

    // A bit that vanishes from the list is replaced by the rule.
    LibrarySheet s;
    // Foamy is selected and then taken out of the library. Deep comes first in what is left, yet
    // Mine is expected because it has no folder.
    s.open({deep, mine, foam}, foam.id);
    s.store().setTools({deep, mine});
    settle();
    EXPECT_EQ(s.selectedName(), "Mine");
}

// Typing in the search field: the editor shows a bit the flat list shows, or none.
TEST(ToolLibrarySheet, ASearchMovesTheEditorOntoItsMatches) {
    LibrarySheet s;
    const Tool alpha = sheetBit("Alpha", std::string("Acme"));
    const Tool beta = sheetBit("Beta", std::string("Acme"));
    const Tool gamma = sheetBit("Gamma", std::string("Acme"));
    // Starts on the last of the three. "a" matches all of them, so staying on Gamma can be told
    // apart from jumping to the first match, Alpha.
    s.open({alpha, beta, gamma}, gamma.id);
    ToolSearchField* field = s.sheet->list()->searchField();
    // The steps run on one sheet and each builds on the one before: the last expects no selection
    // only because "zzz" has just cleared it.
    const struct {
        const char* typed;
        std::optional<std::string> shown;
    } steps[] = {
        {"a", "Gamma"},      // the current bit matches and stays
        {"alp", "Alpha"},    // it no longer matches: the first match
        {"bet", "Beta"},
        {"zzz", std::nullopt},
        {"", std::nullopt},  // clearing the search picks nothing behind the user's back
    };
    for (const auto& step : steps) {
        field->setText(QString::fromUtf8(step.typed));
        settle();
        EXPECT_EQ(s.selectedName(), step.shown) << step.typed;
        if (step.shown) {
            EXPECT_EQ(s.sheet->editor()->toolId(), s.sheet->selected()) << step.typed;
            // The current row of the tree has to follow the selection, not just the editor.
            EXPECT_EQ(s.sheet->list()->tree()->currentIndex(), s.sheet->list()->indexOf(*s.sheet->selected()))
                << step.typed;
        } else {
            EXPECT_TRUE(s.sheet->placeholder()->isVisible()) << step.typed;
        }
    }
}

TEST(ToolLibrarySheet, CommandsAddCopyDeleteAndRemoveFolders) {
    LibrarySheet s;
    const Tool down = sheetBit("Down-cut", std::string("Imperial / Softwood"));
    // "Imperial bits" begins with the same letters as "Imperial" but is a folder of its own, so a
    // plain prefix test would wrongly count and remove this bit.
    const Tool bits = sheetBit("Other", std::string("Imperial bits"));
    Tool laser = sheetLaser("Burn");
    laser.group = "Imperial / Laser";
    s.open({down, bits, laser});
    auto* add = s.sheet->findChild<QToolButton*>("newTool");
    ASSERT_NE(add, nullptr);
    add->click();
    // The second click shows that adding works again while a "New Tool" is already there; both are
    // counted below.
    add->click();
    settle();
    int fresh = 0;
    for (const Tool& t : s.store().tools())
        if (t.name == "New Tool") {
            ++fresh;
            EXPECT_FALSE(t.group);
            EXPECT_DOUBLE_EQ(t.diameter, 6.35);
            EXPECT_EQ(t.spindleRPM, 18000);
        }
    EXPECT_EQ(fresh, 2);

    // Selected before the search, which it matches, so the search leaves the selection alone and
    // the copy is made from this bit.
    s.sheet->select(down.id);
    s.sheet->setSearch("down");
    settle();
    EXPECT_TRUE(s.sheet->removeFolderButton()->isVisible());
    s.sheet->duplicateButton()->click();
    settle();
    ASSERT_NE(s.find("Down-cut copy"), nullptr);
    // The copy goes to My Tools and not into the folder of its source. It therefore does not count
    // as part of "Imperial" further down.
    EXPECT_FALSE(s.find("Down-cut copy")->group);
    EXPECT_EQ(s.selectedName(), "Down-cut copy");
    // The copy clears the search, so the new bit is shown among the whole list.
    EXPECT_EQ(s.sheet->search(), "");
    EXPECT_FALSE(s.sheet->removeFolderButton()->isVisible()) << "a bit in My Tools";

    // The question counts the folder's sub-folders and laser settings, not "Imperial bits".
    s.h.dialogs.answers = {1};
    // Answer 1 cancels and answer 0 confirms. The question counts two tools: Down-cut in "Imperial
    // / Softwood" and Burn in "Imperial / Laser".
    s.sheet->removeFolder("Imperial");
    ASSERT_EQ(s.h.dialogs.asked.size(), 1u);
    EXPECT_EQ(s.h.dialogs.asked[0], "Remove 2 tools in \u201CImperial\u201D?");
    EXPECT_NE(s.find("Down-cut"), nullptr) << "Cancel removes nothing";
    s.h.dialogs.answers = {0};
    s.sheet->removeFolder("Imperial");
    EXPECT_EQ(s.find("Down-cut"), nullptr);
    EXPECT_EQ(s.find("Burn"), nullptr);
    EXPECT_NE(s.find("Other"), nullptr);
    // Whatever was selected before, removing a folder must not leave the editor empty while a bit
    // remains.
    EXPECT_TRUE(s.sheet->selected().has_value());

    // Delete stays enabled down to two bits, then the last bit cannot go.
    s.open({down, sheetBit("Second", std::nullopt), sheetLaser("L")}, down.id);
    EXPECT_TRUE(s.sheet->deleteButton()->isEnabled());
    s.sheet->deleteButton()->click();
    settle();
    EXPECT_EQ(s.find("Down-cut"), nullptr);
    EXPECT_EQ(s.selectedName(), "Second") << "never a laser setting";
    // Two tools are left, Second and the laser setting, but only one is a bit, and that count
    // decides whether Delete is offered.
    EXPECT_FALSE(s.sheet->deleteButton()->isEnabled());
    EXPECT_TRUE(s.sheet->footer()->text().startsWith("1 bit, saved on this computer."));
}

TEST(ToolLibrarySheet, ImportReportsWhatWasAddedAndItsNotes) {
    LibrarySheet s;
    s.open({sheetBit("Keep", std::nullopt)});
    EXPECT_FALSE(s.sheet->importButton()->isVisible()) << "no importer registered";
    // Declared after the LibrarySheet, so the importer is unregistered before the model and its
    // registry go away.
    RegisteredImporter reg(s.h.m().plugins().toolImporters());
    std::vector<Tool> read;
    for (int i = 0; i < 5; ++i) read.push_back(sheetBit("Imp " + std::to_string(i), std::nullopt));
    // Two of the five tools to be read are put into the library first, ids included, so the import
    // has to report 5 - 2 = 3 added and 2 already there.
    auto existing = s.store().tools();
    existing.push_back(read[0]);
    existing.push_back(read[1]);
    // Opens a new sheet now that an importer is registered; the button appears and its tooltip
    // takes the importer's name.
    s.open(existing);
    EXPECT_TRUE(s.sheet->importButton()->isVisible());
    EXPECT_EQ(s.sheet->importButton()->toolTip(), "Import bits from Test Database");
    reg.importer->result = {read, {}};
    // The answer the harness gives in place of a file dialog, so the click runs through without a
    // user.
    s.h.dialogs.files = {std::string("/tmp/tools.tdb")};
    s.sheet->importButton()->click();
    ASSERT_TRUE(s.h.m().messages().alert());
    EXPECT_EQ(s.h.m().messages().alert()->title, "Tool import");
    EXPECT_EQ(s.h.m().messages().alert()->message, "Imported 3 tools (2 already in the library).");
    // Imp 0 and Imp 1 were already present, so Imp 2 is the first tool really added, and that one
    // gets selected.
    EXPECT_EQ(s.selectedName(), "Imp 2");

    std::vector<std::string> notes;
    // Fifteen notes are more than the alert lists: it shows twelve and sums up the other 15 - 12 =
    // 3 in one line.
    for (int i = 1; i <= 15; ++i) notes.push_back("Note " + std::to_string(i));
    reg.importer->result = {{sheetBit("Fresh", std::nullopt)}, notes};
    // The importer names its extension as "tdb"; the upper-case "TDB" must find it too.
    s.sheet->importTools(std::filesystem::path("/tmp/more.TDB"));
    EXPECT_NE(s.h.m().messages().alert()->message.find("Note 12\n\u2026and 3 more notes."),
              std::string::npos);
    // Everything present: nothing added, the selection stays.
    const auto before = s.sheet->selected();
    // The importer still returns the same Fresh tool, which the previous import added, so nothing
    // is new. Its notes come back as well, which is why only the start of the message is compared.
    s.sheet->importTools(std::filesystem::path("/tmp/same.tdb"));
    EXPECT_TRUE(
        s.h.m().messages().alert()->message.starts_with("Imported 0 tools (1 already in the library)."));
    EXPECT_EQ(s.sheet->selected(), before);
    // A file that cannot be read changes nothing and says why.
    const auto library = s.store().tools();
    // Set after a copy of the library was taken, so the comparison below can show that a failed
    // import leaves every tool as it was.
    reg.importer->failure = "The database is locked.";
    s.sheet->importTools(std::filesystem::path("/tmp/locked.tdb"));
    EXPECT_EQ(s.h.m().messages().alert()->title, "Couldn't import tools");
    EXPECT_EQ(s.h.m().messages().alert()->message, "The database is locked.");
    EXPECT_EQ(s.store().tools(), library);
    // A file no importer claims does nothing.
    s.h.m().messages().setAlert(std::nullopt);
    // The alert was cleared just before; otherwise the one left by the failed import would hide
    // whether this call raised its own.
    s.sheet->importTools(std::filesystem::path("/tmp/other.xyz"));
    EXPECT_FALSE(s.h.m().messages().alert());
}

TEST(ToolLibrarySheet, FooterNeverSaysSavedWhileWritesFail) {
    LibrarySheet s;
    s.open({sheetBit("A", std::nullopt)});
    EXPECT_TRUE(s.sheet->footer()->text().contains("saved on this computer"));
    const auto file = s.store().fileURL();
    // The file has to go first, because a directory cannot be created where a file of that name
    // stands.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file); // nothing can be written over a folder
    // Changes the library, so there is something to write when the store is flushed.
    s.sheet->add();
    s.store().flush(); // the coalesced write comes due
    settle();
    EXPECT_FALSE(s.sheet->footer()->text().contains("saved on")) << s.sheet->footer()->text().toStdString();
    // Also removes an empty directory, which frees the path for the file again.
    std::filesystem::remove(file);
    // A second change gives the store a new write, and its success must bring the "saved" text
    // back.
    s.sheet->add();
    s.store().flush();
    settle();
    EXPECT_TRUE(s.sheet->footer()->text().contains("saved on this computer"));
}

TEST(ToolListView, TreeChipsSearchAndReveal) {
    LibrarySheet s;
    // Three folder depths and three shanks: 6.35 and 6.355 are close enough to share a chip, while
    // 3.175 gets its own.
    const Tool a = sheetBit("Alpha", std::string("Acme / Metric / Ball"), 6.35);
    const Tool b = sheetBit("Beta", std::string("Acme"), 6.355);
    const Tool c = sheetBit("Gamma", std::string("Acme / Metric"), 3.175);
    s.open({a, b, c, sheetLaser("Burn")});
    ToolListView* list = s.sheet->list();
    QTreeView* tree = list->tree();
    // A single top-level folder is always open.
    const QModelIndex top = tree->model()->index(0, 0);
    EXPECT_EQ(top.data().toString(), "Acme");
    // The only top-level folder is collapsed on purpose; after settling it has to be open again.
    tree->collapse(top);
    settle();
    EXPECT_TRUE(tree->isExpanded(top));
    // 6.35 and 6.355 give one chip.
    QStringList chipTexts;
    for (auto* chip : list->chips()) chipTexts << chip->text();
    // The 3.175 shank reads as "3.17": the nearest double lies just below 3.175, so two decimals
    // round down.
    EXPECT_EQ(chipTexts, (QStringList{"Any", "3.17 mm", "6.35 mm"}));
    s.h.m().document().mutate("Units", [](Project& p) { p.job.units = Units::inches; });
    settle();
    chipTexts.clear();
    for (auto* chip : list->chips()) chipTexts << chip->text();
    // The same shanks in inches: 3.175 / 25.4 is 1/8 and 6.35 / 25.4 is 1/4.
    EXPECT_EQ(chipTexts, (QStringList{"Any", "1/8\"", "1/4\""}));
    list->setShank(6.35);
    // All three names contain an "a", so only the shank can keep Gamma out of the flat list.
    s.sheet->setSearch("a");
    settle();
    EXPECT_TRUE(list->searchMode());
    EXPECT_EQ(tree->model()->rowCount(), 2) << "Alpha and Beta, not Gamma";
    EXPECT_EQ(list->searchField()->matches().size(), 3u) << "suggestions ignore the shank";
    list->setShank(std::nullopt);
    s.sheet->setSearch("");
    settle();
    // Reveal opens every ancestor and selects the bit.
    list->reveal(a);
    settle();
    // Folders are remembered by their full path, so each ancestor of the bit has its own entry.
    EXPECT_TRUE(list->expanded().contains("Acme / Metric"));
    EXPECT_TRUE(list->expanded().contains("Acme / Metric / Ball"));
    EXPECT_TRUE(list->indexOf(a.id).isValid());
    EXPECT_EQ(tree->currentIndex(), list->indexOf(a.id));
    EXPECT_EQ(s.sheet->selected(), a.id);
    // A rename redraws the bit's row where it stands, folders left as they are.
    auto tools = s.store().tools();
    tools[0].name = "Renamed";
    s.store().setTools(tools);
    settle();
    EXPECT_TRUE(list->indexOf(a.id).data().toString().contains("Renamed")) << list->indexOf(a.id).data().toString().toStdString();
    // A full rebuild could have closed the folder; the row's parent being open shows that the
    // rename left it alone.
    EXPECT_TRUE(tree->isExpanded(list->indexOf(a.id).parent()));
    // A change of folder rebuilds the tree.
    tools[0].group = "Zeta";
    s.store().setTools(tools);
    settle();
    // Alpha has left Acme, which still holds Beta and Gamma, so the top level now has Acme and
    // Zeta.
    EXPECT_EQ(tree->model()->rowCount(), 2);
}

// Edits through the editor reach the list as single edited bits: the row is
// redrawn, and the tree, chips and suggestions follow when the edit moves the bit.
TEST(ToolListView, EditedBitsRedrawTheirRowOrTheTree) {
    // Here the changes come as edits of one tool, by the editor or editTool(), while the test
    // above replaces the whole list.
    LibrarySheet s;
    const Tool a = sheetBit("Alpha", std::string("Acme / Metric"), 6.35);
    const Tool b = sheetBit("Beta", std::string("Acme"), 6.35);
    const Tool burn = sheetLaser("Burn");
    s.open({a, b, burn}, a.id);
    ToolListView* list = s.sheet->list();
    QTreeView* tree = list->tree();
    // Kept to show that redrawing Alpha's row does not disturb its neighbor.
    const QString betaRow = list->indexOf(b.id).data().toString();
    auto* name = s.sheet->editor()->findChild<WrappingField*>("Name");
    ASSERT_NE(name, nullptr);
    // Moves to the end so that the typed "x" makes "Alphax" and not a name with the letter
    // elsewhere. No Return follows: the name is stored while it is typed.
    name->moveCursor(QTextCursor::End);
    name->insertPlainText("x");
    settle();
    EXPECT_TRUE(list->indexOf(a.id).data().toString().contains("Alphax"))
        << list->indexOf(a.id).data().toString().toStdString();
    EXPECT_EQ(list->indexOf(b.id).data().toString(), betaRow);
    list->searchField()->setText("alphax");
    // Read straight after setText(), with no settle() between, so the suggestions have to be up to
    // date at once.
    ASSERT_EQ(list->searchField()->matches().size(), 1u) << "suggestions see the new name";
    EXPECT_EQ(list->searchField()->matches()[0].id, a.id);
    list->searchField()->setText("");
    settle();

    s.store().editTool(burn.id, [](Tool& t) { t.name = "Burn deeper"; });
    settle();
    EXPECT_EQ(tree->model()->rowCount(), 1) << "a laser setting never shows";
    // Both bits had a 6.35 shank, which made one chip; moving Beta to 3.175 must add a second.
    s.store().editTool(b.id, [](Tool& t) { t.shank = 3.175; });
    settle();
    QStringList chipTexts;
    for (auto* chip : list->chips()) chipTexts << chip->text();
    EXPECT_EQ(chipTexts, (QStringList{"Any", "3.17 mm", "6.35 mm"}));
    s.store().editTool(a.id, [](Tool& t) { t.group = "Zeta"; });
    settle();
    ASSERT_EQ(tree->model()->rowCount(), 2);
    EXPECT_EQ(tree->model()->index(1, 0).data().toString(), "Zeta");
    // Alpha now hangs under the new folder, and the check below shows that the move did not cost
    // it the selection.
    EXPECT_EQ(list->indexOf(a.id).parent(), tree->model()->index(1, 0));
    EXPECT_EQ(s.sheet->selected(), a.id);
}

TEST(ToolSearchField, KeysPickAndEscapeReachesTheSheet) {
    LibrarySheet s;
    std::vector<Tool> tools;
    // Names from "Cutter 100" to "Cutter 119" have equal length, so sorting by text and by number
    // gives the same order.
    for (int i = 0; i < 20; ++i) tools.push_back(sheetBit("Cutter " + std::to_string(100 + i), std::nullopt));
    s.open(tools);
    ToolSearchField* field = s.sheet->list()->searchField();
    QLineEdit* edit = field->field();
    s.sheet->activateWindow();
    edit->setFocus();
    QTest::keyClicks(edit, "cutter");
    settle();
    EXPECT_EQ(field->list()->count(), 12);
    // Twelve suggestions are listed, but the box is only six rows of 40 pixels high plus its
    // frame; the others need scrolling.
    EXPECT_EQ(field->list()->height(), 6 * 40 + 2 * field->list()->frameWidth());
    // Copied before the pick, because picking empties the text and with it the matches.
    const Tool first = field->matches()[0];
    const Tool second = field->matches()[1];
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(s.sheet->selected(), first.id);
    EXPECT_EQ(edit->text(), "") << "the pick empties the text";

    QTest::keyClicks(edit, "cutter");
    QTest::keyClick(edit, Qt::Key_Up);
    // Up on the first row stays there and neither wraps round nor leaves the list, so the next
    // Down lands on the second match.
    EXPECT_EQ(field->highlight(), 0);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(s.sheet->selected(), second.id);

    QTest::keyClicks(edit, "cutter");
    for (int i = 0; i < 20; ++i) QTest::keyClick(edit, Qt::Key_Down);
    // Twenty presses on twelve rows stop at the last index, 11.
    EXPECT_EQ(field->highlight(), 11);
    // Set up before the first Escape, so it can show that this one only closes the suggestions and
    // keeps the text.
    QSignalSpy rejected(s.sheet.get(), &QDialog::rejected);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(field->list()->isVisible());
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(edit->text(), "cutter");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1) << "the second Escape reaches the sheet";

    s.reopen();
    // The old field went with the old sheet, so the pointer has to be fetched again.
    field = s.sheet->list()->searchField();
    field->setText("  ");
    settle();
    EXPECT_TRUE(field->noMatch()->isVisible());
    // Blanks count as typed text here: the message quotes both of them unchanged.
    EXPECT_EQ(field->noMatch()->text(), "No bits match \u201C  \u201D.");
    EXPECT_TRUE(field->clearButton()->isVisible());
}

TEST(ToolEditor, RowsAndEntriesOfTheRealForm) {
    LibrarySheet s;
    Tool v = sheetBit("Vee", std::nullopt);
    v.type = ToolType::vBit;
    v.angle = 60;
    Tool laser = sheetLaser("Burn");
    s.open({v, laser}, v.id);
    // The titles depend on the type: a V-bit has "Diameter (top)" and "Included angle". The order
    // is checked too.
    EXPECT_EQ(s.sheet->editor()->rowTitles(),
              (QStringList{"Name", "Folder", "Type", "Diameter (top)", "Flute length", "Shank", "Included angle",
                           "Pass depth", "Stepover", "Feed rate", "Plunge rate", "Spindle speed"}));
    // Reads the tool from the store on every call, since each entry changes it, and returns a
    // copy.
    auto stored = [&] { return *s.find("Vee"); };
    // The entries run in order on one bit. Stepover is typed in percent and stored as a fraction,
    // so 0.5 means 0.005 and is raised to 0.01, and 120 is cut to 0.95. A speed of 12000.5 rounds
    // to 12001. "nan" and "inf" leave the angle at 60. A shank of 0 removes the value, which shows
    // as -1; it follows 6.35, so there is something to remove.
    struct Entry {
        QString row, text;
        std::function<double(const Tool&)> read;
        double want;
    } entries[] = {
        {"Stepover", "0.5", [](const Tool& t) { return t.stepover; }, 0.01},
        {"Stepover", "120", [](const Tool& t) { return t.stepover; }, 0.95},
        {"Spindle speed", "2000000", [](const Tool& t) { return double(t.spindleRPM); }, 1'000'000},
        {"Spindle speed", "12000.5", [](const Tool& t) { return double(t.spindleRPM); }, 12001},
        {"Spindle speed", "-3", [](const Tool& t) { return double(t.spindleRPM); }, 0},
        {"Included angle", "nan", [](const Tool& t) { return t.angle; }, 60},
        {"Included angle", "inf", [](const Tool& t) { return t.angle; }, 60},
        {"Diameter (top)", "0", [](const Tool& t) { return t.diameter; }, 0.01},
        {"Diameter (top)", "120", [](const Tool& t) { return t.diameter; }, 101.6},
        {"Shank", "6.35", [](const Tool& t) { return t.shank.value_or(-1); }, 6.35},
        {"Shank", "0", [](const Tool& t) { return t.shank.value_or(-1); }, -1},
    };
    for (const auto& e : entries) {
        s.enter(e.row, e.text);
        EXPECT_NEAR(e.read(stored()), e.want, 1e-9) << e.row.toStdString() << " " << e.text.toStdString();
    }
    // The file still encodes: no entry left a number it cannot write.
    EXPECT_NO_THROW(Tool::libraryData(s.store().tools()));
    // The type picker swaps the rows; the angle survives.
    auto* type = s.sheet->editor()->findChild<QComboBox*>("toolType");
    ASSERT_NE(type, nullptr);
    // A bit cannot be turned into a laser setting from the picker.
    EXPECT_EQ(type->findText("Laser"), -1);
    type->setCurrentIndex(type->findText("End Mill"));
    settle();
    EXPECT_FALSE(s.sheet->editor()->rowTitles().contains("Included angle"));
    // Hiding the row must not reset the value, so switching the type back loses nothing.
    EXPECT_DOUBLE_EQ(stored().angle, 60);

    s.sheet->select(laser.id);
    settle();
    EXPECT_EQ(s.sheet->editor()->rowTitles(), (QStringList{"Name", "Folder", "Beam width", "Speed", "Power"}));
    EXPECT_EQ(s.sheet->editor()->findChild<ToolProfileView*>(), nullptr);
    // Power is typed in percent and kept between 0 and 1. "nan" comes after "-5", so the 0
    // expected for it is the stored value being left alone.
    for (auto [text, want] : {std::pair{"150", 1.0}, {"-5", 0.0}, {"nan", 0.0}}) {
        s.enter("Power", text);
        EXPECT_DOUBLE_EQ(s.find("Burn")->laserPower, want) << text;
    }
}

TEST(ToolEditor, ASyncLandingMidEditChangesOnlyTheEditedField) {
    LibrarySheet s;
    const Tool a = sheetBit("A", std::nullopt);
    const Tool b = sheetBit("B", std::nullopt);
    s.open({a, b}, b.id);
    CommittingNumberField* f = s.number("Stepover");
    ASSERT_NE(f, nullptr);
    f->setFocus();
    f->selectAll();
    // The text is typed but not committed, so the store still holds the old stepover when the sync
    // arrives.
    QTest::keyClicks(f, "25");
    // A sync lands before the field commits: a new bit in front, B's feed changed.
    Tool syncedB = b;
    syncedB.feedRate = 2222;
    const Tool c = sheetBit("C", std::nullopt);
    // C in front moves B from index 1 to 2; an edit stored by its old position would land on A.
    // The same field object must also survive the sync, since Return is sent to it next.
    s.store().replaceSyncedTools({c, a, syncedB});
    settle();
    QTest::keyClick(f, Qt::Key_Return);
    settle();
    ASSERT_EQ(s.store().tools().size(), 3u);
    EXPECT_EQ(s.store().tools()[0], c);
    EXPECT_EQ(s.store().tools()[1], a);
    EXPECT_DOUBLE_EQ(s.store().tools()[2].stepover, 0.25);
    // The commit has to change the tool as it is now. Writing back a copy from before the sync
    // would undo the new feed rate.
    EXPECT_DOUBLE_EQ(s.store().tools()[2].feedRate, 2222);
}

// The library made light and switched live to dark and back draws as one made
// in that scheme, for a bit marked for a material and one marked for none.
TEST(ToolLibrarySheet, FollowsALiveSchemeSwitch) {
    for (const bool marked : {true, false}) {
        LibrarySheet s;
        s.metric();
        Tool t = sheetBit("Own", std::string("Acme / Ball Nose"));
        // The unmarked case holds an explicit empty list, which is not the same as leaving the
        // materials unset.
        t.materials = marked ? std::vector<ToolMaterial>{ToolMaterial::mdf} : std::vector<ToolMaterial>{};
        s.store().setTools({t});
        const QStringList faults = quarn::testing::liveSwitchFaults(
            [&] {
                // Makes a new sheet on every call, on the same model and the same bit, so that
                // sheets compared with each other differ only in their scheme.
                auto sheet = std::make_unique<ToolLibrarySheet>(sheetFacets(s.h.m()), t.id);
                sheet->resize(1100, 760);
                sheet->show();
                settle();
                return std::unique_ptr<QWidget>(std::move(sheet));
            },
            [] { settle(); }, marked ? "tool-library-marked" : "tool-library-unmarked");
        EXPECT_TRUE(faults.isEmpty()) << (marked ? "marked\n" : "unmarked\n") << faults.join("\n").toStdString();
    }
}

TEST(ToolMaterialsRow, FamilyTicksAskAndUntickingTheLastMaterialWarns) {
    LibrarySheet s;
    std::vector<Tool> tools;
    for (int i = 0; i < 9; ++i) {
        Tool t = sheetBit("Own " + std::to_string(i), std::string("Acme / Ball Nose"));
        t.materials = std::vector<ToolMaterial>{ToolMaterial::mdf};
        tools.push_back(t);
    }
    // These have no materials of their own; their "Plywood" folder is what makes them sorted by
    // material. They are the 3 named in the question, and 9 + 3 gives its 12.
    for (int i = 0; i < 3; ++i) tools.push_back(sheetBit("Sorted " + std::to_string(i), std::string("Acme / Plywood")));
    // Shares the letters "Acme" but is another collection, so it must be neither counted nor
    // marked.
    tools.push_back(sheetBit("Elsewhere", std::string("Acme Tools")));
    s.open(tools, tools[0].id);
    ToolMaterialsRow* row = s.sheet->materials();
    EXPECT_TRUE(row->collectionBlock()->isVisible());
    s.h.dialogs.answers = {1};
    row->familyBox(2)->click(); // Metal
    settle();
    ASSERT_EQ(s.h.dialogs.asked.size(), 1u);
    EXPECT_EQ(s.h.dialogs.asked[0], "Mark all 12 bits in \u201CAcme\u201D for metal?");
    EXPECT_TRUE(s.h.dialogs.messages[0].starts_with("3 of them are already sorted by material in their folders"));
    EXPECT_FALSE(row->familyBox(2)->isChecked()) << "Cancel leaves every bit";
    s.h.dialogs.answers = {0};
    row->familyBox(2)->click();
    settle();
    // Comparing the two conditions checks both directions at once: Elsewhere must not have gained
    // aluminum, and every other bit must have.
    for (const Tool& t : s.store().tools())
        EXPECT_EQ(t.name == "Elsewhere", !t.materialSet().contains(ToolMaterial::aluminum)) << t.name;

    // Unticking the only material leaves an explicit empty list.
    Tool single = sheetBit("Single", std::nullopt);
    single.materials = std::vector<ToolMaterial>{ToolMaterial::mdf};
    s.open({single, sheetBit("Two", std::nullopt)}, single.id);
    // open() has replaced the sheet, so the earlier row pointer is no longer valid.
    row = s.sheet->materials();
    EXPECT_EQ(row->menuButton()->text(), "Change\u2026");
    // Sends the signal by hand, so the menu gets ready as for a real opening without popping up
    // and waiting for a choice.
    Q_EMIT row->menu()->aboutToShow();
    QAction* mdf = nullptr;
    for (QAction* a : row->menu()->actions())
        if (a->text() == "MDF") mdf = a;
    ASSERT_NE(mdf, nullptr);
    mdf->trigger();
    settle();
    // An unset value would not equal an empty list, so this shows that the bit is marked for
    // nothing, not merely left unmarked.
    EXPECT_EQ(s.find("Single")->materials, std::vector<ToolMaterial>{});
    EXPECT_EQ(row->menuButton()->text(), "Mark\u2026");
    EXPECT_TRUE(row->summary()->text().startsWith("Not marked for any material"));
    // Takes the expected color from the label's own palette, so the check does not depend on the
    // light or dark scheme.
    EXPECT_EQ(row->summary()->palette().color(QPalette::WindowText), ViewStyle::warningText(row->summary()->palette()));
}

TEST(ToolLibrarySheet, TakesTheModelsSearchSeedOnce) {
    LibrarySheet s;
    const Tool a = sheetBit("Alpha", std::nullopt);
    const Tool b = sheetBit("Beta", std::nullopt);
    s.metric();
    s.store().setTools({a, b});
    // Has to be set before the sheet is built, which is why this test fills the store itself and
    // does not call open().
    s.h.m().stores().setToolSearchSeed(std::string("beta"));
    s.reopen();
    EXPECT_EQ(s.sheet->search(), "beta");
    EXPECT_EQ(s.sheet->list()->searchField()->text(), "beta");
    // Without the search Alpha would be the likely choice, so Beta shows that the seed also steers
    // the selection.
    EXPECT_EQ(s.selectedName(), "Beta");
    // Taking the seed clears it in the model; otherwise the next sheet would start with the same
    // search.
    EXPECT_FALSE(s.h.m().stores().toolSearchSeed());
    s.reopen();
    EXPECT_EQ(s.sheet->search(), "");
}

TEST(ToolLibraryWindow, LaunchHooksOpenTheSheetOnASearch) {
    // The first variable names the sheet to open and the second its search, which is passed on as
    // text even when it looks like a number.
    ShellHarness h(Environment{{"QUARN_SHEET", "tools"}, {"QUARN_TOOL_SEARCH", "6.35"}});
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle(8);
    auto* sheet = h.window().findChild<ToolLibrarySheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->search(), "6.35");
}

TEST(ToolLibraryWindow, FileMenuOpensTheSheetAndEditsLast) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle(8);
    h.window().menus().action("toolLibrary")->trigger();
    settle(8);
    auto* sheet = h.window().findChild<ToolLibrarySheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->findChild<QToolButton*>("newTool")->click();
    settle();
    auto* name = sheet->editor()->findChild<WrappingField*>("Name");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    // Typed without Return, so the name has to reach the library without an explicit commit.
    QTest::keyClicks(name, "Spoilboard Surfacer");
    settle();
    sheet->doneButton()->click();
    settle(8);
    // Closing through Done must also clear the view's own flag, or the menu could not ask for the
    // sheet again.
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::toolLibrary));
    h.window().menus().action("toolLibrary")->trigger();
    settle(8);
    // Looked up again, because the second opening need not reuse the first sheet.
    sheet = h.window().findChild<ToolLibrarySheet*>();
    ASSERT_NE(sheet, nullptr);
    bool found = false;
    for (const Tool& t : h.m().stores().toolLibrary().tools())
        found = found || t.name == "Spoilboard Surfacer";
    EXPECT_TRUE(found);
    sheet->setSearch("Spoilboard");
    settle();
    EXPECT_EQ(sheet->list()->tree()->model()->rowCount(), 1);

    // A picture for people, at the sheet's ideal size.
    const QString dir = QStringLiteral(QUARN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    sheet->resize(1100, 760);
    settle();
    sheet->grab().save(dir + "/tool-library-offscreen.png");
}

TEST(ToolBrowserSheet, PreselectsFiltersAndChooses) {
    LibrarySheet s;
    // The job's material decides which bits the browser shows at first.
    s.h.m().document().mutate("MDF", [](Project& p) { p.job.species = WoodSpecies::mdf; });
    Tool forMdf = sheetBit("Flat", std::string("Acme / Metric / Flat"));
    forMdf.materials = std::vector<ToolMaterial>{ToolMaterial::mdf};
    Tool forFoam = sheetBit("Foamer", std::string("Acme"));
    forFoam.materials = std::vector<ToolMaterial>{ToolMaterial::foam};
    std::vector<Tool> tools{forMdf, forFoam, sheetLaser("Burn")};
    // Four bits without any marking supply the "4 unmarked hidden" of the caption. Foamer is
    // marked for another material and is not part of that count.
    for (int i = 0; i < 4; ++i) {
        Tool t = sheetBit("Blank " + std::to_string(i), std::nullopt);
        tools.push_back(t);
    }
    s.metric();
    s.store().setTools(tools);
    bool all = false;
    std::vector<std::string> chosen;
    // The switch's state and the chosen names live outside the sheet, so they carry over from one
    // browser to the next, as the steps below expect.
    auto browse = [&](const Uuid& current) {
        auto sheet = std::make_unique<ToolBrowserSheet>(
            s.h.m().stores(), s.h.m().document(), s.h.m(), current, ToolBrowserSheet::AllMaterials{[&] { return all; }, [&](bool on) { all = on; }},
            [&](const Tool& t) { chosen.push_back(t.name); });
        sheet->show();
        settle();
        return sheet;
    };

    auto b = browse(forMdf.id);
    EXPECT_EQ(b->selected(), forMdf.id);
    EXPECT_TRUE(b->list()->indexOf(forMdf.id).isValid()) << "revealed in its folder";
    EXPECT_TRUE(b->list()->expanded().contains("Acme / Metric / Flat"));
    EXPECT_EQ(b->detail()->text().toStdString(), "End Mill \u00B7 6.35 mm \u00B7 F 1000 mm/min \u00B7 Acme \u203A Metric \u203A Flat");
    EXPECT_EQ(b->caption()->text(), "Bits marked for MDF \u00B7 4 unmarked hidden");
    b->chooseButton()->click();
    EXPECT_EQ(chosen, std::vector<std::string>{"Flat"});
    EXPECT_EQ(b->result(), QDialog::Accepted);

    // Marked for another material: hidden but still selected and choosable.
    b = browse(forFoam.id);
    // The filter affects only the list: the current bit keeps its selection and can still be
    // chosen.
    EXPECT_FALSE(b->list()->indexOf(forFoam.id).isValid());
    EXPECT_EQ(b->selected(), forFoam.id);
    EXPECT_TRUE(b->chooseButton()->isEnabled());
    b->allSwitch()->click();
    settle();
    EXPECT_TRUE(all);
    EXPECT_FALSE(b->caption()->isVisible());
    EXPECT_TRUE(b->list()->indexOf(forFoam.id).isValid());
    // Turned back off, because the next browser reads the same flag and should start filtered
    // again.
    b->allSwitch()->click();
    settle();

    // Not in the library: nothing to choose until a pick.
    chosen.clear();
    // A random id matches no tool in the library, so the sheet opens without a selection.
    b = browse(Uuid::random());
    EXPECT_FALSE(b->chooseButton()->isEnabled());
    EXPECT_FALSE(b->detail()->isVisible());
    b->list()->searchField()->setText("flat");
    settle();
    b->list()->searchField()->pick(0);
    // The names were cleared before, so this single entry comes from the suggestion alone, with no
    // click on the choose button.
    EXPECT_EQ(chosen, std::vector<std::string>{"Flat"});
    EXPECT_FALSE(b->isVisible()) << "a picked suggestion chooses and closes";

    // Without unmarked bits the caption has no count.
    s.store().setTools({forMdf, forFoam});
    b = browse(forMdf.id);
    EXPECT_EQ(b->caption()->text(), "Bits marked for MDF");
}

TEST(ToolLibrarySheet, SignInClosesTheSheetThenOpensTheAccountSheet) {
    LibrarySheet s;
    s.open({sheetBit("A", std::nullopt)});
    QPushButton* signIn = nullptr;
    // Searched for by its text among all buttons of the sheet; it is there only while nobody is
    // signed in.
    for (auto* b : s.sheet->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Sign In\u2026")) signIn = b;
    ASSERT_NE(signIn, nullptr) << "signed out: the sync controls offer a sign-in";
    signIn->click();
    // The sheet closes at once, but the account sheet must wait for the delay checked below.
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_FALSE(s.h.m().view().showAccount());
    // Moves the harness's clock, not real time. After 0.4 seconds the account sheet is still
    // closed and after 0.4 + 0.1 = 0.5 it is open, so the delay lies between the two.
    s.h.clock.advance(0.4);
    EXPECT_FALSE(s.h.m().view().showAccount());
    s.h.clock.advance(0.1);
    EXPECT_TRUE(s.h.m().view().showAccount());
}
