/*
 * Tests how G-code text is cleaned, named, saved as a set and reported to the user. The saving
 * tests work in a real scratch folder and pass writeSet a sink derived from FileSink that fails or
 * raises a stop at a chosen call. They then compare the names and contents left on disk with what
 * was there before. The report tests hand in paths and sizes directly and need no files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>


#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/RenderStop.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it.
struct TempFolder {
    fs::path p = scratchFolder("quarn-gcode");
    TempFolder() { fs::create_directories(p); }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the whole test run.
        std::error_code ec;
        fs::remove_all(p, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Directory order is unspecified, so a set makes the comparison independent of it. Every entry is
// listed, which is how a leftover temporary would show up.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(GcodeFiles, AsciiBytesGiveOneSpaceForEachForeignCharacterAndNeverAQuestionMark) {
    struct Row {
        std::string in, out;
    };
    // In the stray byte row the literal is split before "b" because b is a hex digit and would
    // otherwise be read as part of the \x80 escape.
    const Row rows[] = {
        {"G1 X1", "G1 X1"},
        {"60\u00B0 V-Bit", "60  V-Bit"},         // two bytes, one space
        {"caf\u00E9\n", "caf \n"},
        {"\u2610 box", "  box"},                  // three bytes
        {"\U0001F600!", " !"},                    // four bytes
        {std::string("a\x80" "b"), "a b"},        // a stray continuation byte
        {std::string("a\xC3"), "a "},             // cut short at the end
    };
    for (const Row& r : rows) {
        const std::string got = GcodeFiles::asciiBytes(r.in);
        EXPECT_EQ(got, r.out) << r.in;
        EXPECT_EQ(got.find('?'), std::string::npos);
    }
}

TEST(GcodeFiles, NamesAndPanelTexts) {
    EXPECT_EQ(GcodeFiles::proposedName("Sign", "nc"), "Sign.nc");
    // Only an empty name falls back to "job". A lone "/" is not empty, so it becomes "-" like any
    // other replaced character.
    EXPECT_EQ(GcodeFiles::proposedName("", "nc"), "job.nc");
    EXPECT_EQ(GcodeFiles::proposedName("a/b\nc", "tap"), "a-b-c.tap");
    EXPECT_EQ(GcodeFiles::proposedName("/", "nc"), "-.nc");
    // The message is about running order, so a single file gets none.
    EXPECT_EQ(GcodeFiles::panelMessage(1), "");
    EXPECT_EQ(GcodeFiles::panelMessage(3), "3 files will be saved, numbered in the order to run them.");
    EXPECT_EQ(GcodeFiles::stem("/tmp/out/x.gcode"), "x");
    EXPECT_EQ(GcodeFiles::stem("/tmp/out/Sign"), "Sign");
    // A G-code comment ends at the first closing parenthesis, so inner ones become square brackets
    // to keep the whole note inside the comment.
    EXPECT_EQ(GcodeFiles::noteComment("Fit (the) bit"), "(Fit [the] bit)");
}

TEST(GcodeFiles, StaleFilesAreEarlierNumberedOrPerMachineFilesOfTheExtension) {
    TempFolder dir;
    const fs::path folder = dir.p;
    for (const char* name : {"Sign-1-Quarter.nc", "Sign-2-V.nc", "Sign-3-Old.nc", "Sign-router-1-Old.nc",
                             "Sign-laser.nc", "Sign-laser.gcode", "Sign.nc", "Signs-1-x.nc", "Sign-notes.nc",
                             "Sign-12-x.nc", "Other-1-x.nc"})
        std::ofstream(folder / name) << "x";
    // These two are about to be written again, so they must not be listed as stale although their
    // names match the numbered pattern.
    const std::vector<fs::path> targets{folder / "Sign-1-Quarter.nc", folder / "Sign-2-V.nc"};
    const auto stale = GcodeFiles::staleFiles(folder, "Sign", {"nc"}, targets);
    std::vector<std::string> names;
    for (const auto& p : stale) names.push_back(p.filename().string());
    // The comparison depends on order, and the names are expected sorted as text, which puts 12
    // before 3. Left out are "Sign-laser.gcode" for its extension, "Signs-1-x.nc" and
    // "Other-1-x.nc" for their job names, and "Sign.nc" and "Sign-notes.nc" for having neither a
    // number nor a machine.
    EXPECT_EQ(names, (std::vector<std::string>{"Sign-12-x.nc", "Sign-3-Old.nc", "Sign-laser.nc",
                                               "Sign-router-1-Old.nc"}));
}

// A disk that fails where the test says, otherwise the real one.
struct FailingSink : GcodeFiles::FileSink {
    // Zero-based index of the call that fails; empty means that kind of call never fails. A value
    // of 2 lets two calls through and fails the third.
    std::optional<std::size_t> failCreate, failRename;
    int err = ENOSPC;
    std::size_t creates = 0, renames = 0;
    void create(const fs::path& path, std::string_view bytes, const fs::path& like) override {
        // The counter advances only when a failure is set, because the test on failCreate comes
        // first.
        if (failCreate && creates++ == *failCreate) {
            // Some bytes reach the disk before the failure.
            std::ofstream(path) << bytes.substr(0, 3);
            throw Error("The file “" + like.filename().string() + "” couldn't be saved: " + std::strerror(err) + ".");
        }
        FileSink::create(path, bytes, like);
    }
    void rename(const fs::path& from, const fs::path& to) override {
        // Throws before the real rename, so the target keeps whatever it held.
        if (failRename && renames++ == *failRename)
            throw Error("The file “" + to.filename().string() + "” couldn't be saved: " + std::strerror(EIO) + ".");
        FileSink::rename(from, to);
    }
};

TEST(GcodeFiles, ASetIsWrittenWholeOrReplacesNothing) {
    struct Row {
        const char* what;
        std::optional<std::size_t> failCreate, failRename;
        std::vector<std::string> replaced;
        const char* errorPart; // empty: no error
    };
    // Creation failures leave replaced empty even on the third file, since no rename happens until
    // every file has been made. With failRename at 1, a.nc is already in place when b.nc fails, so
    // a.nc is reported as saved and b.nc keeps its old text.
    const Row rows[] = {
        {"all written", {}, {}, {"a.nc", "b.nc", "c.nc"}, ""},
        {"disk full on the first", 0, {}, {}, "No space left on device"},
        {"disk full on the third", 2, {}, {}, "No space left on device"},
        {"rename fails midway", {}, 1, {"a.nc"}, "Already saved: a.nc."},
    };
    for (const Row& r : rows) {
        TempFolder dir;
        const fs::path folder = dir.p;
        // Only b.nc exists beforehand, so one run covers both a new file and one that replaces
        // older content.
        std::ofstream(folder / "b.nc") << "old b";
        FailingSink sink;
        sink.failCreate = r.failCreate;
        sink.failRename = r.failRename;
        const std::vector<fs::path> targets{folder / "a.nc", folder / "b.nc", folder / "c.nc"};
        const auto result =
            GcodeFiles::writeSet(targets, [](std::size_t i) { return "file " + std::to_string(i); }, sink);
        std::vector<std::string> replaced;
        for (const auto& p : result.replaced) replaced.push_back(p.filename().string());
        EXPECT_EQ(replaced, r.replaced) << r.what;
        // An empty text, never a null pointer, marks a row without an error, so the first
        // character can be read directly.
        if (*r.errorPart) {
            ASSERT_TRUE(result.error) << r.what;
            EXPECT_NE(result.error->find(r.errorPart), std::string::npos) << *result.error;
        } else {
            EXPECT_FALSE(result.error) << r.what;
        }
        // No temporaries are left behind, and b is either the new file or the old one whole.
        std::set<std::string> expected{"b.nc"};
        // b.nc is in the set from the start because it exists either way; inserting it again when
        // it was replaced changes nothing.
        for (const auto& n : r.replaced) expected.insert(n);
        EXPECT_EQ(namesIn(folder), expected) << r.what;
        const bool bReplaced = std::find(r.replaced.begin(), r.replaced.end(), "b.nc") != r.replaced.end();
        // b.nc is target 1, so its new content is "file 1".
        EXPECT_EQ(slurp(folder / "b.nc"), bReplaced ? "file 1" : "old b") << r.what;
    }
}

// A long program to render: a zigzag of straight cuts, one line each.
PostToolpath zigzag(std::size_t cuts) {
    PostToolpath item;
    item.spec.name = "Zigzag";
    item.spec.tool.name = "1/4\" End Mill";
    item.spec.tool.type = ToolType::endMill;
    item.spec.tool.diameter = 6.35;
    item.spec.tool.feedRate = 1000;
    item.spec.tool.plungeRate = 300;
    item.result.moves.push_back(Move(MoveKind::rapid, {0, 0, 5}));
    item.result.moves.push_back(Move(MoveKind::plunge, {0, 0, -1}));
    // X advances by 0.01 per cut while Y flips between 10 and 0: cut 1 ends at (0.01, 10), cut 2
    // at (0.02, 0). The result holds cuts + 2 moves, counting the rapid and the plunge.
    for (std::size_t i = 1; i <= cuts; ++i)
        item.result.moves.push_back(Move(MoveKind::feed, {double(i) * 0.01, i % 2 ? 10.0 : 0.0, -1}));
    return item;
}

// Stopped before its renames, a set replaces nothing and leaves no part of a
// file behind, wherever the stop came: before a file, while one renders (the
// render itself gives up, not after its last line), or once all are made.
TEST(GcodeFiles, AStoppedSetLeavesNoFileAndNoTemporary) {
    enum class When { beforeTheFirst, whileTheSecondRenders, afterTheLastIsMade };
    struct Row {
        const char* what;
        When when;
    };
    const Row rows[] = {{"before the first", When::beforeTheFirst},
                        {"while the second renders", When::whileTheSecondRenders},
                        {"after the last is made", When::afterTheLastIsMade}};
    // Built in a lambda so that the post can be const after its arc tolerance is set to zero.
    const PostProcessor post = [] {
        PostProcessor p = PostProcessor::grblMM();
        p.arcTolerance = 0;
        return p;
    }();
    JobSetup job;
    // The program is long so that a stop raised at the start of rendering has plenty of work left
    // to interrupt.
    const std::vector<PostToolpath> program{zigzag(100'000)};
    for (const Row& r : rows) {
        TempFolder dir;
        const fs::path folder = dir.p;
        std::ofstream(folder / "b.nc") << "old b";
        // For the first case the flag is already up when writeSet is called; the other two raise
        // it along the way.
        std::atomic<bool> stop{r.when == When::beforeTheFirst};
        bool renderedWhole = false;
        struct StoppingSink : GcodeFiles::FileSink {
            // A local class can't use the function's own variables, so the flag is reached through
            // a pointer, which must be set before the sink is used.
            std::atomic<bool>* stop = nullptr;
            bool onLast = false;
            std::size_t creates = 0;
            void create(const fs::path& path, std::string_view bytes, const fs::path& like) override {
                FileSink::create(path, bytes, like);
                // The real create runs first, so all three files have been made when the stop goes
                // up and only the renames remain. The count moves only in the case that sets
                // onLast.
                if (onLast && ++creates == 3) stop->store(true);
            }
        } sink;
        sink.stop = &stop;
        sink.onLast = r.when == When::afterTheLastIsMade;
        const std::vector<fs::path> targets{folder / "a.nc", folder / "b.nc", folder / "c.nc"};
        const auto result = GcodeFiles::writeSet(
            targets,
            [&](std::size_t i) {
                // Only the second file is really rendered; the first and third are short texts.
                if (i != 1) return "file " + std::to_string(i);
                // Raised after writeSet has already asked for this file, so a check made only
                // between files would come too late to cut the render short.
                if (r.when == When::whileTheSecondRenders) stop.store(true);
                std::string text = post.render(job, program);
                // Reached only when render returns normally; a render that gives up by throwing
                // skips it.
                renderedWhole = true;
                return text;
            },
            sink, &stop);
        // A stop is reported through its own flag and is not an error.
        EXPECT_TRUE(result.stopped) << r.what;
        EXPECT_FALSE(result.error) << r.what;
        EXPECT_TRUE(result.replaced.empty()) << r.what;
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"b.nc"}) << r.what;
        EXPECT_EQ(slurp(folder / "b.nc"), "old b") << r.what;
        // The flag counts in this one case only. When the stop comes after the last file is made,
        // the render is meant to finish.
        EXPECT_FALSE(r.when == When::whileTheSecondRenders && renderedWhole) << "the render ran to its end";
    }
    // Unbound, the same render runs whole; the stop is the save's alone.
    std::atomic<bool> set{true};
    {
        // The binding lasts for this block. The flag is already set, so the render must throw.
        const RenderStop other(set);
        EXPECT_THROW((void)post.render(job, program), RenderStopped);
    }
    // The flag is still true here, but nothing binds it any more, so the render must finish. With
    // 100,000 cuts on a line each, the text has to be longer than 100,000 bytes.
    EXPECT_GT(post.render(job, program).size(), 100'000u);
}

TEST(GcodeFiles, AReplacedFileKeepsItsPermissions) {
    TempFolder dir;
    const fs::path file = fs::path(dir.p) / "a.nc";
    std::ofstream(file) << "old";
    // Owner-only access is narrower than what new files commonly get, so a replacement that merely
    // took the defaults would be noticed.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    GcodeFiles::FileSink disk;
    const auto result = GcodeFiles::writeSet({file}, [](std::size_t) { return std::string("new"); }, disk);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(slurp(file), "new");
    // The mask keeps the read, write and execute bits and leaves out set-id and sticky bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(GcodeFiles, AFolderThatIsGoneFailsWithTheSystemsText) {
    GcodeFiles::FileSink disk;
    // The folder doesn't exist, so the real sink fails by itself. The message must name the target
    // file without its folder and carry the system's own reason.
    const auto result = GcodeFiles::writeSet({"/nonexistent-folder-of-tests/a.nc"},
                                             [](std::size_t) { return std::string("x"); }, disk);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "The file “a.nc” couldn't be saved: No such file or directory.");
    EXPECT_TRUE(result.replaced.empty());
}

// Makes a file with a single toolpath for the given tool. Default bit parts are enough, because
// the report test only expects their presence to add the paragraph about bit changes.
ExportFile fileOf(const Tool& tool, bool bitParts = false) {
    ExportFile f;
    PostToolpath item;
    item.spec.tool = tool;
    f.items.push_back(item);
    if (bitParts) f.bitParts = {ExportFile::BitPart{}, ExportFile::BitPart{}};
    return f;
}

TEST(GcodeFiles, ReportMessages) {
    Tool bit;
    bit.name = "Quarter";
    Tool laser;
    laser.type = ToolType::laser;
    const PostProcessor router = PostProcessor::grblMM();
    const PostProcessor laserPost = PostProcessor::laserPost(LaserMachine::generic());
    // No size is known for any path, so the expected texts contain no size warning.
    const auto noSize = [](const fs::path&) -> std::optional<std::int64_t> { return std::nullopt; };
    // Left without a closing full stop, so that a row can end the sentence with "." or go on with
    // the clause about changing the bit.
    const std::string order = "\n\nRun the files in order. Each file's first lines say which tile or board it is for";
    const std::string airCut = "\n\nTip: do an air cut first (zero Z above the material) to check the job.";
    struct Row {
        const char* what;
        std::vector<GcodeFiles::SavePlan> plans;
        // Paths are listed flat, in the order of the plans and of the files within each plan.
        std::vector<fs::path> saved;
        std::optional<std::string> floor;
        std::string message;
    };
    // Between them the rows show when each part appears: the running order with more than one
    // file, the bit clause when a router is among them, the floor text when one is given. The
    // framing tip stands alone for a laser, but starts with "Then" after the router's air cut.
    const Row rows[] = {
        {"two router files with bit parts",
         {{router, {fileOf(bit, true), fileOf(bit)}}},
         {"/f/S-1-a.nc", "/f/S-2-b.nc"},
         {},
         "Saved S-1-a.nc, S-2-b.nc" + order + "; change the bit and re-zero Z when the bit changes." +
             "\n\nThe bit changes are in the file: the controller stops at each one for you to fit the next bit." +
             airCut},
        {"one laser file",
         {{laserPost, {fileOf(laser)}}},
         {"/f/S.gc"},
         {},
         "Saved S.gc\n\nTip: frame the job first (Zided Evureru → Frame) to check where it will burn."},
        {"both machines with a cleared floor",
         {{router, {fileOf(bit)}}, {laserPost, {fileOf(laser)}}},
         {"/f/S-router.nc", "/f/S-laser.gc"},
         "Touch off on the floor.",
         "Saved S-router.nc, S-laser.gc" + order + "; change the bit and re-zero Z when the bit changes." +
             "\n\nTouch off on the floor." + airCut +
             "\n\nThen frame the job first (Zided Evureru → Frame) to check where the laser will burn."},
        {"two laser files", {{laserPost, {fileOf(laser), fileOf(laser)}}}, {"/f/a.gc", "/f/b.gc"}, {},
         "Saved a.gc, b.gc" + order + "." +
             "\n\nTip: frame the job first (Zided Evureru → Frame) to check where it will burn."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GcodeFiles::reportMessage(r.saved, r.plans, noSize, r.floor), r.message) << r.what;
}

TEST(GcodeFiles, TheSizeWarningReadsOnlyThatPlansFiles) {
    // The Acorn's free edition limits a file's size; the laser file saved beside it is far larger.
    const PostProcessor limited = *ControllerProfile::acorn().inch();
    const ControllerProfile* acorn = ControllerProfile::profile(limited.id);
    // The test must end here if the limit is absent, since the next lines read it.
    ASSERT_TRUE(acorn && acorn->maxFileBytes);
    const std::int64_t limit = *acorn->maxFileBytes;
    ASSERT_TRUE(acorn->sizeWarning(limit * 2));
    Tool bit, laser;
    laser.type = ToolType::laser;
    const PostProcessor laserPost = PostProcessor::laserPost(LaserMachine::generic());
    // Both files carry the same extension, so only the split into plans can tell them apart. The
    // router file has 10 bytes, far below the limit, and the laser file has twice the limit.
    const std::map<std::string, std::int64_t> sizes{{"/f/S-router." + limited.fileExtension, 10},
                                                    {"/f/S-laser." + limited.fileExtension, limit * 2}};
    // Sizes come from the table, so none of these paths has to exist on disk.
    const auto sizeOf = [&](const fs::path& p) -> std::optional<std::int64_t> {
        const auto it = sizes.find(p.string());
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    };
    const std::vector<fs::path> saved{"/f/S-router." + limited.fileExtension, "/f/S-laser." + limited.fileExtension};
    const std::string message = GcodeFiles::reportMessage(
        saved, {{limited, {fileOf(bit)}}, {laserPost, {fileOf(laser)}}}, sizeOf, std::nullopt);
    EXPECT_EQ(message.find(acorn->sizeWarning(limit * 2)->message), std::string::npos) << message;
    // The counterpart to the check above: given as the limited post's own file, the same oversized
    // path must bring the warning. This shows that its absence before came from the plan it
    // belonged to, not from the warning never being written.
    const std::string alone =
        GcodeFiles::reportMessage({saved[1]}, {{limited, {fileOf(bit)}}}, sizeOf, std::nullopt);
    EXPECT_NE(alone.find(acorn->sizeWarning(limit * 2)->message), std::string::npos) << alone;
}

} // namespace
} // namespace quarn
