// Text blocks on the design: adding, editing, and laying their letters out.
#include <algorithm>
#include <cmath>

#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

namespace {

constexpr double textCurveMinimumLength = 1e-6;

bool followsCurve(const TextBlock& block) { return block.curveID.has_value() || block.curvePoints.has_value(); }

// Text on a curve has a single baseline, so line breaks become spaces: "AB" over "CD" is laid out
// as "AB CD".
std::string oneLine(const std::string& text) {
    const std::vector<std::string> lines = TextGeometry::splitLines(text);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ' ';
        out += lines[i];
    }
    return out;
}

// Lays glyphs along the curve in three passes: pen positions from the advances, then the start
// from anchor and alignment, then each glyph placed and turned at its own point. The caller must
// have checked that the curve has a usable length.
std::vector<PathCurve> alongPath(const TextBlock& block, const PathSampler& sampler, bool* overflow = nullptr) {
    const double anchor = sampler.arcNearest(block.origin);
    const TextGeometry::Oriented oriented = TextGeometry::orient(sampler, anchor, block.reverse);
    const TextGeometry::Font font = TextGeometry::font(block.family, block.bold, block.italic, block.capHeight);
    const TextGeometry::Line line = TextGeometry::glyphs(oneLine(block.displayText()), font);

    // Spacing is a fraction of each glyph's advance. The floor of -0.5 keeps at least half the
    // advance between glyphs, so the pen can't stand still or run backwards.
    const double spacing = std::max(block.letterSpacing, -0.5);
    std::vector<double> cursor;
    cursor.reserve(line.glyphs.size());
    double pen = 0;
    for (const TextGeometry::Glyph& g : line.glyphs) {
        cursor.push_back(pen);
        pen += g.advance * (1 + spacing);
    }
    // The spacing after the last glyph isn't part of the text. Two glyphs of advance 10 with
    // spacing 0.2 start at 0 and 12, the pen ends at 24, and the width is 22.
    const double width = line.glyphs.empty() ? 0 : pen - spacing * line.glyphs.back().advance;

    // The anchor is the left end, middle or right end of the text by alignment. With the anchor at
    // 50 and a width of 22, the text starts at 50, 39 or 28.
    double start = oriented.anchorArc;
    switch (textAlignment::read(block.alignment)) {
    case TextAlignment::left: break;
    case TextAlignment::center: start -= width / 2; break;
    case TextAlignment::right: start -= width; break;
    }
    const double length = oriented.curve.length();
    if (overflow) *overflow = !oriented.curve.closed && width > length + 1e-9;
    // On an open curve, text that fits is pushed back inside the ends: with length 100 and width
    // 22, a start of 90 becomes 78 and one of -5 becomes 0. Text that is too wide keeps its start
    // and is reported as overflow. A closed curve has no ends, so neither applies. The 1e-9 keeps
    // rounding from turning an exact fit into an overflow.
    if (!oriented.curve.closed && width <= length + 1e-9) start = std::min(length - width, std::max(start, 0.0));
    const double offset = curvePosition::baselineOffset(curvePosition::read(block.curvePosition), block.capHeight);

    std::vector<PathCurve> out;
    for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
        const TextGeometry::Glyph& g = line.glyphs[k];
        // A glyph without an outline draws nothing, but its advance is already in the cursor
        // positions, so the gap stays.
        if (!g.path) continue;
        // Point and direction are taken at the middle of the advance, so a letter sits evenly
        // across a bend and doesn't lean from its left edge.
        const double middle = start + cursor[k] + g.advance / 2;
        const Vec2 q = oriented.curve.pointAt(middle);
        const Vec2 t = oriented.curve.tangentAt(middle);
        // Moves the point sideways along the tangent turned a quarter left. For the tangent (1, 0)
        // and an offset of 3, y grows by 3.
        const Vec2 at{q.x - offset * t.y, q.y + offset * t.x};
        const Transform2D place = Transform2D::translation(at.x, at.y)
                                      .concatenating(Transform2D::rotation(std::atan2(t.y, t.x)))
                                      .concatenating(Transform2D::translation(-g.advance / 2, 0));
        for (const PathCurve& c : TextGeometry::curves(*g.path, {0, 0})) out.push_back(c.transformed(place));
    }
    return out;
}

} // namespace

Texts::Texts(Services services) : s_(std::move(services)), model_(s_.model), document_(s_.document) {}

Texts::~Texts() = default;

void Texts::setTextPlacement(std::optional<TextPlacement> placement) {
    // Setting the same placement again publishes nothing, so listeners aren't woken without a
    // change.
    if (textPlacement_ == placement) return;
    textPlacement_ = std::move(placement);
    s_.changes.publish(ModelChanges::Topic::Sheets);
}

// Uses the given curve first, then the block's own stored points, and lays the text straight when
// there is neither or the block doesn't follow a curve. The result is empty only when a curve is
// to be followed but is too short.
std::optional<std::vector<PathCurve>> Texts::layout(const TextBlock& block, const VectorPath* curve) {
    // Declared outside the branch because curve points into it until the end of the method.
    std::optional<VectorPath> stored;
    if (!curve && block.curvePoints) {
        stored = VectorPath(Uuid::random(), *block.curvePoints, block.curveClosed);
        curve = &*stored;
    }
    if (!followsCurve(block) || !curve)
        return TextGeometry::outlines(block.displayText(), block.family, block.bold, block.italic, block.capHeight,
                                      textAlignment::read(block.alignment), block.origin);
    const PathSampler sampler(curve->points(), curve->closed());
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(sampler.length() > textCurveMinimumLength)) return std::nullopt;
    return alongPath(block, sampler);
}

// Unlike layout, this follows the given curve whether or not the block is set to follow one, and
// it also tells whether the text overflows.
std::optional<Texts::CurveLayout> Texts::layoutAlong(const TextBlock& block, const VectorPath& curve) {
    if (curve.points().empty()) return std::nullopt;
    const PathSampler sampler(curve.points(), curve.closed());
    if (!(sampler.length() > textCurveMinimumLength)) return std::nullopt;
    CurveLayout out;
    out.loops = alongPath(block, sampler, &out.overflow);
    return out;
}

std::optional<std::vector<PathCurve>> Texts::layoutIn(const TextBlock& block, const Project& project) {
    // If the curve was deleted, the pointer is null and layout falls back to the points stored in
    // the block.
    const VectorPath* curve = block.curveID ? project.path(*block.curveID) : nullptr;
    return layout(block, curve);
}

// Replaces a block's letters in the project by those of its edited form. The block itself is
// stored last, after the letters were replaced, so every early exit leaves the old settings in
// place. Callers test whether there is a result at all, not the bool inside.
std::optional<bool> Texts::relayoutText(Project& project, const TextBlock& edited) {
    const auto& blocks = *project.textBlocks;
    const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const TextBlock& b) { return b.id == edited.id; });
    if (it == blocks.end()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(it - blocks.begin());
    const auto laid = layoutIn(edited, project);
    if (!laid) return std::nullopt;
    const std::vector<VectorPath> fresh = TextGeometry::letterPaths(*laid, edited.id);
    if (fresh.empty()) return std::nullopt;
    std::vector<VectorPath> previous;
    // The old outlines must be worked out while the project still holds the old block. They stay
    // empty if that block can't be laid out, and the replacement is tried all the same.
    if (const auto old = layoutIn(*it, project)) previous = TextGeometry::letterPaths(*old, edited.id);
    const auto matched = project.replaceGroupOutlines(
        edited.id, previous, fresh, followsCurve(edited) ? TextRelayout::Fallback::none : TextRelayout::Fallback::bounds);
    if (!matched) return std::nullopt;
    // The entry is found again by index because the iterator belongs to the read-only view of the
    // list, not to the one mutate gives.
    project.textBlocks.mutate()[index] = edited;
    return matched;
}

void Texts::addText(const TextBlock& block, std::vector<VectorPath> paths, const std::optional<Uuid>& removing,
                       const std::string& label) {
    if (paths.empty()) return;
    // Read before the edit, since the selection is replaced by the new letters further down.
    const std::optional<PlacedModel> model = document_.project().selectedModel(model_.editing().selection());
    document_.mutate(label, [&](Project& p) {
        if (removing) {
            const Uuid gone = *removing;
            p.paths.eraseIf([&](const VectorPath& v) { return v.id == gone; });
            // The removed path is also taken out of each toolpath, so none keeps an id that no
            // longer has a path.
            for (ToolpathSpec& spec : p.toolpaths.mutate()) std::erase(spec.pathIDs, gone);
        }
        for (const VectorPath& v : paths) p.paths.push_back(v);
        auto& blocks = p.textBlocks.mutate();
        // A block with the same id is dropped first, so the id stays unique in the list.
        std::erase_if(blocks, [&](const TextBlock& b) { return b.id == block.id; });
        blocks.push_back(block);
    });
    Project::IDSet letters;
    for (const VectorPath& v : paths) letters.insert(v.id);
    if (model) {
        letters.insert(model->frameID);
        model_.editing().setSelection(std::move(letters));
        model_.editing().setPendingDetailTip(model->id);
        s_.view.setInspectorScrollTarget(
            ViewRequests::InspectorScrollTarget{InspectorSection::detail, Uuid::random()});
    } else {
        model_.editing().setSelection(std::move(letters));
    }
}

// Realigns all given blocks in one document edit. Each block is a copy, so the new alignment
// sticks only if relayoutText succeeds. Ids without a block are skipped.
void Texts::setTextAlignment(TextAlignment alignment, const std::vector<Uuid>& blockIDs) {
    const std::string raw(textAlignment::rawValue(alignment));
    document_.mutate("Align text " + raw, [&](Project& p) {
        for (const Uuid& id : blockIDs) {
            std::optional<TextBlock> block = p.textBlock(id);
            if (!block) continue;
            block->alignment = raw;
            relayoutText(p, *block);
        }
    });
    // The letters are looked up by group after the edit, because the relayout may have replaced
    // the paths and ids taken earlier could be out of date.
    const std::set<Uuid> groups(blockIDs.begin(), blockIDs.end());
    Project::IDSet letters;
    for (const VectorPath& v : document_.project().paths)
        if (v.groupID && groups.contains(*v.groupID)) letters.insert(v.id);
    model_.editing().setSelection(std::move(letters));
}

// The text block under the given path wins. A path that belongs to no text isn't an error: the
// first selected block is used instead.
std::optional<TextBlock> Texts::editableTextBlock(const std::optional<Uuid>& pathID) const {
    if (pathID)
        if (const VectorPath* p = document_.project().path(*pathID); p && p->groupID)
            if (auto block = document_.project().textBlock(p->groupID)) return block;
    const std::vector<TextBlock> selected = model_.editing().selectedTextBlocks();
    if (selected.empty()) return std::nullopt;
    return selected.front();
}

void Texts::beginEditText(const TextBlock& block) {
    Project::IDSet letters;
    for (const VectorPath& v : document_.project().groupPaths(block.id)) letters.insert(v.id);
    model_.editing().setSelection(std::move(letters));
    setTextPlacement(TextPlacement{block.origin, block.curveID, block});
}

// Returns false before touching the selection when the path is missing, ungrouped or in a group
// that isn't text.
bool Texts::beginEditTextAtPath(const Uuid& pathID) {
    const VectorPath* p = document_.project().path(pathID);
    if (!p || !p->groupID) return false;
    const std::optional<TextBlock> block = document_.project().textBlock(p->groupID);
    if (!block) return false;
    beginEditText(*block);
    return true;
}

// Lays the block out afresh and fits the result to the letters now in the project. An incomplete
// fit, or one with a residual above the tolerance, means the drawn shapes are no longer what the
// block's settings give. Without a block or a layout there is nothing to compare, and the answer
// is false.
bool Texts::textEditRedrawsShapes(const Uuid& blockID) const {
    const std::optional<TextBlock> block = document_.project().textBlock(blockID);
    if (!block) return false;
    const auto laid = layoutIn(*block, document_.project());
    if (!laid) return false;
    const std::vector<VectorPath> own = TextGeometry::letterPaths(*laid, blockID);
    const std::vector<VectorPath> current = document_.project().groupPaths(blockID);
    const auto fit = TextRelayout::bestFit(own, current);
    if (!fit || !fit->complete) return true;
    return fit->residual > TextRelayout::tolerance(current);
}

double Texts::textDrawnScale(const Uuid& blockID) const {
    const std::optional<TextBlock> block = document_.project().textBlock(blockID);
    if (!block) return 1;
    const auto laid = layoutIn(*block, document_.project());
    if (!laid) return 1;
    const std::vector<VectorPath> own = TextGeometry::letterPaths(*laid, blockID);
    const auto placed = TextRelayout::placement(own, document_.project().groupPaths(blockID),
                                                followsCurve(*block) ? TextRelayout::Fallback::none
                                                                     : TextRelayout::Fallback::bounds);
    const double scale = placed.transform.lengthScale();
    // A scale that is not finite, or is zero or nearly so, becomes 1, the same neutral value as
    // for a missing block, so callers get a finite number above zero.
    return std::isfinite(scale) && scale > 0.000001 ? scale : 1;
}

void Texts::updateText(const TextBlock& edited) {
    std::vector<Uuid> affected;
    document_.mutate("Edit text", [&](Project& p) {
        std::set<Uuid> touched;
        // Ids are gathered before and after the relayout, since it can replace paths. A toolpath
        // that uses an old or a new letter is then counted as affected.
        for (const VectorPath& v : p.groupPaths(edited.id)) touched.insert(v.id);
        if (!relayoutText(p, edited)) return;
        for (const VectorPath& v : p.groupPaths(edited.id)) touched.insert(v.id);
        for (const ToolpathSpec& spec : *p.toolpaths)
            if (std::any_of(spec.pathIDs.begin(), spec.pathIDs.end(), [&](const Uuid& id) { return touched.contains(id); }))
                affected.push_back(spec.id);
    });
    Project::IDSet letters;
    for (const VectorPath& v : document_.project().groupPaths(edited.id)) letters.insert(v.id);
    model_.editing().setSelection(std::move(letters));
    // Runs after the edit is complete, so the toolpaths are queued against the new letters. If the
    // relayout failed, the list is empty.
    s_.requeueAtOnce(affected);
}

} // namespace quarn
