// Live arrays on the design: the renderer of varying copies, regenerating
// them inside an edit, the draft the Array sheet edits with its preview and
// summary, commit and break apart.
#include <algorithm>
#include <map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "QuarnCore/Arrays/ArrayLayout.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Arrays/ArraySourceFacts.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ArrayLayoutCache.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/text/TextGeometry.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

// model_ and document_ are taken from s_, so s_ has to be initialised before them. The default
// renderer captures this and the layout cache, and must not be used after the object is gone.
Arrays::Arrays(Services services)
    : s_(std::move(services)), model_(s_.model), document_(s_.document),
      arrayLayouts_(std::make_unique<ArrayLayoutCache>()) {
    arrayLayouts_->limit = arrayLayoutMinimum;
    arrayRenderer_ = [this](const Project& project) { return arrayRenderer(project, *arrayLayouts_); };
}

Arrays::~Arrays() = default;

// Rebuilds the copies of the arrays in the given project, which may be one in the middle of an
// edit. The memo carries what was worked out from one run to the next and is emptied once no
// arrays are left.
bool Arrays::regenerateArraysIn(Project& project, const TextFieldValues& values) {
    if (project.arrays->empty()) {
        copyMemo_.arrays.clear();
        return false;
    }
    // Two layouts are allowed for each varying copy, with a fixed minimum: 300 varying layouts ask
    // for 600 entries. The limit is set afresh here, so it can also shrink when the design needs
    // less.
    arrayLayouts_->limit = std::max<std::size_t>(arrayLayoutMinimum,
                                               2 * static_cast<std::size_t>(project.arrayVaryingCopyLayouts()));
    // With no renderer set, the project's own one for barcodes is used.
    const Project::ArrayRenderer render =
        arrayRenderer_ ? arrayRenderer_(project) : project.barcodeArrayRenderer();
    return project.regenerateArrays(values, render, nullptr, &copyMemo_);
}

// Returns a function that lays out one text or barcode with a copy's content. It owns copies of
// the blocks, barcodes and curves, so it can be used while the project it came from is being
// changed. The cache is held by reference and must outlive it.
Project::ArrayRenderer Arrays::arrayRenderer(const Project& project, ArrayLayoutCache& layouts) {
    std::vector<TextBlock> blocks = *project.textBlocks;
    std::vector<BarcodeBlock> barcodes = project.barcodes();
    std::map<Uuid, VectorPath> curves;
    for (const TextBlock& b : blocks)
        if (b.curveID && !curves.contains(*b.curveID))
            if (const VectorPath* p = project.path(*b.curveID)) curves.emplace(*b.curveID, *p);
    return [blocks = std::move(blocks), barcodes = std::move(barcodes), curves = std::move(curves),
            &layouts](const Uuid& id, const std::string& content) -> std::optional<std::vector<VectorPath>> {
        // Texts are searched before barcodes; an id found in neither yields no paths.
        const auto text = std::find_if(blocks.begin(), blocks.end(), [&](const TextBlock& b) { return b.id == id; });
        if (text != blocks.end()) {
            TextBlock block = *text;
            // Content equal to the block's own text clears the rendered text, so such a copy looks
            // up the same cache entry whatever was rendered before.
            if (content != block.text)
                block.renderedText = content;
            else
                block.renderedText.reset();
            // Letters on a curve depend on the curve's path, which the key leaves out.
            const bool cacheable = !block.curveID && !block.curvePoints;
            if (cacheable) {
                // A hit returns the stored paths. On a miss, letters already known are reused, so
                // a new serial number costs little beyond the digits not met before.
                if (auto hit = layouts.lookup(block)) return hit;
                // Straight text: laid out as layout() would, letter by letter from the letters known.
                std::vector<VectorPath> paths = TextGeometry::letterPaths(
                    block.displayText(), block.family, block.bold, block.italic, block.capHeight,
                    textAlignment::read(block.alignment), block.origin, id, layouts.letters);
                layouts.insert(paths, block);
                return paths;
            }
            // Reached by text on a curve or on curve points, which is laid out anew on each call.
            const VectorPath* curve = nullptr;
            if (block.curveID)
                if (const auto c = curves.find(*block.curveID); c != curves.end()) curve = &c->second;
            const auto outlines = Texts::layout(block, curve);
            if (!outlines) return std::nullopt;
            std::vector<VectorPath> paths = TextGeometry::letterPaths(*outlines, id);
            if (cacheable) layouts.insert(paths, block);
            return paths;
        }
        const auto code = std::find_if(barcodes.begin(), barcodes.end(), [&](const BarcodeBlock& b) { return b.id == id; });
        if (code == barcodes.end()) return std::nullopt;
        try {
            return Texts::barcodePaths(code->settings, content, code->center, code->id);
        } catch (const std::exception&) {
            // Content the barcode can't be made from gives no paths for this copy instead of
            // ending the whole edit.
            return std::nullopt;
        }
    };
}

bool Arrays::canArraySelection() const {
    if (model_.editing().selection().empty()) return false;
    const Project::IDSet frames = document_.project().pictureAndModelFrameIDs();
    const Project::IDSet& selection = model_.editing().selection();
    // One selected item that isn't a frame is enough. A mixed selection passes, and beginArray
    // leaves the frames out.
    return std::any_of(selection.begin(), selection.end(), [&](const Uuid& id) { return !frames.contains(id); });
}

std::optional<PathArray> Arrays::selectedArray() const {
    // Skips the search when nothing can match. The result is a copy, so it stays valid when the
    // document changes.
    if (model_.editing().selection().empty() || document_.project().arrays->empty()) return std::nullopt;
    return document_.project().arrayContainingAny(model_.editing().selection());
}

void Arrays::setArrayDraft(std::optional<ArrayDraft> draft) {
    if (arrayDraft_ == draft) return;
    arrayDraft_ = std::move(draft);
    s_.changes.publish(ModelChanges::Topic::Sheets);
}

void Arrays::beginArray() {
    // A selection touching an existing array edits that array: the draft keeps its id and settings
    // and takes all its sources, not just the selected paths.
    if (const std::optional<PathArray> array = selectedArray()) {
        std::set<Uuid> sources;
        for (const VectorPath& p : document_.project().arraySourcePaths(*array)) sources.insert(p.id);
        setArrayDraft(ArrayDraft{Uuid::random(), array->id(), false, std::move(sources), array->settings, std::nullopt});
        return;
    }
    if (!canArraySelection()) return;
    // The check above guarantees at least one item that isn't a frame, so the set of sources can't
    // end up empty.
    const Project::IDSet frames = document_.project().pictureAndModelFrameIDs();
    std::set<Uuid> sources;
    bool skipped = false;
    for (const Uuid& id : model_.editing().selection()) {
        if (frames.contains(id))
            skipped = true;
        else
            sources.insert(id);
    }
    std::optional<std::string> note;
    if (skipped) note = "Pictures and 3D models aren't arrayed yet, so they're left out.";
    // The new array's id is chosen now and kept in the draft, so the preview and the commit both
    // find the array under it.
    setArrayDraft(ArrayDraft{Uuid::random(), Uuid::random(), true, std::move(sources), lastArraySettings(), note});
}

ArraySettings Arrays::lastArraySettings() const {
    if (const auto stored = s_.settings.string(std::string(lastArraySettingsKey))) {
        try {
            return ArraySettings::fromJson(quarn::json::parse(*stored));
        } catch (const std::exception&) {
            // Unreadable settings give the defaults.
        }
    }
    return ArraySettings{};
}

void Arrays::setLastArraySettings(const ArraySettings& settings) {
    const std::string key(lastArraySettingsKey);
    try {
        s_.settings.setValue(key, settings.toJson().dump());
    } catch (const std::exception&) {
        // Settings that can't be written drop the stored ones, so the next new array starts from
        // the defaults and not from older values.
        s_.settings.remove(key);
    }
}

// Applies the draft to a copy of the open project, leaving the document alone. With deferred
// given, the copies' moves are collected there and not applied. Gives nothing when a new array is
// refused.
std::optional<Project> Arrays::arrayPreviewProject(const ArrayDraft& draft, Project::ArrayMoves* deferred) const {
    // Room for every copy's letters before they are laid out, so a keystroke
    // that only moves copies finds each text laid out already.
    {
        // For a new array the sources come from the draft, passing over ids no longer in the
        // design; for an existing one they come from the array itself.
        std::vector<VectorPath> sources;
        if (draft.isNew) {
            for (const Uuid& id : draft.sourceIDs)
                if (const VectorPath* v = document_.project().path(id)) sources.push_back(*v);
        } else if (const auto it = std::find_if(document_.project().arrays->begin(), document_.project().arrays->end(),
                                                [&](const PathArray& a) { return a.id() == draft.arrayID; });
                   it != document_.project().arrays->end()) {
            sources = document_.project().arraySourcePaths(*it);
        }
        Rect2 bounds = Rect2::empty;
        std::set<Uuid> groups;
        for (const VectorPath& v : sources) {
            bounds = bounds.unionWith(v.bounds());
            // Grouped sources stand for texts whose letters may vary by copy. Each group is
            // counted once, however many paths it has.
            if (v.groupID) groups.insert(*v.groupID);
        }
        if (!groups.empty()) {
            const JobSetup& job = document_.project().job;
            const std::size_t copies =
                ArrayLayout::plan(draft.settings, bounds, Rect2(0, 0, job.width, job.height)).copies.size();
            // For 50 copies of 3 groups this asks for 2 * 50 * 3 = 300 entries. Unlike the
            // regeneration, it never lowers the limit, so layouts from earlier keystrokes aren't
            // pushed out.
            arrayLayouts_->limit = std::max({arrayLayouts_->limit, arrayLayoutMinimum, 2 * copies * groups.size()});
        }
    }
    Project p = document_.project();
    const TextFieldValues values = model_.fields().fieldValues(p);
    const Project::ArrayRenderer render = arrayRenderer(p, *arrayLayouts_);
    if (draft.isNew) {
        if (!p.addArray(draft.sourceIDs, draft.settings, draft.arrayID, values, render, deferred)) return std::nullopt;
    } else {
        // No result is checked here; callers look the array up by id in the returned project to
        // learn whether it is there.
        p.setArraySettings(draft.arrayID, draft.settings, values, render, deferred);
    }
    return p;
}

namespace {

// The pointer leads into the project's own list, so it holds only while that project lives and its
// arrays aren't changed.
const PathArray* arrayWithID(const Project& project, const Uuid& id) {
    const auto& arrays = *project.arrays;
    const auto it = std::find_if(arrays.begin(), arrays.end(), [&](const PathArray& a) { return a.id() == id; });
    return it == arrays.end() ? nullptr : &*it;
}

Arrays::ArraySummary summaryOf(const Project& project, const PathArray& array, const std::vector<VectorPath>& sources);

} // namespace

// Builds what the canvas shows while the sheet is open: the copies with their moves, changed
// sources, and the ids of design paths to hide. No draft, or one that yields no array, clears the
// preview.
std::optional<Arrays::ArraySummary> Arrays::previewArray(const std::optional<ArrayDraft>& draft) {
    auto clear = [this] {
        // Publishes only if a preview was up, so repeated clearing causes no redraw.
        if (arrayPreview_) {
            arrayPreview_.reset();
            s_.changes.publish(ModelChanges::Topic::Arrays);
        }
    };
    if (!draft) {
        clear();
        return std::nullopt;
    }
    // The copies stay unmoved in the preview project: its summary reads only the sources.
    Project::ArrayMoves moves{draft->arrayID, {}};
    std::optional<Project> preview = arrayPreviewProject(*draft, &moves);
    const PathArray* a = preview ? arrayWithID(*preview, draft->arrayID) : nullptr;
    if (!a) {
        clear();
        return std::nullopt;
    }
    // The sources and the summary must be taken before the loop below, which moves paths out of
    // the preview project.
    const std::vector<VectorPath> sources = preview->arraySourcePaths(*a);
    const ArraySummary summary = summaryOf(*preview, *a, sources);
    const std::unordered_set<Uuid> groups(a->copyGroupIDs().begin(), a->copyGroupIDs().end());
    ArrayPreview shown;
    shown.paths.reserve(preview->paths.size());
    shown.moves.reserve(preview->paths.size());
    // The preview project is dropped after this, so its copies move into the
    // preview rather than being shared with it.
    CowList<VectorPath>& made = preview->paths;
    std::size_t next = 0;
    // Walks the copies and the collected moves side by side. With copies A, B, C and moves for A
    // and C, B doesn't match the next move, gets the identity, and C then takes its own. Paths and
    // moves stay paired by index, so both lists must grow together.
    for (std::size_t i = 0; i < made.size(); ++i) {
        const VectorPath& p = made[i];
        if (!p.groupID || !groups.contains(*p.groupID)) continue;
        // The moves follow the copies' order; a copy placed already has none.
        if (next < moves.moves.size() && moves.moves[next].first == p.id)
            shown.moves.push_back(moves.moves[next++].second);
        else
            shown.moves.push_back(Transform2D::identity);
        shown.paths.push_back(std::move(made.mutableAt(i)));
    }
    // Only paths of the design are hidden: the copies' own ids are new, or
    // those of the copies they replace, which are hidden below.
    for (const VectorPath& p : sources) {
        const VectorPath* open = document_.project().path(p.id);
        // A source that is the same in the design is already on the canvas. A changed one is drawn
        // from the preview and its original hidden.
        if (!open || !(*open == p)) {
            shown.paths.push_back(p);
            shown.moves.push_back(Transform2D::identity);
            if (open) shown.hidden.insert(p.id);
        }
    }
    // When an existing array is edited, its present copies are hidden behind the new ones. A new
    // array isn't found here, so nothing more is hidden.
    if (const PathArray* existing = arrayWithID(document_.project(), draft->arrayID)) {
        const std::set<Uuid> old(existing->copyGroupIDs().begin(), existing->copyGroupIDs().end());
        for (const VectorPath& p : document_.project().paths)
            if (p.groupID && old.contains(*p.groupID)) shown.hidden.insert(p.id);
    }
    arrayPreview_ = std::move(shown);
    s_.changes.publish(ModelChanges::Topic::Arrays);
    return summary;
}

// Works out the summary alone, leaving the shown preview as it is and publishing nothing.
std::optional<Arrays::ArraySummary> Arrays::arraySummary(const ArrayDraft& draft) const {
    const std::optional<Project> preview = arrayPreviewProject(draft);
    const PathArray* a = preview ? arrayWithID(*preview, draft.arrayID) : nullptr;
    if (!a) return std::nullopt;
    return arraySummary(*preview, *a);
}

Arrays::ArraySummary Arrays::arraySummary(const Project& project, const PathArray& array) {
    return summaryOf(project, array, project.arraySourcePaths(array));
}

namespace {

// The summary of the array's sources found already: each walk to find them
// crosses every copy.
Arrays::ArraySummary summaryOf(const Project& project, const PathArray& array, const std::vector<VectorPath>& sources) {
    // The copy cap holds in the summary too, so a layout past it says how many it makes.
    const std::optional<Project::ArrayValuesLeft> left = arraysources::valuesLeft(project, sources);
    const Project::ArrayCopyCounts counts = arraysources::copies(project, array, sources, left);
    Arrays::ArraySummary out;
    out.layout = counts.layout;
    out.made = counts.made;
    // Without a field whose values can run out, the split and the short run note stay empty.
    if (left) {
        out.split = JobFields::runSplit(left->field, counts.layout);
        out.shortRun = JobFields::shortRunNote(left->field, left->left, counts.layout);
    }
    return out;
}

} // namespace

std::string Arrays::ArraySummary::headline(bool fill) const {
    // The count takes in the original, so fewer than 2 means no copy was added. With 12 made, a
    // layout of 40 and fill on, the text reads "12 copies fit (the layout holds 40)".
    if (made < 2) return "Only the original fits.";
    std::string out = std::to_string(made) + " copies";
    if (fill) out += " fit";
    if (made < layout) out += " (the layout holds " + std::to_string(layout) + ")";
    return out;
}

void Arrays::commitArray(const ArrayDraft& draft) {
    // The preview goes first, so its copies and hidden paths don't linger over the committed
    // array.
    if (arrayPreview_) {
        arrayPreview_.reset();
        s_.changes.publish(ModelChanges::Topic::Arrays);
    }
    setLastArraySettings(draft.settings);
    document_.mutate(draft.isNew ? "Array" : "Edit Array", [&](Project& p) {
        // Field values and the renderer are taken from the project being edited, inside the same
        // step that adds or changes the array.
        const TextFieldValues values = model_.fields().fieldValues(p);
        const Project::ArrayRenderer render = arrayRenderer(p, *arrayLayouts_);
        if (draft.isNew)
            p.addArray(draft.sourceIDs, draft.settings, draft.arrayID, values, render);
        else
            p.setArraySettings(draft.arrayID, draft.settings, values, render);
    });
    // Selects the sources, so opening the sheet again edits this array. If no array came of the
    // draft, the selection is left alone.
    if (const PathArray* a = arrayWithID(document_.project(), draft.arrayID)) {
        Project::IDSet sources;
        for (const VectorPath& p : document_.project().arraySourcePaths(*a)) sources.insert(p.id);
        model_.editing().setSelection(std::move(sources));
    }
}

void Arrays::breakApartSelectedArray() {
    const std::optional<PathArray> array = selectedArray();
    if (!array) return;
    const Uuid id = array->id();
    document_.mutate("Break Apart", [&](Project& p) { p.breakApartArray(id); });
}

std::optional<std::string> Arrays::arrayShortRunNote(const PathArray& array) const {
    const auto left = document_.project().arrayValuesLeft(array);
    if (!left) return std::nullopt;
    // Uses the number of copies the layout plans, so the note speaks of the full layout.
    const auto layout = static_cast<std::int64_t>(document_.project().arrayPlan(array).copies.size());
    return JobFields::shortRunNote(left->field, left->left, layout);
}

std::vector<std::string> Arrays::arrayShortRunNotes() const {
    std::vector<std::string> out;
    for (const PathArray& a : *document_.project().arrays)
        if (auto note = arrayShortRunNote(a)) out.push_back(std::move(*note));
    return out;
}

std::map<Uuid, std::int64_t> Arrays::runCopiesByField() const {
    std::map<Uuid, std::int64_t> out;
    // Every job field gets an entry, keyed by its id.
    for (const JobField& f : *document_.project().jobFields) out[f.id] = document_.project().runCopies(f);
    return out;
}

} // namespace quarn
