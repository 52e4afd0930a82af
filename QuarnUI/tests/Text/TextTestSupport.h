/*
 * Builds what the text tests share: a model harness, text blocks, their letters and a profile
 * toolpath. straightBlock makes a block, lettersOf lays it out as paths grouped under the block's
 * id, and idsOf and boundsOf reduce such paths to values that tests can compare.
 */
#pragma once

// Fonts are read only under a GUI application, so these tests make one (the
// shared widget application) before the model harness would make a plain core
// application.

#include <cmath>
#include <set>
#include <vector>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/text/TextGeometry.h"
#include "QuarnUI/model/Texts.h"

namespace quarn::testing {

struct TextHarness : ModelHarness {
    // The comma operator makes the application while the base's argument is evaluated; the
    // constructor body would run too late.
    TextHarness() : ModelHarness((guiTestApp(), GenerationScheduler::Generate{})) {}
};

inline TextBlock straightBlock(const std::string& text, Vec2 origin, double capHeight = 25.4,
                               const std::string& alignment = "center") {
    TextBlock b;
    b.id = Uuid::random();
    b.text = text;
    b.family = "Helvetica";
    b.capHeight = capHeight;
    b.alignment = alignment;
    b.origin = origin;
    return b;
}

inline std::vector<VectorPath> lettersOf(const TextBlock& block) {
    const auto outlines = Texts::layout(block, nullptr);
    // A layout without a value becomes an empty list.
    return outlines ? TextGeometry::letterPaths(*outlines, block.id) : std::vector<VectorPath>{};
}

inline std::set<Uuid> idsOf(const std::vector<VectorPath>& paths) {
    std::set<Uuid> out;
    for (const VectorPath& p : paths) out.insert(p.id);
    return out;
}

inline Rect2 boundsOf(const std::vector<VectorPath>& paths) {
    // An empty list returns Rect2::empty.
    Rect2 r = Rect2::empty;
    for (const VectorPath& p : paths) r = r.unionWith(p.bounds());
    return r;
}

inline Rect2 boundsOf(const std::vector<PathCurve>& curves) {
    // Measured on flattened points, so a curved edge is only as exact as its flattening.
    Rect2 r = Rect2::empty;
    for (const PathCurve& c : curves)
        for (const Vec2& p : c.flattened(true)) r = r.unionWith(Rect2{p.x, p.y, p.x, p.y});
    return r;
}

inline ToolpathSpec profileToolpath(const Project& p, const std::vector<Uuid>& paths) {
    const auto strategy = ToolpathRegistry::shared().strategy("profile");
    return strategy->defaultSpec("Profile 1", Tool::defaults().front(), paths, p.job);
}

} // namespace quarn::testing
