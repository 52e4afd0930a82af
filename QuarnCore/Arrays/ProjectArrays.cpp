/*
 * Makes the copies of the project's arrays and keeps them current. regenerateArrays() reads an
 * array's sources, plans the places, and compares a fingerprint from arrayInputs() with the stored
 * one; on a difference makeCopies() builds new copies, which then replace the old ones in `paths`
 * and are added to the toolpaths. Place 0 is the sources' own, so copies count from 1, and their
 * ids derive from the array, the place and a running number. That lets new copies be matched with
 * old ones and unchanged ones be kept. The queries about texts and remaining values start from
 * arraySourcePaths() as well.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Arrays/ArrayLayout.h"
#include "QuarnCore/Arrays/ArrayStats.h"
#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/QuickIDSet.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Arrays/ArraySourceFacts.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

const BarcodeBlock* barcodeWithID(const std::vector<BarcodeBlock>& barcodes, const Uuid& id) {
    for (const BarcodeBlock& b : barcodes)
        if (b.id == id) return &b;
    return nullptr;
}

// The sign of the determinant, taken by comparing its two products: a = -1, d = 1, b = c = 0
// compares -1 with 0 and mirrors. A determinant of zero does not count as mirroring.
bool mirrors(const Transform2D& t) { return t.a * t.d < t.b * t.c; }

// Distinct group ids of the paths, in order of first appearance.
std::vector<Uuid> groupsOf(const std::vector<VectorPath>& paths) {
    std::vector<Uuid> out;
    std::set<Uuid> seen;
    for (const VectorPath& p : paths)
        if (p.groupID && seen.insert(*p.groupID).second) out.push_back(*p.groupID);
    return out;
}

// What makeCopies() handles as one piece: the paths of a group, which a text or barcode redraws
// together, or a single path without a group.
struct Unit {
    std::optional<Uuid> group;
    std::vector<VectorPath> paths;
};

std::vector<Unit> unitsOf(const std::vector<VectorPath>& source) {
    std::vector<Unit> units;
    std::map<Uuid, std::size_t> byGroup;
    for (const VectorPath& p : source) {
        if (!p.groupID) {
            units.push_back({std::nullopt, {p}});
            continue;
        }
        // units.size() is the index the new unit is about to get, so emplace() must come before
        // the push. Units stand in order of first appearance: a path of group G, a loose path and
        // another path of G give two units, G with both its paths and then the loose one. Copies
        // are numbered in that order, not in the order of the sources.
        const auto [it, added] = byGroup.emplace(*p.groupID, units.size());
        if (added) units.push_back({p.groupID, {}});
        units[it->second].paths.push_back(p);
    }
    return units;
}

// Whether `copy` is `placed` moved by the isometry `move`, as
// VectorPath::transformed would move it, without making the moved path.
bool isMovedCopy(const VectorPath& copy, const VectorPath& placed, const Transform2D& move) {
    // The cheap fields are compared first. The comparisons are exact, without a tolerance, so a
    // path kept by this answer equals the one the move would have produced. `move` must be an
    // isometry, because the arc check below expects a bulge to keep its size.
    if (copy.id != placed.id || copy.closed() != placed.closed() || copy.groupID != placed.groupID ||
        copy.layerID != placed.layerID)
        return false;
    const std::vector<Vec2>& from = placed.points();
    const std::vector<Vec2>& to = copy.points();
    if (from.size() != to.size()) return false;
    // Most copies held here are the copy they replace: points are compared in
    // blocks, without a branch each.
    constexpr std::size_t block = 16;
    for (std::size_t at = 0; at < from.size(); at += block) {
        const std::size_t end = std::min(from.size(), at + block);
        bool same = true;
        for (std::size_t k = at; k < end; ++k) {
            const Vec2 q = move.apply(from[k]);
            // No branch a point: the block is compared whole.
            same &= static_cast<int>(to[k].x == q.x) & static_cast<int>(to[k].y == q.y);
        }
        if (!same) return false;
    }
    const std::optional<PathCurve>& curve = placed.curve();
    const std::optional<PathCurve>& moved = copy.curve();
    if (curve.has_value() != moved.has_value()) return false;
    if (!curve) return true;
    if (!(moved->start == move.apply(curve->start)) || moved->segments.size() != curve->segments.size()) return false;
    // Mirroring turns an arc to the other side of its chord, so the bulge is expected with its
    // sign changed and its size unchanged.
    const bool mirrored = move.determinant() < 0;
    for (std::size_t k = 0; k < curve->segments.size(); ++k) {
        const PathSegment& s = curve->segments[k];
        const PathSegment& m = moved->segments[k];
        if (s.kind != m.kind || !(m.to == move.apply(s.to))) return false;
        if (s.isCubic() && !(m.c1 == move.apply(s.c1) && m.c2 == move.apply(s.c2))) return false;
        if (s.isArc() && !(m.bulge == (mirrored ? -s.bulge : s.bulge))) return false;
    }
    return true;
}

// Whether the memo proves `copy` is `placed` moved by `move`: the copy holds
// the storage made then, the placed path the storage it was made from, and
// the move is the same to the bit.
bool madeSo(const Project::ArrayCopyMemo::Made& made, const VectorPath& copy, const VectorPath& placed,
            const Transform2D& move) {
    // The storage is compared, not the points, so the answer costs the same for long and short
    // paths. A false answer does no harm beyond the slower comparison in regenerateArrays(); a
    // move with -0.0 where the earlier one had 0.0 is enough to cause one.
    return copy.holds(made.made) && placed.holds(made.placed) &&
           std::memcmp(&made.move, &move, sizeof(Transform2D)) == 0 && copy.id == placed.id &&
           copy.closed() == placed.closed() && copy.groupID == placed.groupID && copy.layerID == placed.layerID;
}

} // namespace

Project::IDSet Project::pictureAndModelFrameIDs() const {
    IDSet frames;
    for (const PlacedImage& i : *images) frames.insert(i.frameID);
    for (const PlacedModel& m : *models) frames.insert(m.frameID);
    return frames;
}

Project::IDSet Project::arrayCopyGroupIDs() const {
    IDSet out;
    for (const PathArray& a : *arrays) out.insert(a.copyGroupIDs().begin(), a.copyGroupIDs().end());
    return out;
}

Project::IDSet Project::arrayCopyPathIDs() const {
    std::unordered_set<Uuid> groups;
    for (const PathArray& a : *arrays) groups.insert(a.copyGroupIDs().begin(), a.copyGroupIDs().end());
    if (groups.empty()) return {};
    // Thousands of copies: sorted first, the set is built in one pass.
    std::vector<Uuid> ids;
    for (const VectorPath& p : *paths)
        if (p.groupID && groups.contains(*p.groupID)) ids.push_back(p.id);
    std::sort(ids.begin(), ids.end());
    return IDSet(ids.begin(), ids.end());
}

bool Project::isArrayCopy(const VectorPath& path) const {
    if (!path.groupID) return false;
    for (const PathArray& a : *arrays)
        if (std::find(a.copyGroupIDs().begin(), a.copyGroupIDs().end(), *path.groupID) != a.copyGroupIDs().end())
            return true;
    return false;
}

// The sources as they stand now, in the order of `paths`. A path counts by its own id or by its
// group, so one that has since joined a source group is included. Copies are left out, this
// array's own among them, and so are the frames of pictures and models; without that a copy could
// become a source and be copied again on the next pass.
std::vector<VectorPath> Project::arraySourcePaths(const PathArray& array) const {
    const QuickIDSet pathIDs(array.sourcePathIDs.begin(), array.sourcePathIDs.end());
    const QuickIDSet groupIDs(array.sourceGroupIDs.begin(), array.sourceGroupIDs.end());
    // The few sources are picked first; the copies, many more, are asked about only for them.
    std::vector<const VectorPath*> candidates;
    for (const VectorPath& p : *paths)
        if (pathIDs.contains(p.id) || (p.groupID && groupIDs.contains(*p.groupID))) candidates.push_back(&p);
    std::vector<VectorPath> out;
    if (candidates.empty()) return out;
    // Which of the candidates' few groups are copies: one pass over the
    // arrays' copy groups, without a set of them all.
    IDSet candidateGroups, copies;
    for (const VectorPath* p : candidates)
        if (p->groupID) candidateGroups.insert(*p->groupID);
    if (!candidateGroups.empty())
        for (const PathArray& a : *arrays)
            for (const Uuid& g : a.copyGroupIDs())
                if (candidateGroups.contains(g)) copies.insert(g);
    const IDSet frames = pictureAndModelFrameIDs();
    for (const VectorPath* p : candidates)
        if (!(p->groupID && copies.contains(*p->groupID)) && !frames.contains(p->id)) out.push_back(*p);
    return out;
}

ArrayLayout::Plan Project::arrayPlan(const PathArray& array) const {
    return arraysources::plan(*this, array, arraySourcePaths(array));
}

// Takes the sources from the caller, so that one reading of them can serve the plan, the values
// left and the copies.
ArrayLayout::Plan arraysources::plan(const Project& project, const PathArray& array,
                                     const std::vector<VectorPath>& sources) {
    Rect2 bounds = Rect2::empty;
    for (const VectorPath& p : sources) bounds = bounds.unionWith(p.bounds());
    return ArrayLayout::plan(array.settings, bounds, Rect2(0, 0, project.job.width, project.job.height));
}

std::int64_t Project::countArrayCopies(const PathArray& array) const {
    // Counts the copies' paths really present. regenerateArrays() holds this against the number
    // stored when they were made, to notice copies removed or added since.
    if (array.copyGroupIDs().empty()) return 0;
    const IDSet groups(array.copyGroupIDs().begin(), array.copyGroupIDs().end());
    std::int64_t n = 0;
    for (const VectorPath& p : *paths) n += p.groupID && groups.contains(*p.groupID) ? 1 : 0;
    return n;
}

// Gives the unrendered text when it can differ between copies: it uses the counter, or a job field
// of kind list or number. Fields of other kinds do not make a group vary. A text block is asked
// about before a barcode of the same id.
std::optional<std::string> Project::arrayGroupVaries(const Uuid& group,
                                                     const std::vector<BarcodeBlock>& barcodes) const {
    std::optional<std::string> text;
    if (const auto t = textBlock(group))
        text = t->text;
    else if (const BarcodeBlock* b = barcodeWithID(barcodes, group))
        text = b->settings.content;
    if (!text) return std::nullopt;
    if (TextFields::usesCounter(*text)) return text;
    for (const JobField& f : JobFields::used({*text}, *jobFields))
        if (f.kind == JobField::Kind::list || f.kind == JobField::Kind::number) return text;
    return std::nullopt;
}

// What the group shows at present, as against the unrendered text from arrayGroupVaries().
// makeCopies() compares a copy's text with this to tell whether the source paths can be reused. A
// text block never rendered shows its raw text.
std::optional<std::string> Project::arrayGroupShown(const Uuid& group,
                                                    const std::vector<BarcodeBlock>& barcodes) const {
    if (const auto t = textBlock(group)) return t->renderedText ? *t->renderedText : t->text;
    if (const BarcodeBlock* b = barcodeWithID(barcodes, group)) return b->renderedContent;
    return std::nullopt;
}

Project::ArrayCopies Project::makeCopies(const PathArray& array, const std::vector<VectorPath>& source,
                                         const std::vector<Transform2D>& transforms, const TextFieldValues& values,
                                         const ArrayRenderer& render,
                                         const std::vector<BarcodeBlock>& barcodes, ArrayMoves* deferred,
                                         std::vector<VectorPath> room) const {
    ArrayCopies out;
    // `room` hands over only its capacity, to spare an allocation; whatever paths it still held
    // are dropped.
    room.clear();
    out.paths = std::move(room);
    // The caller's list of moves belongs to one array. For another one the pointer is dropped, and
    // the copies are moved here as they are made.
    if (deferred && deferred->array != array.id()) deferred = nullptr;
    // The first transform is the sources' own place, so with fewer than two there is nothing to
    // copy.
    if (transforms.size() < 2) return out;
    const std::vector<Unit> units = unitsOf(source);
    // Only toolpaths read the maps: sources no toolpath holds need no entry.
    IDSet referenced;
    {
        IDSet sourceIDs;
        for (const VectorPath& p : source) sourceIDs.insert(p.id);
        for (const ToolpathSpec& spec : *toolpaths)
            for (const Uuid& id : spec.pathIDs)
                if (sourceIDs.contains(id)) referenced.insert(id);
    }

    struct Varying {
        TextFields::Template text;
        std::string shown;
        Transform2D placement;
    };
    std::map<Uuid, Varying> varying;
    // The text now shown is drawn again from scratch and compared with the source paths, which
    // yields the placement that takes freshly drawn paths to where the source stands, after it was
    // moved or turned, say. Each copy's own text then goes through the same placement. A group the
    // renderer cannot draw, or draws empty, gets no entry and is copied as it is.
    if (render) {
        for (const Unit& u : units) {
            if (!u.group) continue;
            const auto text = arrayGroupVaries(*u.group, barcodes);
            const auto shown = arrayGroupShown(*u.group, barcodes);
            if (!text || !shown) continue;
            const auto previous = render(*u.group, *shown);
            if (!previous || previous->empty()) continue;
            const auto block = textBlock(u.group);
            const auto fallback = block && (block->curveID || block->curvePoints) ? TextRelayout::Fallback::none
                                                                                   : TextRelayout::Fallback::bounds;
            varying.emplace(*u.group, Varying{TextFields::Template(*text, values), *shown,
                                              TextRelayout::placement(*previous, u.paths, fallback).transform});
        }
    }

    out.paths.reserve((transforms.size() - 1) * source.size());
    if (deferred) deferred->moves.reserve(deferred->moves.size() + (transforms.size() - 1) * source.size());
    for (std::size_t v = 1; v < transforms.size(); ++v) {
        const Transform2D& t = transforms[v];
        const bool flips = mirrors(t);
        // The whole copy shares this one group, whatever groups its sources are in. Since it
        // differs from copy to copy, regenerateArrays() can tell by it where one copy ends and the
        // next begins.
        const Uuid group = ArrayIDs::copyGroup(array.id(), v);
        std::map<Uuid, std::vector<Uuid>> table;
        // Runs on across the units of the copy, so a text that draws more or fewer paths than
        // before shifts the ids of the paths placed after it.
        std::uint64_t n = 0;
        auto place = [&](VectorPath p, const std::optional<Uuid>& layer, bool keepLayer) {
            p.id = ArrayIDs::copyPath(array.id(), v, n++);
            p.groupID = group;
            // Cloned paths keep the layer of their source; drawn ones have no single source path
            // and take the layer of the unit's first.
            if (!keepLayer) p.layerID = layer;
            const Uuid id = p.id;
            out.paths.push_back(std::move(p));
            return id;
        };
        for (const Unit& u : units) {
            if (render && u.group) {
                if (const auto rec = varying.find(*u.group); rec != varying.end()) {
                    const std::string text = rec->second.text.forCopy(static_cast<std::int64_t>(v));
                    // When the text equals the one shown, or drawing fails or comes out empty,
                    // control falls through to the loop over the source paths below, and the copy
                    // looks like its source.
                    if (text != rec->second.shown) {
                        if (auto drawn = render(*u.group, text); drawn && !drawn->empty()) {
                            const Transform2D& placement = rec->second.placement;
                            std::vector<Uuid> ids;
                            // Two isometries map the letters' points once; anything else
                            // places them first, as they were drawn, then moves them.
                            const bool once = placement == Transform2D::identity ||
                                              (placement.isIsometry() && t.isIsometry());
                            // Placement first, then the move to the copy's place, as the two
                            // separate steps below would do it.
                            const Transform2D both = t.concatenating(placement);
                            // One mirroring turns a path's direction of travel around, and
                            // reversed() turns it back. Two mirrorings cancel out: when placement
                            // and move both mirror, no reversal is needed.
                            const bool reverse = mirrors(placement) != flips;
                            // The drawn letters are this copy's own: moved, not shared again.
                            for (VectorPath& r : *drawn) {
                                // Only a plain isometry without a reversal can be put off, since a
                                // move in the list says nothing of a reversal. The path goes out
                                // unmoved and its move is noted beside it. Moves are appended in
                                // the order of the paths, which regenerateArrays() needs when it
                                // walks both lists together.
                                if (deferred && once && !reverse && both.isIsometry()) {
                                    ids.push_back(place(std::move(r), u.paths.front().layerID, false));
                                    deferred->moves.emplace_back(ids.back(), both);
                                    continue;
                                }
                                VectorPath p = once ? r.transformed(both) : r.transformed(placement).transformed(t);
                                if (reverse) p = p.reversed();
                                ids.push_back(place(std::move(p), u.paths.front().layerID, false));
                            }
                            // Letters of a new text have no counterpart in the old one, so each
                            // source path of the unit stands for all the drawn paths: a toolpath
                            // that holds a single letter of the source gets the copy's whole text.
                            for (const VectorPath& s : u.paths)
                                if (referenced.contains(s.id)) table[s.id] = ids;
                            continue;
                        }
                    }
                }
            }
            // Plain clones: one path for each source path, so the table maps an id to exactly one
            // other. The rule for putting moves off is the same as for drawn paths.
            for (const VectorPath& s : u.paths) {
                if (deferred && !flips && t.isIsometry()) {
                    const Uuid id = place(s, std::nullopt, true);
                    deferred->moves.emplace_back(id, t);
                    if (referenced.contains(s.id)) table[s.id] = {id};
                    continue;
                }
                VectorPath p = s.transformed(t);
                if (flips) p = p.reversed();
                const Uuid id = place(std::move(p), std::nullopt, true);
                if (referenced.contains(s.id)) table[s.id] = {id};
            }
        }
        out.maps.push_back(std::move(table));
    }
    return out;
}

std::vector<std::string> Project::arraySourceTexts(const PathArray& array) const {
    return arraysources::texts(*this, arraySourcePaths(array));
}

// Text blocks come first and barcodes after them, each in the project's order, not in that of the
// sources. A group with many paths gives its text once.
std::vector<std::string> arraysources::texts(const Project& project, const std::vector<VectorPath>& sources) {
    Project::IDSet groups;
    for (const VectorPath& p : sources)
        if (p.groupID) groups.insert(*p.groupID);
    std::vector<std::string> out;
    for (const TextBlock& t : *project.textBlocks)
        if (groups.contains(t.id)) out.push_back(t.text);
    for (const BarcodeBlock& b : project.barcodes())
        if (groups.contains(b.id)) out.push_back(b.settings.content);
    return out;
}

// Without job fields nothing can run out, so the sources need not be read.
std::optional<Project::ArrayValuesLeft> Project::arrayValuesLeft(const PathArray& array) const {
    if (jobFields->empty()) return std::nullopt;
    return arraysources::valuesLeft(*this, arraySourcePaths(array));
}

std::optional<Project::ArrayValuesLeft> arraysources::valuesLeft(const Project& project,
                                                                 const std::vector<VectorPath>& sources) {
    std::optional<Project::ArrayValuesLeft> best;
    if (project.jobFields->empty()) return best;
    for (const JobField& f : JobFields::used(texts(project, sources), *project.jobFields)) {
        if (f.kind != JobField::Kind::list) continue;
        // The list that runs out first sets the bound: with 8 values left in one and 3 in another
        // the answer is 3, and of two equal ones the first stays. Fields of other kinds set no
        // bound, and without a list the result is empty, which callers take as unlimited.
        const std::optional<std::int64_t> left = f.valuesLeft();
        if (left && (!best || *left < best->left)) best = Project::ArrayValuesLeft{f, *left};
    }
    return best;
}

// How many values of the field one run takes: the largest array counts, not the sum. Arrays with 4
// and 9 copies that use it give 10, with the source's own place added. At the top of the 64-bit
// range the sum wraps to a negative number and loses against the result so far, which never falls
// below 1.
std::int64_t Project::runCopies(const JobField& field) const {
    std::int64_t result = 1;
    for (const PathArray& a : *arrays)
        if (!JobFields::used(arraySourceTexts(a), {field}).empty())
            result = std::max(result, numbers::wrappingAdd(a.copyCount(), 1));
    return result;
}

// The same measure as runCopies(), for texts with the counter. One such text is enough for an
// array, hence the break.
std::int64_t Project::runCounterStep() const {
    std::int64_t result = 1;
    for (const PathArray& a : *arrays)
        for (const std::string& text : arraySourceTexts(a))
            if (TextFields::usesCounter(text)) {
                result = std::max(result, numbers::wrappingAdd(a.copyCount(), 1));
                break;
            }
    return result;
}

// The barcodes are captured by value, so the renderer does not depend on this project staying
// alive, nor does it see barcodes edited later. Content the symbol refuses to encode ends as
// nullopt instead of an exception, and makeCopies() then copies the source's symbol.
Project::ArrayRenderer Project::barcodeArrayRenderer() const {
    return [blocks = barcodes()](const Uuid& group, const std::string& content)
               -> std::optional<std::vector<VectorPath>> {
        const BarcodeBlock* b = barcodeWithID(blocks, group);
        if (!b) return std::nullopt;
        try {
            const BarcodeSymbol symbol = BarcodeSymbol::encode(b->settings.kind, content, b->settings.ecc);
            return Barcode::paths(symbol, b->settings, b->center, b->id);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

// The fingerprint of what the copies depend on. An input that shapes the copies but is not added
// here would leave old copies standing, because regenerateArrays() skips an array whose
// fingerprint has not changed. Sizes, tags and has-value flags go in beside the values, so that a
// missing part does not read like its neighbour.
std::int64_t Project::arrayInputs(const PathArray& array, const std::vector<VectorPath>& source,
                                  const ArrayLayout::Plan& plan, std::int64_t made, const TextFieldValues& values,
                                  const std::vector<BarcodeBlock>& barcodes) const {
    Hasher h;
    h.addHashed(array.id());
    h.add(static_cast<std::int64_t>(source.size()));
    for (const VectorPath& p : source) h.addHashed(p);
    h.addHashed(plan);
    h.add(made);
    bool clock = false;
    std::set<Uuid> sourceIDs;
    for (const VectorPath& p : source) sourceIDs.insert(p.id);
    for (const Uuid& g : groupsOf(source)) {
        if (const auto t = textBlock(g)) {
            h.add(1).addHashed(*t);
            // Text set along a curve changes with that curve, which need not be a source itself.
            // Whether the curve exists is noted too, so its removal also changes the fingerprint.
            if (t->curveID) {
                const VectorPath* curve = path(*t->curveID);
                h.add(curve != nullptr);
                if (curve) h.addHashed(*curve);
            }
        } else if (const BarcodeBlock* b = barcodeWithID(barcodes, g)) {
            h.add(2).addHashed(*b);
        }
        const auto text = arrayGroupVaries(g, barcodes);
        h.add(text.has_value());
        if (text) {
            h.add(*text);
            clock = clock || TextFields::usesClock(*text);
        }
    }
    TextFieldValues v = values;
    // Unless a varying text uses the clock, the time is blanked; otherwise the copies would be
    // rebuilt whenever it had moved on.
    if (!clock) v.year = v.month = v.day = v.hour = v.minute = v.second = v.weekday = 0;
    h.addHashed(v);
    // A toolpath that gains or loses a source path needs its copies' ids updated, so those
    // references count. Ids of copies are left out: regenerateArrays() adds them to the toolpaths
    // itself, and that must not upset the fingerprint it stores.
    for (const ToolpathSpec& spec : *toolpaths) {
        h.addHashed(spec.id);
        for (const Uuid& id : spec.pathIDs)
            if (sourceIDs.contains(id)) h.addHashed(id);
    }
    return static_cast<std::int64_t>(h.value());
}

namespace {

// Thousands of copies' ids: a list, without a node per id, sorted only once
// something outside the copies asks about one.
struct CopyIDList {
    std::vector<Uuid> list;
    // Set by the first question and not reset, so the list must be complete by then: an id
    // appended later would break the order binary_search relies on.
    bool sorted = false;
    bool contains(const Uuid& id) {
        if (!sorted) std::sort(list.begin(), list.end());
        sorted = true;
        return std::binary_search(list.begin(), list.end(), id);
    }
};

// The copies before by id, the first of an id standing for it: one flat
// table, without a node per copy.
class OldCopies {
public:
    explicit OldCopies(const std::vector<const VectorPath*>& paths) {
        // A power of two, so that slot() can mask instead of dividing, and at least twice the
        // number of paths, so that a free slot remains and ends the search for an unknown id. Ten
        // paths need 20 slots and get 32. The table holds pointers: the paths must stay where they
        // are while it is used.
        std::size_t size = 16;
        while (size < 2 * paths.size()) size *= 2;
        slots_.assign(size, nullptr);
        for (const VectorPath* p : paths)
            for (std::size_t at = slot(p->id);; at = (at + 1) & (slots_.size() - 1)) {
                if (!slots_[at]) {
                    slots_[at] = p;
                    break;
                }
                if (slots_[at]->id == p->id) break;
            }
    }
    const VectorPath* find(const Uuid& id) const {
        for (std::size_t at = slot(id);; at = (at + 1) & (slots_.size() - 1)) {
            if (!slots_[at]) return nullptr;
            if (slots_[at]->id == id) return slots_[at];
        }
    }

private:
    std::size_t slot(const Uuid& id) const { return UuidQuickHash{}(id) & (slots_.size() - 1); }
    std::vector<const VectorPath*> slots_;
};

// The other paths that share a copy's id, and go with the copies: the few
// other ids are asked about the copies', not the copies' sorted for them.
QuickIDSet clashingWithCopies(const Project& project, const QuickIDSet& groups, const std::vector<Uuid>& copyIDs) {
    QuickIDSet others, clashing;
    for (const VectorPath& p : *project.paths)
        if (!(p.groupID && groups.contains(*p.groupID))) others.insert(p.id);
    if (!others.empty())
        for (const Uuid& id : copyIDs)
            if (others.contains(id)) clashing.insert(id);
    return clashing;
}

// The copies' ids taken out of the toolpaths and the models' details;
// whether a detail lost one.
bool dropCopyReferences(Project& project, CopyIDList& ids) {
    for (std::size_t k = 0; k < project.toolpaths->size(); ++k) {
        const auto& list = (*project.toolpaths)[k].pathIDs;
        // Looked through before mutate(), so that a toolpath without any of these ids does not
        // cause a shared list to be copied. The same goes for the details below.
        if (std::none_of(list.begin(), list.end(), [&](const Uuid& id) { return ids.contains(id); })) continue;
        std::erase_if(project.toolpaths.mutate()[k].pathIDs, [&](const Uuid& id) { return ids.contains(id); });
    }
    // Only losses of details are reported. regenerateArrays() puts copies back into the toolpaths
    // and compares those lists on its own, but it does not put them back into details.
    bool detailLost = false;
    for (std::size_t m = 0; m < project.models->size(); ++m)
        for (std::size_t d = 0; d < (*project.models)[m].details.size(); ++d) {
            const auto& list = (*project.models)[m].details[d].pathIDs;
            if (std::none_of(list.begin(), list.end(), [&](const Uuid& id) { return ids.contains(id); })) continue;
            std::erase_if(project.models.mutate()[m].details[d].pathIDs, [&](const Uuid& id) { return ids.contains(id); });
            detailLost = true;
        }
    return detailLost;
}

} // namespace

// The answer tells whether a model's detail lost a path, not whether copies were removed. The ids
// are gathered before the erase, because the toolpaths and details are cleared by id afterwards.
// The array's entry itself is left as it is.
bool Project::removeArrayCopies(const PathArray& array) {
    if (array.copyGroupIDs().empty()) return false;
    const QuickIDSet groups(array.copyGroupIDs().begin(), array.copyGroupIDs().end());
    CopyIDList ids;
    for (const VectorPath& p : *paths)
        if (p.groupID && groups.contains(*p.groupID)) ids.list.push_back(p.id);
    if (ids.list.empty()) return false;
    const QuickIDSet clashing = clashingWithCopies(*this, groups, ids.list);
    paths.eraseIf([&](const VectorPath& p) { return (p.groupID && groups.contains(*p.groupID)) || clashing.contains(p.id); });
    return dropCopyReferences(*this, ids);
}

// Replaces copies by what they were made from: asking for one path of a copy and one path outside
// the arrays gives the array's sources together with that other path. With no arrays the ids come
// back as given.
Project::IDSet Project::redirectingArrayCopies(const IDSet& ids) const {
    if (arrays->empty()) return ids;
    // The few ids asked about are found first; the arrays' many copy groups
    // are asked only about their groups.
    const QuickIDSet asked(ids.begin(), ids.end());
    std::vector<const VectorPath*> found;
    QuickIDSet foundGroups;
    for (const VectorPath& p : *paths)
        if (asked.contains(p.id)) {
            found.push_back(&p);
            if (p.groupID) foundGroups.insert(*p.groupID);
        }
    std::map<Uuid, std::size_t> arrayOfGroup;
    if (!foundGroups.empty())
        for (std::size_t i = 0; i < arrays->size(); ++i)
            for (const Uuid& g : (*arrays)[i].copyGroupIDs())
                if (foundGroups.contains(g)) arrayOfGroup.emplace(g, i);
    IDSet out;
    // Several copies of one array add its sources once.
    std::set<std::size_t> noted;
    for (const VectorPath* path : found) {
        const VectorPath& p = *path;
        const auto it = p.groupID ? arrayOfGroup.find(*p.groupID) : arrayOfGroup.end();
        if (it != arrayOfGroup.end())
            noted.insert(it->second);
        else
            out.insert(p.id);
    }
    for (std::size_t i : noted)
        for (const VectorPath& p : arraySourcePaths((*arrays)[i])) out.insert(p.id);
    return out;
}

// Arrays are handled in list order, each on the paths the earlier ones left behind. The answer is
// true once one of them has changed something, and an array whose fingerprint and number of paths
// still match is skipped.
bool Project::regenerateArrays(const TextFieldValues& given, const ArrayRenderer& render, ArrayMoves* deferred,
                               ArrayCopyMemo* memo) {
    // Entries of arrays no longer in the project go first, before the early return, so that the
    // memo is emptied of them even when no array is left.
    if (memo)
        std::erase_if(memo->arrays, [&](const auto& entry) {
            return std::none_of(arrays->begin(), arrays->end(), [&](const PathArray& a) { return a.id() == entry.first; });
        });
    if (arrays->empty()) return false;
    TextFieldValues values = given;
    // The project's own job fields replace those the caller passed in.
    values.jobFields = *jobFields;
    const std::vector<BarcodeBlock> blocks = barcodes();
    bool result = false;

    for (std::size_t index = 0; index < arrays->size();) {
        std::vector<VectorPath> source = arraySourcePaths((*arrays)[index]);
        // An array whose sources are gone goes too, with its copies. The index stays, because the
        // next array slides into this position.
        if (source.empty()) {
            const PathArray gone = (*arrays)[index];
            removeArrayCopies(gone);
            arrays.mutate().erase(arrays.mutate().begin() + static_cast<std::ptrdiff_t>(index));
            result = true;
            continue;
        }
        std::vector<Uuid> sourceIDs;
        for (const VectorPath& p : source) sourceIDs.push_back(p.id);
        std::vector<Uuid> sourceGroups = groupsOf(source);
        // The sources just read are the array's while its lists of them stand.
        std::optional<std::vector<VectorPath>> listed;
        if (sourceIDs != (*arrays)[index].sourcePathIDs || sourceGroups != (*arrays)[index].sourceGroupIDs) {
            PathArray& a = arrays.mutate()[index];
            a.sourcePathIDs = sourceIDs;
            a.sourceGroupIDs = sourceGroups;
            listed = arraySourcePaths(a);
            result = true;
        }
        ArrayLayout::Plan plan = arraysources::plan(*this, (*arrays)[index], listed ? *listed : source);
        // The snap moves the sources themselves. `source` holds copies of them from before the
        // move, so they are read again, and the plan is made anew from their new bounds. A snap
        // close to identity is passed over, which keeps sources already in place from being moved
        // each time.
        if (plan.snap && !isNearIdentity(*plan.snap)) {
            transformVectors(IDSet(sourceIDs.begin(), sourceIDs.end()), *plan.snap, false);
            source = arraySourcePaths((*arrays)[index]);
            listed.reset();
            plan = arraysources::plan(*this, (*arrays)[index], source);
            result = true;
        }
        const auto valuesLeft =
            jobFields->empty() ? std::nullopt : arraysources::valuesLeft(*this, listed ? *listed : source);
        const std::int64_t limit = valuesLeft ? valuesLeft->left : std::numeric_limits<std::int64_t>::max();
        // This number includes the sources' own place: twelve places with five list values left
        // give 5, which means four copies.
        std::int64_t made = std::min(limit, static_cast<std::int64_t>(plan.copies.size()));
        // Memory stays bounded however large a plan read from a file is.
        made = std::min(made, arrayCopyCap(static_cast<std::int64_t>(source.size())));
        const std::int64_t input = arrayInputs((*arrays)[index], source, plan, made, values, blocks);

        const PathArray& current = (*arrays)[index];
        // The fingerprint covers what goes into the copies, the count what became of them: copies
        // deleted since then leave the inputs as they were and would otherwise not be made again.
        if (current.madeFrom && current.madeFrom->fingerprint == input &&
            current.madeFrom->copyPaths == countArrayCopies(current)) {
            ++index;
            continue;
        }

        // The copies before, read where they are: the list shares its storage
        // with `paths` until the copies are written over.
        const CowList<VectorPath> pathsBefore = paths;
        const QuickIDSet groups(current.copyGroupIDs().begin(), current.copyGroupIDs().end());
        CopyIDList oldIDs;
        std::vector<const VectorPath*> oldPaths;
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        std::size_t first = none, last = none;
        for (std::size_t i = 0; i < pathsBefore.size(); ++i)
            if (const VectorPath& p = pathsBefore[i]; p.groupID && groups.contains(*p.groupID)) {
                if (first == none) first = i;
                last = i;
                oldIDs.list.push_back(p.id);
                oldPaths.push_back(&p);
            }
        const std::size_t oldCount = oldIDs.list.size();
        // Taken before the old copies' ids are dropped from the toolpaths. They are added again at
        // the end, and only a list that differs then counts as a change.
        std::vector<std::vector<Uuid>> toolpathIDsBefore;
        for (const ToolpathSpec& spec : *toolpaths) toolpathIDsBefore.push_back(spec.pathIDs);
        const std::int64_t countBefore = current.copyCount();

        // Copies in one run that follows the last source path, sharing no id
        // with another path, are put back where they stand: taking them out
        // and putting them back after that path would give the same list.
        const QuickIDSet sources(sourceIDs.begin(), sourceIDs.end());
        // Old copies at positions 5 to 8 form one run when there are four of them, and position 4
        // must hold a source. The test of `first` keeps the index from going below 0.
        bool inPlace = made >= 2 && oldCount > 0 && last - first + 1 == oldCount && first > 0 &&
                       sources.contains(pathsBefore[first - 1].id);
        // A source behind the run would move the place of insertion. Without old copies `last + 1`
        // wraps to 0, but inPlace is already false and the loop does not start.
        for (std::size_t i = last + 1; inPlace && i < pathsBefore.size(); ++i)
            inPlace = !sources.contains(pathsBefore[i].id);
        inPlace = inPlace && clashingWithCopies(*this, groups, oldIDs.list).empty();

        // `current` refers into the list, which mutate() below may copy, so the entry is copied
        // out here. It also keeps the old copy count.
        const PathArray array = current;
        // Both ways clear the references to the old copies; in place, the paths themselves stay
        // until they are overwritten. Including `result` carries changes made for earlier arrays
        // into the assignment at the end of the pass.
        bool changed = (inPlace ? dropCopyReferences(*this, oldIDs) : removeArrayCopies(array)) || result;
        arrays.mutate()[index].setCopyCount(0);
        ++ArrayStats::rebuilt;

        // Only the sources' own place is left. The old copies are already out, since inPlace needs
        // at least two places, and the fingerprint is still stored so that the next call can skip
        // this array.
        if (made < 2) {
            if (memo) memo->arrays.erase(array.id());
            if (oldCount != 0 || countBefore != 0) changed = true;
            arrays.mutate()[index].madeFrom = ArrayMadeFrom{input, 0};
            result = changed;
            ++index;
            continue;
        }

        const std::vector<Transform2D> transforms(plan.copies.begin(), plan.copies.begin() + made);
        // Copies are made unmoved with their moves, so that one standing where
        // the copy it replaces stood keeps that copy without being moved again.
        const bool movesAsked = deferred && deferred->array == array.id();
        ArrayMoves moves{array.id(), {}};
        std::vector<VectorPath> room;
        if (memo) {
            room = std::move(memo->paths);
            moves.moves = std::move(memo->moves);
            moves.moves.clear();
        }
        ArrayCopies copies =
            makeCopies(array, source, transforms, values, render, blocks, movesAsked ? deferred : &moves, std::move(room));
        const std::int64_t copyPaths = static_cast<std::int64_t>(copies.paths.size());
        // Each copy whose id stands in the same slot as before is held against
        // the path there, and one kept is left unwritten; otherwise by id.
        bool slots = inPlace && copies.paths.size() == oldCount;
        // Equal counts are not enough: a text with one path more and another with one less would
        // pair up different paths, so the ids are compared position by position.
        for (std::size_t k = 0; slots && k < oldCount; ++k) slots = copies.paths[k].id == oldPaths[k]->id;
        const std::optional<OldCopies> old = slots || movesAsked ? std::nullopt : std::optional<OldCopies>(oldPaths);
        std::vector<char> kept(slots ? copies.paths.size() : 0, 0);
        // Starts as false when the number of paths differs, since then something has changed even
        // if the remaining paths are all equal.
        bool same = copies.paths.size() == oldCount;
        // What each copy's paths were made from, by copy and path: the copies
        // come one after another, each with its own group.
        std::vector<std::vector<ArrayCopyMemo::Made>>* memoed = nullptr;
        if (memo && !movesAsked) {
            memoed = &memo->arrays[array.id()];
            memoed->resize(transforms.size() - 1);
        }
        std::size_t copy = 0, within = 0;
        std::size_t nextMove = 0;
        for (std::size_t k = 0; k < copies.paths.size(); ++k) {
            VectorPath& p = copies.paths[k];
            // Copies still to be moved are never the copies they replace.
            if (movesAsked) {
                same = false;
                break;
            }
            // A new group means a new copy. The list of the finished one is cut to the paths it
            // had, so that entries from a longer text before do not linger.
            if (k > 0 && p.groupID == copies.paths[k - 1].groupID) {
                ++within;
            } else {
                if (k > 0 && memoed && copy < memoed->size()) (*memoed)[copy].resize(within + 1);
                copy += k > 0 ? 1 : 0;
                within = 0;
            }
            // `old` has a value here whenever `slots` is false, because the case with asked-for
            // moves has left the loop above.
            const VectorPath* was = slots ? oldPaths[k] : old->find(p.id);
            // With slots the path before simply stays in `paths`, and p remains as it was made,
            // still unmoved; the writing below must therefore skip the entries marked as kept.
            // Without slots the whole run is written, so p takes the old path over.
            auto keep = [&] {
                if (slots)
                    kept[k] = 1;
                else
                    p = *was;
            };
            // Moves stand in the order of the paths, so one look at the next id tells whether this
            // path still has to be moved. One without a move is finished and is compared as it
            // stands.
            if (nextMove < moves.moves.size() && moves.moves[nextMove].first == p.id) {
                const Transform2D& move = moves.moves[nextMove++].second;
                ArrayCopyMemo::Made* m = nullptr;
                if (memoed && copy < memoed->size()) {
                    std::vector<ArrayCopyMemo::Made>& list = (*memoed)[copy];
                    if (list.size() <= within) list.resize(within + 1);
                    m = &list[within];
                }
                // The checks go from cheap to dear: the memo's storage first, then the points
                // without building a path, and last the moved path itself.
                if (was && m && madeSo(*m, *was, p, move)) {
                    keep();
                    continue;
                }
                // Taken before p is replaced by its moved form, because the next call will present
                // the unmoved storage again.
                VectorPath::Storage placed = m ? p.storage() : VectorPath::Storage{};
                bool unchanged = was && move.isIsometry() && isMovedCopy(*was, p, move);
                if (!unchanged) {
                    p = p.transformed(move);
                    unchanged = was && *was == p;
                }
                // Notes the storage of the path that ends up in `paths`, the old one when it is
                // kept; madeSo() could not recognise the copy next time if the discarded one were
                // noted.
                if (m) *m = {std::move(placed), move, (unchanged ? *was : p).storage()};
                if (unchanged)
                    keep();
                else
                    same = false;
                continue;
            }
            if (was && *was == p)
                keep();
            else
                same = false;
        }
        if (memoed && !copies.paths.empty() && copy < memoed->size()) (*memoed)[copy].resize(within + 1);
        if (!same) changed = true;

        // Three ways to write the copies back, from least to most work: only the changed
        // positions, the whole run where it stands, or a new list with the copies inserted. The
        // first two rely on the checks for inPlace above.
        if (slots) {
            for (std::size_t k = 0; k < copies.paths.size(); ++k)
                if (!kept[k]) paths.mutableAt(first + k) = std::move(copies.paths[k]);
        } else if (inPlace) {
            paths.replaceFrom(first, last + 1, copies.paths);
        } else {
            std::vector<VectorPath> list = paths->vector();
            std::size_t at = list.size();
            // Searched from the back, so the copies follow the last source: with sources at 2 and
            // 7 they go in at 8. If none is found they go to the end.
            for (std::size_t i = list.size(); i-- > 0;)
                if (sources.contains(list[i].id)) {
                    at = i + 1;
                    break;
                }
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(copies.paths.begin()),
                        std::make_move_iterator(copies.paths.end()));
            paths.assign(std::move(list));
        }

        for (std::size_t k = 0; k < toolpaths->size(); ++k) {
            const std::vector<Uuid>& ids = (*toolpaths)[k].pathIDs;
            // Guards against doubles, since several source letters may map to the same drawn
            // paths. Additions go copy by copy: a toolpath with A and B and two copies becomes A,
            // B, A1, B1, A2, B2.
            std::set<Uuid> have(ids.begin(), ids.end());
            std::vector<Uuid> additions;
            for (const auto& table : copies.maps)
                for (const Uuid& id : ids)
                    if (const auto it = table.find(id); it != table.end())
                        for (const Uuid& c : it->second)
                            if (have.insert(c).second) additions.push_back(c);
            // The additions are gathered completely before mutate(), as `ids` refers to the list
            // that it may copy.
            if (!additions.empty()) {
                auto& w = toolpaths.mutate()[k].pathIDs;
                w.insert(w.end(), additions.begin(), additions.end());
            }
            if ((*toolpaths)[k].pathIDs != toolpathIDsBefore[k]) changed = true;
        }

        // The room of a few tens of thousands of paths is kept, not of the
        // largest arrays, whose pages would stay with the process.
        constexpr std::size_t roomKept = 1 << 16;
        if (memo && copies.paths.capacity() <= roomKept && moves.moves.capacity() <= roomKept) {
            copies.paths.clear();
            memo->paths = std::move(copies.paths);
            moves.moves.clear();
            memo->moves = std::move(moves.moves);
        }

        // Stored last, with the number of paths counted before the list was emptied. The copy
        // count leaves out the sources' own place, hence one less than `made`.
        PathArray& a = arrays.mutate()[index];
        a.setCopyCount(made - 1);
        if (made - 1 != countBefore) changed = true;
        a.madeFrom = ArrayMadeFrom{input, copyPaths};
        result = changed;
        ++index;
    }
    return result;
}

} // namespace quarn
