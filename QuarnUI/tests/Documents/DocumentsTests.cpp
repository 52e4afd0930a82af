/*
 * Tests saving, opening, undo and the save question of Document against real files in a temporary
 * folder. Most tests start from DocumentFixture, whose design has paths, a toolpath and unsaved
 * edits. A test fills h.dialogs with the file a panel returns or the button a question gets, calls
 * the document, and then compares the project, the stacks, the alert or the bytes on disk. Two
 * rules run through it: a call that fails leaves the design and the old file as they were, and a
 * change log entry counts as a change.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::changeLabels;
using testing::FileSizeLimit;
using testing::GatedGenerator;
using testing::ModelHarness;
using testing::rectanglePath;

// Reads in binary so comparisons are byte for byte; a file that is not there gives an empty
// string.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> out;
    // Lists names starting with a dot too, so a temporary file left by a save would show up;
    // sorted because the iterator's order is unspecified.
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A design with two rectangles and a profile toolpath around the first.
struct DocumentFixture : ::testing::Test {
    // Declared before h, which is built with the gate's generator and must go first.
    GatedGenerator gate;
    ModelHarness h{gate.generate()};
    QTemporaryDir folder;
    Uuid toolpathID;

    DocumentFixture() {
        AppModel& m = h.m();
        const VectorPath a = rectanglePath(10, 10, 40, 30);
        m.editing().addPaths({a, rectanglePath(70, 10, 20, 20)}, false, "Draw");
        const auto strategy = ToolpathRegistry::shared().strategy("profile");
        ToolpathSpec spec = strategy->defaultSpec("Profile 1", Tool::defaults().front(), {a.id}, m.document().project().job);
        toolpathID = spec.id;
        m.document().mutate("Create toolpath Profile 1", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
        m.document().mutate("Rename job", [](Project& p) { p.job.name = "Sign"; });
    }
    // Runs before h is destroyed: the model waits for its workers, and one still held at the gate
    // would never finish.
    ~DocumentFixture() override { gate.releaseAll(); }

    fs::path at(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }
    // Whether a worker has already taken the toolpath is a matter of timing, so running and
    // waiting both count.
    bool queued(AppModel& m, const Uuid& id) const {
        const auto& pending = m.generation().scheduler().pending();
        return m.generation().computing().contains(id) || std::find(pending.begin(), pending.end(), id) != pending.end();
    }
};

TEST_F(DocumentFixture, SaveWritesTheProjectAndReopensEqual) {
    AppModel& m = h.m();
    // Typed without an extension; the panel's answer goes through the renaming tested below and
    // becomes plan.quarn.
    h.dialogs.files = {at("plan").string()};
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_EQ(h.dialogs.panels.back().suggestedName, "Sign.quarn");
    EXPECT_EQ(m.document().fileURL(), at("plan.quarn").string());
    EXPECT_FALSE(m.document().dirty());
    EXPECT_EQ(changeLabels(m.document().project()).back(), "Save to plan.quarn");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(folderNames(at("")), std::vector<std::string>{"plan.quarn"});

    const std::string text = fileBytes(at("plan.quarn"));
    // ordered_json keeps the keys as they stand in the file. The plain json type sorts them
    // itself, so the check on their order would pass whatever was written.
    const auto ordered = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(ordered.at("formatVersion"), 16);
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The save's own entry is in the file it wrote, so it was entered before encoding.
    EXPECT_EQ(ordered.at("changeLog").back().at("label"), "Save to plan.quarn");

    ModelHarness other{gate.generate()};
    AppModel& o = other.m();
    const int zoom = o.view().zoomToFitRequest();
    o.document().openProject(at("plan.quarn").string());
    EXPECT_FALSE(o.messages().alert());
    EXPECT_EQ(o.document().project().withoutChangeLog(), m.document().project().withoutChangeLog());
    EXPECT_EQ(o.document().fileURL(), at("plan.quarn").string());
    EXPECT_FALSE(o.document().dirty());
    EXPECT_FALSE(o.document().openedNewerFile());
    EXPECT_TRUE(o.document().undoStack().empty());
    EXPECT_TRUE(o.document().redoStack().empty());
    EXPECT_EQ(o.view().zoomToFitRequest(), zoom + 1);
    // Opening schedules the toolpath, and the gate keeps it from finishing before this looks.
    EXPECT_TRUE(queued(o, toolpathID));
    EXPECT_FALSE(o.view().sheetShown(ViewRequests::Sheet::jobSetup));
    gate.releaseAll(); // the second model waits for its workers when it goes

    // Saving in place asks nothing and keeps the file's name.
    m.document().mutate("Move", [](Project& p) {
        std::vector<Vec2> points = p.paths[0].points();
        points[0].x += 1;
        p.paths.mutableAt(0).setPoints(points);
    });
    const std::size_t panels = h.dialogs.panels.size();
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_EQ(h.dialogs.panels.size(), panels);
    EXPECT_EQ(nlohmann::json::parse(fileBytes(at("plan.quarn"))).at("changeLog").back().at("label"),
              "Save to plan.quarn");
}

// Undo and redo never roll the change log back, so a design undone to what
// was saved still differs from its file by the undo's entry: it stays edited
// until it is saved again.
TEST_F(DocumentFixture, UndoingBackToTheSavedDesignKeepsItEdited) {
    AppModel& m = h.m();
    h.dialogs.files = {at("plan").string()};
    ASSERT_TRUE(m.document().saveProject(false));
    // Holds the change log as well, ending in the save's entry. After the undo the designs match
    // but the logs do not, which is why the two comparisons below disagree.
    const Project saved = m.document().project();
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Plaque"; });
    m.document().undo();
    EXPECT_EQ(m.document().project().withoutChangeLog(), saved.withoutChangeLog());
    EXPECT_NE(m.document().project(), saved);
    EXPECT_EQ(changeLabels(m.document().project()).back(), "Undo Rename job");
    EXPECT_TRUE(m.document().dirty());
    m.document().redo();
    EXPECT_TRUE(m.document().dirty());
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_FALSE(m.document().dirty());
    // Saving keeps the undo stack, so the renaming can still be taken back, and that parts the
    // design from its file again.
    m.document().undo();
    EXPECT_TRUE(m.document().dirty());
}

TEST(SavePanelNames, TypedExtensionsBecomeQuarn) {
    // Only the last suffix is replaced: a.b.json becomes a.b.quarn. In Box 1.5mm and v2.0 the part
    // after the dot begins with a digit and stays in the name, which would otherwise end up as Box
    // 1.quarn or v2.quarn. A leading dot starts a name, not an extension, a lone dot at the end is
    // dropped, and QUARN in capitals is written small.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/d/plan.txt", "/d/plan.quarn"},         {"/d/plan", "/d/plan.quarn"},
        {"/d/plan.quarn", "/d/plan.quarn"},       {"/d/plan.QUARN", "/d/plan.quarn"},
        {"/d/Box 1.5mm", "/d/Box 1.5mm.quarn"},   {"/d/v2.0", "/d/v2.0.quarn"},
        {"/d/a.b.json", "/d/a.b.quarn"},          {"/d/.hidden", "/d/.hidden.quarn"},
        {"/d/Schild.Entwürfe", "/d/Schild.quarn"}, {"/d/plan.", "/d/plan.quarn"},
    };
    for (const auto& [typed, written] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Document::savePanelTarget(typed), written);
    }
}

TEST_F(DocumentFixture, SaveAsAnotherFileMakesANewDesign) {
    AppModel& m = h.m();
    h.dialogs.files = {at("a.quarn").string()};
    ASSERT_TRUE(m.document().saveProject(true));
    const Uuid first = m.document().project().projectID;
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Copy"; });
    m.document().undo(); // one entry on each stack
    ASSERT_FALSE(m.document().redoStack().empty());

    h.dialogs.files = {at("b.quarn").string()};
    ASSERT_TRUE(m.document().saveProject(true));
    const Uuid second = m.document().project().projectID;
    EXPECT_NE(second, first);
    // Each entry holds a whole project with its id. One left with the old id could bring it back
    // on undo, and two files would then claim to be the same design.
    for (const auto* stack : {&m.document().undoStack(), &m.document().redoStack()})
        for (const Document::UndoEntry& e : *stack) {
            EXPECT_EQ(e.project.projectID, second) << e.label;
            EXPECT_TRUE(e.recalculate.empty());
        }
    EXPECT_EQ(nlohmann::json::parse(fileBytes(at("b.quarn"))).at("projectID"), second.string());
    EXPECT_EQ(nlohmann::json::parse(fileBytes(at("a.quarn"))).at("projectID"), first.string());

    ASSERT_TRUE(m.document().saveProject(false));
    h.dialogs.files = {at("b.quarn").string()};
    // Save As onto the design's own file is no new design, so the id stays.
    ASSERT_TRUE(m.document().saveProject(true));
    EXPECT_EQ(m.document().project().projectID, second);
}

TEST_F(DocumentFixture, ANewerFileOpensWithItsAlertAndSaveAsksForAPlace) {
    AppModel& m = h.m();
    auto j = nlohmann::json::parse(m.document().project().encoded());
    // One above the 16 this program writes; the rest stays readable, so the file opens with a
    // warning instead of failing.
    j["formatVersion"] = 17;
    writeBytes(at("newer.quarn"), j.dump(2));
    m.document().openProject(at("newer.quarn").string());
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Saved by a newer Tavren");
    EXPECT_EQ(m.messages().alert()->message,
              "This file was saved by a newer version of Tavren. Some of its contents may not "
              "show, and saving it here could lose them. Update Tavren to edit it safely.");
    EXPECT_TRUE(m.document().openedNewerFile());
    // The file is still known as the open one, yet the save below must not write over it in place.
    EXPECT_EQ(m.document().fileURL(), at("newer.quarn").string());

    const std::string before = fileBytes(at("newer.quarn"));
    const std::size_t panels = h.dialogs.panels.size();
    EXPECT_FALSE(m.document().saveProject(false)); // the panel is cancelled
    EXPECT_EQ(h.dialogs.panels.size(), panels + 1);
    EXPECT_EQ(fileBytes(at("newer.quarn")), before);

    h.dialogs.files = {at("mine.quarn").string()};
    // Writing under a new name clears the newer-file mark. Panels count one for the cancelled
    // save, one here and none for the next, hence plus 2.
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_FALSE(m.document().openedNewerFile());
    ASSERT_TRUE(m.document().saveProject(false));
    EXPECT_EQ(h.dialogs.panels.size(), panels + 2); // in place from now on
}

TEST_F(DocumentFixture, AFailedSaveLeavesTheDesignAsItWas) {
    AppModel& m = h.m();
    h.dialogs.files = {at("first").string()};
    ASSERT_TRUE(m.document().saveProject(false));
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Sign 2"; });
    struct Case { const char* what; bool as; };
    // The order counts: the first round leaves a folder at first.quarn, and the second saves under
    // another name with the document still pointing there.
    for (const Case& c : {Case{"in place", false}, Case{"under a new name", true}}) {
        // The file cannot be written: a folder stands where it would go.
        if (!c.as) fs::rename(at("first.quarn"), at("first.kept"));
        // A non-empty folder can neither be overwritten by a file nor removed like an empty one.
        // For the save in place the real file was moved aside first to free the name.
        fs::create_directories(at(c.as ? "other.quarn" : "first.quarn") / "blocked");
        h.dialogs.files = {at("other").string()};
        const Project before = m.document().project();
        const auto undo = m.document().undoStack().size();
        EXPECT_FALSE(m.document().saveProject(c.as)) << c.what;
        ASSERT_TRUE(m.messages().alert()) << c.what;
        EXPECT_EQ(m.messages().alert()->title, "Couldn't save project");
        EXPECT_EQ(m.document().project(), before) << c.what << ": the change log and the id stay";
        EXPECT_EQ(m.document().undoStack().size(), undo);
        // Save As gives a new id to the project and the stacks; after a failure neither may keep
        // it.
        EXPECT_EQ(m.document().undoStack().back().project.projectID, before.projectID) << c.what;
        EXPECT_TRUE(m.document().dirty()) << c.what;
        EXPECT_EQ(m.document().fileURL(), at("first.quarn").string()) << c.what;
        // Cleared so the next round sees its own alert and not this one.
        m.messages().setAlert(std::nullopt);
    }
}

TEST_F(DocumentFixture, ImpossibleModelDepthsAreResetAndReported) {
    AppModel& m = h.m();
    Project p = Project::newJob();
    p.job.thickness = 19;
    p.job.units = Units::millimeters;
    // 5000 is out of range and 3 is not, so just the first is reset and the message speaks of one
    // model.
    p.models.mutate().push_back(PlacedModel(Uuid::random(), Uuid::random(), {}, 5000, "Relief"));
    p.models.mutate().push_back(PlacedModel(Uuid::random(), Uuid::random(), {}, 3, "Fine"));
    writeBytes(at("depth.quarn"), p.encoded());
    m.document().openProject(at("depth.quarn").string());
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "3D model depth reset");
    EXPECT_EQ(m.messages().alert()->message,
              "A 3D model had an impossible depth (a bug in resizing, fixed now) and was reset to "
              "6.00 mm. Set the depth you want in the inspector, then save.");
    // The reset makes the design differ from its file, so it counts as edited.
    EXPECT_TRUE(m.document().dirty());
    EXPECT_DOUBLE_EQ((*m.document().project().models)[0].depth, 6.0);
    EXPECT_DOUBLE_EQ((*m.document().project().models)[1].depth, 3.0);

    // p still has its 5000, since opening changed the document's copy; with -1 beside it both
    // depths are impossible. The same 6 mm is given in the job's units: 6 / 25.4 = 0.2362 in.
    p.models.mutate()[1].depth = -1;
    p.job.units = Units::inches;
    writeBytes(at("depths.quarn"), p.encoded());
    m.document().openProject(at("depths.quarn").string());
    EXPECT_EQ(m.messages().alert()->message,
              "2 3D models had an impossible depth (a bug in resizing, fixed now) and were reset "
              "to 0.2362 in. Set the depth you want in the inspector, then save.");
}

TEST_F(DocumentFixture, DamagedFilesChangeNothing) {
    AppModel& m = h.m();
    h.dialogs.files = {at("good.quarn").string()};
    ASSERT_TRUE(m.document().saveProject(false));
    // An edit after the save gives the failed opens something to destroy: a dirty design, an undo
    // entry and a known file.
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Edited"; });
    const std::string good = fileBytes(at("good.quarn"));
    // Four kinds of damage: JSON cut off halfway, bytes that are no JSON, JSON with the version as
    // text, and below a file that was never written.
    writeBytes(at("truncated.quarn"), good.substr(0, good.size() / 2));
    writeBytes(at("garbage.quarn"), "\x89PNG\r\n not a project");
    writeBytes(at("wrong.quarn"), R"({"formatVersion": "sixteen"})");

    const Project project = m.document().project();
    const auto undo = m.document().undoHistory();
    for (const std::string name : {"truncated.quarn", "garbage.quarn", "wrong.quarn", "missing.quarn"}) {
        SCOPED_TRACE(name);
        // Without this the alert from the round before would satisfy the check.
        m.messages().setAlert(std::nullopt);
        m.document().openProject(at(name).string());
        ASSERT_TRUE(m.messages().alert());
        EXPECT_EQ(m.messages().alert()->title, "Couldn't open project");
        EXPECT_FALSE(m.messages().alert()->message.empty());
        EXPECT_EQ(m.document().project(), project);
        EXPECT_EQ(m.document().undoHistory(), undo);
        EXPECT_EQ(m.document().fileURL(), at("good.quarn").string());
        EXPECT_TRUE(m.document().dirty());
    }
    m.document().openProject(at("missing.quarn").string());
    EXPECT_NE(m.messages().alert()->message.find("missing.quarn"), std::string::npos);
}

// A save that fails leaves the open document dirty and its change log as it
// was, and keeps the old file whole.
void expectFailedSave(AppModel& m, const std::string& target, const std::optional<std::string>& oldFileURL) {
    // Taken before the write, because a save enters itself in the log before encoding and the log
    // must come out without that entry on failure. A fatal failure in here leaves only this
    // helper; the caller goes on.
    const std::vector<std::string> logged = changeLabels(m.document().project());
    ASSERT_FALSE(m.document().writeProject(target, false));
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Couldn't save project");
    EXPECT_NE(m.messages().alert()->message.find("couldn't be saved"), std::string::npos)
        << m.messages().alert()->message;
    EXPECT_TRUE(m.document().dirty());
    EXPECT_EQ(m.document().fileURL(), oldFileURL);
    EXPECT_EQ(changeLabels(m.document().project()), logged) << "a failed save is no change";
}

TEST_F(DocumentFixture, SavingIntoAFolderThatCannotBeWrittenFails) {
    AppModel& m = h.m();
    // Root writes into read-only folders, so there a folder that is really a
    // regular file stands in for one.
    fs::path target;
    if (::geteuid() == 0) {
        writeBytes(at("not-a-folder"), "x");
        target = at("not-a-folder") / "plan.quarn";
    } else {
        fs::create_directory(at("locked"));
        // Read and enter, but no write: the folder can be listed and nothing created in it.
        fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        target = at("locked") / "plan.quarn";
    }
    expectFailedSave(m, target.string(), std::nullopt);
    if (::geteuid() != 0) {
        // Access is given back so the temporary folder can be cleared whatever is in it. Empty
        // means no half-written file stayed behind.
        fs::permissions(at("locked"), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(at("locked")));
    }
}

TEST_F(DocumentFixture, AFullDiskKeepsTheOldFileWhole) {
    AppModel& m = h.m();
    h.dialogs.files = {at("plan.quarn").string()};
    ASSERT_TRUE(m.document().saveProject(false));
    const std::string old = fileBytes(at("plan.quarn"));
    std::vector<VectorPath> many;
    for (int i = 0; i < 200; ++i) many.push_back(rectanglePath(i, i, 5, 5));
    m.editing().addPaths(many, false, "Draw");
    ASSERT_GT(m.document().project().encoded().size(), old.size() + 4096);
    {
        // Caps file size while in scope. With an old file of 10000 bytes the limit is 11024 and
        // the new text is over 14096, so the new text cannot be written whole; a save straight
        // into the old file would have ruined it.
        FileSizeLimit limit(old.size() + 1024);
        expectFailedSave(m, at("plan.quarn").string(), at("plan.quarn").string());
    }
    EXPECT_EQ(fileBytes(at("plan.quarn")), old);
    EXPECT_EQ(folderNames(at("")), std::vector<std::string>{"plan.quarn"});
    // Room again: the next save goes through.
    EXPECT_TRUE(m.document().saveProject(false));
    EXPECT_FALSE(m.document().dirty());
}

TEST_F(DocumentFixture, TheSaveChangesQuestion) {
    AppModel& m = h.m();
    const Project project = m.document().project();
    ASSERT_TRUE(m.document().hasUnsavedWork());

    // Answers are indexes into the buttons: 0 Save, 1 Cancel, 2 Don't Save.
    h.dialogs.answers = {1}; // Cancel
    m.document().newProject();
    EXPECT_EQ(m.document().project(), project);
    ASSERT_EQ(h.dialogs.asked.size(), 1u);
    EXPECT_EQ(h.dialogs.asked[0], "Save changes to “Sign”?");
    EXPECT_EQ(h.dialogs.messages[0], "Your changes will be lost if you don't save them.");
    const auto& buttons = h.dialogs.buttonSets[0];
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].title, "Save");
    EXPECT_EQ(buttons[0].role, DialogService::Role::normal);
    EXPECT_EQ(buttons[1].title, "Cancel");
    EXPECT_EQ(buttons[1].role, DialogService::Role::cancel);
    EXPECT_EQ(buttons[2].title, "Don't Save");
    EXPECT_EQ(buttons[2].role, DialogService::Role::destructive);

    h.dialogs.answers = {0}; // Save, then the panel is cancelled
    // Choosing Save without getting a file must count as a no, or the design would be lost.
    EXPECT_FALSE(m.document().confirmDiscard());
    EXPECT_EQ(m.document().project(), project);
    EXPECT_FALSE(m.document().fileURL());

    h.dialogs.answers = {1};
    EXPECT_FALSE(m.document().confirmDiscard());

    h.dialogs.answers = {0}; // Save into a file, then go on
    h.dialogs.files = {at("sign.quarn").string()};
    EXPECT_TRUE(m.document().confirmDiscard());
    EXPECT_TRUE(fs::exists(at("sign.quarn")));

    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Later"; });
    h.dialogs.answers = {2}; // Don't Save
    m.document().newProject();
    EXPECT_NE(m.document().project().projectID, project.projectID);
    EXPECT_TRUE(m.document().project().paths.empty());
    EXPECT_FALSE(m.document().fileURL());
    EXPECT_FALSE(m.document().dirty());
    EXPECT_TRUE(m.document().undoStack().empty());
    EXPECT_TRUE(m.view().sheetShown(ViewRequests::Sheet::jobSetup));

    // A dirty document with no paths and no toolpaths does not ask.
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Empty"; });
    ASSERT_TRUE(m.document().dirty());
    // The list records panels as well as questions, so a silent open still adds one entry.
    const std::size_t asked = h.dialogs.asked.size();
    EXPECT_TRUE(m.document().confirmDiscard());
    h.dialogs.files = {at("other.quarn").string()};
    m.document().openProject();
    EXPECT_EQ(h.dialogs.asked.size(), asked + 1); // only the open panel
    EXPECT_EQ(h.dialogs.asked.back(), "Open");
}

TEST_F(DocumentFixture, InstallAndOpenViaThePanel) {
    AppModel& m = h.m();
    h.dialogs.files = {at("plan.quarn").string()};
    ASSERT_TRUE(m.document().saveProject(false));
    const Project saved = m.document().project();

    Project given = Project::newJob();
    given.paths.push_back(rectanglePath(0, 0, 5, 5));
    const int zoom = m.view().zoomToFitRequest();
    // Installing puts a design in with no file behind it, so it starts dirty and without a URL,
    // and the old undo entries, which belong to the other design, are dropped.
    m.document().install(given);
    EXPECT_EQ(m.document().project(), given);
    EXPECT_TRUE(m.document().dirty());
    EXPECT_FALSE(m.document().fileURL());
    EXPECT_TRUE(m.document().undoStack().empty());
    EXPECT_EQ(m.view().zoomToFitRequest(), zoom + 1);

    // The installed design is dirty and has a path, so opening asks first; 2 is Don't Save, then
    // the panel returns the file.
    h.dialogs.answers = {2};
    h.dialogs.files = {at("plan.quarn").string()};
    m.document().openProject();
    EXPECT_EQ(m.document().project().withoutChangeLog(), saved.withoutChangeLog());
    EXPECT_EQ(m.document().fileURL(), at("plan.quarn").string());
}

} // namespace
} // namespace quarn
