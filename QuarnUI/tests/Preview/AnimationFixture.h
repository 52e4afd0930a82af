#pragma once

// A cut animation on a manual clock whose builds and seeks wait until the
// test runs them, with small GRBL programs to play.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Preview/CutAnimationEngine.h"
#include "QuarnUI/preview/CutAnimationController.h"

namespace quarn::testing {

// A manual clock whose uptime can jump ahead without firing timers, as a
// stalled main thread would see it.
class StallingQueue : public ManualTaskQueue {
public:
    double stall = 0;
    double uptime() const override { return ManualTaskQueue::uptime() + stall; }
};

struct HeldWork {
    std::vector<std::function<void()>> tasks;
    void runAll() {
        auto pending = std::move(tasks);
        tasks.clear();
        for (auto& t : pending) t();
    }
};

inline Tool animationMill(double diameter = 6) {
    Tool t;
    t.name = "Mill";
    t.type = ToolType::endMill;
    t.diameter = diameter;
    t.feedRate = 1000;
    return t;
}

inline Tool animationLaser() {
    Tool t = Tool::laser("Beam", "Engrave", 1, 1000, 0.2);
    return t;
}

inline CutProgram animationProgram(std::string title, std::string text, Tool tool = animationMill(),
                                   std::vector<std::string> toolpaths = {"Groove"}) {
    return CutProgram(std::move(title), std::move(text), std::move(tool), std::move(toolpaths), {1}, {}, 3000,
                      tool.isLaser() ? std::optional<double>(1000) : std::nullopt);
}

// Three cutting moves of 6, 3 and 6 s after a rapid.
inline const char* const grooveText = "G0 X5 Y5\nG1 Z-2 F600\nG1 X35 F300\nG1 Y20\nG1 X5\n";
inline const char* const shortText = "G0 X5 Y5\nG1 Z-1 F600\nG1 X15 F300\n";

inline JobSetup animationJob() {
    JobSetup job;
    job.width = 40;
    job.height = 30;
    job.thickness = 10;
    job.safeZ = 5;
    return job;
}

struct AnimationHarness {
    StallingQueue main;
    std::shared_ptr<HeldWork> builds = std::make_shared<HeldWork>();
    std::shared_ptr<HeldWork> seeks = std::make_shared<HeldWork>();
    CutAnimationController controller{main, nullptr,
                                      [b = builds](std::function<void()> t) { b->tasks.push_back(std::move(t)); },
                                      [s = seeks](const std::shared_ptr<CutAnimationEngine>&, std::function<void()> t) {
                                          s->tasks.push_back(std::move(t));
                                      }};
    CutAnimation& anim = controller.animation();

    static std::vector<CutAnimation::Render> renders(std::vector<CutProgram> programs) {
        return {[programs] { return programs; }};
    }
    void load(const std::string& key, std::vector<CutProgram> programs,
              std::optional<std::string> empty = std::nullopt) {
        anim.load(renders(std::move(programs)), animationJob(), key, 20'000, 120, 16'000'000, empty);
    }
    // Runs the builds and hands their results to the main queue.
    void build() {
        builds->runAll();
        main.runPending();
    }
    void seek() {
        seeks->runAll();
        main.runPending();
    }
};

} // namespace quarn::testing
