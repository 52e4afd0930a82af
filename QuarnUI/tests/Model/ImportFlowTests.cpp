// The vector import, opened and dropped files, and the 3D model import on the
// headless model: scripted dialogs, settings in memory, temporary folders.
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>
#include <mutex>
#include <condition_variable>

#include <QImage>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/ThreadPriority.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/RecentDesigns.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::GatedGenerator;
using testing::ModelHarness;
using testing::rectanglePath;

// Binary mode keeps the bytes exactly as given, which the STL and STEP fixtures need, and
// truncation lets a test write the same name again with other content. The stream closes on
// return, so a caller can resize or read the file at once.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// An SVG of one rectangle, user units in mm (y runs down in the file).
std::string rectangleSVG(double x, double y, double w, double h) {
    // A width of 1000mm over a viewBox 1000 units wide makes one user unit one millimetre, so 40
    // in the file is 40 mm in the project. std::to_string writes six decimals: 10 becomes
    // 10.000000.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000mm\" height=\"1000mm\" viewBox=\"0 0 1000 1000\">"
           "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\"/></svg>";
}

// Returns what the test sets for each file name; refuses names it has no entry for.
class ScriptedImporter : public VectorImporter {
public:
    // Keyed by the file name handed to importVectors, so a test must fill the entry under exactly
    // that name, extension included, before it starts the import.
    std::map<std::string, ImportedVectors> results;
    mutable int reads = 0;
    std::string id() const override { return "test.scripted"; }
    std::string name() const override { return "Scripted"; }
    std::vector<std::string> fileExtensions() const override { return {"scripted"}; }
    // The bytes are ignored, which is why the tests can pass "x" as the content of files that
    // don't exist on disk. Each call returns a copy of the entry, with the same ids every time, so
    // one result can be imported repeatedly.
    ImportedVectors importVectors(std::string_view, const std::string& filename) const override {
        ++reads;
        const auto it = results.find(filename);
        if (it == results.end()) throw std::runtime_error("The scripted importer has nothing for this file.");
        return it->second;
    }
};

// Returns an empty list both when there is no alert and when the alert carries no report. A test
// that cares which of the two it is asserts the alert or its report separately.
std::vector<std::string> reportLines(const AppModel& m, ImportNote::Kind kind) {
    if (!m.messages().alert() || !m.messages().alert()->report)
        return {};
    return m.messages().alert()->report->lines(kind);
}

// Oldest step first, so back() is the step an undo would take back. The first label in tests built
// on ImportFixture is usually the fixture's own "Job".
std::vector<std::string> undoLabels(const AppModel& m) {
    std::vector<std::string> out;
    for (const Document::UndoEntry& e : m.document().undoStack()) out.push_back(e.label);
    return out;
}

// The gate is declared before the harness because the harness is built from gate.generate().
// Members are destroyed in reverse order, so the model goes before the gate it generates through.
struct ImportFixture : ::testing::Test {
    GatedGenerator gate;
    ModelHarness h{gate.generate()};
    QTemporaryDir folder;
    std::shared_ptr<ScriptedImporter> scripted = std::make_shared<ScriptedImporter>();

    ImportFixture() {
        // Opened before a test runs, so toolpath generation isn't held up here; the STEP export
        // tests wait for finished results.
        gate.releaseAll();
        AppModel& m = h.m();
        // The 600 by 400 material is what the placement tests measure against. Setting it through
        // mutate leaves one "Job" entry on the undo stack, and tests that count steps include it.
        m.document().mutate("Job", [](Project& p) {
            p.job.width = 600;
            p.job.height = 400;
        });
        // Comes after the mutation, so each test begins with a document that has no unsaved
        // changes, whatever the mutation did to the flag.
        m.document().setDirty(false);
    }
    // Puts the file in the test's own folder, which QTemporaryDir deletes with the fixture, and
    // returns the full path. Writing a name twice replaces the first content.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        writeFile(path, bytes);
        return path;
    }
    AppModel& m() { return h.m(); }
};

// Three files go in and one drawing comes out. A file that can't be read doesn't stop the others:
// it becomes a line in the report, and the paths that did arrive are selected and shown.
TEST_F(ImportFixture, AnUnreadableFileBesideAGoodOneIsNotedAndNamedInTheOneUndoStep) {
    const std::string a = file("a.svg", rectangleSVG(10, 10, 40, 20));
    const std::string b = file("b.xyz", "whatever");
    const std::string bare = file("README", "text");
    m().imports().importVectors({a, b, bare});

    ASSERT_EQ(m().document().project().paths.size(), 1u);
    // The label lists every file that was asked for, including the two that brought nothing, and
    // the alert's title counts three in the same way.
    EXPECT_EQ(undoLabels(m()).back(), "Import a.svg, b.xyz, README");
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Imported 3 files");
    // The lines follow the order of the files. README has no extension, so nothing stands between
    // the dot and "files" in its message.
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::notImported),
              (std::vector<std::string>{"b.xyz: Tavren can't read .xyz files", "README: Tavren can't read . files"}));
    EXPECT_EQ(m().editing().selection(), Project::IDSet{m().document().project().paths[0].id});
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::design);
    // The request is a counter, so 1 means the view was asked to fit once for the whole batch, not
    // once for each file.
    EXPECT_EQ(m().view().zoomToFitRequest(), 1);
}

TEST_F(ImportFixture, ADrawingWhollyOffTheMaterialMovesOntoItAndNoOtherDoes) {
    struct Case {
        const char* what;
        Rect2 drawing; // y up, mm
        // How far the import is expected to move the drawing; {0, 0} means it must stay where the
        // file put it.
        Vec2 shift;
    };
    // The material spans x 0 to 600 and y 0 to 400. A drawing that doesn't touch it has its lower
    // left corner moved to the origin on both axes: (-50, 30) shifts by (50, -30), and (10, 500)
    // by (-10, -500) though its x was fine. Sharing some area, or just an edge at x = 600, is
    // enough to leave it alone.
    const Case cases[] = {
        {"left of the material", Rect2(-50, 30, -10, 60), {50, -30}},
        {"overlapping the left edge", Rect2(-50, 30, 20, 60), {0, 0}},
        {"starting exactly at the right edge", Rect2(600, 30, 650, 60), {0, 0}},
        {"above the material", Rect2(10, 500, 30, 520), {-10, -500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so paths[0] is that case's drawing and no earlier path
        // affects the placement.
        ModelHarness fresh;
        fresh.m().document().mutate("Job", [](Project& p) {
            p.job.width = 600;
            p.job.height = 400;
        });
        ImportedVectors result;
        // Rect2 holds two corners while rectanglePath takes a corner and a size, so the size is
        // worked out here: -10 minus -50 gives a width of 40.
        result.paths.push_back(rectanglePath(c.drawing.minX, c.drawing.minY, c.drawing.maxX - c.drawing.minX,
                                             c.drawing.maxY - c.drawing.minY));
        scripted->results["d.scripted"] = result;
        // Handing over the importer and the content means that no file is opened; "d.scripted" is
        // just the key for the scripted result.
        fresh.m().imports().importVectors({"d.scripted"}, scripted, std::string("x"));
        ASSERT_EQ(fresh.m().document().project().paths.size(), 1u);
        const Rect2 b = fresh.m().document().project().paths[0].bounds();
        EXPECT_DOUBLE_EQ(b.minX, c.drawing.minX + c.shift.x);
        EXPECT_DOUBLE_EQ(b.minY, c.drawing.minY + c.shift.y);
    }
}

TEST_F(ImportFixture, LayersMergeByNameIgnoringCaseAndStrayPathsGoToTheActiveLayer) {
    const Uuid cutLayer = m().document().project().layers->front().id;
    m().document().mutate("Rename", [&](Project& p) { p.layers.mutate().front().name = "Cut"; });
    m().document().mutate("Add layer", [&](Project& p) { p.addLayer(std::string("Engrave")); });
    const Uuid engrave = m().document().project().layers->back().id;
    // Engrave is made active because it is neither the first layer nor the one the file names. A
    // stray path that lands there can have got there only as the active layer's.
    m().layers().setActiveLayerID(engrave);

    ImportedVectors result;
    // Spelled "cut" against the project's "Cut" and given its own id, so a match can come from the
    // name alone and only if case is ignored.
    const Layer incoming(Uuid::random(), "cut", "#FF0000");
    result.layers.push_back(incoming);
    VectorPath onCut = rectanglePath(10, 10, 5, 5);
    onCut.layerID = incoming.id;
    VectorPath stray = rectanglePath(30, 10, 5, 5);
    // This id belongs to no layer in the file or in the project, so the import has to choose a
    // layer for the path.
    stray.layerID = Uuid::random();
    result.paths = {onCut, stray};
    scripted->results["l.scripted"] = result;
    m().imports().importVectors({"l.scripted"}, scripted, std::string("x"));

    // Still the two layers from before: the incoming one was merged into Cut instead of being
    // added as a third.
    EXPECT_EQ(m().document().project().layers->size(), 2u);
    const auto& paths = m().document().project().paths;
    ASSERT_EQ(paths.size(), 2u);
    // The path must be moved from the incoming layer's id to that of the existing layer, since the
    // incoming id isn't in the project.
    EXPECT_EQ(paths[0].layerID, cutLayer);
    EXPECT_EQ(paths[1].layerID, engrave);
}

TEST_F(ImportFixture, TheFirstSuggestedJobSetsUpAnEmptyProjectAndFramesTheReport) {
    ImportedVectors first;
    first.paths.push_back(rectanglePath(10, 10, 20, 20));
    // Units first, then width, height and thickness: 300 by 200 by 12 mm, the values checked in
    // the job and in the report's material line.
    first.suggestedJob = SuggestedJob{Units::millimeters, 300, 200, 12, std::nullopt};
    ImportedVectors second = first;
    second.paths = {rectanglePath(40, 10, 20, 20)};
    // Differs from the first suggestion in units and in every size, so any value taken from the
    // second file would show in the job.
    second.suggestedJob = SuggestedJob{Units::inches, 900, 900, 30, std::nullopt};
    scripted->results["Sign.scripted"] = first;
    scripted->results["Other.scripted"] = second;
    m().imports().importVectors({"Sign.scripted", "Other.scripted"}, scripted, std::string("x"));

    EXPECT_EQ(m().document().project().job.name, "Sign");
    EXPECT_EQ(m().document().project().job.width, 300);
    EXPECT_EQ(m().document().project().job.thickness, 12);
    EXPECT_EQ(m().document().project().job.units, Units::millimeters);
    // Just the last two labels are compared, as the fixture's "Job" step lies below them. Setting
    // up the job is a step of its own ahead of the import, so one undo removes the drawings and
    // keeps the new job.
    const auto labels = undoLabels(m());
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"Job setup from Sign", "Import Sign.scripted, Other.scripted"}));
    ASSERT_TRUE(m().messages().alert() && m().messages().alert()->report);
    const ImportReport& report = *m().messages().alert()->report;
    ASSERT_FALSE(report.sections.empty());
    // The order of the report is part of the contract: the section of things to check comes first
    // and ends with the line about zero, and the imported section opens with the material that was
    // set.
    EXPECT_EQ(report.sections.front().kind, ImportNote::Kind::check);
    EXPECT_EQ(report.lines(ImportNote::Kind::check).back(), ImportReport::zeroLine);
    EXPECT_EQ(report.lines(ImportNote::Kind::imported).front(),
              ImportReport::materialLine(300, 200, 12, std::nullopt, Units::millimeters));
}

// A suggested job is applied only if the project has no paths yet and the file itself brings some.
// The three parts of the test break the first condition, then the second, and then let only part
// of the file in.
TEST_F(ImportFixture, ASuggestionIsDroppedOnAProjectWithPathsAndOnAFileThatBringsNoPaths) {
    ImportedVectors withPaths;
    withPaths.paths.push_back(rectanglePath(10, 10, 20, 20));
    withPaths.suggestedJob = SuggestedJob{Units::millimeters, 300, 200, 12, std::nullopt};
    scripted->results["s.scripted"] = withPaths;
    // One path is enough to count as existing work, so the width stays at the fixture's 600
    // instead of becoming 300.
    m().editing().addPaths({rectanglePath(0, 0, 5, 5)}, false, "Draw");
    m().imports().importVectors({"s.scripted"}, scripted, std::string("x"));
    EXPECT_EQ(m().document().project().job.width, 600);
    EXPECT_TRUE(reportLines(m(), ImportNote::Kind::check).empty());

    // A separate model without paths, so that the file's lack of paths is the one reason left to
    // drop the suggestion.
    ModelHarness empty;
    ImportedVectors noPaths;
    noPaths.suggestedJob = SuggestedJob{Units::millimeters, 300, 200, 12, std::nullopt};
    // The note gives the alert a report to show even though nothing came in. An import without
    // notes ends with the same title but no report.
    noPaths.notes.push_back(ImportNote::note("Only a job here."));
    scripted->results["job.scripted"] = noPaths;
    const double before = empty.m().document().project().job.width;
    const auto undoBefore = undoLabels(empty.m());
    empty.m().imports().importVectors({"job.scripted"}, scripted, std::string("x"));
    EXPECT_EQ(empty.m().document().project().job.width, before) << "nothing came in to size the job by";
    EXPECT_EQ(undoLabels(empty.m()), undoBefore);
    ASSERT_TRUE(empty.m().messages().alert());
    EXPECT_EQ(empty.m().messages().alert()->title, "Nothing imported");
    EXPECT_TRUE(empty.m().messages().alert()->report);

    // Paths past what a project holds are left out, and the job is sized by those that came in.
    ModelHarness far;
    ImportedVectors partly;
    // The second rectangle is 2,000,000 mm wide, past the 1,000 m a project holds, so only the 40
    // by 30 one arrives. The suggested 2,000,000 by 50 would fit the file as a whole, so the job
    // takes 40 by 30 from the surviving path and keeps only the thickness of 10 from the
    // suggestion.
    partly.paths = {rectanglePath(0, 0, 40, 30), rectanglePath(0, 0, 2'000'000, 50)};
    partly.suggestedJob = SuggestedJob{Units::millimeters, 2'000'000, 50, 10, std::nullopt};
    scripted->results["far.scripted"] = partly;
    far.m().imports().importVectors({"far.scripted"}, scripted, std::string("x"));
    EXPECT_EQ(far.m().document().project().job.width, 40);
    EXPECT_EQ(far.m().document().project().job.height, 30);
    EXPECT_EQ(far.m().document().project().job.thickness, 10);
    EXPECT_EQ(far.m().document().project().paths.size(), 1u);
}

// No files is valid input: it ends in the same alert as files without vectors, with a plain
// message, no report and no undo step.
TEST_F(ImportFixture, AnEmptyListEndsWithTheNothingImportedAlert) {
    m().imports().importVectors({});
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Nothing imported");
    EXPECT_EQ(m().messages().alert()->message, "No usable vectors were found.");
    EXPECT_FALSE(m().messages().alert()->report);
    EXPECT_TRUE(m().document().undoStack().size() == 1); // only the fixture's job edit
}

TEST_F(ImportFixture, EachFileIsOneGroupWithFreshIdsAndToolpathsFollowTheirPaths) {
    // The same path, id included, is put into both files. Were ids kept, the project would hold
    // two paths with one id, and selections or toolpaths naming it would be ambiguous.
    const VectorPath shared = rectanglePath(10, 10, 20, 20);
    ImportedVectors a;
    a.paths = {shared};
    ToolpathSpec profile;
    profile.id = Uuid::random();
    profile.name = "Profile";
    profile.kind = ToolpathKind::profile;
    profile.tool = Tool::defaults().front();
    profile.pathIDs = {shared.id};
    // Points at an id that no path in the file has, so there is nothing for it to cut and it is
    // left out.
    ToolpathSpec orphan = profile;
    orphan.id = Uuid::random();
    orphan.pathIDs = {Uuid::random()};
    // A toolpath of imported moves has no paths by nature, so an empty list mustn't be taken for a
    // lost reference. What keeps it is the entry in importedMoves carrying its id.
    ToolpathSpec moves = profile;
    moves.id = Uuid::random();
    moves.kind = ToolpathKind("imported-moves");
    moves.pathIDs = {};
    // Like the one above but with no moves stored under its id, so it has nothing to run and is
    // dropped.
    ToolpathSpec movesLost = moves;
    movesLost.id = Uuid::random();
    // Four toolpaths go in and two are expected out, in file order: the profile with its path and
    // the moves with their data.
    a.toolpaths = {profile, orphan, moves, movesLost};
    a.importedMoves.push_back(ImportedMoves(moves.id, ImportedMoves::Bytes{}));
    ImportedVectors b;
    b.paths = {shared};
    scripted->results["a.scripted"] = a;
    scripted->results["b.scripted"] = b;
    m().imports().importVectors({"a.scripted", "b.scripted"}, scripted, std::string("x"));

    const auto& paths = m().document().project().paths;
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[0].id, paths[1].id);
    EXPECT_NE(paths[0].id, shared.id);
    // Checked before the group ids are dereferenced. The paths of one file share a group, and two
    // files make two groups.
    ASSERT_TRUE(paths[0].groupID && paths[1].groupID);
    EXPECT_NE(*paths[0].groupID, *paths[1].groupID);

    const auto& toolpaths = *m().document().project().toolpaths;
    ASSERT_EQ(toolpaths.size(), 2u);
    EXPECT_EQ(toolpaths[0].kind, ToolpathKind::profile);
    // The toolpath must name the new id of its path; the id from the file no longer exists in the
    // project.
    EXPECT_EQ(toolpaths[0].pathIDs, std::vector<Uuid>{paths[0].id});
    EXPECT_EQ(toolpaths[1].kind.rawValue, "imported-moves");
    ASSERT_EQ(m().document().project().importedMoves->size(), 1u);
    // The moves are tied to their toolpath by id, so both have to change together when an import
    // hands out fresh ids.
    EXPECT_EQ(m().document().project().importedMoves->front().specID, toolpaths[1].id);
    EXPECT_EQ(undoLabels(m()).back(), "Import toolpaths");
    // The sidebar goes to the toolpaths when some arrived; an import of paths alone shows the
    // design tab.
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::toolpaths);
    // Undoing the toolpaths keeps the drawing.
    m().document().undo();
    EXPECT_TRUE(m().document().project().toolpaths->empty());
    EXPECT_EQ(m().document().project().paths.size(), 2u);
}

// A bit is matched by name, ignoring case and runs of spaces. The library supplies its type and
// tip radius, while the diameter, name and id stay as the file gave them.
TEST_F(ImportFixture, ABitNamedLikeALibraryBitTakesItsShapeAndKeepsItsDiameter) {
    Tool library = Tool::defaults().front();
    library.id = Uuid::random();
    // Two spaces here against three in the file's name, and other capitals, so an exact comparison
    // would find no match.
    library.name = "Quarter  Inch Ball";
    // A hundredth away from the file's 6.35, so the test can tell whose diameter was kept. The tip
    // radius of 3.18 is half of this one and is taken over as it stands, not recalculated to
    // 3.175.
    library.diameter = 6.36;
    library.type = ToolType::ballNose;
    library.tipRadius = 3.18;
    m().stores().toolLibrary().setTools({library});

    const VectorPath path = rectanglePath(10, 10, 20, 20);
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.name = "Profile";
    spec.kind = ToolpathKind::profile;
    spec.tool = Tool::defaults().front();
    spec.tool.id = Uuid::random();
    spec.tool.name = "quarter inch   ball";
    spec.tool.diameter = 6.35;
    spec.tool.type = ToolType::endMill;
    spec.pathIDs = {path.id};
    ImportedVectors result;
    result.paths = {path};
    result.toolpaths = {spec};
    scripted->results["bits.scripted"] = result;
    m().imports().importVectors({"bits.scripted"}, scripted, std::string("x"));

    ASSERT_EQ(m().document().project().toolpaths->size(), 1u);
    const Tool& taken = m().document().project().toolpaths->front().tool;
    EXPECT_EQ(taken.type, ToolType::ballNose);
    EXPECT_DOUBLE_EQ(taken.tipRadius, 3.18);
    EXPECT_DOUBLE_EQ(taken.diameter, 6.35);
    EXPECT_EQ(taken.name, "quarter inch   ball");
    EXPECT_EQ(taken.id, spec.tool.id);
    // The report shows the name as the library spells it, double space included, and not as the
    // file does.
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::imported),
              std::vector<std::string>{"Bit shapes from your Tool Library: Quarter  Inch Ball"});
}

TEST_F(ImportFixture, PathsBeyondWhatAProjectHoldsAreLeftOutWithANote) {
    ImportedVectors result;
    // The limit is 1,000 m, or 1,000,000 mm, from the origin. The second rectangle is only 20 mm
    // wide but starts at x = 2,000,000, so position counts as well as size.
    result.paths = {rectanglePath(10, 10, 20, 20), rectanglePath(2'000'000, 10, 20, 20)};
    scripted->results["far.scripted"] = result;
    m().imports().importVectors({"far.scripted"}, scripted, std::string("x"));
    ASSERT_EQ(m().document().project().paths.size(), 1u);
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::notImported),
              std::vector<std::string>{"far.scripted: 1 path lies more than 1,000 m from the origin, beyond what a "
                                       "project can hold, and was left out."});
    // The project still reads back.
    EXPECT_NO_THROW(Project::decode(m().document().project().encoded()));
}

TEST_F(ImportFixture, AFileTooLargeToImportIsRefusedBeforeItIsRead) {
    const std::string path = folder.filePath("huge.svg").toStdString();
    // The comma expression creates the empty file first, because resize_file needs one that
    // exists, and then yields its path. One byte over the limit is the smallest size that must be
    // refused, and growing the file avoids writing all that content.
    fs::resize_file((writeFile(path, ""), path), Imports::maxVectorFileBytes + 1);
    m().imports().importVectors({path});
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::notImported),
              std::vector<std::string>{"huge.svg: The file is too large to import (537 MB)."});
}

// Reads on the pool ---------------------------------------------------------------

// Reads "<name>.pool" files into one rectangle each, off the test's thread,
// noting where it read them. Can hold one file's read until another's has
// been made, and can remove a file once read, as a file replaced right after
// is.
class PoolReader : public VectorImporter {
public:
    std::string id() const override { return "test.pool"; }
    std::string name() const override { return "Pool"; }
    std::vector<std::string> fileExtensions() const override { return {"pool"}; }
    ImportedVectors importVectors(std::string_view, const std::string& filename) const override {
        // Reads may run on several pool threads at once, so this lock guards threads and
        // readNames. They and the lock are mutable because the importer interface makes this
        // method const.
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so the other file's read can get in and add its name. The
        // five second limit lets the read go on if the other never comes, for instance on a pool
        // with a single thread, so a test ends instead of hanging.
        if (filename == holdUntilRead.first)
            readDone.wait_for(lock, std::chrono::seconds(5), [&] { return readNames.contains(holdUntilRead.second); });
        threads.push_back(std::this_thread::get_id());
        readNames.insert(filename);
        // Comes after the name is inserted, so a read woken by it finds its condition met.
        readDone.notify_all();
        // By now the model has already handed over the content, so deleting the file does no harm
        // to this read but would make any later read of the same path fail.
        if (!removeWhenRead.empty()) fs::remove(fs::path(removeWhenRead) / filename);
        ImportedVectors out;
        out.paths.push_back(rectanglePath(10, 10, 20, 20));
        return out;
    }
    std::pair<std::string, std::string> holdUntilRead; // this file's read waits for that one's
    std::string removeWhenRead;                         // the folder of the files to remove
    mutable std::mutex mutex;
    mutable std::condition_variable readDone;
    // One entry for each read that got this far, so the size counts reads and the ids tell which
    // threads made them.
    mutable std::vector<std::thread::id> threads;
    mutable std::set<std::string> readNames;
};

struct PoolReadFixture : ImportFixture {
    std::shared_ptr<PoolReader> reader = std::make_shared<PoolReader>();
    // Files that are dropped or opened name no importer, so the reader has to be found through the
    // registry by its "pool" extension.
    PoolReadFixture() { ImporterRegistry::shared().registerImporter(reader); }
    // The registry is shared by the whole process; left in place, the reader would still answer
    // for .pool files in tests that run later.
    ~PoolReadFixture() override { ImporterRegistry::shared().unregisterImporter(reader->id()); }
    // True once no vector read is under way. A background import changes the project only after
    // its read has ended, so callers assert this before they look at paths, labels or alerts.
    bool landed() { return testing::waitUntil(m(), [&] { return !m().imports().readingVectors(); }); }
};

// A drawing dropped on the window or opened at launch is read where the
// import menu reads it: on the pool, never on the window's thread.
TEST_F(PoolReadFixture, DropsAndLaunchFilesAreReadOnThePool) {
    struct Case {
        const char* what;
        bool drawnFirst;
        bool drop; // else opened as at launch
    } cases[] = {
        {"dropped on a job with vectors", true, true},
        {"dropped on an empty job", false, true},
        {"opened at launch", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty job, and the cleared flag keeps the question about
        // unsaved work out of the way of opening a file.
        m().document().startNewProject();
        m().document().setDirty(false);
        if (c.drawnFirst) m().editing().addPaths({rectanglePath(300, 300, 5, 5)}, false, "Draw");
        // Needs no lock, as the previous case waited for its read to land and no other read is
        // running.
        reader->threads.clear();
        const std::string sign = file("sign.pool", "x");
        if (c.drop)
            EXPECT_TRUE(m().imports().dropFiles({sign}));
        else
            m().document().openFile(sign);
        ASSERT_TRUE(landed());
        // Dropping on a job with vectors adds to it, giving two paths; the other cases end with
        // the file's single one.
        EXPECT_EQ(m().document().project().paths.size(), c.drawnFirst ? 2u : 1u);
        // Exactly one read, on a thread other than this one. A second entry would mean that the
        // file was read again after the pool was done.
        ASSERT_EQ(reader->threads.size(), 1u);
        EXPECT_NE(reader->threads.front(), std::this_thread::get_id());
    }
}

// What the pool read is what lands: the window's thread reads no file again
// (a file gone once read still imports), and a file too large is refused by
// the read itself.
TEST_F(PoolReadFixture, TheReadOnThePoolIsTheOnlyRead) {
    // The reader deletes each file as it reads it, so the import can succeed only if the pool's
    // result is used and the path isn't opened again.
    reader->removeWhenRead = folder.path().toStdString();
    m().imports().importVectorsReadInBackground({file("gone.pool", "x")});
    ASSERT_TRUE(landed());
    EXPECT_EQ(m().document().project().paths.size(), 1u);
    EXPECT_TRUE(reportLines(m(), ImportNote::Kind::notImported).empty());

    const std::string huge = file("huge.pool", "");
    // The same limit and wording as in the direct import, here on the background road; the refusal
    // reaches the report once the read has landed.
    fs::resize_file(huge, Imports::maxVectorFileBytes + 1);
    m().imports().importVectorsReadInBackground({huge});
    ASSERT_TRUE(landed());
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::notImported),
              std::vector<std::string>{"huge.pool: The file is too large to import (537 MB)."});
}

// The pool's jobs run below the window, whoever made its threads: on a busy
// machine the window keeps its share of the cores.
TEST(BackgroundPool, RunsItsJobsBelowTheWindow) {
    // A run started under `nice` is lowered already, and stays so.
    const int window = ThreadPriority::currentNice();
    // Lies below the lowest nice value of -20, so if the job never ran the comparison fails
    // instead of passing on a leftover value.
    std::atomic<int> nice{-100};
    backgroundPool().start([&] { nice = ThreadPriority::currentNice(); });
    // The job writes to a local variable through a reference, so it has to be finished before the
    // value is read and before the test returns.
    backgroundPool().waitForDone();
    // A higher nice value means a lower priority. With the window at 0 the job must be at
    // utilityNice or above; with the window already past that, the job must be at least as low as
    // the window.
    EXPECT_GE(nice.load(), std::max(window, ThreadPriority::utilityNice));
    // A strictly lower priority is asked for only where there is room for it. If the window is
    // already at utilityNice or beyond, the two may be equal.
    if (window < ThreadPriority::utilityNice) {
        EXPECT_GT(nice.load(), window);
    }
    EXPECT_LE(backgroundPool().maxThreadCount(), ComputeBudget::activeProcessors());
}

// Two imports land in the order they were started, whichever read ends first.
TEST_F(PoolReadFixture, BackgroundImportsLandInTheOrderTheyStarted) {
    // Holds the read of the first file until the second has been read, so the reads end in the
    // opposite order to their start. The undo labels must still show first, then second.
    reader->holdUntilRead = {"first.pool", "second.pool"};
    m().imports().importVectorsReadInBackground({file("first.pool", "x")});
    m().imports().importVectorsReadInBackground({file("second.pool", "x")});
    ASSERT_TRUE(landed());
    EXPECT_EQ(undoLabels(m()), (std::vector<std::string>{"Job", "Import first.pool", "Import second.pool"}));
}

// openFile --------------------------------------------------------------------------

TEST_F(ImportFixture, OpenFileStartsAJobFromADrawingAndOpensProjectsAsThemselves) {
    const std::string svg = file("a.svg", rectangleSVG(10, 10, 40, 20));
    // A drawing opened this way starts a new job named after the file, without the job setup
    // sheet. It counts as unsaved and has no file URL, since the SVG isn't a project to save back
    // to.
    m().document().openFile(svg);
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().readingVectors(); }));
    EXPECT_EQ(m().document().project().job.name, "a");
    EXPECT_FALSE(m().view().sheetShown(ViewRequests::Sheet::jobSetup));
    EXPECT_EQ(m().document().project().paths.size(), 1u);
    EXPECT_TRUE(m().document().dirty());
    EXPECT_FALSE(m().document().fileURL());

    // The upper case extension checks that .JSON is recognised as a project. It is written,
    // replaced by a new project and opened again, so the path found at the end can only come from
    // the file.
    const std::string plan = folder.filePath("plan.JSON").toStdString();
    ASSERT_TRUE(m().document().writeProject(plan, true));
    m().document().startNewProject();
    m().document().openFile(plan);
    // Checked without waiting: unlike a drawing, a project is in place when openFile returns, with
    // its URL set and nothing unsaved.
    EXPECT_EQ(m().document().fileURL(), plan);
    EXPECT_EQ(m().document().project().paths.size(), 1u);
    EXPECT_FALSE(m().document().dirty());
}

TEST_F(ImportFixture, OpenFileOfAModelStartsTheModelImportAndOfASTEPFileTheSTEPImport) {
    std::vector<std::string> stepped;
    // Replaces the STEP reader with one that just records the path, so the route can be tested
    // with a file that doesn't exist.
    m().imports().stepFlows().prepareImport = [&](const std::string& path) { stepped.push_back(path); };
    m().document().openFile("/nowhere/Model.STP");
    EXPECT_EQ(stepped, std::vector<std::string>{"/nowhere/Model.STP"});
    // The job is named after the file as soon as it is opened, before anything has been read.
    EXPECT_EQ(m().document().project().job.name, "Model");

    m().document().openFile("/nowhere/part.stl");
    EXPECT_EQ(m().document().project().job.name, "part");
    // The badge is up when openFile returns, while the read goes on elsewhere. There is no such
    // file, so it ends in the alert, and the job named "part" was started all the same.
    EXPECT_EQ(m().imports().modelLoading(), "part.stl");
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().modelLoading(); }));
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't import the 3D model");
}

TEST_F(ImportFixture, SaveAsSTEPNeedsToolpathsAndOpensTheExportSheetOnSTEP) {
    EXPECT_FALSE(m().imports().canSaveAsSTEP());
    // A bare toolpath with neither paths nor a result is enough: the menu item depends on there
    // being a toolpath, and whether there are cuts to send is checked when the export starts.
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.kind = ToolpathKind::profile;
    m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
    EXPECT_TRUE(m().imports().canSaveAsSTEP());
    // Set to another format first, so finding "step" afterwards proves that showing the export
    // wrote the setting.
    h.settings.setValue("exportModel.format", std::string("obj"));
    m().imports().showSTEPExport();
    EXPECT_EQ(h.settings.string("exportModel.format"), "step");
    EXPECT_TRUE(m().view().sheetShown(ViewRequests::Sheet::modelExport));
}

// STEP import ------------------------------------------------------------------------

std::string stepFixture(const std::string& name) { return std::string(QUARN_FIXTURES_DIR) + "/step/" + name; }

struct STEPImportFixture : ImportFixture {
    // Reads through the model and waits for the badge to go.
    void read(const std::string& path) {
        m().imports().prepareSTEPImport(path);
        // The badge must be set before prepareSTEPImport returns; waiting for it to clear would
        // otherwise succeed at once, before the read had begun.
        EXPECT_EQ(m().imports().modelLoading(), fs::path(path).filename().string());
        // A failed assertion here leaves only this helper and not the test, so callers check the
        // pending import or the alert themselves before they use it.
        ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().modelLoading(); }));
    }
    std::vector<std::string> layerNames() {
        std::vector<std::string> out;
        for (const Layer& layer : *m().document().project().layers) out.push_back(layer.name);
        return out;
    }
};

TEST_F(STEPImportFixture, ThePlateIsReadOffTheMainThreadIntoAPendingImport) {
    read(stepFixture("plate.step"));
    EXPECT_FALSE(m().messages().alert());
    ASSERT_TRUE(m().imports().stepImport());
    // Reading only prepares: the plate is 100 by 60 mm with faces at two depths, seen from the
    // top, and the project has no paths until the import is run.
    const STEPImport& pending = *m().imports().stepImport();
    EXPECT_EQ(pending.view, STEPOutlines::View::top);
    EXPECT_EQ(pending.levels(), 2);
    EXPECT_NEAR(pending.analysis.sizeMM.x, 100, 1e-6);
    EXPECT_NEAR(pending.analysis.sizeMM.y, 60, 1e-6);
    // The pending import keeps both the raw bytes and the parsed file, so a later step can use
    // either without going back to the disk.
    ASSERT_TRUE(pending.data && pending.file);
    EXPECT_TRUE(STEPFile::sniff(*pending.data));
    EXPECT_TRUE(m().document().project().paths.empty());
}

TEST_F(STEPImportFixture, AFileThatCannotBeReadSaysWhyAndOffersNothing) {
    struct Case {
        std::string name;
        std::optional<std::string> bytes; // none: no such file
        std::string message;              // empty: any
    };
    // Three ways to fail: content without the STEP header, a file that starts correctly but breaks
    // off, and one that isn't there. Only the first has a fixed text; for the others it is enough
    // that the alert says something.
    const std::vector<Case> cases = {
        {"notes.step", "solid cube\nfacet normal 0 0 1\n", "This is not a STEP file (it doesn't start with ISO-10303-21)."},
        {"cut.step", "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n", ""},
        {"gone.stp", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the alert of the previous case, which has the same title and would hide a read
        // that failed silently.
        m().messages().setAlert(std::nullopt);
        const std::string path = c.bytes ? file(c.name, *c.bytes) : folder.filePath("gone.stp").toStdString();
        read(path);
        ASSERT_TRUE(m().messages().alert());
        EXPECT_EQ(m().messages().alert()->title, "Couldn't read the STEP file");
        EXPECT_FALSE(m().messages().alert()->message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(m().messages().alert()->message, c.message);
        }
        EXPECT_FALSE(m().messages().alert()->report);
        EXPECT_FALSE(m().imports().stepImport());
    }
}

TEST_F(STEPImportFixture, LevelsCountDepthsToATenThousandthOfAMillimetre) {
    struct Case {
        std::vector<double> depths;
        int levels;
    };
    // Depths count as one level if they agree to four decimals. 3.00004 and 3.00006 round to
    // 3.0000 and 3.0001, which with 0 makes three levels, while 3.00001 and 3.00004 both become
    // 3.0000 and make one. No faces means no levels.
    const std::vector<Case> cases = {
        {{}, 0},
        {{0, 3.00004, 3.00006}, 3},
        {{3.00001, 3.00004}, 1},
        {{0, 0.00004, 6, 6}, 2},
    };
    for (const Case& c : cases) {
        STEPImport pending;
        for (double depth : c.depths) {
            STEPOutlines::Face face;
            face.depth = depth;
            pending.analysis.faces.push_back(face);
        }
        EXPECT_EQ(pending.levels(), c.levels) << ::testing::PrintToString(c.depths);
    }
}

TEST_F(STEPImportFixture, OutlinesComeFromTheAnalysisNotFromAnotherReadOfTheBytes) {
    // The same file through the ordinary importer, for comparison.
    ModelHarness reference{gate.generate()};
    // The same material as in the fixture, so both imports place the outlines by the same
    // measurements and the curves can be compared exactly.
    reference.m().document().mutate("Job", [](Project& p) {
        p.job.width = 600;
        p.job.height = 400;
    });
    reference.m().imports().importVectors({stepFixture("plate.step")}, std::make_shared<STEPVectorImporter>());
    ASSERT_FALSE(reference.m().document().project().paths.empty());

    read(stepFixture("plate.step"));
    ASSERT_TRUE(m().imports().stepImport());
    // A copy, so the bytes can be exchanged while the analysis and the parsed file stay as the
    // read left them.
    STEPImport pending = *m().imports().stepImport();
    // Bytes no reader accepts: a second parse would fail the import.
    pending.data = std::make_shared<const std::string>("not a STEP file");
    const std::size_t undoBefore = m().document().undoStack().size();
    // The three flags ask for outlines and toolpaths but no 3D model, which matches what the
    // ordinary importer brings in.
    m().imports().runSTEPImport(pending, true, true, false);

    const auto& got = m().document().project().paths;
    const auto& want = reference.m().document().project().paths;
    ASSERT_EQ(got.size(), want.size());
    // Curves are compared and not whole paths, because each import gives its paths fresh ids.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].curve(), want[i].curve());
    EXPECT_EQ(m().document().project().toolpaths->size(), reference.m().document().project().toolpaths->size());
    EXPECT_FALSE(m().document().project().toolpaths->empty());
    const auto layers = layerNames();
    // The outlines are sorted into layers by depth: "Top" for the upper face, and the depth with
    // one decimal for what lies 6 mm below.
    EXPECT_NE(std::find(layers.begin(), layers.end(), "Top"), layers.end());
    EXPECT_NE(std::find(layers.begin(), layers.end(), "Depth 6.0 mm"), layers.end());
    ASSERT_GT(m().document().undoStack().size(), undoBefore);
    // The undo step reads the same whichever way the file came in.
    EXPECT_EQ(undoLabels(m()).back(), undoLabels(reference.m()).back());
    EXPECT_FALSE(m().imports().stepBusy());
}

TEST_F(STEPImportFixture, TheRoadsTakeOnlyWhatWasAskedFor) {
    read(stepFixture("plate.step"));
    ASSERT_TRUE(m().imports().stepImport());
    const STEPImport plate = *m().imports().stepImport();
    // The same file and bytes with the analysis emptied. If the import parsed the data again, it
    // would find outlines in this case.
    STEPImport empty = plate;
    empty.analysis = {};
    struct Case {
        std::string name;
        const STEPImport* pending;
        bool outlines, toolpaths, model3D;
        bool paths, toolpathsAdded;
    };
    // Toolpaths follow the outlines, so asking for toolpaths alone brings nothing, and neither
    // does an empty analysis with both switched on. The 3D model needs a signed-in user. The
    // entries point at the two local imports above, which outlive the loop.
    const std::vector<Case> cases = {
        {"outlines without toolpaths", &plate, true, false, false, true, false},
        {"nothing to import", &empty, true, true, false, false, false},
        {"outlines off", &plate, false, true, false, false, false},
        {"3D model while signed out", &plate, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness fresh{gate.generate()};
        fresh.m().imports().runSTEPImport(*c.pending, c.outlines, c.toolpaths, c.model3D);
        EXPECT_EQ(!fresh.m().document().project().paths.empty(), c.paths);
        EXPECT_EQ(!fresh.m().document().project().toolpaths->empty(), c.toolpathsAdded);
        EXPECT_FALSE(fresh.m().imports().stepBusy());
        // With nothing to add the import ends quietly: no alert, no undo step and no busy text
        // left behind.
        if (!c.paths) {
            EXPECT_FALSE(fresh.m().messages().alert());
            EXPECT_TRUE(fresh.m().document().undoStack().empty());
        }
    }
}

TEST_F(STEPImportFixture, LaunchAutomationImportsAtOnceWithoutTheSheet) {
    // With this set, a successful read goes straight on to the import instead of leaving a pending
    // one for the sheet. It serves one read and is cleared by it.
    m().imports().stepHookRun = true;
    m().imports().stepHookView = STEPOutlines::View::top;
    read(stepFixture("plate.step"));
    EXPECT_FALSE(m().imports().stepImport());
    EXPECT_FALSE(m().imports().stepHookRun);
    EXPECT_FALSE(m().document().project().paths.empty());
    EXPECT_FALSE(m().document().project().toolpaths->empty());
    EXPECT_FALSE(m().imports().stepBusy());

    // A failed read leaves the request for the next one.
    m().imports().stepHookRun = false;
    read(file("bad.step", "hello"));
    // This asks whether a request is present, not what it holds: the value set above was false,
    // and the check still passes. Clearing the request takes an empty optional.
    EXPECT_TRUE(m().imports().stepHookRun);
}

TEST_F(STEPImportFixture, StopClearsTheBusyTextAndDropsTheRunningRead) {
    // Sets the text with no conversion behind it, so stopping has to clear it even when there is
    // nothing to cancel.
    m().imports().setStepBusy(std::string("Converting plate.step on Quarn Cloud…"));
    m().imports().stopSTEPConversion();
    EXPECT_FALSE(m().imports().stepBusy());

    m().imports().prepareSTEPImport(stepFixture("plate.step"));
    // Called while the read is still under way. The read may run to its end, but its result is
    // dropped: no pending import and no alert.
    m().imports().stopSTEPConversion();
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().modelLoading(); }));
    EXPECT_FALSE(m().imports().stepImport());
    EXPECT_FALSE(m().messages().alert());

    // A second read takes over: only its outcome shows, and the badge stays with it.
    m().imports().prepareSTEPImport(stepFixture("plate.step"));
    // Starts before the first read has landed, and the badge changes to the new name at once. When
    // the plate's read ends, it must neither take the badge away nor leave its own import, so what
    // is pending in the end is the cone.
    m().imports().prepareSTEPImport(stepFixture("cone.step"));
    EXPECT_EQ(m().imports().modelLoading(), "cone.step");
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().modelLoading(); }));
    ASSERT_TRUE(m().imports().stepImport());
    EXPECT_EQ(fs::path(m().imports().stepImport()->url).filename(), "cone.step");
}

// STEP export -------------------------------------------------------------------------

// Posts progress from its own thread, then waits to be told how to answer.
class ThreadedExporter : public STEPDesignExporter {
public:
    struct Task : ConversionTask {
        // Only records that a cancel was asked for. The stored callbacks keep working, which lets
        // a test answer after the stop as a slow service would.
        std::atomic<bool> cancelled{false};
        void cancel() override { cancelled = true; }
    };
    std::string design;
    ConversionProgress progress;
    ConversionDone done;
    std::shared_ptr<Task> task = std::make_shared<Task>();
    // Keeps the design and both callbacks and returns without answering. The test then decides
    // when progress and the result arrive, and an empty done shows that no export was ever sent.
    std::shared_ptr<ConversionTask> exportSTEP(std::string d, ConversionProgress p, ConversionDone finished) override {
        design = std::move(d);
        progress = std::move(p);
        done = std::move(finished);
        return task;
    }
    void postFromThread(const std::string& text) {
        // The join means the progress callback has been called when this returns. Its effect on
        // the model may come later, so tests wait for the text to change.
        std::thread([this, text] { progress(text); }).join();
    }
};

struct STEPExportFixture : STEPImportFixture {
    std::shared_ptr<ThreadedExporter> exporter = std::make_shared<ThreadedExporter>();
    // The plate's outlines with their suggested toolpaths, calculated.
    void platePart() {
        // Makes the read import at once, so outlines and toolpaths are in the project without a
        // trip through the sheet.
        m().imports().stepHookRun = false;
        read(stepFixture("plate.step"));
        ASSERT_FALSE(m().document().project().toolpaths->empty());
        // An export sends calculated cuts, so every toolpath needs its result first. Until then
        // the model could find nothing to save.
        ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().generation().results().size() == m().document().project().toolpaths->size(); }));
    }
};

// The exporter is checked before the cuts. Signed out, the message is about signing in even though
// the project is empty; with an exporter in place the same project gets the alert about having
// nothing to save.
TEST_F(STEPExportFixture, WithoutAnExporterOrCutsNothingIsSent) {
    std::optional<bool> result;
    m().imports().startSTEPExport(std::nullopt, std::nullopt, [&](bool ok) { result = ok; });
    EXPECT_EQ(result, false);
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't save as STEP");
    EXPECT_EQ(m().messages().alert()->message,
              "Sign in to save as STEP (Account in the toolbar). Or export 3MF or OBJ instead.");

    m().imports().stepExporterOverride = exporter;
    // Emptied so that the second false must come from the second call. Both refusals arrive before
    // startSTEPExport returns, which is why nothing is waited for.
    result.reset();
    m().imports().startSTEPExport(std::nullopt, std::nullopt, [&](bool ok) { result = ok; });
    EXPECT_EQ(result, false);
    EXPECT_EQ(m().messages().alert()->title, "Nothing to save as STEP");
    // An empty function means exportSTEP was never called, so no design left the model.
    EXPECT_FALSE(exporter->done);
    EXPECT_FALSE(m().imports().stepExportBusy());
}

TEST_F(STEPExportFixture, ProgressFromAnotherThreadShowsUntilStop) {
    platePart();
    m().imports().stepExporterOverride = exporter;
    // The import of the plate may have left an alert of its own, and the test ends by checking
    // that the export raised none.
    m().messages().setAlert(std::nullopt);
    std::optional<bool> result;
    m().imports().startSTEPExport(std::nullopt, std::nullopt, [&](bool ok) { result = ok; });
    EXPECT_EQ(m().imports().stepExportBusy(), "Sending the design to Quarn Cloud…");
    ASSERT_TRUE(exporter->done);
    // What is sent is a cut list in text form, and it must read back with at least one cut.
    EXPECT_FALSE(CutList::parse(exporter->design).cuts.empty());

    exporter->postFromThread("Building the solid…");
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().imports().stepExportBusy() == "Building the solid…"; }));

    m().imports().stopSTEPExport();
    // The busy text goes at once, without waiting for the exporter to confirm the cancel.
    EXPECT_FALSE(m().imports().stepExportBusy());
    EXPECT_TRUE(exporter->task->cancelled);
    EXPECT_FALSE(m().imports().stepExportRunning());
    // Progress and even a valid STEP answer arrive after the stop. Neither may bring back the busy
    // text, raise an alert or record the end of a conversion, and the caller is told false.
    exporter->postFromThread("Still going…");
    exporter->done(ConvertedFile{"ISO-10303-21;\nHEADER;", {}}, nullptr);
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    EXPECT_FALSE(m().imports().stepExportBusy());
    EXPECT_FALSE(m().messages().alert());
    EXPECT_FALSE(m().imports().lastCloudConversionEnd());
}

TEST_F(STEPExportFixture, TheAnswerIsCheckedAndWrittenToTheDestination) {
    platePart();
    m().imports().stepExporterOverride = exporter;
    struct Case {
        std::string name;
        std::optional<std::string> bytes; // none: the exporter fails
        bool ok;
        std::string message;
    };
    // The answer is judged by its content, so a web page returned in place of a STEP file is
    // refused. An exporter's own error is shown with the advice about 3MF or OBJ added after a
    // blank line.
    const std::vector<Case> cases = {
        {"a STEP file", "ISO-10303-21;\nHEADER;\nENDSEC;\n", true, ""},
        {"not a STEP file", "<html>busy</html>", false, "Quarn Cloud didn't return a STEP file. Try again."},
        {"a failure", std::nullopt, false, "The service is busy.\n\nOr export 3MF or OBJ instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().messages().setAlert(std::nullopt);
        const std::string to = folder.filePath("part.step").toStdString();
        // Removes the file an earlier case may have written, so its existence tells about this
        // case alone. Removing a file that isn't there is no error.
        fs::remove(to);
        std::optional<bool> result;
        // With a destination given, the file is written there directly and no save dialog has to
        // be scripted.
        m().imports().startSTEPExport(std::nullopt, to, [&](bool ok) { result = ok; });
        if (c.bytes)
            exporter->done(ConvertedFile{*c.bytes, {}}, nullptr);
        else
            exporter->done(std::nullopt, std::make_exception_ptr(std::runtime_error("The service is busy.")));
        ASSERT_TRUE(testing::waitUntil(m(), [&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.ok);
        EXPECT_EQ(fs::exists(to), c.ok);
        EXPECT_FALSE(m().imports().stepExportBusy());
        // Recorded for a success, a wrong answer and a failure alike, unlike an export the user
        // stopped. openConversion uses this time to ignore notices that follow soon after.
        EXPECT_TRUE(m().imports().lastCloudConversionEnd());
        if (c.ok) {
            EXPECT_FALSE(m().messages().alert());
            EXPECT_EQ(fileio::readFile(to), *c.bytes);
        } else {
            ASSERT_TRUE(m().messages().alert());
            EXPECT_EQ(m().messages().alert()->title, "Couldn't save as STEP");
            EXPECT_EQ(m().messages().alert()->message, c.message);
        }
    }
}

TEST(STEPExportSummary, CountsAndPluralsFollowTheReport) {
    CutList list;
    // Three drills of no particular kind: the summary uses only how many cuts the list has, and
    // only when the report gives no number of its own.
    list.cuts.assign(3, CutList::Drill{});
    struct Case {
        std::int64_t solids, faces, includedCuts;
        std::vector<std::string> warnings;
        std::string text;
    };
    const std::string tail = ", in millimeters. Opens in Fusion 360, SolidWorks, Onshape and FreeCAD.";
    // The report's includedCuts wins, so 1 and 5 appear although the list has three cuts; at 0 the
    // list's three are used. Warnings follow after a blank line, one to a line.
    const std::vector<Case> cases = {
        {1, 12, 1, {}, "1 solid, 12 faces, 1 cut" + tail},
        {2, 1, 0, {}, "2 solids, 1 faces, 3 cuts" + tail},
        {1, 40, 5, {"A hole was too small.", "A tab was left out."},
         "1 solid, 40 faces, 5 cuts" + tail + "\n\nA hole was too small.\nA tab was left out."},
    };
    for (const Case& c : cases) {
        ConversionReport report;
        report.solids = c.solids;
        report.faces = c.faces;
        report.includedCuts = c.includedCuts;
        report.warnings = c.warnings;
        EXPECT_EQ(Imports::stepSummary(report, list), c.text);
    }
}

// Drops ----------------------------------------------------------------------------

TEST(FileDrops, EveryBatchGoesToItsFlow) {
    enum class State { untouched, withPaths, changedButEmpty, withUnsavedPaths };
    struct Case {
        const char* what;
        std::vector<std::string> names;
        State state;
        bool handled;
        std::vector<std::string> steps; // observed: "open x", "import x,y", "model x", "step x", "picture x", "ask"
    };
    // A project file wins over everything dropped with it. Otherwise vectors are imported and the
    // first mesh is loaded; a STEP file beside a mesh is read only on an untouched project. A
    // picture is placed only if no vectors came along, and just the first one. On an untouched
    // project the first file names a new job and each SVG gets its own import step, while on a
    // project with paths the SVGs share one.
    const std::vector<Case> cases = {
        {"a project with an SVG", {"p.quarn", "a.svg"}, State::withPaths, true, {"open p.quarn"}},
        {"a project over unsaved work asks first", {"p.quarn"}, State::withUnsavedPaths, true, {"ask", "open p.quarn"}},
        {"a JSON file is a project", {"x.json"}, State::withPaths, true, {"open x.json"}},
        {"changed but empty opens over without asking", {"p.quarn"}, State::changedButEmpty, true, {"open p.quarn"}},
        {"two SVGs on an untouched project", {"a.svg", "b.svg"}, State::untouched, true, {"new a", "import a.svg", "import b.svg"}},
        {"two SVGs on a project with paths", {"a.svg", "b.svg"}, State::withPaths, true, {"import a.svg,b.svg"}},
        {"an STL and an SVG", {"m.stl", "a.svg"}, State::withPaths, true, {"import a.svg", "model m.stl"}},
        {"an STL and a STEP file", {"m.stl", "s.step"}, State::withPaths, true, {"model m.stl"}},
        {"an STL and a STEP file on an untouched project", {"m.stl", "s.step"}, State::untouched, true,
         {"new m", "model m.stl", "step s.step"}},
        {"a STEP file alone, untouched", {"s.STEP"}, State::untouched, true, {"new s", "step s.STEP"}},
        {"a STEP file alone on paths", {"s.stp"}, State::withPaths, true, {"step s.stp"}},
        {"two pictures", {"a.png", "b.jpg"}, State::withPaths, true, {"picture a.png"}},
        {"a picture with an SVG", {"a.png", "b.svg"}, State::withPaths, true, {"import b.svg"}},
        {"unhandled kinds only", {"notes.txt", "x.zip"}, State::withPaths, false, {}},
        {"nothing", {}, State::withPaths, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatedGenerator gate;
        gate.releaseAll();
        ModelHarness h{gate.generate()};
        AppModel& m = h.m();
        QTemporaryDir dir;
        std::vector<std::string> paths;
        for (const std::string& n : c.names) {
            const std::string p = dir.filePath(QString::fromStdString(n)).toStdString();
            paths.push_back(p);
        }
        // Fixtures: a project with one path, SVGs with one rectangle, an STL
        // that fails to read, a picture of a grey square.
        {
            // A second model makes the project files, so the undo stack and dirty flag of the
            // model under test aren't touched by the preparation.
            ModelHarness other;
            other.m().editing().addPaths({rectanglePath(1, 1, 2, 2)}, false, "Draw");
            for (const std::string& p : paths) {
                const std::string ext = fs::path(p).extension().string();
                if (ext == ".quarn" || ext == ".json") {
                    ASSERT_TRUE(other.m().document().writeProject(p, true));
                }
                if (ext == ".svg") writeFile(p, rectangleSVG(10, 10, 40, 20));
                if (ext == ".png" || ext == ".jpg") {
                    QImage image(20, 10, QImage::Format_RGB32);
                    image.fill(Qt::gray);
                    image.save(QString::fromStdString(p), ext == ".png" ? "PNG" : "JPG");
                }
            }
        }
        if (c.state == State::withPaths || c.state == State::withUnsavedPaths) {
            m.editing().addPaths({rectanglePath(300, 300, 5, 5)}, false, "Draw");
            // Set explicitly after drawing, since drawing changes the document: only
            // withUnsavedPaths may lead to the question about saving.
            m.document().setDirty(c.state == State::withUnsavedPaths);
        }
        if (c.state == State::changedButEmpty) m.document().setDirty(true);

        std::vector<std::string> steps;
        // Records the route and starts no read, so the STEP files of these cases need not exist.
        m.imports().stepFlows().prepareImport = [&](const std::string& p) { steps.push_back("step " + fs::path(p).filename().string()); };
        h.dialogs.answers = {2}; // Don't Save
        // The number of questions before the drop; any growth means the user was asked.
        const std::size_t asked = h.dialogs.asked.size();
        const std::string nameBefore = m.document().project().job.name;
        const bool handled = m.imports().dropFiles(paths);
        if (h.dialogs.asked.size() > asked) steps.push_back("ask");
        // The model's read starts with the drop; it may end before the vectors' read does.
        if (m.imports().modelLoading()) steps.push_back("model " + *m.imports().modelLoading());
        // A picture is decoded on the pool and lands as the event loop turns.
        ASSERT_TRUE(testing::waitUntil(m, [&] { return !m.editing().placingPicture(); }));
        ASSERT_TRUE(testing::waitUntil(m, [&] { return !m.imports().readingVectors(); }));
        // Opening a project may change the job's name too, so a new job is assumed only if the
        // document has no file.
        if (m.document().fileURL()) steps.push_back("open " + fs::path(*m.document().fileURL()).filename().string());
        else if (m.document().project().job.name != nameBefore) steps.push_back("new " + m.document().project().job.name);
        for (const Document::UndoEntry& e : m.document().undoStack()) {
            if (e.label.rfind("Import ", 0) == 0) {
                // Cuts off the seven characters of "Import " and then removes the spaces, which
                // turns "a.svg, b.svg" into the table's "a.svg,b.svg".
                std::string names = e.label.substr(7);
                std::erase(names, ' ');
                steps.push_back("import " + names);
            }
            if (e.label.rfind("Place image ", 0) == 0) steps.push_back("picture " + e.label.substr(12));
        }
        // Both lists are sorted, so a case checks which steps happened and not their order.
        std::sort(steps.begin(), steps.end());
        std::vector<std::string> expected = c.steps;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(handled, c.handled);
        // handlesDrop answers while files are still being dragged and has to agree with what
        // dropFiles then does.
        EXPECT_EQ(m.imports().handlesDrop(paths), c.handled);
        EXPECT_EQ(steps, expected);
        // Lets a running model read finish before the model and the folder go out of scope.
        // Whether it succeeded is of no interest here.
        testing::waitUntil(m, [&] { return !m.imports().modelLoading(); });
    }
}

TEST_F(ImportFixture, TheImportModelChoiceRoutesByExtensionInLowerCase) {
    std::vector<std::string> stepped;
    m().imports().stepFlows().prepareImport = [&](const std::string& path) { stepped.push_back(path); };
    // Upper case .STP must take the STEP route; the extension is lowered for the comparison only,
    // as the next message still shows .CRV3D as written.
    m().imports().importModelChoice({"/nowhere/Model.STP"});
    EXPECT_EQ(stepped.size(), 1u);

    m().imports().importModelChoice({"/nowhere/project.CRV3D"});
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Nothing imported");
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::notImported),
              std::vector<std::string>{"project.CRV3D: Tavren can't read .CRV3D files"});

    m().messages().setAlert(std::nullopt);
    // From this menu a picture is read as a model and not placed as an image, so the project's
    // images stay empty whatever the read ends with.
    m().imports().importModelChoice({"/nowhere/depth.PNG"});
    EXPECT_EQ(m().imports().modelLoading(), "depth.PNG");
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().modelLoading(); }));
    EXPECT_TRUE(m().document().project().images->empty());

    // An empty list, as from a cancelled dialog, starts nothing.
    m().imports().importModelChoice({});
    EXPECT_EQ(stepped.size(), 1u);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Recent designs ------------------------------------------------------------------------

struct RecentsFixture : ::testing::Test {
    ModelHarness h;
    QTemporaryDir folder;
    // Designs in the temporary folder aren't recorded, and the tests' own files normally lie in
    // it. Pointing the setting at a folder that doesn't exist lets them count as ordinary files.
    RecentsFixture() { h.m().imports().recents().setTemporaryFolder("/nonexistent-temporary-folder"); }
    AppModel& m() { return h.m(); }
    std::string recentsFile() const { return h.dataDir.filePath("recent-designs.json").toStdString(); }
    std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }
};

TEST_F(RecentsFixture, SavingAndOpeningPutTheFileFirstWithAWholeSecondUTCDate) {
    m().editing().addPaths({rectanglePath(1, 1, 2, 2)}, false, "Draw");
    ASSERT_TRUE(m().document().writeProject(path("b.quarn"), true));
    ASSERT_TRUE(m().document().writeProject(path("a.quarn"), true));
    ASSERT_TRUE(m().document().writeProject(path("b.quarn"), true));
    // After saving b, a and b again, opening a brings it back to the front. Each file keeps a
    // single entry that moves, so four events leave two entries.
    m().document().openFile(path("a.quarn"));
    const auto& list = m().imports().recents().recentLocal();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a.quarn");
    // Stored in canonical form, so a folder reached through a symbolic link gives the same entry
    // as its real path.
    EXPECT_EQ(list[0].path, fs::canonical(path("a.quarn")).string());
    EXPECT_EQ(list[1].name, "b.quarn");
    EXPECT_EQ(list[0].title(), "a");

    finishWritesLater(); // the list is written on the writing thread
    const nlohmann::json stored = nlohmann::json::parse(*fileio::readFile(recentsFile()));
    ASSERT_EQ(stored.size(), 2u);
    const std::string date = stored[0]["date"];
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(QString::fromStdString(date)).hasMatch())
        << date;
    EXPECT_EQ(stored[0].size(), 3u); // name, date and path only

    // The list survives the model.
    ModelHarness again;
    EXPECT_TRUE(again.m().imports().recents().recentLocal().empty()); // another data folder
    // Reads the same data folder with a new list object, so equality shows that everything in the
    // entries survives being written and read.
    RecentDesignList reread(h.dataDir.path().toStdString());
    EXPECT_EQ(reread.recentLocal(), list);
}

TEST_F(RecentsFixture, OnlyProjectFilesOutsideTheTemporaryFolderAreRecorded) {
    // Refused for its extension. The file isn't there at all, but neither is the next one, which
    // is recorded, so existence isn't what decides.
    m().imports().recents().noteRecent(path("drawing.svg"), 10);
    m().imports().recents().noteRecent(path("Upper.QUARN"), 10);
    // Changed halfway: the file noted before stays in the list, and only the one noted afterwards
    // is refused as temporary.
    m().imports().recents().setTemporaryFolder(folder.path().toStdString());
    m().imports().recents().noteRecent(path("scratch.quarn"), 11);
    ASSERT_EQ(m().imports().recents().recentLocal().size(), 1u);
    EXPECT_EQ(m().imports().recents().recentLocal()[0].name, "Upper.QUARN");
}

TEST_F(RecentsFixture, TwentyOneNotingsKeepTheNewestTwentyAndTheMenuShowsTen) {
    // The times rise with the number, so d0 is the oldest of the 21 and drops out, leaving d20
    // first and d1 last.
    for (int i = 0; i < 21; ++i) m().imports().recents().noteRecent(path("d" + std::to_string(i) + ".quarn"), 100 + i);
    const auto& list = m().imports().recents().recentLocal();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().name, "d20.quarn");
    EXPECT_EQ(list.back().name, "d1.quarn");
    // Ten is a limit on what the menu shows; the list in memory and the file both keep twenty.
    ASSERT_EQ(m().imports().recents().recentDesigns().size(), 10u);
    finishWritesLater(); // the list is written on the writing thread
    EXPECT_EQ(nlohmann::json::parse(*fileio::readFile(recentsFile())).size(), 20u);
}

TEST_F(RecentsFixture, AMovedFileIsReportedAndLosesItsEntry) {
    m().editing().addPaths({rectanglePath(1, 1, 2, 2)}, false, "Draw");
    ASSERT_TRUE(m().document().writeProject(path("a.quarn"), true));
    // Copied out of the list, because openRecent removes the entry when its file is gone and a
    // reference would then point at nothing.
    const RecentDesign entry = m().imports().recents().recentLocal().front();
    fs::rename(path("a.quarn"), path("moved.quarn"));
    m().designLibrary().openRecent(entry);
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't find “a.quarn”");
    EXPECT_EQ(m().messages().alert()->message, "It may have been moved or renamed. Use Open… to find it.");
    EXPECT_TRUE(m().imports().recents().recentLocal().empty());
    finishWritesLater(); // the list is written on the writing thread
    // The removal is written as well, as an empty array, so the entry doesn't return at the next
    // start.
    EXPECT_EQ(*fileio::readFile(recentsFile()), "[]");

    // A file still in place opens.
    ASSERT_TRUE(m().document().writeProject(path("moved.quarn"), true));
    m().document().startNewProject();
    m().designLibrary().openRecent(m().imports().recents().recentLocal().front());
    EXPECT_EQ(m().document().fileURL(), path("moved.quarn"));
}

TEST_F(RecentsFixture, EntriesMadeElsewhereAreWrittenBackUnchangedAndABadFileReadsAsEmpty) {
    const std::string foreign =
        R"({"bookmark":"AAEC","cloudID":"f-1","date":"2025-03-14T09:26:53Z","device":"Workshop","name":"Tray.quarn"})";
    writeFile(recentsFile(), "[" + foreign + "]");
    // Builds the model again over the same data folder so that it loads the file just written. The
    // new model has its own list, so the temporary folder must be set once more.
    h.build({});
    m().imports().recents().setTemporaryFolder("/nonexistent-temporary-folder");
    ASSERT_EQ(m().imports().recents().recentLocal().size(), 1u);
    // An entry with no path on this machine is titled with its device, so it can be told from a
    // local file of the same name.
    EXPECT_EQ(m().imports().recents().recentLocal()[0].title(), "Tray — Tavren Cloud, Workshop");
    m().imports().recents().noteRecent(path("new.quarn"), 1000);
    finishWritesLater(); // the list is written on the writing thread
    const nlohmann::json stored = nlohmann::json::parse(*fileio::readFile(recentsFile()));
    ASSERT_EQ(stored.size(), 2u);
    // Compared as parsed JSON, so key order and spacing don't matter, but the keys this list has
    // no use for, such as bookmark, must still be there after another design was noted.
    EXPECT_EQ(stored[1], nlohmann::json::parse(foreign));

    // An object in place of an array, an entry without a date, a date that doesn't parse, a path
    // that is a number, and text that isn't JSON. One bad entry makes the whole list read as
    // empty.
    for (const char* bad : {"{}", R"([{"name":"x.quarn"}])", R"([{"name":"x.quarn","date":"yesterday"}])",
                            R"([{"name":"x.quarn","date":"2025-03-14T09:26:53Z","path":7}])", "not json"}) {
        SCOPED_TRACE(bad);
        writeFile(recentsFile(), bad);
        RecentDesignList list(h.dataDir.path().toStdString(), "/nonexistent-temporary-folder");
        EXPECT_TRUE(list.recentLocal().empty());
        list.noteRecent(path("next.quarn"), 5);
        finishWritesLater(); // the list is written on the writing thread
        // The next noting replaces the bad file with a valid list of one entry.
        EXPECT_EQ(nlohmann::json::parse(*fileio::readFile(recentsFile())).size(), 1u);
    }
}

// 3D model import ------------------------------------------------------------------------

// A binary STL of an axis-aligned box.
std::string boxSTL(double w, double h, double d) {
    // Corners 0 to 3 are the bottom and 4 to 7 lie straight above them, in the same order around
    // the box.
    const std::array<std::array<double, 3>, 8> v{{{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0},
                                                  {0, 0, d}, {w, 0, d}, {w, h, d}, {0, h, d}}};
    // Two triangles for each of the six sides, with the corners counter-clockwise as seen from
    // outside, so the surface faces outwards.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    // The 80 byte header is spaces, so it doesn't begin with "solid" as a text STL does. With the
    // count and twelve records of 50 bytes the file comes to 80 + 4 + 600 = 684 bytes.
    std::string out(80, ' ');
    const std::uint32_t count = 12;
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& f : faces) {
        // The normal is left at zero, so the direction of a face is given by the order of its
        // corners alone.
        const float zero[3] = {0, 0, 0};
        out.append(reinterpret_cast<const char*>(zero), 12);
        for (int corner : f)
            for (double c : v[static_cast<std::size_t>(corner)]) {
                const auto value = static_cast<float>(c);
                out.append(reinterpret_cast<const char*>(&value), 4);
            }
        // The two attribute bytes end the record: 12 for the normal, 36 for three corners and
        // these make 50. Without them each following triangle would be read out of step.
        out.append(2, '\0');
    }
    return out;
}

struct ModelImportFixture : ::testing::Test {
    ModelHarness h;
    QTemporaryDir folder;
    AppModel& m() { return h.m(); }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        writeFile(path, bytes);
        return path;
    }
    std::optional<ModelImport> load(const std::string& path) {
        // Clears the import of an earlier load, so a failed read returns nothing instead of the
        // previous model.
        m().imports().setModelImport(std::nullopt);
        m().imports().prepareModelImport(path);
        // The badge has to be up already, or the wait below would end before the read began.
        EXPECT_EQ(m().imports().modelLoading(), fs::path(path).filename().string());
        EXPECT_FALSE(m().imports().modelImport()); // read on the pool, not here
        testing::waitUntil(m(), [&] { return !m().imports().modelLoading(); });
        return m().imports().modelImport();
    }
};

TEST_F(ModelImportFixture, ALargeMeshIsSizedForTheMaterialWithBothWarnings) {
    m().document().mutate("Job", [](Project& p) {
        p.job.units = Units::millimeters;
        p.job.width = 200;
        p.job.height = 100;
        p.job.thickness = 18;
    });
    const auto pending = load(file("box.stl", boxSTL(300, 150, 40)));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->format, ModelFormat::stl);
    // A 300 by 150 by 40 box on 200 by 100 by 18 material. The width comes to 160, four fifths of
    // the material; the height keeps the box's proportions at 160 × 150 / 300 = 80; and the depth
    // of 9 is half the thickness.
    const ModelSize size = m().imports().suggestedModelSize(*pending);
    EXPECT_NEAR(size.width, 160, 1e-9);
    EXPECT_NEAR(size.height, 80, 0.2);
    EXPECT_NEAR(size.depth, 9, 1e-9);
    // Footprint and height are checked apart, so this box gets both warnings. They quote the size
    // in the file and not the reduced one.
    EXPECT_EQ(pending->warnings(m().document().project().job, size.width, size.height, size.depth),
              (std::vector<std::string>{
                  "The model in the file is 300.00 × 150.00 mm, bigger than the 200.00 × 100.00 mm material; it is "
                  "scaled down to fit.",
                  "The model in the file is 40.00 mm tall, more than the material's 18.00 mm; the depth is reduced to "
                  "suit."}));

    ModelImport inches = *pending;
    // An STL carries no units, so the same numbers can be read as inches: 300 × 25.4 = 7620 mm.
    inches.fileUnits = Units::inches;
    EXPECT_NEAR(inches.fileSizeMM()->across, 7620, 1e-6);
}

TEST_F(ModelImportFixture, TheContentDecidesForAnUnknownNameAndBadContentIsReported) {
    // The name says nothing about the format, so the content has to be recognised as an STL. The
    // text file named .png below shows that a known extension doesn't save bad content.
    const auto mesh = load(file("relief.dat", boxSTL(30, 20, 5)));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->format, ModelFormat::stl);

    EXPECT_FALSE(load(file("fake.png", "This is only text.")));
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't import the 3D model");

    // Refused from its size, before a byte is read.
    const std::string huge = file("huge.stl", "");
    fs::resize_file(huge, Imports::maxModelFileBytes + 1);
    EXPECT_FALSE(load(huge));
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->message, "The file is too large to import (1074 MB).");
}

TEST_F(ModelImportFixture, APictureOfTwoShapesPlacesTwoNumberedModelsInOneStep) {
    // Two white squares of 40 by 40 pixels on black, at x 10 to 49 and 70 to 109. The 20 black
    // columns between them are what separates the picture into two shapes.
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 10; y < 50; ++y)
        for (int x = 0; x < 120; ++x)
            if ((x >= 10 && x < 50) || (x >= 70 && x < 110)) image.setPixel(x, y, qRgb(255, 255, 255));
    const std::string path = folder.filePath("shapes.png").toStdString();
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    const auto pending = load(path);
    ASSERT_TRUE(pending);
    // A picture has no mesh format, so this is empty where an STL reports stl.
    EXPECT_FALSE(pending->format);
    const std::size_t steps = m().document().undoStack().size();
    // Placed 120 by 60, the picture's own proportions, and 6 deep. Both shapes come from one map,
    // so they share the file name, are numbered from 1 and go in as a single undo step.
    const auto placed = m().imports().placeModel(pending->map, "shapes.png", 120, 60, 6, std::nullopt);
    ASSERT_TRUE(placed);
    ASSERT_EQ(m().document().project().models->size(), 2u);
    EXPECT_EQ((*m().document().project().models)[0].name, "shapes.png (1)");
    EXPECT_EQ((*m().document().project().models)[1].name, "shapes.png (2)");
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(m().document().undoStack().back().label, "Import 3D model shapes.png");
    EXPECT_EQ(m().editing().selection().size(), 2u);
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::toolpaths);
}

} // namespace
} // namespace quarn

#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

// Placing library designs ------------------------------------------------------------------

struct PlaceDesignFixture : ::testing::Test {
    ModelHarness h;
    std::shared_ptr<ScriptedImporter> scripted = std::make_shared<ScriptedImporter>();
    PlaceDesignFixture() {
        // placeDesign is told a format and finds the importer itself, so the scripted one has to
        // be registered; the destructor takes it out of the shared registry again.
        ImporterRegistry::shared().registerImporter(scripted);
        h.m().document().mutate("Job", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 100;
            p.job.height = 100;
        });
    }
    ~PlaceDesignFixture() override { ImporterRegistry::shared().unregisterImporter(scripted->id()); }
    AppModel& m() { return h.m(); }
};

// The 200 by 100 design must fit 100 by 100, so the scale is the smaller of 0.5 and 1. It becomes
// 100 by 50 and is centred: x 0 to 100, y 25 to 75. Where the file had it, at 500, 500, makes no
// difference.
TEST_F(PlaceDesignFixture, ALargeDesignShrinksToFitAndIsCentred) {
    ImportedVectors design;
    design.paths = {rectanglePath(500, 500, 200, 100)};
    scripted->results["Sign.scripted"] = design;
    // The format is given in capitals, yet the result is found under "Sign.scripted": the importer
    // sees the design's name with the extension in lower case.
    const std::vector<VectorPath> placed = m().imports().placeDesign("x", "SCRIPTED", "Sign");
    ASSERT_EQ(placed.size(), 1u);
    const Rect2 b = placed[0].bounds();
    EXPECT_NEAR(b.minX, 0, 1e-9);
    EXPECT_NEAR(b.maxX, 100, 1e-9);
    EXPECT_NEAR(b.minY, 25, 1e-9);
    EXPECT_NEAR(b.maxY, 75, 1e-9);
    EXPECT_EQ(m().document().undoStack().back().label, "Add Sign from library");
    EXPECT_EQ(m().editing().selection(), Project::IDSet{placed[0].id});
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::imported),
              std::vector<std::string>{"“Sign” was scaled to 50% to fit the material."});
    EXPECT_EQ(m().messages().alert()->title, "Added Sign");
}

TEST_F(PlaceDesignFixture, ADesignWithToolpathsKeepsItsSizeAndSaysSo) {
    ImportedVectors design;
    const VectorPath path = rectanglePath(0, 0, 200, 100);
    design.paths = {path};
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.kind = ToolpathKind::profile;
    spec.tool = Tool::defaults().front();
    spec.pathIDs = {path.id};
    // A toolpath in the design is what forbids scaling, since its bit and depths were chosen for
    // the real size.
    design.toolpaths = {spec};
    scripted->results["Tray.scripted"] = design;
    const std::vector<VectorPath> placed = m().imports().placeDesign("x", "scripted", "Tray");
    const Rect2 b = placed[0].bounds();
    EXPECT_NEAR(b.maxX - b.minX, 200, 1e-9);
    // Still centred although it doesn't fit: (100 - 200) / 2 = -50, so it sticks out equally on
    // both sides.
    EXPECT_NEAR(b.minX, -50, 1e-9);
    ASSERT_EQ(m().document().project().toolpaths->size(), 1u);
    // As with imports, the toolpath has to follow its path to the id it was given in this project.
    EXPECT_EQ(m().document().project().toolpaths->front().pathIDs, std::vector<Uuid>{placed[0].id});
    EXPECT_EQ(reportLines(m(), ImportNote::Kind::check),
              std::vector<std::string>{"“Tray” is 200.00 × 100.00 mm and the material is 100.00 × 100.00 mm. It was "
                                       "placed at its real size, because a project's toolpaths and 3D model are made "
                                       "for that size."});
}

TEST_F(PlaceDesignFixture, AnUnknownFormatOrAnEmptyDesignIsRefused) {
    try {
        m().imports().placeDesign("x", "XYZ", "Odd");
        // Reached only if placeDesign returns without throwing. The message names the format in
        // lower case, though it was asked for as XYZ.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No importer is installed for .xyz files.");
    }
    scripted->results["Empty.scripted"] = ImportedVectors{};
    EXPECT_THROW(m().imports().placeDesign("x", "scripted", "Empty"), std::exception);
    // The one step is the fixture's job setup, so a refused design leaves no trace in the undo
    // stack.
    EXPECT_EQ(m().document().undoStack().size(), 1u);
}

// Depth maps traced as pictures ----------------------------------------------------------------

TEST(DepthMapTrace, TheSeedCarriesTheLevelAndFollowsTheSheetItCameFrom) {
    ModelHarness h;
    AppModel& m = h.m();
    std::vector<float> heights(40 * 20);
    // A ramp that rises from 0 in the first column to 1 in the last, the same in each of the 20
    // rows, since i % 40 is the column.
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<float>(i % 40) / 39.0f;
    const HeightMap map(40, 20, heights);
    Project p = m.document().project();
    // Adds the model and its frame to a copy of the project, which takes effect only with the
    // setProject call after it.
    const PlacedModel model = testing::placeModel(p, 10, 10, 80, 40, map, 5, "Leaf.stl");
    m.document().setProject(p);

    const std::optional<TraceSeed> seed = m.imports().depthMapTraceSeed(model.id);
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->name, "Leaf depth map");
    EXPECT_EQ(seed->frameName, "the model");
    EXPECT_TRUE(seed->traceLightAreas);
    // The frame is given as corners: 80 by 40 placed at (10, 10) reaches to (90, 50).
    EXPECT_EQ(seed->frame, Rect2(10, 10, 90, 50));
    EXPECT_FALSE(seed->png.empty());
    const std::optional<double> level = ReliefTrace::defaultLevel(model.heightMap(), 5);
    // There may be no default level, and then the seed must have no threshold either. Otherwise it
    // is the level as a share of the model's depth: 2 of 5 mm would be 0.4.
    ASSERT_EQ(seed->threshold.has_value(), level.has_value());
    if (level) {
        EXPECT_DOUBLE_EQ(*seed->threshold, *level / 5);
    }

    m.view().setSheetShown(ViewRequests::Sheet::traceDetail, true);
    // Coming from the detail sheet, the seed is only queued and that sheet is closed; the trace
    // sheet doesn't open while the other is still on its way out. No model is named here, and the
    // project has just the one.
    m.imports().traceDepthMapAsImage(std::nullopt, true);
    EXPECT_TRUE(m.imports().queuedImageTraceSeed());
    EXPECT_FALSE(m.imports().imageTraceSeed());
    EXPECT_FALSE(m.view().sheetShown(ViewRequests::Sheet::traceDetail));
    EXPECT_FALSE(m.view().sheetShown(ViewRequests::Sheet::imageTrace));

    // With no sheet to wait for, the seed is set directly and the trace sheet opens at once.
    m.imports().traceDepthMapAsImage(model.id, false);
    EXPECT_TRUE(m.imports().imageTraceSeed());
    EXPECT_TRUE(m.view().sheetShown(ViewRequests::Sheet::imageTrace));

    Project without = m.document().project();
    // The model stays but its frame path goes. The seed takes its position and size from that
    // frame, so without it there is none.
    without.paths.eraseIf([&](const VectorPath& v) { return v.id == model.frameID; });
    m.document().setProject(without);
    EXPECT_FALSE(m.imports().depthMapTraceSeed(model.id));
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Finished cloud conversions and the STEP export's absent state ------------------------------

TEST(CloudConversionsFlow, ANotificationSoonAfterAConversionEndedIsIgnored) {
    ModelHarness h;
    AppModel& m = h.m();
    std::vector<std::string> fetched;
    std::function<void(std::optional<FetchedConversion>, const std::string&)> answer;
    m.imports().cloudConversions().signedIn = [] { return true; };
    m.imports().cloudConversions().fetch = [&](const std::string& id, auto done) {
        fetched.push_back(id);
        // Keeps the callback so the test can answer later; until then the fetch is under way.
        answer = done;
    };
    // Starts the quiet time at the harness's clock. After 300 seconds a notice is still ignored as
    // one for the conversion just finished; 360 more make 660, which is past it.
    m.imports().setLastCloudConversionEnd(h.clock.wallClock());
    h.clock.advance(300);
    m.imports().openConversion("job-1", false);
    EXPECT_TRUE(fetched.empty());
    h.clock.advance(360);
    // The quiet time is over by now, so what holds this one back is the running conversion.
    m.imports().setStepBusy("Converting…");
    m.imports().openConversion("job-1", false);
    EXPECT_TRUE(fetched.empty());
    m.imports().setStepBusy(std::nullopt);
    // A notice without an id has nothing to fetch, even when the user is signed in and nothing is
    // running.
    m.imports().openConversion(std::nullopt, false);
    EXPECT_TRUE(fetched.empty());
    m.imports().openConversion("job-1", true);
    EXPECT_EQ(fetched, std::vector<std::string>{"job-1"});

    // The failure text from the service is kept and the advice to export a mesh is added after a
    // blank line.
    answer(std::nullopt, "The conversion failed.");
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "The 3D conversion didn't finish");
    EXPECT_EQ(m.messages().alert()->message, "The conversion failed.\n\nOr export STL or 3MF from your CAD "
                                             "program and import that as a 3D model.");

    // Signed out: nothing at all.
    m.imports().cloudConversions().signedIn = [] { return false; };
    m.imports().openConversion("job-2", false);
    EXPECT_EQ(fetched.size(), 1u);
}

TEST(CloudConversionsFlow, AMeshResultOpensTheModelImportFromAPrivateFolderThatGoesAway) {
    ModelHarness h;
    AppModel& m = h.m();
    QTemporaryDir temp;
    // Sends temporary folders made from here on into an empty one of the test's own, where they
    // can be seen and counted. It is unset at the end so later tests don't use a deleted folder.
    qputenv("TMPDIR", temp.path().toUtf8());
    m.imports().cloudConversions().signedIn = [] { return true; };
    m.imports().cloudConversions().fetch = [&](const std::string&, auto done) {
        const std::string stl = boxSTL(30, 20, 5);
        // Answers inside the call, so the file has been written and its read has begun when
        // openConversion returns.
        done(FetchedConversion{std::vector<std::uint8_t>(stl.begin(), stl.end()), "step-to-mesh"}, "");
    };
    m.imports().openConversion("mesh-1", false);
    EXPECT_EQ(m.imports().modelLoading(), "Converted model.stl");
    bool privateFolder = false;
    // Looked for before anything is waited on, because the folder disappears once the model has
    // been read. Its permissions must be exactly the owner's, with none for group or others.
    for (const auto& e : fs::directory_iterator(temp.path().toStdString()))
        if (e.path().filename().string().rfind("push-", 0) == 0)
            privateFolder = (fs::status(e.path()).permissions() & fs::perms::all) == fs::perms::owner_all;
    EXPECT_TRUE(privateFolder);
    ASSERT_TRUE(testing::waitUntil(m, [&] { return m.imports().modelImport().has_value(); }));
    EXPECT_EQ(m.imports().modelImport()->format, ModelFormat::stl);
    // Nothing may be left behind, neither the converted file nor the folder made for it.
    EXPECT_TRUE(fs::is_empty(temp.path().toStdString()));
    qunsetenv("TMPDIR");
}

TEST(CloudConversionsFlow, SavingAsSTEPSignedOutSaysWhyAndAConvertedFileIsSaved) {
    ModelHarness h;
    AppModel& m = h.m();
    EXPECT_FALSE(m.imports().exportSTEP(std::nullopt));
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Couldn't save as STEP");
    EXPECT_EQ(m.messages().alert()->message,
              "Sign in to save as STEP (Account in the toolbar). Or export 3MF or OBJ instead.");

    QTemporaryDir folder;
    // A slash and a colon can't be used safely in file names, so the suggested name has a hyphen
    // for each: "a/b:c" becomes "a-b-c.step".
    m.document().mutate("Name", [](Project& p) { p.job.name = "a/b:c"; });
    // The scripted choice ends in .stp; the file is saved as .step, and the message gives the name
    // that was really written.
    h.dialogs.files.push_back(folder.filePath("bracket.stp").toStdString());
    const std::string step = "ISO-10303-21;\nEND-ISO-10303-21;\n";
    m.imports().saveConvertedSTEP(std::vector<std::uint8_t>(step.begin(), step.end()));
    EXPECT_EQ(h.dialogs.panels.back().suggestedName, "a-b-c.step");
    EXPECT_EQ(*fileio::readFile(folder.filePath("bracket.step").toStdString()), step);
    EXPECT_EQ(m.messages().alert()->title, "STEP file saved");
    EXPECT_EQ(m.messages().alert()->message, "Saved bracket.step.");
}

} // namespace
} // namespace quarn
