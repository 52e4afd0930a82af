/*
 * Checks how Exports stores, plans, previews and times a job, and how the machine libraries keep
 * their files. The tests drive the model through a ModelHarness or ProfileJob, then look at
 * settings, disk, document or returned plans. Steps, estimates and previews depend on the project
 * and on the results published in generation, so a test changes one of these and asks again.
 * Machine files are put in place before a library is first asked for, and a key chain before the
 * model is built.
 */
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ProfileJob.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::ProfileJob;

// The preference is one JSON string, and loading it is all or nothing: text that lacks "enabled"
// or doesn't parse gives the defaults, so the readable x = 10 further down is dropped too.
TEST(ExportModel, ParkPreferenceIsStoredAsJsonText) {
    ModelHarness h;
    EXPECT_EQ(h.m().exports().toolChangeSettings(), ToolChangeSettings{});
    ToolChangeSettings s;
    s.enabled = false;
    s.x = 10;
    h.m().exports().setToolChangeSettings(s);
    EXPECT_EQ(h.settings.string("export.toolChange"), R"({"enabled":false,"x":10.0})");
    EXPECT_EQ(Exports::loadToolChangeSettings(h.settings), s);
    h.settings.setValue("export.toolChange", std::string(R"({"x":10})"));
    EXPECT_EQ(Exports::loadToolChangeSettings(h.settings), ToolChangeSettings{});
    h.settings.setValue("export.toolChange", std::string("not json"));
    EXPECT_EQ(Exports::loadToolChangeSettings(h.settings), ToolChangeSettings{});
}

TEST(ExportModel, MachineLibrariesLiveInTheDataFolder) {
    ModelHarness h;
    EXPECT_EQ(h.m().machines().routers().fileURL(),
              std::filesystem::path(h.dataDir.path().toStdString()) / "routers.json");
    EXPECT_EQ(h.m().machines().lasers().fileURL(),
              std::filesystem::path(h.dataDir.path().toStdString()) / "lasers.json");
    EXPECT_EQ(&h.m().machines().routers(), &h.m().machines().routers());
}

TEST(ExportModel, TheLaserLibraryVariableMovesOnlyTheLaserFile) {
    ModelHarness h;
    QTemporaryDir elsewhere;
    const std::string laserFile = elsewhere.path().toStdString() + "/fixture-lasers.json";
    // Set before either library is first asked for, and removed once both exist. The variable
    // belongs to the whole process, so leaving it set would move the laser file of later tests
    // too.
    qputenv("QUARN_LASER_LIBRARY", QByteArray::fromStdString(laserFile));
    const auto& lasers = h.m().machines().lasers();
    const auto& routers = h.m().machines().routers();
    qunsetenv("QUARN_LASER_LIBRARY");
    EXPECT_EQ(lasers.fileURL(), std::filesystem::path(laserFile));
    EXPECT_EQ(routers.fileURL(), std::filesystem::path(h.dataDir.path().toStdString()) / "routers.json");
}

TEST(ExportModel, ALibraryChangeRaisesTheMachinesTopicOnce) {
    ModelHarness h;
    // raised is local to a pass and captured by reference, so the connection has to be cut before
    // the pass ends. Otherwise the second pass would also call the first lambda, which writes to a
    // dead counter.
    for (const bool laser : {false, true}) {
        int raised = 0;
        auto watch = QObject::connect(&h.m(), &AppModel::changed, [&](AppModel::Change c) {
            if (c.testFlag(AppModel::Topic::Machines)) ++raised;
        });
        if (laser)
            h.m().machines().lasers().add(LaserMachine::generic()); // the list and the selection
        else
            h.m().machines().routers().add(RouterMachine::generic());
        QObject::disconnect(watch);
        EXPECT_EQ(raised, 1) << (laser ? "lasers" : "routers");
    }
}

TEST(ExportModel, AnOlderMachineFilesPasswordStaysInItWhileTheModelHasNoKeyChain) {
    ModelHarness h;
    const auto file = std::filesystem::path(h.dataDir.path().toStdString()) / "routers.json";
    nlohmann::json j = RouterMachine::generic().toJson();
    j["connection"]["password"] = "60917208";
    std::ofstream(file) << nlohmann::json::array({j}).dump();
    EXPECT_EQ(h.m().machines().routers().machines().front().connection.password, "60917208");
    // Setting the selection and handing the same list back both give the library a reason to write
    // its file. The password has no other home here, so it must still be in the text afterwards.
    h.m().machines().routers().setSelectedID(h.m().machines().routers().machines().front().id);
    h.m().machines().routers().setMachines(h.m().machines().routers().machines());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("60917208"), std::string::npos) << "a password held only in memory is lost at quit";
}

std::string machineFileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An older routers.json with one password in the clear.
std::filesystem::path writeOlderRouterFile(const ModelHarness& h, const std::string& password) {
    // Call this before a model's first use of routers(), since the password is picked up when that
    // model loads its library.
    const auto file = std::filesystem::path(h.dataDir.path().toStdString()) / "routers.json";
    nlohmann::json j = RouterMachine::generic().toJson();
    j["connection"]["password"] = password;
    std::ofstream(file) << nlohmann::json::array({j}).dump();
    return file;
}

TEST(ExportModel, MachinePasswordsMoveToTheKeyChainTheModelIsGiven) {
    // Declared ahead of the harness so that it outlives it: the harness gets a bare pointer, and
    // locals are destroyed in reverse order. The pointer is set before build, which makes the
    // model.
    MemorySecretStore ring;
    ModelHarness h;
    h.keyChain = &ring;
    h.build({});
    const auto file = writeOlderRouterFile(h, "60917208");
    RouterMachine machine = h.m().machines().routers().machines().front();
    EXPECT_EQ(machine.connection.password, "60917208");
    EXPECT_EQ(machineFileText(file).find("60917208"), std::string::npos) << "the file is rewritten without it at once";
    // The secret is filed under the machine's id plus ".connection", so the entry follows the
    // machine, not its name or place in the list.
    EXPECT_EQ(ring.secret(MachineLibrary<RouterMachine>::secretService, machine.id.string() + ".connection"),
              "60917208");

    machine.connection.password = "new one";
    h.m().machines().routers().update(machine);
    EXPECT_EQ(machineFileText(file).find("new one"), std::string::npos);

    // The next run reads it back from the key ring.
    h.build({});
    EXPECT_EQ(h.m().machines().routers().machines().front().connection.password, "new one");
}

TEST(ExportModel, AKeyChainThatSaysNoLeavesAnOlderFilesPasswordInIt) {
    MemorySecretStore locked;
    // With reads failing and writes refused, the password can't be moved. Loading must still hand
    // it to the machine, and the setMachines call below must not cost the file its copy.
    locked.failReads = true;
    locked.refuseWrites = true;
    ModelHarness h;
    h.keyChain = &locked;
    h.build({});
    const auto file = writeOlderRouterFile(h, "60917208");
    EXPECT_EQ(h.m().machines().routers().machines().front().connection.password, "60917208");
    h.m().machines().routers().setMachines(h.m().machines().routers().machines());
    EXPECT_NE(machineFileText(file).find("60917208"), std::string::npos) << "a password held only in memory is lost at quit";
}

TEST(ExportModel, RunSheetStepsAreRememberedUntilSomethingChanges) {
    ProfileJob j;
    AppModel& m = j.h.m();
    const auto steps = m.exports().runSheetSteps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].toolpathIDs, std::vector<Uuid>{j.toolpath});
    EXPECT_EQ(m.exports().runSheetSteps(), steps);
    // a new park preference is a new plan
    ToolChangeSettings off;
    off.enabled = false;
    m.exports().setToolChangeSettings(off);
    EXPECT_EQ(m.exports().runSheetSteps(), steps);
    // a new result for the toolpath is a new estimate
    const ToolpathSpec& spec = m.document().project().toolpaths->front();
    ToolpathResult longer = m.generation().results().at(j.toolpath);
    std::vector<Move>& moves = longer.moves.edit();
    // The extra feed goes in before the last move, so the toolpath ends as it did. Spec and
    // project are published unchanged, which leaves the longer cut as the reason for more seconds.
    moves.insert(moves.end() - 1, Move(MoveKind::feed, {250, 10, -3}));
    m.generation().publish(longer, spec, m.document().project());
    const auto again = m.exports().runSheetSteps();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_GT(again[0].seconds, steps[0].seconds);
}

TEST(ExportModel, TicksWithoutChangeLeaveTheDocumentUnedited) {
    ProfileJob j;
    AppModel& m = j.h.m();
    // Neither call has a tick to remove: the first names no toolpath, the second names one whose
    // step isn't done. The document must not turn dirty over nothing.
    m.exports().clearRunSheetDone({}, m.exports().runSheetSteps());
    m.exports().clearRunSheetDone({j.toolpath}, m.exports().runSheetSteps());
    EXPECT_FALSE(m.document().dirty());
    const std::string key = m.exports().runSheetSteps()[0].id;
    m.exports().tickRunSheetSteps({key});
    EXPECT_TRUE(m.document().dirty());
    m.document().setDirty(false);
    m.exports().tickRunSheetSteps({key});
    EXPECT_FALSE(m.document().dirty());
    // Takes toolpath ids while done holds step keys, so the steps are passed along to tie the one
    // to the other.
    m.exports().clearRunSheetDone({j.toolpath}, m.exports().runSheetSteps());
    EXPECT_TRUE(m.document().project().runSheet->done.empty());
}

TEST(ExportModel, UndoKeepsTheRunSheet) {
    ProfileJob j;
    AppModel& m = j.h.m();
    const std::string key = m.exports().runSheetSteps().at(0).id;
    const std::string name = m.document().project().job.name;
    m.document().mutate("Rename", [](Project& p) { p.job.name = "Sign"; });
    m.exports().tickRunSheetSteps({key});
    Project noted = m.document().project();
    noted.runSheet.mutate().setNote("Clamp left", key);
    m.document().setProject(noted);
    // One undo must take back the rename, though the tick and the note came after it. So neither
    // may leave an undo step in front of it, and undo has to carry the present run sheet over
    // instead of bringing back the earlier one.
    m.document().undo();
    EXPECT_EQ(m.document().project().job.name, name);
    EXPECT_EQ(m.document().project().runSheet->done, std::set<std::string>{key});
    EXPECT_EQ(m.document().project().runSheet->note(key), "Clamp left");
}

TEST(ExportModel, SeamTestAsksAboutUnsavedWork) {
    ProfileJob j;
    AppModel& m = j.h.m();
    m.document().mutate("Rename", [](Project& p) { p.job.name = "Sign"; });
    ASSERT_TRUE(m.document().hasUnsavedWork());
    const Project before = m.document().project();
    j.h.dialogs.answers = {1}; // Cancel
    EXPECT_FALSE(m.exports().makeSeamTest());
    EXPECT_EQ(m.document().project(), before);
    j.h.dialogs.answers = {2}; // Don't Save
    // Don't Save lets the seam test replace the open project. The new job is named after the old
    // one and keeps the bit of its toolpath, under a fixed spec id.
    EXPECT_TRUE(m.exports().makeSeamTest());
    EXPECT_EQ(m.document().project().job.name, "Sign seam test");
    EXPECT_EQ(m.document().project().toolpaths->front().tool.name, "Quarter");
    EXPECT_EQ(m.document().project().toolpaths->front().id, Tiling::seamTestSpecID());
}

TEST(ExportModel, SeamWarningOfTheOpenProject) {
    ProfileJob j;
    AppModel& m = j.h.m();
    EXPECT_FALSE(m.exports().seamWarning());
    // Tiles 30 mm wide without overlap, counted from x = 0, put a seam at x = 30. The triangle
    // runs from x = 20 to x = 40, so the seam cuts it. The 300 mm height keeps cross seams away
    // from its y range.
    m.document().mutate("Tile", [](Project& p) {
        p.job.tiling.enabled = true;
        p.job.tiling.tileWidth = 30;
        p.job.tiling.tileHeight = 300;
        p.job.tiling.overlap = 0;
        p.paths.push_back(VectorPath(Uuid::random(), {{20, 20}, {40, 25}, {25, 40}}, true));
    });
    EXPECT_EQ(m.exports().seamWarning(), "A seam crosses a shape. Move the design, or shift the seams.");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(ExportModelTiling, SwitchingOnAndPreviews) {
    ProfileJob j;
    AppModel& m = j.h.m();
    const RouterMachine router = m.machines().routers().selected().value();
    TilingSettings on;
    on.enabled = true;
    on.tileMargin = 10;
    const TilingSettings stored = m.exports().tilingSwitchedOn(on);
    // The router's travel less the margin, but never under 10: a travel of 15 would give max(5,
    // 10) = 10.
    EXPECT_EQ(stored.tileWidth, std::max(router.width - 10, 10.0));
    ASSERT_TRUE(stored.registration);
    EXPECT_EQ(*stored.registration, RegistrationSettings{});
    JobSetup none = m.document().project().job;
    none.noRouter = true;
    // A job without a router has no travel to size a tile from, so the answer is empty although
    // the library still has one selected.
    EXPECT_FALSE(m.exports().machineTileSize(10, none));

    // a 300 mm job in two tiles with registration: tile 2's holes lead, at their job positions
    Project p = m.document().project();
    p.job.tiling.enabled = true;
    p.job.tiling.tileWidth = 200;
    p.job.tiling.tileHeight = 200;
    p.job.tiling.overlap = 20;
    p.job.tiling.registration = RegistrationSettings{};
    p.job.tiling.registration->inset = 30;
    m.document().setProject(p);
    // The two tiles are numbered 1 and 2. The numbers around them, 0 and 3, still give one result
    // instead of nothing.
    EXPECT_EQ(m.exports().previewResults(0).size(), 1u);
    EXPECT_EQ(m.exports().previewResults(3).size(), 1u);
    const auto tile2 = m.exports().previewResults(2);
    ASSERT_EQ(tile2.size(), 1u); // the profile lies on tile 1 alone
    const auto tile1 = m.exports().previewResults(1);
    ASSERT_EQ(tile1.size(), 2u);
    EXPECT_EQ(tile1.back().specID, j.toolpath);
    // shown where it lies on the material: down from safe Z to the result's own rapid height, then in
    EXPECT_EQ(tile1.back().moves[2].to, Vec3(10, 10, -3));
    EXPECT_EQ(tile2.front().specID, Registration::specID(2));
    // Tiles advance by width less overlap, 200 - 20 = 180, so tile 2 starts at x = 180. The inset
    // of 30 puts its holes at 180 + 30 = 210, counted from the job's origin and not from the
    // tile's corner.
    for (const Move& mv : tile2.front().moves) EXPECT_NEAR(mv.to.x, 210, 1e-9);
    EXPECT_EQ(m.exports().registrationLayout().lateTiles, (std::vector<std::int64_t>{2}));

    // Made later, on the preview's build thread: the tile as it was asked
    // for, whatever the model holds by then.
    const auto later = m.exports().previewResultsLater(1);
    Project untiled = m.document().project();
    untiled.job.tiling.enabled = false;
    m.document().setProject(untiled);
    // Shows that the model has moved on: tile 1 now gives the one untiled result. The closure must
    // still make two, so it can't read the live project when it runs.
    ASSERT_EQ(m.exports().previewResults(1).size(), 1u);
    const auto made = later();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made.front().specID, tile1.front().specID);
    EXPECT_EQ(made.back().moves.toVector(), tile1.back().moves.toVector());
}

// The tile size switching tiling on fills in comes from the job's CNC, the
// machine a tiled board is slid along on, whatever the job's toolpaths cut
// with: a laser-only job that names a CNC tiles by its travel too, and one
// without a CNC keeps the size it had. Only router work gets dowel pins.
TEST(ExportModelTiling, TheTileSizeOfEachKindOfJob) {
    // The first three flags set the job up; fromTravel and pins say what to expect of the tile
    // size and of registration.
    struct Case {
        const char* name;
        bool routerWork, laserWork, noRouter;
        bool fromTravel, pins;
    };
    for (const Case& c : {Case{"router only", true, false, false, true, true},
                          Case{"laser only, a CNC named", false, true, false, true, false},
                          Case{"laser only, no CNC", false, true, true, false, false},
                          Case{"router and laser", true, true, false, true, true}}) {
        SCOPED_TRACE(c.name);
        ProfileJob j;
        AppModel& m = j.h.m();
        m.machines().lasers().add(LaserMachine::generic());
        RouterMachine router = m.machines().routers().selected().value();
        const LaserMachine laser = m.machines().lasers().selected().value();
        ASSERT_NE(router.width, laser.width) << "the two machines must differ to tell them apart";
        m.document().mutate("Machines", [&](Project& p) {
            p.job.noRouter = c.noRouter;
            std::vector<ToolpathSpec> specs;
            if (c.routerWork) specs.push_back(p.toolpaths->front());
            if (c.laserWork) {
                ToolpathSpec burn = p.toolpaths->front();
                burn.id = Uuid::random();
                burn.kind = ToolpathKind("laser-cut");
                burn.tool = Tool::laser("Cut", "Wood", 0.8, 1200, 0.2);
                specs.push_back(burn);
            }
            p.toolpaths.mutate() = specs;
        });
        TilingSettings on;
        on.enabled = true;
        on.tileWidth = 123;
        on.tileHeight = 45;
        on.tileMargin = 10;
        const TilingSettings stored = m.exports().tilingSwitchedOn(on);
        // Width and height each lose the margin once. The case without a CNC has no travel to use,
        // so the 123 by 45 passed in must come back.
        EXPECT_EQ(stored.tileWidth, c.fromTravel ? router.width - 10 : 123);
        EXPECT_EQ(stored.tileHeight, c.fromTravel ? router.height - 10 : 45);
        EXPECT_EQ(stored.registration.has_value(), c.pins);
    }
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(ExportModelEstimates, QuickEstimateFollowsTheResult) {
    ProfileJob j;
    AppModel& m = j.h.m();
    // 40 mm of feed at 1000 mm/min, the plunge at 300 mm/min and one lift at 5080 mm/min
    const double first = m.exports().estimatedSeconds(j.toolpath);
    // Worked out, the 40 mm of feed takes 2.4 s, the 8 mm plunge down to Z -3 takes 1.6 s and the
    // 8 mm lift about 0.09 s, near 4.09 s in all.
    EXPECT_NEAR(first, 40.0 / 1000 * 60 + 8.0 / 300 * 60 + 8.0 / 5080 * 60, 1e-9);
    EXPECT_EQ(m.exports().estimatedSeconds(j.toolpath), first);
    ToolpathResult longer = m.generation().results().at(j.toolpath);
    std::vector<Move>& moves = longer.moves.edit();
    moves.insert(moves.end() - 1, Move(MoveKind::feed, {90, 10, -3}));
    m.generation().publish(longer, m.document().project().toolpaths->front(), m.document().project());
    EXPECT_GT(m.exports().estimatedSeconds(j.toolpath), first);
    // An id without a result counts as 0 seconds instead of failing.
    EXPECT_EQ(m.exports().estimatedSeconds(Uuid::random()), 0);
}

// The bits a job can use are its toolpaths' bits, then the user's library.
TEST(ExportModel, JobBitsReadTheToolLibrary) {
    ProfileJob j;
    AppModel& m = j.h.m();
    Tool library;
    library.id = Uuid::random();
    library.name = "Library eighth";
    library.diameter = 3.175;
    Tool same = m.document().project().toolpaths->front().tool;
    m.stores().toolLibrary().merge({library, same, Tool::laser("Cut", "Wood", 0.8, 1200, 0.2)});
    std::vector<std::string> names;
    for (const Tool& t : CutGroups::jobBits(m.exports().exportContext())) names.push_back(t.name);
    // The library starts with its default bits; what matters is the order of the
    // two sources, one entry per bit and no laser setting.
    ASSERT_GE(names.size(), 2u);
    // The job's own bit leads. Library eighth ends the list because it was added behind the
    // default bits, while the copy of Quarter, which has the same id, is already listed.
    EXPECT_EQ(names.front(), "Quarter");
    EXPECT_EQ(names.back(), "Library eighth");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Quarter"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cut"), 0);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Launch automation asks the preview for a point of the simulation; the
// request starts absent and always reads as a fraction of the cut.
TEST(ExportModel, SimulateAtIsAFractionOrNothing) {
    testing::ModelHarness h;
    EXPECT_FALSE(h.m().view().simulateAt().has_value());
    // Values outside 0 to 1 are pulled to the nearer end. NaN has no nearer end and reads as no
    // request.
    const struct {
        std::optional<double> given;
        std::optional<double> read;
    } cases[] = {{0.25, 0.25}, {0.0, 0.0}, {1.0, 1.0}, {1.5, 1.0}, {-0.5, 0.0},
                 {std::numeric_limits<double>::quiet_NaN(), std::nullopt}, {std::nullopt, std::nullopt}};
    // The cases share one model, so their order matters: -0.5 leaves 0.0 behind, and the empty
    // reading after NaN shows that NaN clears an earlier request and isn't just ignored.
    for (const auto& c : cases) {
        h.m().view().setSimulateAt(c.given);
        EXPECT_EQ(h.m().view().simulateAt(), c.read) << (c.given ? *c.given : -1);
    }
}

} // namespace
} // namespace quarn
