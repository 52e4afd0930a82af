// Text from outside at the doors it comes in by: a design library's
// catalog, an imported drawing's layers, a project or a tool library made
// elsewhere, a controller, boards on the network. Each door is driven in the real views offscreen with each
// text of the hostile set, and everything the views hand Qt to lay out is
// read back by Qt's own reading of characters.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QVBoxLayout>

#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"
#include "QuarnCore/tests/Support/ScriptedServiceBrowser.h"
#include "QuarnKit/Widgets/ElidingLabel.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibraryPanel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/machine/wifi/WifiFinderSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"

namespace quarn::doors {
namespace {

using testing::ModelHarness;
using testing::ShellHarness;

double mainThreadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

struct Hostile {
    const char* what;
    std::string text;
};

const std::vector<Hostile>& hostileSet() {
    static const std::vector<Hostile> set = [] {
        std::string cluster = "a";
        for (int i = 1; i < 128 * 1024; ++i) cluster += "\xCC\x81";
        std::string tags = "\xF0\x9F\x8F\xB4";
        for (int i = 0; i < 100'000; ++i) tags += "\xF3\xA0\x81\xA1";
        std::string prepend;
        for (int i = 0; i < 30; ++i) prepend += "\xD8\x80";
        prepend += "a";
        for (int i = 0; i < 30; ++i) prepend += "\xCC\x81";
        return std::vector<Hostile>{
            {"one 256 KiB character", cluster},
            {"1 MiB of joined emoji", repeated("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1 << 20)},
            {"a 100,000-character tag sequence", tags},
            {"61-scalar prepended characters", repeated(prepend, 64 * 1024)},
            {"10,000 right-to-left overrides", repeated("\xE2\x80\xAE", 30'000) + "abc"},
        };
    }();
    return set;
}

// What Qt lays out of one text, by its own reading of characters: the
// longest character in scalars and how many characters there are.
struct Reading {
    int longest = 0;
    qsizetype characters = 0;
};

Reading read(const QString& text) {
    Reading r;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype from = 0, to = finder.toNextBoundary(); to >= 0; from = to, to = finder.toNextBoundary()) {
        r.longest = std::max(r.longest, int(QStringView(text).mid(from, to - from).toUcs4().size()));
        ++r.characters;
    }
    return r;
}

// The worst text a set of windows shows: any label (a rich one as its
// document's text, an eliding one as its whole text), button, field, tool
// tip, title, selector row, list row and menu row.
class Shown {
public:
    void scan(const QWidget& root) {
        for (const QWidget* w : root.findChildren<const QWidget*>()) take(*w);
        take(root);
    }
    void scanTopLevels() {
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) scan(*w);
    }
    // Outside text in a row of ours is never longer than a line of a log.
    void expectBounded() const {
        EXPECT_LE(worst_.longest, int(characters::mostShapedScalars)) << "a character of " << worst_.longest
                                                                       << " scalars in " << longestAt_;
        EXPECT_LE(most_, OutsideText::mostLineCharacters + 1) << most_ << " characters in " << mostAt_;
    }

private:
    void text(const QString& s, const QWidget& w, const char* what) {
        if (s.isEmpty()) return;
        const Reading r = read(s);
        const QString at = QString("%1 %2 (%3)").arg(w.metaObject()->className(), w.objectName().left(40), what);
        if (r.longest > worst_.longest) worst_.longest = r.longest, longestAt_ = at.toStdString();
        if (r.characters > most_) most_ = r.characters, mostAt_ = at.toStdString();
    }
    void take(const QWidget& w) {
        text(w.toolTip(), w, "tool tip");
        // The main window's title is a door with a test of its own.
        if (!qobject_cast<const QMainWindow*>(&w)) text(w.windowTitle(), w, "title");
        if (const auto* l = qobject_cast<const QLabel*>(&w)) {
            QString shown = l->text();
            if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
                QTextDocument document;
                document.setHtml(shown);
                shown = document.toPlainText();
            }
            // A wrapping label may hold a description's many lines.
            if (!l->wordWrap()) text(shown, w, "label");
            else if (read(shown).longest > worst_.longest) text(shown.left(OutsideText::mostLineCharacters), w, "label");
            if (const auto* e = dynamic_cast<const ElidingLabel*>(l)) text(e->fullText(), w, "whole label");
        }
        if (const auto* b = qobject_cast<const QAbstractButton*>(&w)) text(b->text(), w, "button");
        if (const auto* f = qobject_cast<const QLineEdit*>(&w)) text(f->text(), w, "field");
        if (const auto* c = qobject_cast<const QComboBox*>(&w))
            for (int i = 0; i < c->count(); ++i) {
                text(c->itemText(i), w, "selector row");
                text(c->itemData(i, Qt::ToolTipRole).toString(), w, "selector row's tip");
            }
        if (const auto* v = qobject_cast<const QAbstractItemView*>(&w); v && v->model()) rows(*v->model(), {}, w);
        for (const QAction* a : w.actions()) {
            text(a->text(), w, "action");
            if (a->menu())
                for (const QAction* m : a->menu()->actions()) text(m->text(), w, "menu row");
        }
        if (const auto* m = qobject_cast<const QMenu*>(&w))
            for (const QAction* a : m->actions()) text(a->text(), w, "menu row");
    }

    // A list's rows and, in a tree, the rows inside its folders.
    void rows(const QAbstractItemModel& model, const QModelIndex& parent, const QWidget& w, int depth = 0) {
        for (int r = 0; r < std::min(model.rowCount(parent), 200); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            text(i.data(Qt::DisplayRole).toString(), w, "list row");
            text(i.data(Qt::ToolTipRole).toString(), w, "list row's tip");
            if (depth < 4) rows(model, i, w, depth + 1);
        }
    }

    Reading worst_;
    qsizetype most_ = 0;
    std::string longestAt_, mostAt_;
};

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void expectWithinScreen(const QWidget& w) {
    EXPECT_LE(w.sizeHint().width(), 1280) << w.metaObject()->className() << " asks for " << w.sizeHint().width();
    EXPECT_LE(w.minimumSizeHint().width(), 1280) << w.metaObject()->className();
}

std::string written(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A catalog of one design whose title, summary, creator, category and tags
// are the text, in the Library tab; then a click on its card.
void libraryDoor(const std::string& name) {
    const std::string index = "https://shop.test/catalog/index.json";
    std::map<std::string, std::string> served;
    ModelHarness h;
    h.catalogFetch = [&served](const std::string& url, std::optional<std::int64_t>, CatalogDone<std::string> done) {
        const auto f = served.find(url);
        if (f == served.end()) return done({std::nullopt, std::make_exception_ptr(CatalogError::http(404, url))});
        done({f->second, nullptr});
    };
    h.build({});
    CatalogIndex catalog;
    catalog.name = name;
    catalog.categories = {{"signs", name, std::nullopt}};
    CatalogEntry e;
    e.id = "signs/plaque";
    e.title = name;
    e.summary = name;
    e.creator = name;
    e.license = "CC-BY-4.0";
    e.tags = {name, "star"};
    e.category = "signs";
    e.format = "svg";
    e.file = "files/plaque.svg";
    e.width = e.height = 50;
    catalog.entries.push_back(e);
    served[index] = catalog.encoded();
    served["https://shop.test/catalog/files/plaque.svg"] =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50mm\" height=\"50mm\" viewBox=\"0 0 50 50\">"
        "<rect x=\"5\" y=\"5\" width=\"40\" height=\"40\"/></svg>";
    AppModel& m = h.m();
    m.designLibrary().library().settings().setCatalogAddress("https://shop.test/catalog");
    LibraryPanel panel({.stores = m.stores(), .imports = m.imports(), .designLibrary = m.designLibrary(),
                        .document = m.document(), .editing = m.editing(), .messages = m.messages(), .changes = m});
    panel.resize(320, 780);
    panel.show();
    settle();
    QListView* grid = panel.grid();
    ASSERT_EQ(grid->model()->rowCount(), 1);
    grid->viewport()->repaint();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    settle();
    ASSERT_EQ(m.designLibrary().library().selectedEntryID(), "signs/plaque");
    Shown shown;
    shown.scan(panel);
    shown.expectBounded();
    expectWithinScreen(panel);
}

// A drawing whose Inkscape layer is named by the text, imported into the
// window: the Layers panel's rows, the Edit menu and the cut order.
void drawingLayerDoor(const std::string& name) {
    QTemporaryDir dir;
    const std::string svg = written(
        dir, "layers.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
        "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"><g inkscape:groupmode=\"layer\" inkscape:label=\"" +
            name + "\"><rect x=\"10\" y=\"10\" width=\"50\" height=\"40\"/></g></svg>");
    ShellHarness h(Environment{{"QUARN_IMPORT", svg}, {"QUARN_WINDOW_SIZE", "1280x800"}});
    h.show();
    settle();
    bool named = false;
    for (const Layer& l : *h.m().document().project().layers) named = named || l.name.size() > 1000;
    ASSERT_TRUE(named) << "the drawing's layer came in with its name";
    Shown shown;
    shown.scanTopLevels();
    shown.expectBounded();
    EXPECT_LE(h.window().width(), 1280);
}

// The toolpath editor over a project whose layer is named by the text: its
// Layer selector keeps to its room, and every field beside it stays on screen.
void editorLayerDoor(const std::string& name) {
    ShellHarness h(Environment{{"QUARN_WINDOW_SIZE", "1280x800"}});
    h.show();
    AppModel& m = h.m();
    m.layers().addLayer();
    m.layers().renameLayer(*m.layers().activeLayerID(), name);
    VectorPath rect = testing::rectanglePath(10, 10, 40, 30);
    m.editing().addPaths({rect}, true, "Draw");
    m.editing().setSelection({rect.id});
    m.toolpaths().newToolpath(ToolpathKind("pocket"), std::nullopt);
    ASSERT_TRUE(m.generation().toolpathDraft());
    ToolpathEditorSheet sheet(m, *m.generation().toolpathDraft());
    sheet.show();
    settle();
    auto* picker = sheet.findChild<QComboBox*>("editor.layer");
    ASSERT_NE(picker, nullptr);
    EXPECT_LE(picker->sizeHint().width(), 640);
    expectWithinScreen(sheet);
    Shown shown;
    shown.scan(sheet);
    shown.expectBounded();
}

// A project made elsewhere: its job, layers, toolpaths and bits named by the
// text, opened in the window on the Toolpaths tab beside the laser window,
// then its first toolpath's editor.
void projectDoor(const std::string& name) {
    QTemporaryDir dir;
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/ui/LayeredSign.quarn", std::ios::binary);
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* plain : {"\"Layered sign\"", "\"Pocket 6mm\"", "\"Pocket 1\"", "\"Quarter\""})
        for (std::size_t at = json.find(plain); at != std::string::npos; at = json.find(plain, at + 1))
            json.replace(at, std::strlen(plain), jsonString(name));
    const std::string file = written(dir, "elsewhere.quarn", json);
    ShellHarness h(Environment{
        {"QUARN_OPEN", file}, {"QUARN_SIDEBAR", "toolpaths"}, {"QUARN_LASER", "1"}, {"QUARN_WINDOW_SIZE", "1280x800"}});
    h.show();
    settle();
    ASSERT_EQ(h.m().document().project().job.name.size(), name.size()) << "the project opened";
    bool laser = false;
    for (const QWidget* w : QApplication::topLevelWidgets()) laser = laser || (w->isVisible() && w->objectName() == "laserWindow");
    ASSERT_TRUE(laser) << "the laser window is open beside the main window";
    Shown shown;
    shown.scanTopLevels();
    shown.expectBounded();
    EXPECT_LE(h.window().width(), 1280);
    ASSERT_FALSE(h.m().document().project().toolpaths->empty());
    h.m().toolpaths().editToolpath(h.m().document().project().toolpaths->front().id);
    settle();
    Shown editor;
    editor.scanTopLevels();
    editor.expectBounded();
    h.m().view().setSheetShown(ViewRequests::Sheet::runSheet, true);
    settle();
    Shown runSheet;
    runSheet.scanTopLevels();
    runSheet.expectBounded();
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) expectWithinScreen(*w);
}

// A tool library file (.vtdb) from elsewhere whose bits and folder are named
// by the text, imported at launch: the import's box, then the Tool Library
// searched for one of them.
void toolLibraryDoor(const std::string& name) {
    QTemporaryDir dir;
    const std::string database = dir.filePath("elsewhere.vtdb").toStdString();
    written(dir, "make.sql",
            std::string(testing::vtdbTables()) +
                "insert into tool_geometry (id, name_format, tool_type, units, diameter) values ('g1', '" + name +
                "', 1, 0, 6), ('g2', '" + name + " two', 1, 0, 3);"
            "insert into tool_tree_entry values ('f1', null, null, '" + name + "'), ('t1', 'f1', 'g1', '" + name +
                "'), ('t2', 'f1', 'g2', '" + name + "');");
    ASSERT_EQ(std::system(("sqlite3 '" + database + "' < '" + dir.filePath("make.sql").toStdString() + "'").c_str()), 0);
    ShellHarness h(Environment{{"QUARN_TOOL_LIBRARY", dir.filePath("tools.json").toStdString()},
                               {"QUARN_IMPORT_TOOLS", database},
                               {"QUARN_SHEET", "tools"},
                               {"QUARN_TOOL_SEARCH", "a"},
                               {"QUARN_WINDOW_SIZE", "1280x800"}},
                   {}, {std::make_shared<CRVPlugin>()});
    h.show();
    settle();
    bool named = false;
    for (const Tool& t : h.m().stores().toolLibrary().tools()) named = named || t.name.size() > 1000;
    ASSERT_TRUE(named) << "the bits came in with their names";
    const QListWidget* found = nullptr;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !found) found = w->findChild<QListWidget*>("toolSuggestions");
    ASSERT_TRUE(found) << "the Tool Library is open";
    EXPECT_GT(found->count(), 0) << "its search shows the bits";
    Shown shown;
    shown.scanTopLevels();
    shown.expectBounded();
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) expectWithinScreen(*w);
}

// A controller and a relay that speak the text: a relay announced under it
// in the Connection list, its "$I" board, a "[MSG:…]" line and a welcome.
void machineDoor(const std::string& name) {
    controllertest::ControllerRig rig("laser", {}, nullptr, true);
    rig.devices = {"pi:" + name};
    MachineControllerObject object(rig.controller);
    QWidget window;
    window.resize(480, 600);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new MachineConnectionRow(object, std::nullopt, "laser", [] {}));
    column->addWidget(new ControllerLine(object));
    column->addWidget(new MachineConsole(object, true, {}, ControllerFamily::grbl, {}));
    window.show();
    const auto deliver = [&](GrblEvent event) {
        rig.deliver(std::move(event));
        rig.main.runPending();
        settle();
    };
    settle();
    rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    deliver({GrblEvent::Connected{}});
    deliver({GrblEvent::Welcome{name}});
    ControllerIdentity identity;
    identity.board = name;
    deliver({GrblEvent::Identified{identity}});
    rig.local->console({"[MSG:" + name + "]", ConsoleEntry::Kind::received, false});
    rig.main.runPending();
    settle();
    Shown shown;
    shown.scan(window);
    shown.expectBounded();
    expectWithinScreen(window);
}

// Boards announced by mDNS under the text, in the Wi-Fi finder.
void announcedDoor(const std::string& name) {
    ManualTaskQueue main;
    quarn::testing::ScriptedServiceBrowser services;
    WifiFinderSheet sheet(services, main, [](const std::string&, std::optional<std::uint16_t>) {});
    sheet.show();
    settle();
    services.announce("_telnet._tcp", {name, name + " two"});
    services.announce("_http._tcp", {name});
    settle();
    ASSERT_FALSE(sheet.found().empty());
    Shown shown;
    shown.scan(sheet);
    shown.expectBounded();
    expectWithinScreen(sheet);
}

struct Door {
    const char* what;
    std::function<void(const std::string&)> drive;
};

TEST(OutsideTextDoors, EveryDoorShowsHostileTextBoundedAndWithinTheScreen) {
    testing::shellApp();
    ViewStyle::animationsEnabled = false;
    const Door doors[] = {
        {"the design library's card and details", libraryDoor},
        {"an imported drawing's layer names", drawingLayerDoor},
        {"the toolpath editor's Layer selector", editorLayerDoor},
        {"a project from elsewhere", projectDoor},
        {"a tool library from elsewhere", toolLibraryDoor},
        {"a controller's and a relay's words", machineDoor},
        {"boards announced on the network", announcedDoor},
    };
    for (const Door& door : doors) {
        for (const Hostile& h : hostileSet()) {
            SCOPED_TRACE(std::string(door.what) + ", " + h.what);
            const double start = mainThreadSeconds();
            door.drive(h.text);
            std::printf("main thread: %.3f s for %s, %s\n", mainThreadSeconds() - start, door.what, h.what);
        }
    }
}

} // namespace
} // namespace quarn::doors
