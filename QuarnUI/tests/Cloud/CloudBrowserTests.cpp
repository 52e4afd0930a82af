/*
 * Checks the cloud file browser at three levels: the plain listing rules behind chips, filters,
 * search and sorting, then the sheet that shows them, then the presenter that raises a sheet for a
 * pick and runs what the user chose. The first two tests work on values alone. The others build a
 * CloudRig before any widget, since its constructor makes the application and turns animations
 * off. They then act on the sheet, call settle() so that posted events take effect, and read the
 * result from the sheet, the model or the scripted engine's call log.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "QuarnUI/cloud/CloudFileTile.h"
#include "QuarnUI/cloud/CloudFilesBrowse.h"
#include "QuarnUI/cloud/CloudFilesSheet.h"
#include "QuarnUI/cloud/CloudPickPresenter.h"
#include "QuarnUI/tests/Cloud/CloudRig.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {
namespace {

using namespace cloudtest;
namespace B = CloudFilesBrowse;
using K = CloudFileKind;

// Keeps the order of the listing, so the comparisons below check the sorting as well as which
// files are let through.
std::vector<std::string> names(const std::vector<CloudFile>& files) {
    std::vector<std::string> out;
    for (const CloudFile& f : files) out.push_back(f.name());
    return out;
}

// The kinds arrive as a set, so the order they are written in at the call has no effect. The order
// of the titles is the one B::chips gives.
std::vector<std::string> chipTitles(const std::set<K>& kinds) {
    std::vector<std::string> out;
    for (const B::Chip& c : B::chips(kinds)) out.push_back(c.title);
    return out;
}

TEST(CloudBrowser, ChipsFollowThePicksKinds) {
    using V = std::vector<std::string>;
    // With one kind there is no "All" chip, because the kind's own chip would list the same files.
    EXPECT_EQ(chipTitles({K::design}), (V{"Designs", "Recently deleted"}));
    EXPECT_EQ(B::chips({K::design}).front().filter, B::Filter::all()) << "the one kind's chip stands for all";
    EXPECT_EQ(chipTitles({K::crv}), (V{"Vectors", "Recently deleted"}));
    // The kind other has no chip of its own, which leaves only the deleted one.
    EXPECT_EQ(chipTitles({K::other}), (V{"Recently deleted"}));
    EXPECT_EQ(chipTitles({K::design, K::picture}), (V{"All", "Designs", "Pictures", "Recently deleted"}));
    // Four kinds make three kind chips, because crv and vector share "Vectors".
    EXPECT_EQ(chipTitles({K::model, K::crv, K::vector, K::picture}),
              (V{"All", "Pictures", "Vectors", "3D models", "Recently deleted"}));
    EXPECT_EQ(B::chips({}).back().symbol, std::optional<std::string>("trash"));

    EXPECT_EQ(B::initialFilter(std::string("deleted")), B::Filter::deleted());
    // The stored name is matched by exact case, so "Deleted" is an unknown name and falls back to
    // all, as a missing one does.
    EXPECT_EQ(B::initialFilter(std::string("Deleted")), B::Filter::all());
    EXPECT_EQ(B::initialFilter(std::nullopt), B::Filter::all());
    EXPECT_EQ(B::sortMenu(), (std::vector<B::Sort>{B::Sort::name, B::Sort::date})) << "Name above Newest First";
}

TEST(CloudBrowser, ListingFilterSearchAndSort) {
    // Each row is there for a rule. Files 1 and 2 share the time 100 to force a tie, 5 and 6
    // differ in a number inside the name, and 7 is deleted yet the newest, so it would head a date
    // listing if it slipped through. File 8 is a design outside the Designs folder.
    const std::vector<CloudFile> files{
        cloudFile("1", "Designs/a.quarn", 100),
        cloudFile("2", "Designs/B.quarn", 100),
        cloudFile("3", "Imports/Desk lamp.svg", 300),
        cloudFile("4", "Imports/Gravity Tray.crv3d", 50),
        cloudFile("5", "Designs/Part 10.quarn", 20),
        cloudFile("6", "Designs/Part 2.quarn", 10),
        cloudFile("7", "Designs/Old.quarn", 400, true),
        cloudFile("8", "Projects/Oak.quarn", 5),
    };
    // No extension set means that any extension of the kinds will do, which is not the same as an
    // empty set.
    const B::Accepts designs{{K::design}, std::nullopt};
    const B::Accepts vectors{{K::vector, K::crv}, std::nullopt};
    const B::Accepts all{{K::design, K::vector, K::crv}, std::nullopt};
    using V = std::vector<std::string>;
    // Same time: B before a by code point; by name a before B, Part 2 before Part 10.
    EXPECT_EQ(names(B::shown(files, designs, B::Filter::all(), "", B::Sort::date)),
              (V{"B.quarn", "a.quarn", "Part 10.quarn", "Part 2.quarn", "Oak.quarn"}));
    // Sorting by name ignores case and reads digits as a number, so 2 comes before 10 although "1"
    // is the lower character.
    EXPECT_EQ(names(B::shown(files, designs, B::Filter::all(), "", B::Sort::name)),
              (V{"a.quarn", "B.quarn", "Oak.quarn", "Part 2.quarn", "Part 10.quarn"}));
    // CRV files need crv in the pick, and are listed under Vectors.
    EXPECT_EQ(names(B::shown(files, {{K::vector}, std::nullopt}, B::Filter::all(), "", B::Sort::date)),
              (V{"Desk lamp.svg"}));
    // The pick takes both kinds here, so the one filter has to bring in the crv3d file beside the
    // svg.
    EXPECT_EQ(names(B::shown(files, vectors, B::Filter::of(K::vector), "", B::Sort::date)),
              (V{"Desk lamp.svg", "Gravity Tray.crv3d"}));
    // Files 1, 2, 5, 6 and 8 are the five live designs; 7 is a design too but deleted.
    EXPECT_EQ(names(B::shown(files, all, B::Filter::of(K::design), "", B::Sort::date)).size(), 5u);
    // Extensions narrow the pick; an empty set accepts nothing.
    EXPECT_EQ(names(B::shown(files, {{K::vector, K::crv}, std::set<std::string>{"crv3d"}}, B::Filter::all(), "",
                             B::Sort::date)),
              (V{"Gravity Tray.crv3d"}));
    EXPECT_TRUE(B::shown(files, {{K::design}, std::set<std::string>{}}, B::Filter::all(), "", B::Sort::date).empty());
    EXPECT_TRUE(B::shown(files, {{}, std::nullopt}, B::Filter::all(), "", B::Sort::date).empty());
    // Search: trimmed, any case, folder names count.
    EXPECT_EQ(names(B::shown(files, all, B::Filter::all(), "  LAMP \n", B::Sort::date)), (V{"Desk lamp.svg"}));
    // The word is only in the folder part of "Projects/Oak.quarn", so this fails if the search
    // looks at file names alone.
    EXPECT_EQ(names(B::shown(files, all, B::Filter::all(), "projects", B::Sort::date)), (V{"Oak.quarn"}));
    EXPECT_EQ(names(B::shown(files, all, B::Filter::all(), "sign", B::Sort::date)),
              (V{"B.quarn", "a.quarn", "Part 10.quarn", "Part 2.quarn"}))
        << "\"sign\" is in Designs too";
    // Recently deleted lists only deleted files, and the search still applies.
    EXPECT_EQ(names(B::shown(files, all, B::Filter::deleted(), "", B::Sort::date)), (V{"Old.quarn"}));
    // The live "Desk lamp.svg" matches the text but not the filter, and the deleted "Old.quarn"
    // matches the filter but not the text.
    EXPECT_TRUE(B::shown(files, all, B::Filter::deleted(), "lamp", B::Sort::date).empty());

    // The quoted text is trimmed but keeps the case that was typed, although the matching ignores
    // case.
    EXPECT_EQ(B::emptyState("  Oak ", B::Filter::all()),
              (B::Placeholder{"magnifyingglass", "No files match \u201cOak\u201d", std::nullopt}));
    EXPECT_EQ(B::emptyState("", B::Filter::deleted()).title, "Nothing deleted lately");
    EXPECT_EQ(B::emptyState("", B::Filter::of(K::picture)).title, "Nothing here yet");
    // Both questions name the file without its folder: "a.quarn", not "Designs/a.quarn".
    EXPECT_EQ(B::trashTitle(files[0]), "Move \u201ca.quarn\u201d to Recently Deleted?");
    EXPECT_EQ(B::deleteNowTitle(files[0]), "Delete \u201ca.quarn\u201d for good?");
}

// Takes five kinds and leaves out other, with no callbacks set. The counts of tiles below depend
// on this list, so a kind added or dropped here changes them.
CloudPick generalPick() {
    CloudPick pick;
    pick.title = "Tavren Cloud";
    pick.verb = "Open";
    pick.kinds = {K::design, K::vector, K::crv, K::model, K::picture};
    return pick;
}

// Follows the order of the tiles in the sheet, so a comparison also checks how they are sorted.
std::vector<std::string> tileNames(const CloudFilesSheet& sheet) {
    std::vector<std::string> out;
    for (CloudFileTile* tile : sheet.tiles()) out.push_back(tile->file().name());
    return out;
}

// Matches the exact text on the button. The callers use the result without a null check, so the
// title must be one that the sheet's pick offers.
QToolButton* chip(CloudFilesSheet& sheet, const QString& title) {
    for (QToolButton* b : sheet.chipButtons())
        if (b->text() == title) return b;
    return nullptr;
}

TEST(CloudBrowser, TheSheetInEveryDemonstrationState) {
    for (const char* state : {"synced", "empty", "syncing", "offline", "problem", "nearlyfull", "full", "conflict",
                              "downloading"}) {
        // A new rig for each state, so that nothing a state leaves in the model reaches the next
        // one.
        CloudRig rig;
        CloudFilesModel& cloud = rig.demo(state);
        std::vector<std::function<void()>> followUps;
        CloudFilesSheet sheet(cloud, rig.clock, generalPick(), [&](std::function<void()> f) { followUps.push_back(f); },
                              std::nullopt);
        sheet.show();
        settle();
        if (std::string(state) == "empty") {
            ASSERT_NE(sheet.placeholder(), nullptr);
            EXPECT_EQ(sheet.placeholder()->findChild<QLabel*>("cloudPlaceholderTitle")->text(), "Nothing here yet");
            auto* message = sheet.placeholder()->findChild<QLabel*>("cloudPlaceholderMessage");
            ASSERT_NE(message, nullptr);
            // heightForWidth gives the height the wrapped text needs at the width the label really
            // got; a lower label would lose its last line.
            EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message is never cut short";
        } else {
            EXPECT_EQ(sheet.tiles().size(), 9u) << state << ": the ten live files less the G-code file";
            EXPECT_EQ(sheet.tiles().front()->file().id, "d1") << "newest first";
            EXPECT_FALSE(sheet.tiles().front()->state().thumbnail.isNull()) << state << ": d1 has its picture";
        }
        if (std::string(state) == "downloading") {
            // Both sides are booleans, so this fails if d2 lacks its progress and also if another
            // tile shows one.
            for (CloudFileTile* tile : sheet.tiles())
                EXPECT_EQ(tile->shownStatus() == CloudFileTile::Status::progress, tile->file().id == "d2");
            auto* bar = sheet.findChild<QLabel*>("cloudTileProgressText");
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->text(), "Downloading\u2026 45%");
        }
        // isVisible is true only when the parents are shown as well, so this needs the show()
        // above. The states synced, empty, syncing and downloading must have no card.
        EXPECT_EQ(sheet.cardColumn()->isVisible(),
                  std::set<std::string>({"offline", "problem", "nearlyfull", "full", "conflict"}).contains(state))
            << state;
        EXPECT_EQ(sheet.findChild<QWidget*>("cloudSheetBrand"), nullptr) << "the general browser has no brand label";
        // Nothing is selected when the sheet opens, so the verb has no file to act on in any of
        // the states.
        EXPECT_FALSE(sheet.verbButton()->isEnabled());
        shoot(sheet, std::string("cloud-browser-") + state + ".png");
    }
}

TEST(CloudBrowser, DeletedFilterSelectionAndOpening) {
    CloudRig rig;
    CloudFilesModel& cloud = rig.demo("synced");
    // The last argument is the name of the filter to start on; this one is in the exact case that
    // is recognised.
    CloudFilesSheet onDeleted(cloud, rig.clock, generalPick(), [](std::function<void()>) {}, std::string("deleted"));
    onDeleted.show();
    settle();
    EXPECT_EQ(tileNames(onDeleted), (std::vector<std::string>{"Old Draft.quarn"}));
    EXPECT_TRUE(chip(onDeleted, "Recently deleted")->isChecked());
    auto* gone = onDeleted.tiles().front();
    EXPECT_EQ(gone->shownStatus(), CloudFileTile::Status::restore);
    EXPECT_EQ(gone->findChild<QLabel*>("cloudTileKind")->text(), "Design \u00b7 293 KB");
    shoot(onDeleted, "cloud-browser-deleted.png");
    // The clock is not advanced after the click, so the restore has to show from events alone.
    QTest::mouseClick(gone->findChild<QPushButton*>("cloudTileRestore"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(onDeleted.tiles().empty()) << "restored at once in the demonstration";
    EXPECT_EQ(onDeleted.placeholder()->findChild<QLabel*>("cloudPlaceholderTitle")->text(), "Nothing deleted lately");

    // A second rig, because the restore has already changed the first one's listing.
    CloudRig second;
    CloudFilesModel& demo = second.demo("synced");
    // The capital letter makes the name unknown, so this sheet starts on "All".
    CloudFilesSheet sheet(demo, second.clock, generalPick(), [](std::function<void()>) {}, std::string("Deleted"));
    sheet.show();
    settle();
    EXPECT_TRUE(chip(sheet, "All")->isChecked());
    CloudFileTile* d3 = nullptr;
    for (CloudFileTile* t : sheet.tiles())
        if (t->file().id == "d3") d3 = t;
    ASSERT_NE(d3, nullptr);
    EXPECT_EQ(d3->findChild<QLabel*>("cloudTileKind")->text(), "Design \u00b7 410 KB");
    // The point is in the tile's own coordinates, near its corner instead of the centre that QTest
    // uses by default.
    QTest::mouseClick(d3, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_TRUE(sheet.verbButton()->isEnabled());
    // Filtered away the selection is kept but not effective; back again it is.
    QTest::mouseClick(chip(sheet, "Pictures"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet.verbButton()->isEnabled());
    EXPECT_EQ(sheet.selected(), std::optional<std::string>("d3"));
    QTest::mouseClick(chip(sheet, "All"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(sheet.verbButton()->isEnabled());
    // A search for a folder name lists its files; one that matches nothing keeps the typed case.
    QTest::keyClicks(sheet.searchField(), "IMPORTS");
    settle();
    EXPECT_EQ(tileNames(sheet), (std::vector<std::string>{"logo.svg", "parrot.png", "grain-photo.jpg",
                                                           "Gravity Tray.crv3d", "bracket.stl"}));
    sheet.searchField()->setText(" Oak ");
    settle();
    EXPECT_EQ(sheet.placeholder()->findChild<QLabel*>("cloudPlaceholderTitle")->text(), "No files match \u201cOak\u201d");
    // Clearing the search lists d3 again. As the filter step showed, a selection that is not
    // listed leaves the verb off, and the click below would do nothing.
    sheet.searchField()->clear();
    settle();
    // The verb opens; while the copy comes the verb is off and a second open does nothing.
    QTest::mouseClick(sheet.verbButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(sheet.opening(), std::optional<std::string>("d3"));
    EXPECT_FALSE(sheet.verbButton()->isEnabled());
    // Called directly, because the verb is off by now and a disabled button ignores clicks.
    sheet.openFile(demo.files()[0]);
    EXPECT_EQ(sheet.opening(), std::optional<std::string>("d3"));
    // The manual clock holds the opening until it is moved on. At 0.4 s only a picture is taken;
    // the checks follow at 0.9 s in all, when the demonstration has ended the opening with its
    // message and no file.
    second.clock.advance(0.4);
    settle();
    shoot(sheet, "cloud-browser-opening.png");
    second.clock.advance(0.5);
    settle();
    EXPECT_EQ(sheet.opening(), std::nullopt);
    EXPECT_EQ(sheet.problem(), std::optional<std::string>(CloudFilesModel::demoMessage));
    auto* problem = sheet.findChild<AdviceCard*>("cloudProblemCard");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->headlineLabel()->text(), "Couldn't open that file");
}

// A browser made light and switched live to dark and back draws as one made
// in that scheme: the filter chips, the tiles and the cards.
TEST(CloudBrowser, FollowsALiveSchemeSwitch) {
    for (const char* state : {"synced", "problem"}) {
        CloudRig rig;
        CloudFilesModel& cloud = rig.demo(state);
        // The first callable builds a sheet and settles it, so that it is laid out before it is
        // handed over. It borrows the model and the clock, which is why the rig is made outside
        // it.
        const QStringList faults = testing::liveSwitchFaults(
            [&] {
                auto sheet = std::make_unique<CloudFilesSheet>(cloud, rig.clock, generalPick(),
                                                               [](std::function<void()>) {}, std::nullopt);
                sheet->show();
                settle();
                return std::unique_ptr<QWidget>(std::move(sheet));
            },
            [] { settle(); }, std::string("cloud-browser-") + state);
        EXPECT_TRUE(faults.isEmpty()) << state << "\n" << faults.join("\n").toStdString();
    }
}

TEST(CloudBrowser, EscapeClosesOnlyAnOpenConfirmation) {
    CloudRig rig;
    CloudFilesModel& cloud = rig.signedIn({cloudFile("f1", "Designs/Sign.quarn", noon - 100)});
    int finishes = 0;
    // Declared after the rig and the counter, so it is destroyed before them and takes its child
    // sheet along while the model still exists.
    QWidget window;
    window.resize(1000, 800);
    window.show();
    auto* sheet = new CloudFilesSheet(cloud, rig.clock, generalPick(), [&](std::function<void()>) { ++finishes; },
                                      std::nullopt, &window);
    sheet->open();
    settle();
    sheet->askTrash(cloud.files().front());
    settle();
    QMessageBox* box = sheet->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Move \u201cSign.quarn\u201d to Recently Deleted?");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the box, so the result does not depend on which window has the keyboard
    // focus.
    QApplication::sendEvent(box, &escape);
    settle();
    EXPECT_EQ(sheet->confirmation(), nullptr);
    EXPECT_TRUE(sheet->isVisible()) << "Escape closed only the question";
    // The engine logs each trash request, so an empty log shows that the dismissed question asked
    // for nothing.
    EXPECT_TRUE(rig.engine->calls.empty());
    // Confirmed, the file goes to the trash through the model.
    sheet->askTrash(cloud.files().front());
    settle();
    // QMessageBox arranges its buttons by platform, so the button is found by its label and not by
    // its place.
    for (QAbstractButton* b : sheet->confirmation()->buttons())
        if (b->text() == "Move to Recently Deleted") b->click();
    settle();
    // The whole log is compared, so a second request or one left from the dismissed question would
    // fail too.
    EXPECT_EQ(rig.engine->calls, (std::vector<std::string>{"trash f1"}));
    QKeyEvent escapeSheet(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet, &escapeSheet);
    settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(finishes, 0) << "Escape closes the sheet with no follow-up";
}

// The presenter over a pick the test holds, as a window holds its own.
struct PickOwner {
    // Holds a value while a sheet is wanted and is empty otherwise; the presenter reads and clears
    // it through the two callbacks it is given.
    std::optional<CloudPick> pick;
    // What ran, in order, with a note in the entry if the sheet was still up at that moment.
    std::vector<std::string> log;
};

TEST(CloudPickPresenter, FollowUpsRunOnceTheSheetHasGone) {
    CloudRig rig;
    CloudFilesModel& cloud = rig.signedIn({cloudFile("f1", "Designs/Sign.quarn", noon - 100)});
    QWidget window;
    window.resize(1000, 800);
    window.show();
    PickOwner owner;
    // Declared ahead of its construction so that the callbacks can refer to it. They capture the
    // variable by reference and may use it only once the assignment below is done.
    CloudPickPresenter* presenter = nullptr;
    presenter = new CloudPickPresenter(
        &window, [&] { return owner.pick; },
        [&](std::optional<CloudPick> p) {
            // The pick is stored first, because the presenter reads it back through the getter
            // when it refreshes.
            owner.pick = std::move(p);
            presenter->refresh();
        },
        [&](const CloudPick& pick, CloudFilesSheet::Finish finish, QWidget* parent) {
            return new CloudFilesSheet(cloud, rig.clock, pick, std::move(finish), std::nullopt, parent);
        });
    // Puts up a new pick whose callbacks log whether the sheet is still there. The assertion at
    // its end leaves only this lambda when it fails, not the test around it.
    const auto offer = [&] {
        CloudPick pick = generalPick();
        pick.local = [&] { owner.log.push_back(presenter->sheet() ? "local, sheet up" : "local"); };
        pick.picked = [&](const std::string& path) {
            owner.log.push_back(std::string(presenter->sheet() ? "picked, sheet up " : "picked ") +
                                std::filesystem::path(path).filename().string());
        };
        owner.pick = pick;
        // The pick was set past the presenter's own setter, so the refresh has to be asked for
        // here.
        presenter->refresh();
        settle();
        ASSERT_NE(presenter->sheet(), nullptr);
    };

    offer();
    // There is deliberately no settle() between the click and the check: the follow-up must still
    // be waiting at that point.
    QTest::mouseClick(presenter->sheet()->localButton(), Qt::LeftButton);
    EXPECT_TRUE(owner.log.empty()) << "not while the sheet is up";
    settle();
    EXPECT_EQ(owner.log, (std::vector<std::string>{"local"}));
    EXPECT_FALSE(owner.pick.has_value());

    offer();
    presenter->sheet()->openFile(cloud.files().front());
    settle();
    // The scripted engine names a copy after the file's id, so "f1" becomes "f1.quarn" although
    // the file itself is called "Sign.quarn".
    EXPECT_EQ(owner.log.back(), "picked f1.quarn");
    EXPECT_EQ(presenter->sheet(), nullptr);

    offer();
    QTest::mouseClick(presenter->sheet()->cancelButton(), Qt::LeftButton);
    settle();
    // The two entries are those of the earlier rounds, "local" and "picked f1.quarn".
    EXPECT_EQ(owner.log.size(), 2u) << "Cancel runs nothing";
    EXPECT_FALSE(owner.pick.has_value());
}

} // namespace
} // namespace quarn
