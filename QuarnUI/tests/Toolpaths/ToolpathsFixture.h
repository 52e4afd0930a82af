#pragma once

// Jobs for the toolpath views: empty, router-only, and mixed (router and
// laser toolpaths, one that fails, one on a layer whose output is off). A
// stand-in generator answers at once: a toolpath named "Broken" fails, the
// others cut 3 mm deep along their first vector.

#include <string>
#include <vector>

#include <QApplication>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Fields.h"

namespace quarn::testing {

inline GenerationScheduler::Generate quickGenerator() {
    return [](const ToolpathSpec& spec, const Project&, const ToolpathRegistry&, std::shared_ptr<GenerationContext>) {
        if (spec.name == "Broken") throw ToolpathError::invalid("The settings cut nothing.");
        ToolpathResult r;
        r.specID = spec.id;
        r.tool = spec.tool;
        r.moves = {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::plunge, {0, 0, -3}),
                   Move(MoveKind::feed, {600, 0, -3}), Move(MoveKind::rapid, {600, 0, 5})};
        if (spec.name == "Focus")
            r.warnings = {"Mind the clamps.", "The surface varies 4 mm over the model.", "The surface varies again."};
        return r;
    };
}

struct ToolpathJobs {
    Tool endMill = testBit("6 mm end mill", ToolType::endMill, 6);
    Tool vee = testBit("60 V-bit", ToolType::vBit, 12);
    Tool burn = Tool::laser("Burn", "Test", 0.5, 1000, 0.1);
    Uuid offLayer;

    static ToolpathSpec make(const std::string& kind, const std::string& name, const Tool& tool,
                             const std::vector<Uuid>& paths, const JobSetup& job) {
        const auto strategy = ToolpathRegistry::shared().strategy(ToolpathKind(kind));
        ToolpathSpec s = strategy->defaultSpec(name, tool, paths, job);
        s.id = Uuid::random();
        return s;
    }

    // The router job with `count` profiles of its first vector instead, "Cut 1" on.
    Project profiles(int count) {
        Project p = routerOnly();
        const Uuid path = p.paths[0].id;
        auto& list = p.toolpaths.mutate();
        list.clear();
        for (int i = 0; i < count; ++i)
            list.push_back(make("profile", "Cut " + std::to_string(i + 1), endMill, {path}, p.job));
        return p;
    }

    Project routerOnly() {
        Project p;
        p.job.thickness = 12;
        const VectorPath a = rectanglePath(10, 10, 40, 30), b = rectanglePath(60, 10, 40, 30);
        p.paths = {a, b};
        p.toolpaths.mutate() = {make("profile", "Outline", endMill, {a.id}, p.job),
                                make("pocket", "Heart", endMill, {b.id}, p.job),
                                make("vcarve", "Letters", vee, {b.id}, p.job)};
        return p;
    }

    Project mixed() {
        Project p = routerOnly();
        const VectorPath c = rectanglePath(10, 60, 40, 30);
        p.paths.push_back(c);
        offLayer = p.addLayer("Engrave");
        p.layers.mutate()[1].output = false;
        ToolpathSpec broken = make("drill", "Broken", endMill, {c.id}, p.job);
        ToolpathSpec hidden = make("profile", "Hidden cut", endMill, {c.id}, p.job);
        hidden.layerID = offLayer;
        ToolpathSpec laser = make("laser-cut", "Burn outline", burn, {c.id}, p.job);
        auto& list = p.toolpaths.mutate();
        list.push_back(broken);
        list.push_back(hidden);
        list.push_back(laser);
        return p;
    }
};

// Opens the project in the model and waits for every toolpath to be computed.
inline void openJob(AppModel& m, Project p) {
    m.fields().replaceSilently(std::move(p), false);
    m.generation().computeAllStale();
    waitUntil(m, [&] { return m.generation().computing().empty() && m.generation().results().size() + m.generation().errors().size() >= m.document().project().toolpaths->size(); });
    QCoreApplication::processEvents();
}

} // namespace quarn::testing
