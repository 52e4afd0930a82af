// The Design Library tab offscreen, over a catalog served by a fake host.
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <map>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Cloud/PushTap.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include <QMessageBox>
#include <QUrl>

#include "QuarnCore/Foundation/FileIO.h"

#include "QuarnUI/account/PushModel.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibraryPanel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/library/LibrarySettingsView.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/shell/LaunchHooks.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toollibrary/RecommendedBitsView.h"
#include "QuarnUI/model/Document.h"
#include <QPushButton>

namespace quarn {
namespace {

using testing::ModelHarness;

// Wraps any shape element, not just a rectangle, in an SVG page. The viewBox has the same numbers
// as the size in millimetres, so one unit in the shape is one millimetre: a radius of 20 is 20 mm.
std::string rectangleSVG(double w, double h, const std::string& shape) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "mm\" height=\"" +
           std::to_string(h) + "mm\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">" + shape +
           "</svg>";
}

const std::string panelShopIndex = "https://shop.test/catalog/index.json";

// Gives a test a complete application model whose catalog comes from `served`. Tests build their
// own panel, usually call settle() after each step, and find widgets by object name.
class LibraryPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A QApplication has to exist before the first widget. Animations are off so that a widget
        // shown or hidden is in its final state after settle(), and a painter is installed only if
        // no other suite has done so.
        testing::guiTestApp();
        ViewStyle::animationsEnabled = false;
        if (!VectorPainter::current()) VectorPainter::install(std::make_shared<QtVectorPainter>());
    }
    std::map<std::string, std::string> served;
    bool hold = false;
    std::vector<std::function<void()>> held;
    // Declared after the members that the fetch function uses, so it is destroyed first and its
    // models never see a map or list that is already gone.
    ModelHarness h;

    LibraryPanelTest() {
        // Set before build(), which creates the models that will fetch through it.
        h.catalogFetch = [this](const std::string& url, std::optional<std::int64_t>, CatalogDone<std::string> done) {
            // The map is read when the answer runs, so a test may change or erase a file while the
            // ask is held.
            auto answer = [this, url, done] {
                const auto f = served.find(url);
                if (f == served.end())
                    return done({std::nullopt, std::make_exception_ptr(CatalogError::http(404, url))});
                done({f->second, nullptr});
            };
            if (hold) held.push_back(answer);
            else answer();
        };
        h.build({});
        CatalogIndex index;
        index.name = "Maple Shop";
        index.updated = "2026-12-01";
        // "Size 10" stands before "Size 2" here on purpose. The menu test expects 2 before 10,
        // which neither this order nor a plain text sort would give.
        index.categories = {{"size10", "Size 10", std::nullopt}, {"size2", "Size 2", std::nullopt},
                            {"signs", "Signs", std::string("signpost.right")}};
        const std::vector<std::tuple<std::string, std::string, std::string, std::string>> designs = {
            {"signs/oak", "Oak Leaf", "signs", "<path d=\"M5 45 C 5 5, 45 5, 45 45 Z\"/>"},
            {"signs/star", "Star", "signs", "<polygon points=\"25,2 31,18 48,18 34,29 39,46 25,36 11,46 16,29 2,18 19,18\"/>"},
            {"size2/ring", "Ring", "size2", "<circle cx=\"25\" cy=\"25\" r=\"20\"/><circle cx=\"25\" cy=\"25\" r=\"10\"/>"},
            {"size10/tag", "Gift Tag", "size10", "<rect x=\"5\" y=\"10\" width=\"40\" height=\"30\" rx=\"4\"/>"},
        };
        for (const auto& [id, title, category, shape] : designs) {
            CatalogEntry e;
            e.id = id;
            e.title = title;
            e.category = category;
            e.format = "svg";
            // "signs/oak" gives "files/oak.svg", which is then served below the catalog's folder,
            // as a relative path in an index is resolved.
            e.file = "files/" + id.substr(id.find('/') + 1) + ".svg";
            e.width = 50;
            e.height = 50;
            // Star alone has a summary, so the tests can tell a tooltip made from the summary from
            // one that falls back to the title.
            e.summary = title == "Star" ? "A five-pointed star" : "";
            index.entries.push_back(e);
            served["https://shop.test/catalog/" + e.file] = rectangleSVG(50, 50, shape);
        }
        served[panelShopIndex] = index.encoded();
        m().designLibrary().library().settings().setCatalogAddress("https://shop.test/catalog");
    }
    AppModel& m() { return h.m(); }
    // Handling one event may post another, hence several passes. Objects given to deleteLater()
    // are removed by the explicit DeferredDelete call, so that a closed question is really gone
    // when the test looks for it.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template <class W> static W* named(const QWidget& panel, const char* name) {
        return panel.findChild<W*>(name);
    }
    // Empty both for a label without text and for a missing one, so a check for an empty text does
    // not prove that the label exists.
    static QString text(const QWidget& panel, const char* name) {
        auto* l = named<QLabel>(panel, name);
        return l ? l->text() : QString();
    }
    // Asks whether the widget would be visible if the panel were, which does not depend on the
    // panel itself being on screen. A missing widget counts as not visible.
    static bool visible(const QWidget& panel, const char* name) {
        auto* w = panel.findChild<QWidget*>(name);
        return w && w->isVisibleTo(const_cast<QWidget*>(&panel));
    }
};

// Follows one panel from the loading line through the loaded catalog and a failed refresh to a
// source that has no status at all.
TEST_F(LibraryPanelTest, StatusRowFollowsTheLoad) {
    // Held before the panel is made, because showing the panel starts the load and the loading
    // line would otherwise be over before it could be seen.
    hold = true;
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 700);
    panel.show();
    settle();
    EXPECT_TRUE(visible(panel, "status-loading"));
    EXPECT_EQ(text(panel, "status-loading"), "Loading catalog…");
    ASSERT_EQ(held.size(), 1u);
    held[0]();
    settle();
    EXPECT_FALSE(visible(panel, "status-loading"));
    EXPECT_EQ(text(panel, "status-name"), "Maple Shop");
    EXPECT_EQ(text(panel, "status-detail"), "4 designs · updated 2026-12-01");
    EXPECT_TRUE(visible(panel, "status-refresh"));
    EXPECT_EQ(text(panel, "count-line"), "4 designs");

    // A failing refresh keeps the list beside the error.
    hold = false;
    served.erase(panelShopIndex);
    // The cached index would answer in the host's place, so it goes as well; only then does the
    // forced reload end in an error.
    std::filesystem::remove_all(m().designLibrary().library().cache().root);
    m().designLibrary().library().reload(true);
    settle();
    EXPECT_TRUE(visible(panel, "status-error"));
    EXPECT_NE(text(panel, "status-error").indexOf("No Tavren Library server or catalog answered at "
                                                  "https://shop.test/catalog."),
              -1);
    EXPECT_EQ(panel.grid()->model()->rowCount(), 4);

    // My Library has no status row and its own placeholder.
    named<QToolButton>(panel, "source-My Library")->click();
    settle();
    EXPECT_EQ(m().designLibrary().library().source(), LibraryModel::Source::mine);
    EXPECT_FALSE(visible(panel, "status-error"));
    EXPECT_EQ(named<QLineEdit>(panel, "library-search")->placeholderText(), "Search My Library");
    EXPECT_TRUE(text(panel, "empty-text").startsWith("Your own designs live here"));
}

TEST_F(LibraryPanelTest, BuiltInCatalogHasNoRefreshButton) {
    // The application finds its built-in catalog beside the build, when one was built.
    const std::optional<std::string> builtIn = m().designLibrary().library().settings().builtInIndexURL();
    // Serves the test's four designs at the built-in address, so the expected count does not
    // depend on what the real built-in catalog contains.
    if (builtIn) served[*builtIn] = served[panelShopIndex];
    m().designLibrary().library().settings().setCatalogAddress("");
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.show();
    settle();
    // Both outcomes are valid, depending on whether a catalog was built next to the application.
    // The one without it must show the message that tells the user where to set an address.
    if (builtIn) {
        EXPECT_EQ(text(panel, "status-detail"), "Built into Tavren · 4 designs");
        EXPECT_FALSE(visible(panel, "status-refresh"));
        EXPECT_TRUE(visible(panel, "status-settings"));
    } else {
        EXPECT_EQ(text(panel, "status-error"),
                  QString::fromUtf8("⚠ No catalog is set. Enter a catalog address in Settings → Library."));
    }
}

// A single click selects, a double click places, and the menu, search field and favourites each
// narrow the grid; the text shown for an empty grid depends on which of them emptied it.
TEST_F(LibraryPanelTest, CardsSelectPlaceAndFilter) {
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 700);
    panel.show();
    settle();
    QListView* grid = panel.grid();
    ASSERT_EQ(grid->model()->rowCount(), 4);
    // Ranked by title: Gift Tag, Oak Leaf, Ring, Star.
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "Gift Tag");
    // The tooltip is the summary if there is one and the title if not, as with Oak Leaf on the
    // next line.
    EXPECT_EQ(grid->model()->index(3, 0).data(Qt::ToolTipRole).toString(), "A five-pointed star");
    EXPECT_EQ(grid->model()->index(1, 0).data(Qt::ToolTipRole).toString(), "Oak Leaf");

    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    settle();
    EXPECT_EQ(m().designLibrary().library().selectedEntryID(), "signs/oak");
    // Selecting alone must leave the document untouched; the paths appear with the double click,
    // as one undo step that names the design.
    EXPECT_TRUE(m().document().project().paths.empty());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    settle();
    EXPECT_FALSE(m().document().project().paths.empty());
    EXPECT_EQ(m().document().undoStack().back().label, "Add Oak Leaf from library");

    // The category menu in natural order, and its label.
    QMenu* menu = named<QToolButton>(panel, "category-menu")->menu();
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"All Categories", "Signs", "Size 2", "Size 10"}));
    menu->actions()[3]->trigger(); // Size 2
    settle();
    EXPECT_EQ(named<QToolButton>(panel, "category-menu")->text(), "Size 2");
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(text(panel, "count-line"), "1 design");
    menu->actions()[0]->trigger();
    settle();

    named<QLineEdit>(panel, "library-search")->setText("zzz");
    settle();
    EXPECT_EQ(text(panel, "empty-text"), "No designs match.");
    // With no cards the count line is hidden rather than reading "0 designs".
    EXPECT_FALSE(visible(panel, "count-line"));

    // Favourites: the empty texts, and any character of a query counts.
    named<QLineEdit>(panel, "library-search")->setText("");
    named<QToolButton>(panel, "source-Favorites")->click();
    settle();
    EXPECT_EQ(text(panel, "empty-text"), "No favorites yet. Click the star on a design to keep it here.");
    named<QLineEdit>(panel, "library-search")->setText(" ");
    settle();
    EXPECT_EQ(text(panel, "empty-text"), "No favorites match.");
    named<QLineEdit>(panel, "library-search")->setText("");
    // Starred through the model, not by a click, so the panel has to follow the model's signal to
    // show the new card.
    m().designLibrary().library().toggleFavorite(*m().designLibrary().library().loaded()->index.entry("signs/star"));
    settle();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(text(panel, "count-line"), "1 design");
}

// The hooks run before any panel exists. They leave the search text and the id to place in the
// model, and the panel's first load picks them up.
TEST_F(LibraryPanelTest, LaunchHooksSearchAndPlaceOnLoad) {
    const Environment env{{"QUARN_SIDEBAR", "library"}, {"QUARN_LIBRARY_SEARCH", "oak"}, {"QUARN_PLACE", "signs/oak"}};
    EXPECT_TRUE(runLaunchHooks(m(), env, DocumentActions::of(m().document())));
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::library);
    EXPECT_EQ(m().designLibrary().library().placeOnLoad, "signs/oak");
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.show();
    settle();
    EXPECT_EQ(named<QLineEdit>(panel, "library-search")->text(), "oak");
    ASSERT_EQ(panel.grid()->model()->rowCount(), 1);
    EXPECT_EQ(panel.grid()->model()->index(0, 0).data().toString(), "Oak Leaf");
    // Emptied once the design is placed, so a later reload does not add it a second time.
    EXPECT_FALSE(m().designLibrary().library().placeOnLoad);
    EXPECT_EQ(m().designLibrary().library().selectedEntryID(), "signs/oak");
    EXPECT_EQ(m().document().undoStack().back().label, "Add Oak Leaf from library");

    // An id the catalog does not know stays pending and places nothing.
    const std::size_t edits = m().document().undoStack().size();
    EXPECT_TRUE(runLaunchHooks(m(), {{"QUARN_PLACE", "signs/none"}}, DocumentActions::of(m().document())));
    // The added slash makes it a different address for the same catalog, which starts a new load
    // and gives the pending id its chance.
    m().designLibrary().library().settings().setCatalogAddress("https://shop.test/catalog/");
    settle();
    EXPECT_EQ(m().designLibrary().library().placeOnLoad, "signs/none");
    // Compared with the count taken before, because the undo stack still holds the earlier
    // placement.
    EXPECT_EQ(m().document().undoStack().size(), edits);
    // Another sidebar value is not the library's.
    EXPECT_FALSE(runLaunchHooks(m(), {{"QUARN_SIDEBAR", "design"}}, DocumentActions::of(m().document())));
}

// The address is applied in two ways, after a pause in typing and on closing the pane, and the
// count of reloads shows that neither repeats the other. Time moves only when the test advances
// the harness clock.
TEST_F(LibraryPanelTest, SettingsApplyAfterAPauseAndOnClose) {
    int reloads = 0;
    QObject::connect(&m().designLibrary().library(), &LibraryModel::changed, [&] {
        // The signal can come several times during one load, so a reload is counted only at the
        // step from idle to loading. The static keeps the last state from one signal to the next.
        static bool was = false;
        if (m().designLibrary().library().loading() && !was) ++reloads;
        was = m().designLibrary().library().loading();
    });
    LibrarySettingsView view(m().designLibrary().library().settings(), m().designLibrary().library(), h.clock);
    view.show();
    settle();
    EXPECT_EQ(view.addressField()->text(), "https://shop.test/catalog");
    EXPECT_FALSE(view.clearButton()->isEnabled()); // nothing downloaded yet
    h.clock.advance(1); // the pause after showing applies nothing new
    EXPECT_EQ(reloads, 0);

    CatalogIndex other;
    other.name = "Other";
    served["https://other.test/index.json"] = other.encoded();
    view.addressField()->selectAll();
    QTest::keyClicks(view.addressField(), " https://other.test/index.json ");
    h.clock.advance(0.5);
    // Deletes the trailing space and types it again: the text ends as it was, but the pause starts
    // over. After 0.5 and 0.8 seconds, 1.3 in all, nothing is applied yet; 0.1 later, 0.9 after
    // the last key, it is.
    QTest::keyClick(view.addressField(), Qt::Key_Backspace);
    QTest::keyClicks(view.addressField(), " ");
    h.clock.advance(0.8);
    EXPECT_EQ(m().designLibrary().library().settings().catalogAddress(), "https://shop.test/catalog");
    h.clock.advance(0.1);
    EXPECT_EQ(m().designLibrary().library().settings().catalogAddress(), "https://other.test/index.json"); // trimmed
    // The trimmed address also has to reach the stored settings, not just the running model.
    EXPECT_EQ(h.settings.string(LibraryAddress::settingKey), "https://other.test/index.json");
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(view.statusLabel()->text(), "Other: 0 designs");
    EXPECT_FALSE(view.clearButton()->isEnabled()); // the size is read when the pane appears

    // Typed and closed before the pause ends: applied on close, once.
    view.addressField()->setText("https://shop.test/catalog");
    // setText does not send textEdited, which Qt reserves for the user's own typing, so the signal
    // is sent by hand to start the pause.
    Q_EMIT view.addressField()->textEdited(view.addressField()->text());
    view.hide();
    EXPECT_EQ(m().designLibrary().library().settings().catalogAddress(), "https://shop.test/catalog");
    EXPECT_EQ(reloads, 2);
    // Runs past the end of the pause that hiding cut short. The count staying at 2 shows that the
    // waiting change was dropped and not applied again.
    h.clock.advance(2);
    EXPECT_EQ(reloads, 2);

    view.show();
    settle();
    EXPECT_TRUE(view.clearButton()->isEnabled());
    EXPECT_NE(view.findChild<QLabel*>("cache-size")->text(), "Downloaded files: Zero KB");
    // Clearing also reloads the catalog, hence the third reload.
    view.clearButton()->click();
    EXPECT_FALSE(view.clearButton()->isEnabled()); // emptied, then read before the reload refills it
    EXPECT_EQ(reloads, 3);
}

TEST_F(LibraryPanelTest, SettingsAreLockedByTheEnvironment) {
    // An address passed in here stands for the environment variable and applies to this run, so
    // the field is locked and the help line says why.
    LibrarySettings forOneRun(h.settings, std::string("https://env.test/cat"), "", "");
    LibrarySettingsView view(forOneRun, m().designLibrary().library(), h.clock);
    view.show();
    settle();
    EXPECT_FALSE(view.addressField()->isEnabled());
    EXPECT_EQ(view.findChild<QLabel*>("catalog-help")->text(), "Set by QUARN_CATALOG for this launch.");
}

// Checks the notices under a selected catalog entry: what its licence asks for, whether its format
// can be read, and which bits it recommends.
TEST_F(LibraryPanelTest, EntryDetailNotices) {
    struct Row {
        std::string what, license, creator, format;
        QString licenceLine; // empty: hidden
        // False when no importer knows the format. The entry is still shown with its facts, but it
        // can't be added and the plugin notice appears.
        bool readable;
    };
    const std::vector<Row> rows = {
        {"personal use", "CC-BY-NC-4.0", "Ada", "svg", QString::fromUtf8("⚠ Licensed for personal use; not for items you sell."), true},
        {"attribution", "CC-BY-4.0", "Ada", "svg", "Credit Ada when you share what you make.", true},
        {"attribution, nobody named", "cc-by-4.0", "", "svg", "Credit the creator when you share what you make.", true},
        {"public domain", "CC0-1.0", "", "svg", "", true},
        {"no importer", "CC0-1.0", "Ada", "xyz", "", false},
    };
    for (const Row& row : rows) {
        // Decodes what is being served now, which from the second row on is the index changed by
        // the row before. Every field that a row depends on is therefore set again, and the bits
        // are cleared.
        CatalogIndex index = CatalogIndex::decode(served[panelShopIndex]);
        index.entries[0].license = row.license;
        index.entries[0].creator = row.creator;
        index.entries[0].format = row.format;
        index.entries[0].tags = {"leaf", "autumn"};
        // Only the personal-use row recommends a bit.
        index.entries[0].bits.clear();
        if (row.license == "CC-BY-NC-4.0") index.entries[0].bits = {CatalogBit("profile", "endMill", 6.35)};
        served[panelShopIndex] = index.encoded();
        // Removes the cached copy of the previous row's index, so the entry on screen is the one
        // just written.
        std::filesystem::remove_all(m().designLibrary().library().cache().root);
        m().designLibrary().library().reload(true);
        m().designLibrary().library().setSelectedEntryID(std::string("signs/oak"));
        LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
        panel.show();
        settle();
        ASSERT_TRUE(visible(panel, "entry-detail")) << row.what;
        EXPECT_EQ(text(panel, "detail-title"), "Oak Leaf");
        EXPECT_EQ(visible(panel, "detail-license"), !row.licenceLine.isEmpty()) << row.what;
        if (!row.licenceLine.isEmpty()) {
            EXPECT_EQ(text(panel, "detail-license"), row.licenceLine) << row.what;
        }
        EXPECT_EQ(visible(panel, "detail-plugin"), !row.readable) << row.what;
        // The label carries its text even while hidden: for an svg row it reads "Needs a plugin
        // for .svg files." The visibility check above is what tells the cases apart.
        EXPECT_EQ(text(panel, "detail-plugin"), QString::fromStdString("Needs a plugin for ." + row.format + " files."));
        EXPECT_EQ(panel.findChild<QPushButton*>("detail-add")->isEnabled(), row.readable) << row.what;
        EXPECT_EQ(text(panel, "detail-tags"), "#leaf #autumn");
        // The facts line ends with the format in capitals, so "xyz" shows as "XYZ" although
        // nothing can read it.
        EXPECT_TRUE(text(panel, "detail-facts").endsWith(QString::fromStdString(" · " + std::string(row.format == "svg" ? "SVG" : "XYZ"))))
            << text(panel, "detail-facts").toStdString();
        if (row.creator.empty()) {
            // Without a creator the byline must not begin with "by ", which would leave a name
            // missing after it.
            EXPECT_FALSE(text(panel, "detail-byline").startsWith("by ")) << row.what;
        }
        auto* bits = panel.findChild<RecommendedBitsView*>();
        EXPECT_EQ(visible(panel, "detail-bits"), !index.entries[0].bits.empty()) << row.what;
        if (!index.entries[0].bits.empty()) {
            ASSERT_TRUE(bits);
            ASSERT_EQ(bits->rows().size(), 1u);
            // The title starts with the bit's use, "profile", written with a capital.
            EXPECT_EQ(bits->rows()[0].title.find("Profile"), 0u) << bits->rows()[0].title;
        }
    }
    // Filtered out of the list: no detail, the selection stays.
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.show();
    // The search matches Ring and hides the selected Oak Leaf. Its detail goes with the card but
    // returns once the search is cleared, so the selection must not be dropped on filtering.
    m().designLibrary().library().setQuery("ring");
    settle();
    EXPECT_FALSE(visible(panel, "entry-detail"));
    EXPECT_EQ(m().designLibrary().library().selectedEntryID(), "signs/oak");
    m().designLibrary().library().setQuery("");
    settle();
    EXPECT_TRUE(visible(panel, "entry-detail"));
    panel.findChild<QToolButton*>("detail-star")->click();
    EXPECT_TRUE(m().designLibrary().library().isFavorite(*m().designLibrary().library().selectedEntry()));
    EXPECT_EQ(panel.findChild<QToolButton*>("detail-star")->toolTip(), "Remove from favorites");
}

// A panel made light and switched live to dark and back draws as one made in
// that scheme, the entry's licence line (credit asked for) included.
TEST_F(LibraryPanelTest, TheEntryDetailFollowsALiveSchemeSwitch) {
    CatalogIndex index = CatalogIndex::decode(served[panelShopIndex]);
    // This licence together with a named creator brings up the credit line, which the check inside
    // the factory makes sure is part of the comparison.
    index.entries[0].license = "CC-BY-4.0";
    index.entries[0].creator = "Ada";
    served[panelShopIndex] = index.encoded();
    std::filesystem::remove_all(m().designLibrary().library().cache().root);
    m().designLibrary().library().reload(true);
    // Catalog and selection are in place before the first panel is made, so every panel the
    // factory returns shows the same entry.
    m().designLibrary().library().setSelectedEntryID(std::string("signs/oak"));
    settle();
    const QStringList faults = testing::liveSwitchFaults(
        [&] {
            auto panel = std::make_unique<LibraryPanel>(LibraryPanel::Facets{.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
            panel->resize(320, 900);
            panel->show();
            settle();
            EXPECT_TRUE(visible(*panel, "detail-license"));
            return std::unique_ptr<QWidget>(std::move(panel));
        },
        [&] { settle(); }, "library-entry");
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// A full round: draw a path, save the job as a design, then place that design back into the same
// job.
TEST_F(LibraryPanelTest, MyLibrarySavesTheJobAndPlacesItsItems) {
    m().designLibrary().library().setSource(LibraryModel::Source::mine);
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 700);
    panel.show();
    settle();
    EXPECT_EQ(text(panel, "empty-text"), "Your own designs live here: files you add, selections you save, and copies of "
                                         "catalog designs. They stay on this computer.");
    auto* save = panel.findChild<QPushButton*>("mine-save");
    // Saving needs something to save: the button wakes up when the document gets its first path,
    // without the panel being rebuilt.
    EXPECT_FALSE(save->isEnabled()); // no paths yet
    const VectorPath path = testing::rectanglePath(0, 0, 20, 10);
    m().document().mutate("Path", [&](Project& p) { p.paths.push_back(path); });
    settle();
    ASSERT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), "Save Job…");
    save->click();
    settle();
    ASSERT_TRUE(panel.saveQuestion());
    // Nothing is selected in the drawing, so the question speaks of the whole job, as does the
    // button.
    EXPECT_EQ(panel.saveQuestion()->findChild<QLabel*>("save-message")->text(),
              "All vectors in the job will be saved as one design.");
    panel.saveQuestion()->findChild<QLineEdit*>("save-title")->setText("Plate");
    panel.saveQuestion()->findChild<QPushButton*>("save-confirm")->click();
    settle();
    ASSERT_EQ(m().designLibrary().library().items().size(), 1u);
    EXPECT_EQ(m().designLibrary().library().items().front().title, "Plate");
    // The new item is selected straight away, so the user sees where it went.
    EXPECT_EQ(m().designLibrary().library().selectedItemID(), m().designLibrary().library().items().front().id);
    EXPECT_EQ(text(panel, "count-line"), "1 design");
    ASSERT_EQ(panel.grid()->model()->rowCount(), 1);
    const QRect card = panel.grid()->visualRect(panel.grid()->model()->index(0, 0));
    QTest::mouseClick(panel.grid()->viewport(), Qt::LeftButton, {}, card.center()); // a double click's first press
    QTest::mouseDClick(panel.grid()->viewport(), Qt::LeftButton, {}, card.center());
    settle();
    // The path drawn above plus the one placed from the library make 2. If the count is wrong, the
    // alert's text is printed, since a failed placement reports itself there.
    EXPECT_EQ(m().document().project().paths.size(), 2u)
        << (m().messages().alert() ? m().messages().alert()->title + ": " + m().messages().alert()->message
                                   : "");
    EXPECT_EQ(m().document().undoStack().back().label, "Add Plate from library");

    m().designLibrary().library().setQuery("nothing");
    settle();
    // A library that has items but no match gets this short text, not the introduction shown for
    // an empty one.
    EXPECT_EQ(text(panel, "empty-text"), "No designs match.");
}

TEST(LibraryItemEdits, TitlesAndTagsAreCleanedAsTyped) {
    struct Row {
        const char* typed;
        // No value means that the typed title is blank and must not be saved.
        std::optional<std::string> title;
    };
    const std::vector<Row> titles = {
        {"  Oak Leaf\t", "Oak Leaf"},
        {"   ", std::nullopt},
        {"\t", std::nullopt},
        {"\u00a0Sign\u00a0", "Sign"},  // no-break spaces are blanks too
        {"Two\nlines", "Two\nlines"},  // line breaks are not blanks
        {"\nSign", "\nSign"},
    };
    // Blanks at both ends are cut, no-break spaces included, but line breaks stay, even at the
    // start. A title of nothing but blanks gives no value.
    for (const Row& row : titles) EXPECT_EQ(LibraryItemDetail::editedTitle(row.typed), row.title) << row.typed;

    struct Tags {
        const char* typed;
        std::vector<std::string> tags;
    };
    const std::vector<Tags> tags = {
        {" Leaf , ,AUTUMN,leaf ,", {"leaf", "autumn", "leaf"}}, // order and repeats kept
        {"", {}},
        {",,, \t ,", {}},
        {"Ärger,  ÉTÉ", {"ärger", "été"}},
        {"oak", {"oak"}},
    };
    // The text is split at commas, the pieces are trimmed and put in lower case, accented letters
    // too, and empty pieces are dropped. " Leaf , ,AUTUMN,leaf ," gives leaf, autumn, leaf: the
    // empty second piece goes, the repeat stays.
    for (const Tags& row : tags) EXPECT_EQ(LibraryItemDetail::editedTags(row.typed), row.tags) << row.typed;
}

// Adds two saved designs of known size to the panel fixture and opens on the user's own library,
// ready for tests of the item editor, its menu and removal.
class MyLibraryEditorTest : public LibraryPanelTest {
protected:
    LibraryDesign alpha, beta;
    MyLibraryEditorTest() {
        beta = m().designLibrary().library().saveDesign({testing::rectanglePath(0, 0, 30, 10)}, "Beta");
        alpha = m().designLibrary().library().saveDesign({testing::rectanglePath(0, 0, 20, 10)}, "Alpha");
        m().designLibrary().library().setSource(LibraryModel::Source::mine);
        // Sizes are shown in the job's units, so these are fixed; the editor test expects "20 × 10
        // mm".
        m().document().mutate("Units", [](Project& p) { p.job.units = Units::millimeters; });
    }
    // Finds a card by its title, because a renamed item may move to another place in the grid.
    // Gives -1 when no card has that title.
    static int row(const LibraryPanel& panel, const std::string& title) {
        for (int r = 0; r < panel.grid()->model()->rowCount(); ++r)
            if (panel.grid()->model()->index(r, 0).data().toString().toStdString() == title) return r;
        return -1;
    }
    void click(LibraryPanel& panel, const std::string& title) {
        const int r = row(panel, title);
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // without the click.
        ASSERT_GE(r, 0) << title;
        QTest::mouseClick(panel.grid()->viewport(), Qt::LeftButton, {},
                          panel.grid()->visualRect(panel.grid()->model()->index(r, 0)).center());
        settle();
    }
    // Looks in the store rather than in the editor or the grid, so the checks see what was saved
    // and not just what is displayed.
    std::optional<LibraryDesign> stored(const Uuid& id) {
        for (const LibraryDesign& i : h.m().designLibrary().library().store().items())
            if (i.id == id) return i;
        return std::nullopt;
    }
};

// Edits are committed on Return and also whenever the editor moves away from the item: another
// card, another source, or a search that hides it. In each case the text belongs to the item it
// was typed for.
TEST_F(MyLibraryEditorTest, TheTypedTextIsKeptForTheItemBeingLeft) {
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 700);
    panel.show();
    settle();
    EXPECT_FALSE(visible(panel, "item-detail")); // nothing selected
    click(panel, "Alpha");
    ASSERT_TRUE(visible(panel, "item-detail"));
    // The same editor is used for whichever item is selected, so this pointer stays valid through
    // the whole test. That reuse is also why text typed for one item could end up on the next.
    LibraryItemDetail* editor = panel.itemDetail();
    EXPECT_EQ(editor->titleField()->text(), "Alpha");
    EXPECT_TRUE(text(panel, "item-facts").startsWith(QString::fromUtf8("20 × 10 mm · SVG · added ")))
        << text(panel, "item-facts").toStdString();
    EXPECT_FALSE(visible(panel, "item-origin"));
    EXPECT_FALSE(visible(panel, "item-notes"));
    EXPECT_FALSE(visible(panel, "item-share")); // no library server is connected

    // Typed for Alpha, no Return, then Beta is clicked: Alpha keeps the edit.
    editor->titleField()->setText("  Oak Leaf  ");
    editor->tagsField()->setText(" Leaf, ,AUTUMN, leaf ");
    // The click changes the selection, and the pending text has to be saved under Alpha's id
    // before the fields are filled with Beta's.
    click(panel, "Beta");
    EXPECT_EQ(m().designLibrary().library().selectedItemID(), beta.id);
    ASSERT_TRUE(stored(alpha.id));
    EXPECT_EQ(stored(alpha.id)->title, "Oak Leaf");
    EXPECT_EQ(stored(alpha.id)->tags, (std::vector<std::string>{"leaf", "autumn", "leaf"}));
    EXPECT_EQ(stored(beta.id)->title, "Beta");
    EXPECT_EQ(editor->titleField()->text(), "Beta"); // the editor shows Beta's own texts
    EXPECT_EQ(editor->tagsField()->text(), "");
    EXPECT_GE(row(panel, "Oak Leaf"), 0); // the card follows the store

    // Return commits; the fields keep the text as typed.
    editor->tagsField()->setText("Sign");
    QTest::keyClick(editor->tagsField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(stored(beta.id)->tags, (std::vector<std::string>{"sign"}));
    // The store has "sign" while the field keeps "Sign": committing does not rewrite what the user
    // sees.
    EXPECT_EQ(editor->tagsField()->text(), "Sign");

    // A blank title saves nothing, not even the tags typed with it.
    const double modified = stored(beta.id)->modified;
    editor->titleField()->setText("   ");
    editor->tagsField()->setText("lost");
    QTest::keyClick(editor->titleField(), Qt::Key_Return);
    // Leaving the item is a second chance to commit after Return, and the blank title has to stop
    // that one too.
    click(panel, "Oak Leaf");
    EXPECT_EQ(stored(beta.id)->title, "Beta");
    EXPECT_EQ(stored(beta.id)->tags, (std::vector<std::string>{"sign"}));
    EXPECT_EQ(stored(beta.id)->modified, modified);

    // The editor going away (another source) commits too.
    editor->titleField()->setText("Oak Leaf 2");
    // Alpha, now called Oak Leaf, is the selected item here. Its editor is hidden rather than left
    // for another card, and that counts as leaving as well.
    named<QToolButton>(panel, "source-Catalog")->click();
    settle();
    EXPECT_FALSE(visible(panel, "item-detail"));
    EXPECT_EQ(stored(alpha.id)->title, "Oak Leaf 2");

    // And so does a search that hides the selected item.
    named<QToolButton>(panel, "source-My Library")->click();
    settle();
    ASSERT_TRUE(visible(panel, "item-detail"));
    editor->tagsField()->setText("kept");
    // Hides the selected "Oak Leaf 2" without changing the selection, so the commit has to come
    // from the editor disappearing.
    m().designLibrary().library().setQuery("Beta");
    settle();
    EXPECT_FALSE(visible(panel, "item-detail"));
    EXPECT_EQ(stored(alpha.id)->tags, (std::vector<std::string>{"kept"}));
}

// Both ways to remove an item, the editor's button and the card's menu, must lead through the same
// question, and nothing is deleted before it is confirmed.
TEST_F(MyLibraryEditorTest, RemovalWaitsForTheConfirmation) {
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 700);
    panel.show();
    settle();
    click(panel, "Alpha");
    named<QPushButton>(panel, "item-remove")->click();
    settle();
    QMessageBox* question = panel.removeQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QString::fromUtf8("Remove “Alpha” from My Library?"));
    EXPECT_EQ(question->informativeText(),
              "The saved copy and its preview are deleted. Designs already placed in jobs are not affected.");
    EXPECT_EQ(m().designLibrary().library().items().size(), 2u); // nothing removed before the answer
    question->findChild<QPushButton*>("remove-cancel")->click();
    settle();
    EXPECT_FALSE(panel.removeQuestion());
    // The remembered item is cleared along with the window, so that a later confirmation can't act
    // on an item whose removal was cancelled.
    EXPECT_FALSE(panel.confirmRemove());
    EXPECT_EQ(m().designLibrary().library().items().size(), 2u);

    // The card's menu asks the same question; "Remove" removes the selected item.
    std::unique_ptr<QMenu> menu(panel.itemMenu(alpha, nullptr));
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? "—" : a->text());
    EXPECT_EQ(items, (QStringList{"Add to Design", "Show in File Manager", QString::fromUtf8("—"), "Remove…"}));
    // Index 3 is "Remove…": add, show and the separator come before it.
    menu->actions()[3]->trigger();
    settle();
    ASSERT_TRUE(panel.removeQuestion());
    ASSERT_TRUE(panel.confirmRemove());
    EXPECT_EQ(panel.confirmRemove()->id, alpha.id);
    panel.removeQuestion()->findChild<QPushButton*>("remove-confirm")->click();
    settle();
    EXPECT_FALSE(panel.removeQuestion());
    EXPECT_FALSE(panel.confirmRemove());
    ASSERT_EQ(m().designLibrary().library().items().size(), 1u);
    EXPECT_EQ(m().designLibrary().library().items().front().id, beta.id);
    // Alpha was the selected item, so its removal has to clear the selection and close the editor
    // instead of leaving an id that no item has.
    EXPECT_FALSE(m().designLibrary().library().selectedItemID());
    EXPECT_FALSE(visible(panel, "item-detail"));
    EXPECT_EQ(panel.grid()->model()->rowCount(), 1);

    // The menu's "Add to Design" places without selecting.
    std::unique_ptr<QMenu> betaMenu(panel.itemMenu(beta, nullptr));
    betaMenu->actions()[0]->trigger();
    settle();
    EXPECT_EQ(m().document().undoStack().back().label, "Add Beta from library");
    // Placing from the menu leaves the selection empty, while a double click on a card also
    // selects through its first press.
    EXPECT_FALSE(m().designLibrary().library().selectedItemID());
}

TEST_F(MyLibraryEditorTest, Screenshots) {
    const QString dir = QString(QUARN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // Writes to the store directly, with no new title, so the item is still found as "Alpha". The
    // model keeps a list of its own and has to be refreshed before the panel can show the notes.
    m().designLibrary().library().store().update(alpha.id, std::nullopt, std::vector<std::string>{"leaf", "autumn"},
                                                 std::string("Cut from 6 mm birch ply."));
    m().designLibrary().library().refreshItems();
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 640);
    panel.show();
    settle();
    click(panel, "Alpha");
    for (int i = 0; i < 3; ++i) settle();
    // The result is thrown away: painting is what makes the cards ask for their thumbnails. After
    // settle() the pictures are there for the grab that gets saved.
    panel.grab();
    settle();
    EXPECT_TRUE(visible(panel, "item-notes"));
    EXPECT_TRUE(panel.grab().save(dir + "/library-mine-editor.png"));
    named<QPushButton>(panel, "item-remove")->click();
    settle();
    ASSERT_TRUE(panel.removeQuestion());
    EXPECT_TRUE(panel.removeQuestion()->grab().save(dir + "/library-remove.png"));
}

// Runs under cmake/with-fake-filemanager.sh, whose file manager writes its calls to a file.
class LibraryFileManager : public MyLibraryEditorTest {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so an ordinary run does not open the
        // desktop's real file manager.
        if (qEnvironmentVariableIsEmpty("QUARN_FAKE_FILEMANAGER")) GTEST_SKIP() << "no stand-in file manager";
    }
    // The whole log so far, or an empty text if no call has been written yet. It is never emptied
    // here, so the two halves of the test look for different call names.
    static std::string calls() {
        return fileio::readFile(qEnvironmentVariable("QUARN_FAKE_FILEMANAGER").toStdString()).value_or("");
    }
};

TEST_F(LibraryFileManager, ItemsAreSelectedAndTheFolderIsMadeBeforeItIsShown) {
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    std::unique_ptr<QMenu> menu(panel.itemMenu(alpha, nullptr));
    menu->actions()[1]->trigger();
    // The log holds file URLs, not plain paths, so the expected text goes through the same
    // conversion, which also encodes special characters.
    const std::string file = QUrl::fromLocalFile(QString::fromStdString(m().designLibrary().library().store().fileURL(alpha)->string()))
                                 .toString()
                                 .toStdString();
    EXPECT_NE(calls().find("ShowItems"), std::string::npos) << calls();
    EXPECT_NE(calls().find(file), std::string::npos) << calls();

    // A fresh installation: the folder is made, then shown.
    const std::filesystem::path root = m().designLibrary().library().store().root();
    // Takes away the whole library folder, as if nothing had ever been saved. The button must
    // create it, since a file manager can't show a folder that does not exist.
    std::filesystem::remove_all(root);
    LibrarySettingsView view(m().designLibrary().library().settings(), m().designLibrary().library(), h.clock);
    view.findChild<QPushButton*>("show-folder")->click();
    EXPECT_TRUE(std::filesystem::is_directory(root));
    const std::string folder = QUrl::fromLocalFile(QString::fromStdString(root.string())).toString().toStdString();
    EXPECT_NE(calls().find("ShowFolders"), std::string::npos) << calls();
    EXPECT_NE(calls().find(folder), std::string::npos) << calls();
}

// Opening a design from a notification has three outcomes: the design is selected, the
// notification's own words are shown, or an alert says that it could not be opened.
TEST_F(LibraryPanelTest, ANotificationsDesignOpensInTheLibrary) {
    struct Row {
        const char* what;
        std::string id;
        PushKind kind;
        PushAlert alert;
        bool selected;                      // the design is selected in the catalog
        // Expected for a moderated design that is gone, where the words explain its absence.
        // Without words, or for a like, the general alert is used.
        std::optional<PushModel::Alert> notice; // the notification's own words, shown instead
        bool couldNotOpen;
    };
    const std::vector<Row> rows = {
        {"found", "signs/oak", PushKind::designLiked, PushAlert("Liked", "Someone liked it"), true, {}, false},
        {"moderated and gone", "signs/gone", PushKind::designModerated, PushAlert("Hidden", "A moderator hid it"),
         false, PushModel::Alert{"Hidden", "A moderator hid it"}, false},
        {"moderated, no words", "signs/gone", PushKind::designModerated, PushAlert("", ""), false, {}, true},
        {"liked and gone", "signs/gone", PushKind::designLiked, PushAlert("Liked", "x"), false, {}, true},
    };
    for (const Row& row : rows) {
        // All rows share one model, so what the previous row left is cleared first. Source and
        // sidebar are set away from the catalog so that the switch to it can be seen.
        m().messages().setAlert(std::nullopt);
        m().cloud().push().setNotice(std::nullopt);
        m().designLibrary().library().setSelectedEntryID(std::nullopt);
        m().designLibrary().library().setSource(LibraryModel::Source::mine);
        m().view().revealSidebar(SidebarTab::design);
        m().designLibrary().openLibraryDesign(row.id, row.kind, row.alert);
        settle();
        EXPECT_EQ(m().view().sidebarTab(), SidebarTab::library) << row.what;
        EXPECT_EQ(m().designLibrary().library().source(), LibraryModel::Source::catalog) << row.what;
        // Compared with the row's id, so a row passes as "not selected" whether nothing or
        // something else is selected.
        EXPECT_EQ(m().designLibrary().library().selectedEntryID() == row.id, row.selected) << row.what;
        EXPECT_EQ(m().cloud().push().notice(), row.notice) << row.what;
        EXPECT_EQ(m().messages().alert().has_value(), row.couldNotOpen) << row.what;
        if (row.couldNotOpen) {
            EXPECT_EQ(m().messages().alert()->title, "Couldn't open the design");
            EXPECT_EQ(m().messages().alert()->message, "It may no longer be in the Tavren Library.");
        }
    }
}

TEST_F(LibraryPanelTest, CountsAndServerNames) {
    const std::vector<std::tuple<std::size_t, bool, std::string>> counts = {
        {1, false, "1 design"}, {2, false, "2 designs"}, {50, true, "50+ designs"}, {1, true, "1+ designs"}};
    // The flag means that more results exist than were counted: it adds a plus and forces the
    // plural, so 1 gives "1+ designs" but "1 design" without it.
    for (const auto& [n, more, expected] : counts) EXPECT_EQ(LibraryPanel::countText(n, more), expected);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"https://lib.test:8080/library", "lib.test:8080/library"},
        {"https://lib.test/", "lib.test"},
        {"https://lib.test", "lib.test"},
        {"not a url", "not a url"},
    };
    // Drops the scheme and a bare trailing slash but keeps port and path, so two libraries on one
    // host can be told apart. Text that is no URL comes back unchanged.
    for (const auto& [address, expected] : names) EXPECT_EQ(LibraryPanel::serverName(address), expected) << address;
}

TEST_F(LibraryPanelTest, Screenshots) {
    const QString dir = QString(QUARN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    LibraryPanel panel({.stores = m().stores(), .imports = m().imports(), .designLibrary = m().designLibrary(), .document = m().document(), .editing = m().editing(), .messages = m().messages(), .changes = m()});
    panel.resize(320, 640);
    panel.show();
    settle();
    // Stars one design and selects another, so the saved picture shows a filled star as well as an
    // open detail.
    m().designLibrary().library().toggleFavorite(*m().designLibrary().library().loaded()->index.entry("signs/oak"));
    m().designLibrary().library().setSelectedEntryID(std::string("size2/ring"));
    for (int i = 0; i < 4; ++i) settle(); // thumbnails are asked for as cards are painted
    panel.grab();
    settle();
    // One picture for each of the four designs. They have no thumbnails of their own, so all four
    // were drawn from their SVG files, and the saved image has no blank cards.
    EXPECT_EQ(m().designLibrary().library().thumbnails().size(), 4u);
    EXPECT_TRUE(panel.grab().save(dir + "/library-catalog.png"));
    named<QToolButton>(panel, "source-Favorites")->click();
    // No card matches in the favourites, so the picture shows the empty text for a search and not
    // the one for a list without stars.
    named<QLineEdit>(panel, "library-search")->setText("zz");
    settle();
    EXPECT_TRUE(panel.grab().save(dir + "/library-favorites-empty.png"));
    LibrarySettingsView settings(m().designLibrary().library().settings(), m().designLibrary().library(), h.clock);
    settings.resize(520, 420);
    settings.show();
    settle();
    EXPECT_TRUE(settings.grab().save(dir + "/library-settings.png"));
}

} // namespace
} // namespace quarn
