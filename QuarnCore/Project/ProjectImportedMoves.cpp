// Keeping imported toolpath moves in line with the vectors they were cut for.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

// importedMovesInLine looks only at toolpaths of this kind.
const ToolpathKind importedMovesKind{"imported-moves"};

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; } // NaN is never within

} // namespace

// Returns the first record for the toolpath, or null. The pointer leads into the project's own
// list, so it must not be kept across a change to that list.
const ImportedMoves* Project::importedMovesFor(const Uuid& specID) const {
    for (const ImportedMoves& m : *importedMoves)
        if (m.specID == specID) return &m;
    return nullptr;
}

// Fingerprints the paths a toolpath names, in the order it names them. The project's paths are
// read once into a map instead of being searched for each id. A toolpath that names no paths gives
// an empty string.
std::string Project::importedMovesFingerprint(const ToolpathSpec& spec) const {
    if (spec.pathIDs.empty()) return {};
    const std::unordered_set<Uuid> wanted(spec.pathIDs.begin(), spec.pathIDs.end());
    std::unordered_map<Uuid, const VectorPath*> byID;
    for (const VectorPath& p : *paths)
        if (wanted.contains(p.id)) byID[p.id] = &p; // the later of two equal ids wins
    std::vector<const VectorPath*> list;
    list.reserve(spec.pathIDs.size());
    for (const Uuid& id : spec.pathIDs) {
        const auto it = byID.find(id);
        // A missing path leaves a null in its place, so the positions of the others do not shift.
        list.push_back(it == byID.end() ? nullptr : it->second);
    }
    return ImportedMoves::fingerprint(list);
}

// Returns nullopt when the moves still belong to their vectors, otherwise the problem to report. A
// sealed record is judged by its fingerprint alone; an unsealed one only by whether its vectors
// exist and its cutting moves lie near them.
std::optional<std::string> Project::importedMovesProblem(const ToolpathSpec& spec) const {
    const ImportedMoves* record = importedMovesFor(spec.id);
    if (!record) return std::string(missingMovesProblem);
    if (record->vectorsFingerprint) {
        if (*record->vectorsFingerprint == importedMovesFingerprint(spec)) return std::nullopt;
        return std::string(brokenLinkProblem);
    }
    // Never sealed: the moves must at least lie around the vectors they name.
    if (spec.pathIDs.empty()) return std::nullopt;
    const auto found = pathsWithIDs(spec.pathIDs);
    const std::unordered_set<Uuid> distinct(spec.pathIDs.begin(), spec.pathIDs.end());
    // Compared with the distinct ids, so a path named twice is not taken for a missing one: {a, a,
    // b} needs two paths.
    if (found.size() != distinct.size()) return std::string(brokenLinkProblem);
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : found) box = box.unionWith(p.bounds());
    // Half the tool diameter lets the tool's centre run beside an outline, and 1 more gives slack.
    // A diameter of 6 allows 4 beyond the box on each side.
    const double margin = spec.tool.diameter * 0.5 + 1;
    for (const Move& m : record->moves()) {
        // Rapids do not cut and may travel well outside the vectors.
        if (m.kind == MoveKind::rapid) continue;
        if (!within(m.to.x, box.minX - margin, box.maxX + margin) ||
            !within(m.to.y, box.minY - margin, box.maxY + margin))
            return std::string(brokenLinkProblem);
    }
    return std::nullopt;
}

// Records the vectors' present state as the one the moves belong to; importedMovesProblem compares
// with it from then on. Records without a toolpath are passed over.
void Project::sealImportedMoves(const IDSet& specIDs) {
    for (std::size_t i = 0; i < importedMoves->size(); ++i) {
        const Uuid specID = (*importedMoves)[i].specID;
        if (!specIDs.contains(specID)) continue;
        const auto spec = std::find_if(toolpaths->begin(), toolpaths->end(),
                                       [&](const ToolpathSpec& s) { return s.id == specID; });
        if (spec == toolpaths->end()) continue;
        std::string print = importedMovesFingerprint(*spec);
        // An unchanged fingerprint is not written again, which spares the list a detach.
        if ((*importedMoves)[i].vectorsFingerprint != print) importedMoves.mutate()[i].vectorsFingerprint = std::move(print);
    }
}

// Lists the imported toolpaths that have no problem now. Without a following set all of them are
// considered; with one, those naming at least one of its paths. Call it before the paths change
// and hand the result to carryImportedMoves.
Project::IDSet Project::importedMovesInLine(const std::optional<IDSet>& following) const {
    IDSet out;
    if (importedMoves->empty()) return out;
    for (const ToolpathSpec& s : *toolpaths) {
        if (s.kind != importedMovesKind) continue;
        const bool candidate = !following || std::any_of(s.pathIDs.begin(), s.pathIDs.end(),
                                                         [&](const Uuid& id) { return following->contains(id); });
        if (candidate && !importedMovesProblem(s)) out.insert(s.id);
    }
    return out;
}

// Applies to the imported moves the transform their vectors have already been given. The paths
// must be in their new place by now, because the fingerprint is taken from them here.
void Project::carryImportedMoves(const IDSet& following, const Transform2D& t, const IDSet& inLine) {
    if (following.empty() || importedMoves->empty()) return;
    // Toolpaths all of whose vectors moved; with two specs of one id the first counts.
    std::unordered_map<Uuid, std::size_t> followers;
    for (std::size_t k = 0; k < toolpaths->size(); ++k) {
        const ToolpathSpec& s = (*toolpaths)[k];
        if (s.pathIDs.empty()) continue;
        // A toolpath with only some of its vectors moved keeps its moves where they are: no single
        // transform would suit them all.
        if (std::all_of(s.pathIDs.begin(), s.pathIDs.end(), [&](const Uuid& id) { return following.contains(id); }))
            followers.try_emplace(s.id, k);
    }
    if (followers.empty()) return;
    for (std::size_t i = 0; i < importedMoves->size(); ++i) {
        const auto f = followers.find((*importedMoves)[i].specID);
        if (f == followers.end()) continue;
        ImportedMoves carried = (*importedMoves)[i].transformed(t);
        const ToolpathSpec& spec = (*toolpaths)[f->second];
        // Only a link that was good before is sealed again. Sealing the others would hide that
        // their moves had already parted from the vectors.
        if (inLine.contains(spec.id)) carried.vectorsFingerprint = importedMovesFingerprint(spec);
        // Depths and shift are read first, because carried is moved from just below.
        const ImportedMoves::Depths d = carried.importedDepths();
        const double shift = carried.shift();
        importedMoves.mutate()[i] = std::move(carried);
        // Without a positive cut depth in the moves, the toolpath's own depths stand.
        if (d.cut > 0) {
            // The first spec with the id takes the depths.
            // The index is taken before mutate(): a copy-on-write detach moves
            // the elements, and a removed toolpath takes no depths.
            const auto first = std::find_if(toolpaths->begin(), toolpaths->end(),
                                            [&](const ToolpathSpec& s) { return s.id == f->first; });
            if (first != toolpaths->end()) {
                const auto index = static_cast<std::size_t>(first - toolpaths->begin());
                ToolpathSpec& target = toolpaths.mutate()[index];
                // The shift is taken off both depths, neither going below zero: start 2, cut 5 and
                // shift 1 give 1 and 4.
                target.startDepth = std::max(d.start - shift, 0.0);
                target.cutDepth = std::max(d.cut - shift, 0.0);
            }
        }
    }
}

} // namespace quarn
