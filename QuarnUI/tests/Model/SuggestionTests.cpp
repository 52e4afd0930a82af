/*
 * Checks the offers that the model makes to put a clearance or roughing pass ahead of a slow or
 * deep toolpath. A scripted generator answers each trial with a time chosen by the test, so an
 * offer depends on numbers and not on real geometry. The fixture adds a toolpath, publishes a
 * result of known length for it, waits for the background trial and then processes events, after
 * which the offer can be read. The last test uses a harness of its own, whose generator keeps
 * running until it is cancelled, to check teardown in the middle of a trial.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <future>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;

Tool endMill(const std::string& name, double diameter) { return testing::testBit(name, ToolType::endMill, diameter); }

// A result that takes `seconds` at the estimate's rates: one feed move of
// that many millimetres at 60 mm/min.
ToolpathResult takes(const ToolpathSpec& spec, double seconds) {
    ToolpathResult r;
    r.specID = spec.id;
    r.tool = spec.tool;
    // The bit's own feed rate would otherwise decide the time. At 60 mm/min one millimetre takes
    // one second, so takes(spec, 300) is 300 mm of feed and 5 minutes.
    r.tool.feedRate = 60;
    r.moves = {{MoveKind::feed, {0, 0, -1}}, {MoveKind::feed, {seconds, 0, -1}}};
    return r;
}

// Trial generations answer with times the test chooses per clearance bit
// diameter; the parent then takes `rest` seconds. Records what was tried.
struct ScriptedTimes {
    std::mutex lock;
    // Looked up by exact diameter with at(), which throws for a missing key, so a test lists a
    // time for each bit that may be tried.
    std::map<double, double> clearing;
    double rest = 0;
    std::vector<double> tried;
    std::optional<double> rough; // none: the roughing generation throws

    GenerationScheduler::Generate generate() {
        return [this](const ToolpathSpec& spec, const Project&, const ToolpathRegistry&,
                      std::shared_ptr<GenerationContext>) {
            std::lock_guard hold(lock);
            if (spec.kind.rawValue == AreaClearanceStrategy::kindID) {
                tried.push_back(spec.tool.diameter);
                return takes(spec, clearing.at(spec.tool.diameter));
            }
            if (spec.kind.rawValue == "3d-rough") {
                if (!rough) throw std::runtime_error("no roughing");
                return takes(spec, *rough);
            }
            return takes(spec, rest);
        };
    }
};

struct Suggestions : ::testing::Test {
    // Declared before the harness and so destroyed after it, because the harness calls into the
    // script.
    ScriptedTimes script;
    ModelHarness h{script.generate()};
    VectorPath rect = rectanglePath(10, 10, 40, 30);
    Tool big = endMill("Big", 12.7), middle = endMill("Middle", 10), small = endMill("Small", 8);

    Suggestions() {
        h.m().stores().toolLibrary().setTools({small, big, middle});
        h.m().editing().addPaths({rect}, false, "Draw");
    }
    // Waits for outstanding trials while script, bits and model still exist; a trial that ran on
    // would use them during teardown.
    ~Suggestions() override { h.m().generation().waitForFollowUps(); }
    AppModel& m() { return h.m(); }
    // Pushes the strategy's default spec straight into the project instead of going through a
    // draft, with the kind doubling as the name. The returned copy keeps the id under which
    // results are published and offers are found.
    ToolpathSpec add(const char* kind, const Tool& tool) {
        ToolpathSpec s =
            ToolpathRegistry::shared().strategy(ToolpathKind(kind))->defaultSpec(kind, tool, {rect.id}, m().document().project().job);
        m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        return s;
    }
    // Publishes a result of t0 seconds and lets the trial answer.
    std::optional<ToolpathSuggestion> suggested(const ToolpathSpec& spec, const ToolpathResult& result,
                                                const std::function<void()>& meanwhile = {}) {
        // Publishing is what starts the trial. The answer arrives through the event queue, so
        // `meanwhile` can change the project after the trial has finished but before its answer is
        // taken up.
        m().generation().publish(result, spec, m().document().project());
        m().generation().waitForFollowUps();
        if (meanwhile) meanwhile();
        QCoreApplication::processEvents();
        const auto it = m().generation().suggestions().find(spec.id);
        return it == m().generation().suggestions().end() ? std::nullopt : std::optional<ToolpathSuggestion>(it->second);
    }
};

TEST_F(Suggestions, ClearanceIsOfferedWhenItSavesEnough) {
    // The rows bracket two separate demands. Going from 1000 to 790 saves 210 s but only 21
    // percent and is refused, while 25 percent passes; going from 400 to 221 saves almost 45
    // percent but only 179 s and is refused, while 180 s passes.
    struct Row {
        const char* what;
        double t0, best;
        bool tried, offered;
        const char* times; // in the offer's message
    };
    const Row rows[] = {
        {"300 s is not tried", 300, 0, false, false, ""},
        {"301 s is", 301, 100, true, true, "5 min to about 2 min"},
        {"1000 to 790: too little", 1000, 790, true, false, ""},
        {"1000 to 750", 1000, 750, true, true, "17 min to about 13 min"},
        {"400 to 221: too little", 400, 221, true, false, ""},
        {"400 to 220", 400, 220, true, true, "7 min to about 4 min"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ToolpathSpec vcarve = add("vcarve", endMill("V", 6));
        script.clearing = {{12.7, row.best}, {10, row.best + 1}, {8, row.best + 2}};
        script.tried.clear();
        const auto offer = suggested(vcarve, takes(vcarve, row.t0));
        EXPECT_EQ(!script.tried.empty(), row.tried);
        ASSERT_EQ(offer.has_value(), row.offered);
        if (!offer) continue;
        EXPECT_EQ(offer->buttonTitle, "Add clearance bit");
        EXPECT_EQ(offer->action, ToolpathSuggestion::Action::clearance(big));
        EXPECT_EQ(offer->message,
                  std::string("Clearing the flat areas with the Big (1/2 in) first would cut this from ") + row.times +
                      ".");
    }
}

TEST_F(Suggestions, PocketsTryOnlyBitsHalfAgainBiggerAndEqualTotalsKeepTheFirst) {
    const ToolpathSpec pocket = add("pocket", endMill("Pocket bit", 6));
    // The 8 mm bit would win with 50 s, but 8 is less than 1.5 times 6, so it must not be tried at
    // all. The other two tie at 100 s, and the 12.7 mm bit, tried first, keeps the place.
    script.clearing = {{12.7, 100}, {10, 100}, {8, 50}};
    const auto offer = suggested(pocket, takes(pocket, 1000));
    EXPECT_EQ(script.tried, (std::vector<double>{12.7, 10}));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->action, ToolpathSuggestion::Action::clearance(big));
    EXPECT_TRUE(offer->message.starts_with("Clearing the bulk of this pocket with the ")) << offer->message;

    // Applying adds the companion with that bit before the pocket, one step.
    m().toolpaths().applySuggestion(pocket.id);
    EXPECT_EQ(m().document().undoLabel(), "Add clearance bit");
    const auto companion = AreaClearanceStrategy::companion(pocket.id, m().document().project());
    ASSERT_TRUE(companion);
    EXPECT_EQ(companion->tool, big);
    EXPECT_FALSE(m().generation().suggestions().contains(pocket.id));
}

TEST_F(Suggestions, NoOfferWithoutTheBudgetOrAfterADismissal) {
    // A saving from 1000 s to 10 s passes the demands on time, so any refusal below comes from the
    // budget or the dismissal.
    script.clearing = {{12.7, 10}, {10, 10}, {8, 10}};
    const ToolpathSpec vcarve = add("vcarve", endMill("V", 6));
    h.power->set(true, true); // hot and on battery: the reduced budget
    ASSERT_FALSE(h.budget->budget().suggestClearance);
    EXPECT_FALSE(suggested(vcarve, takes(vcarve, 1000)));
    h.power->set(false, false);
    ASSERT_TRUE(h.budget->budget().suggestClearance);
    ASSERT_TRUE(suggested(vcarve, takes(vcarve, 1000)));

    m().toolpaths().dismissSuggestion(vcarve.id);
    EXPECT_FALSE(m().generation().suggestions().contains(vcarve.id));
    // The dismissal belongs to the toolpath and not to one result: a fresh result brings no new
    // offer.
    EXPECT_FALSE(suggested(vcarve, takes(vcarve, 1000)));
    // Installing a project forgets dismissals, even when it is the project already open.
    m().document().install(m().document().project());
    EXPECT_TRUE(m().toolpaths().dismissedSuggestions().empty());
}

TEST_F(Suggestions, AnEditDuringTheTrialDropsTheOfferButAMachineChangeKeepsIt) {
    script.clearing = {{12.7, 10}, {10, 10}, {8, 10}};
    struct Row {
        const char* what;
        std::function<void(Project&, const ToolpathSpec&)> edit;
        bool kept;
    };
    // An answer holds for the inputs it was computed from, such as the toolpath, its vectors and
    // the job size. The router's id is not one of them, so changing it keeps the offer.
    const Row rows[] = {
        {"the toolpath", [](Project& p, const ToolpathSpec&) { p.toolpaths.mutate().back().cutDepth += 1; }, false},
        {"a vector",
         [this](Project& p, const ToolpathSpec&) {
             p.paths.modifyEach([&](VectorPath& v) {
                 if (v.id != rect.id) return false;
                 v = v.transformed(Transform2D::translation(1, 0));
                 return true;
             });
         },
         false},
        {"the job size", [](Project& p, const ToolpathSpec&) { p.job.width += 10; }, false},
        {"the router", [](Project& p, const ToolpathSpec&) { p.job.routerID = Uuid::random(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ToolpathSpec vcarve = add("vcarve", endMill("V", 6));
        const auto offer = suggested(vcarve, takes(vcarve, 1000),
                                     [&] { m().document().mutate("Edit", [&](Project& p) { row.edit(p, vcarve); }); });
        EXPECT_EQ(offer.has_value(), row.kept);
    }
}

TEST_F(Suggestions, RoughingBeforeADeepFinishingPass) {
    m().document().mutate("Units", [](Project& p) { p.job.units = Units::millimeters; });
    // Two roughing passes exist already (over other vectors).
    const VectorPath elsewhere = rectanglePath(60, 10, 10, 10);
    m().editing().addPaths({elsewhere}, false, "Draw");
    // These cover another rectangle, so they count towards the number in the new name but do not
    // serve as roughing for the finishing pass below.
    for (int i = 0; i < 2; ++i) {
        ToolpathSpec s = ToolpathRegistry::shared().strategy(ToolpathKind("3d-rough"))
                             ->defaultSpec("Rough", big, {elsewhere.id}, m().document().project().job);
        m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
    }
    const ToolpathSpec finish = add("3d-finish", endMill("Ball", 3));
    ToolpathResult r = takes(finish, 100);
    // takes() stays at 1 mm deep; this extra move is the deepest point and gives the 4.50 mm in
    // the message.
    r.moves.push_back({MoveKind::feed, {0, 0, -4.5}});
    r.warnings.push_back("Run a 3D Roughing pass first.");
    script.rough = 120;
    auto offer = suggested(finish, r);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->buttonTitle, "Add 3D Roughing");
    EXPECT_EQ(offer->action, ToolpathSuggestion::Action::roughing(big));
    EXPECT_EQ(offer->message, "This finishing pass cuts up to 4.50 mm deep in one go. Roughing first with the Big "
                              "(1/2 in) (about 2 min) protects the bit and gives a cleaner finish.");

    // With two roughing passes already, the new one is the third, placed
    // before the finishing pass.
    m().toolpaths().applySuggestion(finish.id);
    EXPECT_EQ(m().document().undoLabel(), "Add 3D Roughing");
    const auto& list = *m().document().project().toolpaths;
    const auto at = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == finish.id; });
    ASSERT_NE(at, list.begin());
    EXPECT_EQ(std::prev(at)->name, "3D Roughing 3");

    // A roughing generation that throws leaves the time out.
    m().document().mutate("Drop", [&](Project& p) { std::erase_if(p.toolpaths.mutate(), [&](const ToolpathSpec& s) { return s.kind.rawValue == "3d-rough"; }); });
    // An empty time makes the scripted roughing throw. The offer still has to appear, only without
    // a time.
    script.rough.reset();
    const ToolpathSpec again = add("3d-finish", endMill("Ball", 3));
    ToolpathResult r2 = takes(again, 100);
    r2.warnings.push_back("Run a 3D Roughing pass first.");
    offer = suggested(again, r2);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->message.ends_with(ToolNaming::shortName(big) + " protects the bit and gives a cleaner finish."))
        << offer->message;
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// A trial generation that runs until it is told to stop.
TEST(SuggestionTrials, DestroyingTheModelMidTrialStopsIt) {
    // Atomic because the trial sets them away from the test's thread. `once` guards the promise,
    // since setting its value a second time throws.
    std::atomic<bool> once{false}, sawCancel{false};
    std::promise<void> started;
    // Declared after the flags and the promise that the generator captures by reference, so that
    // the harness goes first at the end of the test.
    testing::ModelHarness h([&](const ToolpathSpec& spec, const Project&, const ToolpathRegistry&,
                                std::shared_ptr<GenerationContext> context) {
        ToolpathResult r;
        r.specID = spec.id;
        if (spec.kind.rawValue != AreaClearanceStrategy::kindID) return r;
        if (!once.exchange(true)) started.set_value();
        // The limit of 20 s turns a missing cancellation into a failed expectation instead of a
        // hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!context->isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = context->isCancelled();
        return r;
    });
    h.m().stores().toolLibrary().setTools({testing::testBit("Big", ToolType::endMill, 12.7)});
    const VectorPath rect = testing::rectanglePath(10, 10, 40, 30);
    h.m().editing().addPaths({rect}, false, "Draw");
    const ToolpathSpec vcarve = ToolpathRegistry::shared().strategy(ToolpathKind::vcarve)
                                    ->defaultSpec("V", testing::testBit("V", ToolType::vBit, 12), {rect.id},
                                                  h.m().document().project().job);
    h.m().document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(vcarve); });
    h.m().generation().publish(takes(vcarve, 1000), vcarve, h.m().document().project());
    // The model must not be destroyed until the trial is really running, or its cancellation would
    // not be tested.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto before = std::chrono::steady_clock::now();
    // Destroying the model has to cancel the trial and wait for it: sawCancel is written as the
    // trial ends and is read on the next line.
    h.model.reset();
    EXPECT_TRUE(sawCancel);
    // 10 s is half of the trial's own limit, so a trial that merely ran out of time cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

} // namespace
} // namespace quarn
