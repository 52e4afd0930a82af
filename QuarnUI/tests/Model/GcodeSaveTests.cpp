/*
 * Saves a job's G-code into a folder and checks names, bytes, messages and what a failed save
 * leaves behind, then checks runs that wait for their toolpaths. A save goes from the job's
 * readiness through the file panel and one question about existing files to a sink, which writes
 * off the main thread; alerts and toasts report the end. Panel choices and dialog answers are
 * queued before the save is started. Waiting runs go by a manual clock, so a callback starts when
 * the test runs what is pending.
 */
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/tests/fixtures/GatedSink.h"
#include "QuarnUI/tests/fixtures/SignJob.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Fields.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::SignJob;

// Binary mode keeps line ends as they were written, so a saved file can be compared byte for byte
// with what the renderer gave.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Lists everything directly in the folder, so comparing with an exact set also shows that no
// temporary or half-written file was left behind.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(GcodeSave, TheJobsRouterFilesAreNumberedAndReported) {
    SignJob job;
    job.m().view().setSheetShown(ViewRequests::Sheet::exportGcode, true);
    job.choose("Sign.nc");
    job.save();
    ASSERT_EQ(job.h.dialogs.panels.size(), 1u);
    const auto& panel = job.h.dialogs.panels[0];
    EXPECT_EQ(panel.suggestedName, "Sign.nc");
    EXPECT_EQ(panel.message, "2 files will be saved, numbered in the order to run them.");
    EXPECT_EQ(panel.extensions, std::vector<std::string>{"nc"});
    EXPECT_FALSE(panel.confirmOverwrite) << "the set is checked as a whole";
    // A name is made of the job's name, a running number and the bit's name. The slash and inch
    // mark of 1/4" turn into "1-4in". The degree sign stays in the name, though the contents
    // checked below must be plain ASCII.
    EXPECT_EQ(namesIn(job.folder()), (std::set<std::string>{"Sign-1-1-4in End Mill.nc", "Sign-2-60\u00B0 V-Bit.nc"}));
    // For a look with an outside reader (LinuxCNC's rs274).
    if (const char* keep = std::getenv("QUARN_KEEP_GCODE"))
        for (const auto& name : namesIn(job.folder())) fs::copy_file(job.folder() / name, fs::path(keep) / name);
    for (const auto& name : namesIn(job.folder())) {
        const std::string bytes = slurp(job.folder() / name);
        // The cast matters where char is signed: a byte such as 0xC2 would be negative, count as
        // below 0x80 and slip through.
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << name;
        EXPECT_NE(bytes.find("G1"), std::string::npos);
    }
    ASSERT_TRUE(job.m().messages().alert());
    EXPECT_EQ(job.m().messages().alert()->title, "G-code saved");
    EXPECT_EQ(job.m().messages().alert()->message,
              "Saved Sign-1-1-4in End Mill.nc, Sign-2-60\u00B0 V-Bit.nc\n\nRun the files in order. Each "
              "file's first "
              "lines say which tile or board it is for; change the bit and re-zero Z when the bit "
              "changes.\n\nTip: do "
              "an air cut first (zero Z above the material) to check the job.");
    EXPECT_FALSE(job.m().view().sheetShown(ViewRequests::Sheet::exportGcode));
    // Both bits are the user's now, with a toast naming them.
    std::set<std::string> library;
    for (const Tool& t : job.m().stores().toolLibrary().tools())
        library.insert(t.name);
    EXPECT_TRUE(library.contains("1/4\" End Mill") && library.contains("60\u00B0 V-Bit"));
    ASSERT_TRUE(job.m().messages().toast());
    EXPECT_EQ(job.m().messages().toast()->symbol, "plus.circle");
    EXPECT_EQ(job.m().messages().toast()->detail, "1/4\" End Mill\n60\u00B0 V-Bit");
}

TEST(GcodeSave, ATypedExtensionGivesWayToThePostsAndBothMachinesSaveAsOneSet) {
    SignJob job;
    job.addLaserWork();
    ASSERT_EQ(job.m().exports().jobSavePosts().size(), 2u);
    EXPECT_EQ(job.m().exports().jobSaveKind(), std::nullopt);
    const std::string laserExtension = job.m().exports().jobSavePosts()[1].fileExtension;
    job.choose("x.gcode");
    job.save();
    EXPECT_EQ(job.h.dialogs.panels.at(0).message, "3 files will be saved, numbered in the order to run them.");
    // With two machines the name gains "router" or "laser" after the job's part. The laser has a
    // single file here and gets no number. Both drop the typed .gcode for the extension of their
    // own post.
    EXPECT_EQ(namesIn(job.folder()), (std::set<std::string>{"x-router-1-1-4in End Mill.nc",
                                                            "x-router-2-60\u00B0 V-Bit.nc",
                                                            "x-laser." + laserExtension}));
    ASSERT_TRUE(job.m().messages().alert());
    const std::string& message = job.m().messages().alert()->message;
    EXPECT_NE(message.find("; change the bit and re-zero Z when the bit changes."), std::string::npos);
    EXPECT_NE(message.find("Tip: do an air cut first"), std::string::npos);
    EXPECT_NE(message.find("\n\nThen frame the job first"), std::string::npos);
}

TEST(GcodeSave, OneFileAndAnUnnamedJob) {
    SignJob job("", false);
    job.choose("job.nc");
    job.save();
    EXPECT_EQ(job.h.dialogs.panels.at(0).suggestedName, "job.nc");
    EXPECT_EQ(job.h.dialogs.panels.at(0).message, "");
    // A single file is written under the very name picked, so the panel can ask about overwriting.
    // In a set the written names differ from the picked one, and the save has to ask by itself.
    EXPECT_TRUE(job.h.dialogs.panels.at(0).confirmOverwrite);
    EXPECT_EQ(namesIn(job.folder()), std::set<std::string>{"job.nc"});
    EXPECT_EQ(job.m().messages().alert()->message,
              "Saved job.nc\n\nTip: do an air cut first (zero Z above the material) to check the job.");
}

// The project's only job field, shown by a text of one letter; the letter's id.
Uuid fieldText(Project& p, const JobField& field) {
    // Replaces the whole field list. The letter is tied to the text block through groupID, and the
    // block to the field through {name}, so a toolpath that cuts the returned path is one that
    // uses the field.
    p.jobFields = Cow<std::vector<JobField>>(std::vector<JobField>{field});
    TextBlock b;
    b.id = Uuid::random();
    b.text = "{" + field.name + "}";
    p.textBlocks.mutate().push_back(b);
    VectorPath letter = testing::rectanglePath(100, 100, 110, 110);
    letter.groupID = b.id;
    p.paths.push_back(letter);
    return letter.id;
}

TEST(GcodeSave, HeaderLinesAreWholeCommentsInTheirOrder) {
    SignJob job;
    JobField tag;
    tag.id = Uuid::random();
    tag.name = "T\u00E4g";
    tag.kind = JobField::Kind::text;
    // Copied as it stands, this value would do harm: the line break would put M3 on a line of its
    // own and start the spindle, and Grbl-type controllers act on !, ~ and ? as they arrive, even
    // inside a comment.
    tag.text = "x\nM3 S24000 ! ~ ?";
    job.m().document().mutate("Field", [&](Project& p) {
        const Uuid letter = fieldText(p, tag);
        for (ToolpathSpec& s : p.toolpaths.mutate()) s.pathIDs.push_back(letter);
    });
    // Adding the letter changed both toolpaths, so both are calculated again before the save plans
    // are asked for.
    job.calculate(job.quarter);
    job.calculate(job.vbit);
    const auto plans = job.m().exports().jobSavePlans();
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_EQ(plans[0].plan.size(), 2u);
    // An operator note on the first step and one of its own at the end of the sheet.
    job.m().document().mutate("Note", [&](Project& p) { p.runSheet.mutate().setNote("Clamp (both) ends", plans[0].plan[0].stepID); });
    ExportFile first = plans[0].plan[0];
    first.notes = {"Slide the board (left) onto the pins"};
    // The plan is older than the operator note, so the note is looked up by step id when the bytes
    // are made. Round brackets inside a note turn square, since a ) would end the G-code comment
    // early.
    const std::string text = job.m().exports().gcodeFileBytes(first, plans[0].post, true, job.m().exports().saveStepIDs());
    const auto note = text.find("(Slide the board [left] onto the pins)");
    const auto field = text.find("(Field T");
    const auto sheet = text.find("Clamp [both] ends");
    ASSERT_NE(note, std::string::npos) << text;
    ASSERT_NE(field, std::string::npos) << text;
    ASSERT_NE(sheet, std::string::npos) << text;
    EXPECT_LT(note, field);
    EXPECT_LT(field, sheet);
    // The field's value stays one comment line: no line starts with a command it carried.
    std::string fieldLine = text.substr(field, text.find('\n', field) - field);
    // The line may end in CR LF. The CR is taken off so that the closing bracket is the last
    // character to test.
    if (!fieldLine.empty() && fieldLine.back() == '\r') fieldLine.pop_back();
    EXPECT_EQ(fieldLine.back(), ')');
    EXPECT_NE(fieldLine.find("M3 S24000"), std::string::npos);
    for (char c : std::string("!~?")) EXPECT_EQ(fieldLine.find(c), std::string::npos) << fieldLine;
    EXPECT_EQ(text.find("\nM3 S24000"), std::string::npos);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

// A disk that fails on the k-th file it is given.
struct DiskFullOn : GcodeFiles::FileSink {
    // k counts from 0 and seen grows on each call, the failing one too, so a sink fails once.
    // DiskFullOn(1) lets the first file through, as 0 == 1 is false, and throws on the second. Use
    // a new sink for each save, as seen isn't reset.
    std::size_t k, seen = 0;
    explicit DiskFullOn(std::size_t k_) : k(k_) {}
    void create(const fs::path& path, std::string_view bytes, const fs::path& like) override {
        if (seen++ == k)
            throw Error("The file “" + like.filename().string() + "” couldn't be saved: " + std::strerror(ENOSPC) + ".");
        FileSink::create(path, bytes, like);
    }
};

TEST(GcodeSave, AFailedWriteReportsTheSystemsTextAndChangesNothing) {
    struct Row {
        const char* what;
        std::shared_ptr<GcodeFiles::FileSink> sink;
        bool folderGone;
        const char* text;
    };
    const Row rows[] = {
        {"disk full on the first file", std::make_shared<DiskFullOn>(0), false, "No space left on device"},
        {"disk full on the second file", std::make_shared<DiskFullOn>(1), false, "No space left on device"},
        {"folder gone", nullptr, true, "No such file or directory"},
    };
    for (const Row& r : rows) {
        SignJob job;
        // The folder row has a null sink, which leaves the writing to the model's usual way, so
        // its error is the system's own.
        job.m().exports().gcodeSink() = r.sink;
        job.m().view().setSheetShown(ViewRequests::Sheet::exportGcode, true);
        std::ofstream(job.folder() / "Sign-1-1-4in End Mill.nc") << "an older file";
        const auto before = job.m().stores().toolLibrary().tools().size();
        const auto project = job.m().document().project();
        job.h.dialogs.answers.push_back(0); // replace
        if (r.folderGone) job.h.dialogs.files.push_back((job.folder() / "gone" / "Sign.nc").string());
        else job.choose("Sign.nc");
        job.save();
        ASSERT_TRUE(job.m().messages().alert()) << r.what;
        EXPECT_EQ(job.m().messages().alert()->title, "Couldn't save G-code") << r.what;
        EXPECT_NE(job.m().messages().alert()->message.find(r.text), std::string::npos)
            << job.m().messages().alert()->message;
        EXPECT_TRUE(job.m().view().sheetShown(ViewRequests::Sheet::exportGcode)) << r.what;
        EXPECT_EQ(job.m().stores().toolLibrary().tools().size(), before) << r.what << ": no bits marked";
        EXPECT_EQ(job.m().document().project(), project) << r.what << ": no counter step";
        // Holds for the second-file row too: the first file was already written by then, yet the
        // older one must keep its place and text. New files may not take their names until the
        // whole set is written.
        EXPECT_EQ(namesIn(job.folder()), std::set<std::string>{"Sign-1-1-4in End Mill.nc"}) << r.what;
        EXPECT_EQ(slurp(job.folder() / "Sign-1-1-4in End Mill.nc"), "an older file") << r.what;
    }
}

TEST(GcodeSave, TheFilesAreWrittenOffTheMainThreadAsTheRendererMakesThem) {
    SignJob job;
    auto sink = std::make_shared<testing::GatedSink>();
    job.m().exports().gcodeSink() = sink;
    job.m().view().setSheetShown(ViewRequests::Sheet::exportGcode, true);
    const auto plans = job.m().exports().jobSavePlans();
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_EQ(plans[0].plan.size(), 2u);
    const auto stepIDs = job.m().exports().saveStepIDs();
    std::vector<std::pair<std::string, std::string>> expected;
    // Rendered beforehand on this thread, with the first-file flag set for i == 0, to have
    // something to hold the background save's files against.
    for (std::size_t i = 0; i < plans[0].plan.size(); ++i)
        expected.emplace_back(GcodeFiles::fileName("Sign", plans[0].plan[i], plans[0].post),
                              job.m().exports().gcodeFileBytes(plans[0].plan[i], plans[0].post, i == 0, stepIDs));
    job.choose("Sign.nc");
    // exportJob is called directly, because the test has to look at the model while the sink holds
    // the first file.
    job.m().exports().exportJob();
    // The save has returned while the first file waits at the disk: nothing is in place or reported yet.
    ASSERT_TRUE(testing::waitUntil(job.m(), [&] { return sink->held(); }));
    EXPECT_TRUE(job.m().exports().gcodeSaving());
    EXPECT_TRUE(namesIn(job.folder()).empty());
    EXPECT_FALSE(job.m().messages().alert());
    EXPECT_TRUE(job.m().view().sheetShown(ViewRequests::Sheet::exportGcode));
    // A second save meanwhile is refused before its panel.
    job.choose("Other.nc");
    job.m().exports().exportJob();
    // Still the one panel of the first save: the queued Other.nc was not asked for.
    EXPECT_EQ(job.h.dialogs.panels.size(), 1u);
    ASSERT_TRUE(job.m().messages().toast());
    EXPECT_EQ(job.m().messages().toast()->text, Exports::stillSavingText);

    sink->open();
    ASSERT_TRUE(testing::waitUntil(job.m(), [&] { return !job.m().exports().gcodeSaving(); }));
    ASSERT_TRUE(job.m().messages().alert());
    EXPECT_EQ(job.m().messages().alert()->title, "G-code saved");
    EXPECT_FALSE(job.m().view().sheetShown(ViewRequests::Sheet::exportGcode));
    const auto threads = sink->threads();
    ASSERT_EQ(threads.size(), 2u);
    for (const auto& t : threads) EXPECT_NE(t, std::this_thread::get_id());
    EXPECT_EQ(namesIn(job.folder()), (std::set<std::string>{expected[0].first, expected[1].first}));
    for (const auto& [name, bytes] : expected) EXPECT_EQ(slurp(job.folder() / name), bytes) << name;
}

TEST(GcodeSave, AFileStillBeingWrittenWhenTheModelGoesIsFinishedWhole) {
    QTemporaryDir out;
    const fs::path file = fs::path(out.path().toStdString()) / "Sign.nc";
    // sink, expected and opened live outside the block, because the going callback and the checks
    // after it use them while the model is destroyed or once it is gone.
    auto sink = std::make_shared<testing::GatedSink>();
    std::string expected;
    bool opened = false;
    {
        SignJob job("Sign", false);
        job.m().exports().gcodeSink() = sink;
        const auto plans = job.m().exports().jobSavePlans();
        expected = job.m().exports().gcodeFileBytes(plans[0].plan[0], plans[0].post, true, job.m().exports().saveStepIDs());
        job.h.dialogs.files.push_back(file.string());
        job.m().exports().exportJob();
        ASSERT_TRUE(testing::waitUntil(job.m(), [&] { return sink->held(); }));
        // The disk goes on once the model is on its way out.
        job.m().exports().exportState().going = [&] {
            // held() is read before the gate opens. True means the file was still unfinished when
            // the model began to go, which is the case under test.
            opened = sink->held();
            sink->open();
        };
    }
    EXPECT_TRUE(opened) << "the save was not still writing when the model went";
    QCoreApplication::processEvents(); // the save's end finds no model
    EXPECT_EQ(namesIn(out.path().toStdString()), std::set<std::string>{"Sign.nc"});
    EXPECT_EQ(slurp(file), expected);
}

TEST(GcodeSave, ExistingAndEarlierFilesAreAskedAboutOnce) {
    struct Row {
        const char* what;
        std::size_t answer;
        bool written, trashed;
    };
    const Row rows[] = {{"replace", 0, true, false}, {"replace and trash", 1, true, true}, {"cancel", 2, false, false}};
    for (const Row& r : rows) {
        SignJob job;
        // Three kinds of neighbours: a name the new set will use again, a numbered file from an
        // earlier, longer set, and a file that merely begins with the job's name and must be left
        // alone.
        std::ofstream(job.folder() / "Sign-2-60\u00B0 V-Bit.nc") << "old";
        std::ofstream(job.folder() / "Sign-3-Old bit.nc") << "stale";
        std::ofstream(job.folder() / "Sign notes.txt") << "kept";
        std::vector<std::string> trashed;
        // Takes the place of the system's trash: it notes the name, deletes the file and returns
        // whether that worked.
        job.m().exports().trashFile() = [&](const std::string& p) {
            trashed.push_back(fs::path(p).filename().string());
            return fs::remove(p);
        };
        job.h.dialogs.answers.push_back(r.answer);
        job.choose("Sign.nc");
        job.save();
        ASSERT_EQ(job.h.dialogs.buttonSets.size(), 1u) << r.what;
        EXPECT_EQ(job.h.dialogs.asked.back(), "Replace existing G-code files?");
        EXPECT_NE(job.h.dialogs.messages[0].find("Sign-2-60\u00B0 V-Bit.nc"), std::string::npos);
        EXPECT_NE(job.h.dialogs.messages[0].find("Sign-3-Old bit.nc"), std::string::npos);
        EXPECT_EQ(job.h.dialogs.buttonSets[0].size(), 3u);
        EXPECT_EQ(slurp(job.folder() / "Sign-2-60\u00B0 V-Bit.nc") != "old", r.written) << r.what;
        // The V-bit file is overwritten and so isn't trashed; the left-over number 3 is the one to
        // go.
        EXPECT_EQ(trashed, r.trashed ? std::vector<std::string>{"Sign-3-Old bit.nc"} : std::vector<std::string>{})
            << r.what;
        EXPECT_TRUE(fs::exists(job.folder() / "Sign notes.txt"));
        EXPECT_EQ(job.m().messages().alert().has_value(), r.written) << r.what;
    }
}

TEST(GcodeSave, NothingHappensWhileAToolpathIsNotReady) {
    SignJob job;
    // A new depth makes the calculated result stale, so the save must stop before the panel opens.
    job.m().document().mutate("Stale", [&](Project& p) { p.toolpaths.mutate()[0].cutDepth = 2; });
    job.choose("Sign.nc");
    job.save();
    EXPECT_TRUE(job.h.dialogs.panels.empty());
    EXPECT_FALSE(job.m().messages().alert());
}

TEST(GcodeSave, MissingMachinesAreNamed) {
    SignJob job;
    job.addLaserWork();
    job.m().document().mutate("No laser", [&](Project& p) { p.job.laser = JobLaser::none(); });
    EXPECT_EQ(job.m().exports().jobMissingMachineMessages(),
              std::vector<std::string>{"This job has laser toolpaths but no laser. Choose one in Job Setup."});
    // With no laser chosen, the router is the one machine left to save for. A kind is given again,
    // unlike the empty answer for a job that has both machines.
    EXPECT_EQ(job.m().exports().jobSaveKind(), MachineKind::router);
}

// Runs that wait for their toolpaths, on the manual clock.
TEST(FieldRuns, RunWhenReadyDecisions) {
    SignJob job;
    AppModel& m = job.m();
    // Each request adds its own power of ten, so the sum tells which ones ran: 101 means the first
    // and the replacing one did, while the 10 of the replaced one never came.
    int runs = 0;
    // Ready: runs after the call returns, not inside it.
    m.fields().runWhenReady(MachineKind::router, [&] { ++runs; });
    // The callback is held back until the clock runs, so a caller can finish its own work before
    // the run starts.
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(m.fields().pendingFieldRun());
    job.h.clock.runPending();
    EXPECT_EQ(runs, 1);

    // Stale: waits, and runs once the toolpath lands.
    m.document().mutate("Deeper", [&](Project& p) { p.toolpaths.mutate()[0].cutDepth = 2; });
    m.fields().runWhenReady(MachineKind::router, [&] { runs += 10; });
    ASSERT_TRUE(m.fields().pendingFieldRun());
    job.h.clock.runPending();
    EXPECT_EQ(runs, 1) << "still stale";
    // A second request replaces the first.
    m.fields().runWhenReady(MachineKind::router, [&] { runs += 100; });
    job.calculate(job.quarter);
    job.h.clock.runPending();
    EXPECT_EQ(runs, 101);
    EXPECT_FALSE(m.fields().pendingFieldRun());

    // A failure while waiting gives up with the toast.
    m.document().mutate("Deeper again", [&](Project& p) { p.toolpaths.mutate()[0].cutDepth = 3; });
    m.fields().runWhenReady(MachineKind::router, [&] { runs += 1000; });
    // Publishing a string instead of a result records a failure for the toolpath. The waiting run
    // is then dropped rather than kept for a later success, so the sum stays at 101.
    m.generation().publish(std::string("This toolpath needs closed vectors."), job.spec(job.quarter), m.document().project());
    job.h.clock.runPending();
    EXPECT_EQ(runs, 101);
    EXPECT_FALSE(m.fields().pendingFieldRun());
    ASSERT_TRUE(m.messages().toast());
    EXPECT_EQ(m.messages().toast()->text, "The job didn't start: some toolpaths couldn't be recalculated.");
    EXPECT_EQ(m.messages().toast()->symbol, "exclamationmark.triangle");
}

TEST(FieldRuns, ClearingDropsOnlyTheGivenMachinesRun) {
    SignJob job;
    AppModel& m = job.m();
    int runs = 0;
    m.document().mutate("Deeper", [&](Project& p) { p.toolpaths.mutate()[0].cutDepth = 2; });
    m.fields().runWhenReady(MachineKind::router, [&] { ++runs; });
    // The kind has to match: clearing for the laser leaves the router's run waiting.
    m.fields().clearPendingFieldRun(MachineKind::laser);
    EXPECT_TRUE(m.fields().pendingFieldRun());
    m.fields().clearPendingFieldRun(MachineKind::router);
    EXPECT_FALSE(m.fields().pendingFieldRun());
    // The toolpath becomes ready now, which would start a run that was still waiting; a count of 0
    // shows the cleared one is gone.
    job.calculate(job.quarter);
    job.h.clock.runPending();
    EXPECT_EQ(runs, 0);
}

TEST(FieldRuns, UnchangedAskedValuesMakeNoUndoStepButTheRunStillWaits) {
    SignJob job;
    AppModel& m = job.m();
    JobField f;
    f.id = Uuid::random();
    f.name = "N";
    m.document().mutate("Field", [&](Project& p) { p.jobFields = Cow<std::vector<JobField>>(std::vector<JobField>{f}); });
    const auto undo = m.document().undoStack().size();
    // f comes back just as the project already holds it, so no edit is made and the undo stack
    // isn't filled with empty steps.
    m.fields().applyAskedFieldValues({f});
    EXPECT_EQ(m.document().undoStack().size(), undo);
    int runs = 0;
    m.fields().runWhenReady(MachineKind::router, [&] { ++runs; });
    job.h.clock.runPending();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Names the function defined further up: the unnamed namespaces within quarn in one translation
// unit are all the same one.
Uuid fieldText(Project& p, const JobField& field);

TEST(FieldRuns, OnlyTheMachinesOutputToolpathsAskForFields) {
    testing::SignJob job;
    AppModel& m = job.m();
    JobField serial;
    serial.id = Uuid::random();
    serial.name = "Serial";
    serial.askBeforeRunning = true;
    Uuid layer;
    m.layers().addLayer();
    layer = *m.layers().activeLayerID();
    m.document().mutate("Field", [&](Project& p) {
        const Uuid letter = fieldText(p, serial);
        // Only the laser burns the text.
        ToolpathSpec burn = ToolpathRegistry::shared().strategy(ToolpathKind("laser-cut"))->defaultSpec(
            "Burn serial", testing::testBit("Burn", ToolType::laser, 0.1), {letter}, p.job);
        // Puts the burn on the layer just added, so that switching its output off below takes the
        // laser's one toolpath out of the run.
        burn.layerID = layer;
        p.toolpaths.mutate().push_back(burn);
    });
    // The router's toolpaths don't cut the letter, so its run has nothing to ask, even though the
    // field is marked askBeforeRunning.
    EXPECT_FALSE(m.fields().fieldAskRequest(MachineKind::router, [] {}));
    EXPECT_TRUE(m.fields().fieldAskRequest(MachineKind::laser, [] {}));
    m.layers().setLayerOutput(layer, false);
    EXPECT_FALSE(m.fields().fieldAskRequest(MachineKind::laser, [] {})) << "a layer whose output is off cuts nothing";
}

} // namespace
} // namespace quarn
