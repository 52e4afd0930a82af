/*
 * Keeps a draft array and the summary of its latest preview. Changes to the settings go through
 * edit(), which ignores those that alter nothing and previews the rest; the setters check or
 * convert their input before calling it. The center setters turn shown coordinates into design
 * coordinates and meet in moveCentre(). A session starts with appear() and ends with commit(), or
 * with cancel(), which takes the preview down by previewing no draft.
 */
#include "QuarnUI/arrays/ArraySheetModel.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Arrays.h"

namespace quarn {

ArraySheetModel::ArraySheetModel(Arrays& arrays, const Document& document, Arrays::ArrayDraft draft)
    : arrays_(arrays), document_(document), draft_(std::move(draft)) {}

std::optional<Arrays::ArraySummary> ArraySheetModel::resolvedSummary() const {
    if (summary_) return summary_;
    return arrays_.arraySummary(draft_);
}

// Falls back to 1 when there is no summary, so callers always have a count to work with.
std::int64_t ArraySheetModel::summaryLayout() const {
    const auto s = resolvedSummary();
    return s ? s->layout : 1;
}

ArraySheetModel::Card ArraySheetModel::card() const {
    Card c;
    if (const auto s = resolvedSummary()) {
        c.headline = s->headline(draft_.settings.layout == ArrayLayoutKind::fill);
        c.split = s->split;
        c.shortRun = s->shortRun;
    } else {
        c.headline = "Nothing here can be arrayed.";
    }
    c.skipped = draft_.skippedNote;
    return c;
}

void ArraySheetModel::appear() { summary_ = arrays_.previewArray(draft_); }

void ArraySheetModel::edit(const std::function<void(ArraySettings&)>& change) {
    ArraySettings next = draft_.settings;
    change(next);
    // A field that commits the value it already had ends here, without a new preview.
    if (next == draft_.settings) return;
    draft_.settings = next;
    summary_ = arrays_.previewArray(draft_);
}

// The middle of the box around all sources, not an average of their centers: paths spanning 0 to
// 10 and 30 to 40 in x give 20. A new draft names its sources itself; for an existing array they
// are looked up in the project.
Vec2 ArraySheetModel::sourceCentre() const {
    const Project& project = document_.project();
    std::set<Uuid> ids;
    if (draft_.isNew) {
        ids = draft_.sourceIDs;
    } else {
        for (const PathArray& a : *project.arrays)
            if (a.id() == draft_.arrayID)
                for (const VectorPath& v : project.arraySourcePaths(a)) ids.insert(v.id);
    }
    Rect2 box = Rect2::empty;
    for (const VectorPath& v : project.paths)
        if (ids.contains(v.id)) box = box.unionWith(v.bounds());
    return {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
}

Vec2 ArraySheetModel::originPoint() const {
    const JobSetup& job = document_.project().job;
    switch (job.xyOrigin) {
    case XYOrigin::bottomLeft: return {0, 0};
    case XYOrigin::bottomRight: return {job.width, 0};
    case XYOrigin::topLeft: return {0, job.height};
    case XYOrigin::topRight: return {job.width, job.height};
    case XYOrigin::center: return {job.width / 2, job.height / 2};
    }
    return {0, 0};
}

void ArraySheetModel::moveCentre(Vec2 centre) {
    const Vec2 s = sourceCentre();
    // Without sources there is no distance to keep.
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) return;
    edit([&](ArraySettings& a) { a.setCircleCentre(centre, s); });
}

// Adds the origin back and keeps the current y. On material 600 wide with its origin at the bottom
// right, a shown -100 becomes 600 - 100 = 500.
void ArraySheetModel::setCentreX(double shown) {
    if (!std::isfinite(shown)) return;
    moveCentre({originPoint().x + shown, circleCentre().y});
}

void ArraySheetModel::setCentreY(double shown) {
    if (!std::isfinite(shown)) return;
    moveCentre({circleCentre().x, originPoint().y + shown});
}

void ArraySheetModel::centreOnMaterial() {
    const JobSetup& job = document_.project().job;
    moveCentre({job.width / 2, job.height / 2});
}

// Values at or below the minimum are raised to it, so 0 or -5 stores 0.01. An angle out of range
// is ignored instead.
void ArraySheetModel::setRadius(double mm) {
    if (!std::isfinite(mm)) return;
    edit([&](ArraySettings& a) { a.radius = mm > minimumRadius ? mm : minimumRadius; });
}

void ArraySheetModel::setStartAngle(double degrees) {
    if (!std::isfinite(degrees) || std::abs(degrees) > maximumStartAngle) return;
    edit([&](ArraySettings& a) { a.startAngle = degrees; });
}

// Switching on starts the limit at the present layout count, so 37 copies give a limit of 37. It
// is at least 1, because 0 is the stored form of "no limit".
void ArraySheetModel::setStopsAtACount(bool on) {
    const std::int64_t layout = summaryLayout();
    edit([&](ArraySettings& a) { a.maxCopies = on ? (layout < 2 ? 1 : layout) : 0; });
}

// Sorts by label and then maps each label back to its corner. The labels must differ from one
// another, or a shared one would list its corners twice.
std::vector<ArrayCorner> ArraySheetModel::cornerOrder() {
    const std::vector<ArrayCorner> all{ArrayCorner::topLeft, ArrayCorner::topRight, ArrayCorner::bottomLeft,
                                       ArrayCorner::bottomRight};
    std::vector<std::string> labels;
    for (ArrayCorner c : all) labels.emplace_back(ArraySettings::label(c));
    const std::vector<std::string> sorted = DisplayOrder::sorted(labels);
    std::vector<ArrayCorner> out;
    for (const std::string& l : sorted)
        for (ArrayCorner c : all)
            if (ArraySettings::label(c) == l) out.push_back(c);
    return out;
}

void ArraySheetModel::cancel() { arrays_.previewArray(std::nullopt); }

void ArraySheetModel::commit() {
    if (!canCommit()) return;
    arrays_.commitArray(draft_);
}

} // namespace quarn
