/*
 * Gives panel tests a ready document plus the few operations they share: looking up a layer,
 * listing its paths, adding a toolpath and letting Qt finish its pending work. The constructor
 * goes through the same layer and editing models as the application, and the ids it keeps stay
 * valid when layers are renamed. Toolpaths are added by the test through addToolpath, which uses
 * the paths already on the layer.
 */
#pragma once

// A model with three layers ("Layer 1", "Pocket 6mm", "Cut"), vectors on the
// first two and a profile toolpath on "Pocket 6mm", for the panel's views.

#include <QCoreApplication>
#include <QEvent>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"

namespace quarn::testing {

struct LayersModel {
    // Creates the application and turns animations off before the harness exists, so views reach
    // their final state at once. The member order matters.
    bool ready = (guiTestApp(), LayersStyle::animations = false, true);
    ModelHarness h;
    AppModel& m = h.m();
    Uuid first, pocket, cut;

    LayersModel() {
        m.document().mutate("Job", [](Project& p) { p.job.units = Units::millimeters; });
        m.layers().addLayer();
        m.layers().addLayer();
        // The project starts with one layer, so after two additions the indices 0 to 2 exist.
        first = (*m.document().project().layers)[0].id;
        pocket = (*m.document().project().layers)[1].id;
        cut = (*m.document().project().layers)[2].id;
        m.layers().renameLayer(first, "Layer 1");
        m.layers().renameLayer(pocket, "Pocket 6mm");
        m.layers().renameLayer(cut, "Cut");
        m.layers().setActiveLayerID(first);
        m.editing().addPaths({rectanglePath(0, 0, 10, 10), rectanglePath(20, 0, 10, 10), rectanglePath(40, 0, 10, 10)}, false,
                   "Draw");
        m.layers().setActiveLayerID(pocket);
        m.editing().addPaths({rectanglePath(0, 30, 10, 10)}, false, "Draw");
        m.layers().setActiveLayerID(std::nullopt);
    }
    // The id must belong to a layer of the current project, since the lookup result is
    // dereferenced unchecked.
    const Layer& layer(const Uuid& id) { return *m.document().project().layer(id); }
    std::vector<Uuid> pathsOn(const Uuid& id) { return m.document().project().pathIDsOnLayer(id); }
    // A toolpath of the kind on the layer, from the layer's vectors.
    Uuid addToolpath(const ToolpathKind& kind, const std::string& name, const Uuid& layerID) {
        // The strategy's machine decides between the first laser and the first router tool, so the
        // default spec gets a tool that suits the kind.
        const auto strategy = ToolpathRegistry::shared().strategy(kind);
        const bool laser = strategy->machine() == MachineKind::laser;
        const Tool tool = laser ? Tool::laserDefaults().front() : Tool::defaults().front();
        ToolpathSpec s = strategy->defaultSpec(name, tool, pathsOn(layerID), m.document().project().job);
        s.layerID = layerID;
        m.document().mutate("Add toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        return s.id;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            // Processing events does not reliably carry out deleteLater, so deferred deletes are
            // sent explicitly. Three rounds let work posted by one round finish in the next.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

} // namespace quarn::testing
