// New and edited toolpaths through drafts, clearance companions, inlay plugs
// and test cuts, the relief reach check, and applying the cut order.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathLookup.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// Takes a toolpath from its first draft into the document and adds the toolpaths that go with it.
// A new or edited toolpath lives as a draft in Generation until commitDraft writes it in one named
// document change and has its moves computed. Clearance companions follow their parent through
// setClearance, which edits whatever project it is handed and so serves document changes and trial
// copies alike. Inlay plugs and test cuts are copies of a toolpath with changed parameters, added
// in the same way. Relief reach answers are shared by the whole process in one locked cache, keyed
// by text built from the tools and models.
const std::string quoteOpen = "\u201c";
const std::string quoteClose = "\u201d";

// Round-trips: the shortest decimal that reads back to the same double.
std::string exactNumber(double v) {
    // Seventeen significant digits tell any two different finite doubles apart, so two sizes that
    // differ only slightly still give different cache keys. 0.1 comes out as 0.10000000000000001.
    std::ostringstream out;
    // A new stream takes the global locale, which could bring a decimal comma or digit grouping
    // into the key; the classic locale rules both out.
    out.imbue(std::locale::classic());
    out.precision(17);
    out << v;
    return out.str();
}

// Answers are stored under the text from reliefReachKey. Every use of the map takes the lock
// first.
struct ReachCache {
    std::mutex lock;
    std::map<std::string, Toolpaths::ReliefReachInfo> answers;
};

ReachCache& reachCache() {
    // Made on first use and never deleted, so it stays usable while other statics are destroyed at
    // exit. The static's initialization is thread-safe, so two first callers get the same cache.
    static ReachCache* cache = new ReachCache();
    return *cache;
}

// Folds the heights, the mask and the details into one number, byte by byte, xor first and then
// multiply; the unsigned overflow is intended. It lets a cache key notice changed model data under
// an unchanged id without carrying the data itself.
std::uint64_t modelFingerprint(const PlacedModel& m) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    mix(m.heights->data(), m.heights->size());
    // The separator marks where a part ends. Heights 1, 2 without a mask and heights 1 with mask 2
    // would otherwise feed in the same bytes. It is mixed in even when there is no mask.
    const std::uint8_t separator = 0xA5;
    mix(&separator, 1);
    if (m.mask) mix((*m.mask)->data(), (*m.mask)->size());
    mix(&separator, 1);
    for (const SurfaceDetail& d : m.details) {
        // Values of std::hash need to hold only within one run of the program, which is enough for
        // a cache kept in memory. They must not be saved to a file.
        const std::size_t dh = std::hash<SurfaceDetail>{}(d);
        mix(reinterpret_cast<const std::uint8_t*>(&dh), sizeof dh);
    }
    return h;
}

} // namespace

Toolpaths::Toolpaths(AppModel& model) : model_(model) {}

void Toolpaths::notify(Change change) { static_cast<ModelChanges&>(model_).publish(change); }

// Clearance bits ---------------------------------------------------------------------

const std::vector<std::string>& Toolpaths::notForClearing() {
    // The entries have to be lower case, because clearanceCandidates lowers a tool's name before
    // it looks for them. They match anywhere in the name, so "slab" also drops a tool called
    // "Slabbing bit".
    static const std::vector<std::string> words{"surfacing", "flattening", "spoilboard", "flycutter",
                                                "fly cutter", "planer",    "slab",       "rabbet",
                                                "keyhole",   "t-slot",     "tslot"};
    return words;
}

// Keeps the end mills of a usable diameter whose names hold none of the excluded words, biggest
// first and one for each diameter. Callers depend on that order: considerSuggestion takes the
// front one for roughing and cuts the list short for clearance trials.
std::vector<Tool> Toolpaths::clearanceCandidates(const std::vector<Tool>& tools) {
    std::vector<Tool> kept;
    for (const Tool& t : tools) {
        // The diameter tests are negated so that NaN, for which every comparison is false, is
        // dropped as well. The upper limit lies a hair above 12.7 to let in a 12.7 that carries
        // rounding error.
        if (t.type != ToolType::endMill || !(t.diameter >= 3.0) || !(t.diameter <= 12.700001)) continue;
        std::string lower = t.name;
        // The character goes to tolower as unsigned char, since a negative value, as in a name
        // with non-ASCII letters, would be undefined behaviour.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto& words = notForClearing();
        if (std::any_of(words.begin(), words.end(),
                        [&](const std::string& w) { return lower.find(w) != std::string::npos; }))
            continue;
        kept.push_back(t);
    }
    // A stable sort keeps tools of equal diameter in the order they came in, so the earlier one is
    // the one kept below.
    std::stable_sort(kept.begin(), kept.end(), [](const Tool& a, const Tool& b) { return a.diameter > b.diameter; });
    std::vector<Tool> out;
    // Diameters count as the same when they round to the same hundredth: 6.352 and 6.35 both give
    // 635, so only the first of them, 6.352, is kept.
    std::set<long long> seen;
    for (const Tool& t : kept)
        if (seen.insert(std::llround(t.diameter * 100)).second) out.push_back(t);
    return out;
}

// Brings the companion of spec in line with the tool. A tool changes the bit of an existing
// companion or inserts a new one; no tool, or a kind that takes no clearance, removes the
// companion. For a new companion the parent must already be in the project's list, otherwise
// nothing is added.
void Toolpaths::setClearance(const std::optional<Tool>& tool, const ToolpathSpec& spec, Project& project) {
    const std::optional<ToolpathSpec> companion = AreaClearanceStrategy::companion(spec.id, project);
    if (tool && AreaClearanceStrategy::supportedKinds.contains(spec.kind.rawValue)) {
        if (companion && toolpathWithID(project, companion->id)) {
            for (ToolpathSpec& s : project.toolpaths.mutate())
                if (s.id == companion->id) {
                    // Only the bit is replaced, so the companion keeps its id and its other
                    // settings.
                    s.tool = *tool;
                    break;
                }
            return;
        }
        auto& list = *project.toolpaths;
        const auto at = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == spec.id; });
        if (at == list.end()) return;
        // The place is kept as an offset because the iterator belongs to the read access and must
        // not be used on the list that mutate returns.
        const auto offset = at - list.begin();
        ToolpathSpec made = AreaClearanceStrategy::make(spec, *tool, std::nullopt);
        auto& edited = project.toolpaths.mutate();
        // Inserting at the parent's own place puts the companion right before it: with the parent
        // at 2, the companion takes 2 and the parent moves to 3.
        edited.insert(edited.begin() + offset, std::move(made));
        return;
    }
    if (!companion) return;
    // Looked up through read access first, so mutate is not called when there is nothing to
    // remove.
    if (std::none_of(project.toolpaths->begin(), project.toolpaths->end(),
                     [&](const ToolpathSpec& s) { return s.id == companion->id; }))
        return;
    std::erase_if(project.toolpaths.mutate(), [&](const ToolpathSpec& s) { return s.id == companion->id; });
}

// Drafts -----------------------------------------------------------------------------

void Toolpaths::newToolpath(const ToolpathKind& kind, const std::optional<Uuid>& onLayer) {
    // Each refusal below raises one alert and returns before setToolpathDraft, so a request that
    // fails leaves the current draft as it was.
    const auto raise = [this](std::string title, std::string message) {
        model_.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), std::move(title), std::move(message), std::nullopt});
    };
    const auto strategy = model_.plugins().toolpaths().strategy(kind);
    if (!strategy) {
        raise("Toolpath unavailable",
              "No strategy is installed for " + quoteOpen + kind.rawValue + quoteClose + ".");
        return;
    }
    // A companion belongs to a parent and is made by setClearance, so it cannot be started by
    // itself.
    if (strategy->isCompanion()) {
        raise("Add it from another toolpath",
              "A " + strategy->label() + " toolpath goes with a V-Carve, V-Carve Inlay or Pocket: turn on " +
                  quoteOpen + "Clear the bulk first with a bigger end mill" + quoteClose +
                  " in that toolpath's settings.");
        return;
    }
    // Stays null when no layer was asked for and also when the id names no layer of the project.
    // Both cases later let the project choose the layer.
    const Layer* layer = onLayer ? model_.document().project().layer(*onLayer) : nullptr;
    if (layer && layer->locked) {
        raise("Layer is locked", "Unlock " + quoteOpen + layer->name + quoteClose + " to add toolpaths to it.");
        return;
    }
    std::vector<Uuid> pathIDs;
    if (onLayer) {
        pathIDs = model_.document().project().pathIDsForNewToolpath(*onLayer, model_.editing().selection());
    } else {
        // Walking the paths and not the selection gives the ids in document order, however they
        // were selected, and leaves out selected ids that have no path.
        for (const VectorPath& p : model_.document().project().paths)
            if (model_.editing().selection().contains(p.id)) pathIDs.push_back(p.id);
    }
    if (pathIDs.empty()) {
        if (layer)
            raise("No vectors on " + quoteOpen + layer->name + quoteClose,
                  "Draw or move vectors onto the layer first, then add the toolpath.");
        else
            raise("Select vectors first", "Select the vectors to machine in the 2D view, then create the toolpath.");
        return;
    }

    const bool laser = strategy->machine() == MachineKind::laser;
    const std::vector<Tool> bits = model_.stores().toolsForMaterialOrAll();
    // The starting bit is the first one of the preferred type; failing that, the first one for the
    // same machine; failing that, a fallback. A strategy without a preference counts as wanting an
    // end mill.
    const ToolType preferred = strategy->preferredToolType().value_or(ToolType::endMill);
    std::optional<Tool> tool;
    for (const Tool& t : bits)
        if (t.type == preferred) {
            tool = t;
            break;
        }
    if (!tool)
        for (const Tool& t : bits)
            if (t.isLaser() == laser) {
                tool = t;
                break;
            }
    if (!tool) {
        const std::vector<Tool>& fallback = laser ? Tool::laserDefaults() : bits;
        // An empty library offers no bit: the first built-in bit stands in.
        tool = fallback.empty() ? Tool::defaults().front() : fallback.front();
    }
    // The candidate only serves to put the question to reliefReach; what is used is best, picked
    // from all the bits. Without a relief model, a finishing candidate or a best tool, the bit
    // chosen above stays.
    if (kind.rawValue == "3d-finish") {
        const std::vector<ReliefModel> models = reliefModels(pathIDs, model_.document().project());
        const auto candidate = std::find_if(bits.begin(), bits.end(), ReliefDetail::isFinishingCandidate);
        if (!models.empty() && candidate != bits.end())
            if (const auto info = reliefReach(*candidate, bits, models); info && info->best) tool = info->best->first;
    } else if (kind.rawValue == "3d-detail") {
        if (const auto ball = Stores::smallestBallNose(bits))
            tool = *ball;
    }

    // With two toolpaths of the kind in the list, the new one is numbered 3. A number can come up
    // again after a deletion, which does no harm because toolpaths are told apart by id.
    const auto sameKind = std::count_if(model_.document().project().toolpaths->begin(), model_.document().project().toolpaths->end(),
                                        [&](const ToolpathSpec& s) { return s.kind == strategy->kind(); });
    const std::string name = strategy->label() + " " + std::to_string(sameKind + 1);
    ToolpathSpec spec = strategy->defaultSpec(name, *tool, pathIDs, model_.document().project().job);
    spec.layerID = layer ? *onLayer : model_.document().project().layerForNewToolpath(pathIDs, model_.layers().activeLayerID());
    // Runs once the layer is set, so the spec already belongs to it, and before the spec is moved
    // into the draft.
    std::optional<std::string> note = model_.document().project().applyLayerDefaults(spec, laser, strategy->parameters());
    // The document is untouched so far; only commitDraft writes the draft into it.
    model_.generation().setToolpathDraft(ToolpathDraft{std::move(spec), true, std::nullopt, std::move(note), std::nullopt, {}});
}

// Opens a draft filled with everything commitDraft writes back, including the companion's bit. A
// missing or locked toolpath leaves the present draft alone.
void Toolpaths::editToolpath(const Uuid& id) {
    const ToolpathSpec* found = toolpathWithID(model_.document().project(), id);
    if (!found) return;
    const ToolpathSpec spec = *found;
    if (!unlockedToolpath(spec)) return;
    ToolpathDraft draft{spec, false, std::nullopt, model_.document().project().layerNote(spec), std::nullopt, {}};
    if (const auto companion = AreaClearanceStrategy::companion(id, model_.document().project())) draft.clearanceTool = companion->tool;
    if (spec.kind.rawValue == "imported-moves")
        if (const ImportedMoves* moves = model_.document().project().importedMovesFor(id)) {
            const ImportedMoves::Depths depths = moves->importedDepths();
            const double shift = moves->shift();
            // The depths as imported are kept next to the shift, while the spec below gets the
            // shifted ones. Start 2, cut 5 and shift 1.5 give 0.5 and 3.5; with shift 3 the start
            // would be -1 and becomes 0. A depth that is NaN becomes 0 too.
            draft.imported = ToolpathDraft::ImportedDepths{depths.start, depths.cut, shift};
            const auto shifted = [](double v) { return std::isnan(v) || v < 0 ? 0.0 : v; };
            draft.spec.startDepth = shifted(depths.start - shift);
            draft.spec.cutDepth = shifted(depths.cut - shift);
        }
    model_.generation().setToolpathDraft(std::move(draft));
}

// Writes the toolpath, its companion, the imported shift and the model depths in a single document
// change, so they share one label. A draft whose id is in the list replaces that entry in place;
// otherwise it is appended.
void Toolpaths::commitDraft(const ToolpathDraft& draft) {
    const std::string label = (draft.isNew ? "Create toolpath " : "Edit toolpath ") + draft.spec.name;
    model_.document().mutate(label, [&draft](Project& p) {
        bool replaced = false;
        for (ToolpathSpec& s : p.toolpaths.mutate())
            if (s.id == draft.spec.id) {
                s = draft.spec;
                replaced = true;
                break;
            }
        if (!replaced) p.toolpaths.mutate().push_back(draft.spec);
        // Has to follow the replace or append above, because a new companion is inserted only next
        // to a parent found in the list. An empty clearanceTool removes the companion, which is
        // why editToolpath fills it in.
        setClearance(draft.clearanceTool, draft.spec, p);
        if (draft.imported)
            for (ImportedMoves& m : p.importedMoves.mutate())
                if (m.specID == draft.spec.id) {
                    m.setShift(draft.imported->shift);
                    break;
                }
        // Sorting by id text makes the order in which depths are set independent of the
        // container's own order. The pointers lead into the draft, which must stay unchanged while
        // the lambda runs.
        std::vector<std::pair<std::string, const std::pair<const Uuid, double>*>> depths;
        for (const auto& entry : draft.modelDepths) depths.emplace_back(entry.first.string(), &entry);
        std::sort(depths.begin(), depths.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [text, entry] : depths) p.setModelCarveDepth(entry->first, entry->second);
    });
    model_.generation().setToolpathDraft(std::nullopt);
    model_.view().setSidebarTab(SidebarTab::toolpaths);
    model_.generation().computeWithLinks(draft.spec.id);
    // Only creation adds a plug. addInlayPlug does not look for an existing one, so calling it
    // after each edit would append another every time.
    if (draft.isNew)
        if (const ToolpathSpec* committed = toolpathWithID(model_.document().project(), draft.spec.id)) addInlayPlug(*committed);
}

// Inlay plugs and test cuts ----------------------------------------------------------

void Toolpaths::addInlayPlug(const ToolpathSpec& spec) {
    // Nothing happens unless the toolpath is an inlay, is not a plug itself and asks for a plug.
    // The plug copies makePlug along with the rest, so the middle test is what stops it from
    // getting a plug of its own.
    if (spec.kind.rawValue != VCarveInlayStrategy::kindID) return;
    if (VCarveInlayStrategy::partOf(spec) == VCarveInlayStrategy::Part::plug) return;
    if (!spec.parameters.boolValue(VCarveInlayStrategy::makePlug)) return;
    ToolpathSpec plug = spec;
    plug.id = Uuid::random();
    plug.name += " plug";
    plug.parameters.set(VCarveInlayStrategy::part.key, "plug");
    // A companion is found by its parent's id, and the plug has a new one, so it needs its own
    // companion with the same bit.
    std::optional<Tool> clearance;
    if (const auto companion = AreaClearanceStrategy::companion(spec.id, model_.document().project())) clearance = companion->tool;
    model_.document().mutate("Create inlay plug", [&](Project& p) {
        p.toolpaths.mutate().push_back(plug);
        setClearance(clearance, plug, p);
    });
    model_.generation().computeWithLinks(plug.id);
}

// Adds a pocket and a plug of the given test size. Either half of an inlay can be the starting
// point, since the other is found or derived. An id that is missing or not an inlay does nothing.
void Toolpaths::makeInlayTestCut(const Uuid& id, double size) {
    const ToolpathSpec* found = toolpathWithID(model_.document().project(), id);
    if (!found || found->kind.rawValue != VCarveInlayStrategy::kindID) return;
    const ToolpathSpec source = *found;
    using Part = VCarveInlayStrategy::Part;
    // Prefers a toolpath already in the project over the same vectors, so settings made on that
    // half carry over to its test. The first match in list order wins, and toolpaths with a test
    // size above 0 are passed over.
    const auto half = [&](Part part) {
        for (const ToolpathSpec& s : *model_.document().project().toolpaths)
            if (s.kind == source.kind && s.pathIDs == source.pathIDs &&
                !(s.parameters.doubleValue(VCarveInlayStrategy::testSize) > 0) &&
                VCarveInlayStrategy::partOf(s) == part)
                return s;
        // The derived half keeps the source's id, so the companion lookup in the change below
        // finds the source's clearance bit for it.
        ToolpathSpec made = source;
        made.parameters.set(VCarveInlayStrategy::part.key, part == Part::plug ? "plug" : "pocket");
        made.name += part == Part::plug ? " plug" : " pocket";
        return made;
    };
    const ToolpathSpec halves[] = {half(Part::pocket), half(Part::plug)};
    std::vector<Uuid> made;
    model_.document().mutate("Make inlay test cut", [&](Project& p) {
        // Cleared so that the list holds only the ids of this run of the change, should it run
        // more than once.
        made.clear();
        for (const ToolpathSpec& h : halves) {
            ToolpathSpec test = h;
            test.id = Uuid::random();
            test.name += " test";
            test.parameters.set(VCarveInlayStrategy::testSize.key, size);
            // Both halves are made here, so neither test may ask for a further plug.
            test.parameters.set(VCarveInlayStrategy::makePlug.key, false);
            p.toolpaths.mutate().push_back(test);
            std::optional<Tool> clearance;
            // Looked up by the id of the half it came from; the test's own id is new and has no
            // companion yet.
            if (const auto companion = AreaClearanceStrategy::companion(h.id, p)) clearance = companion->tool;
            setClearance(clearance, test, p);
            made.push_back(test.id);
        }
    });
    for (const Uuid& m : made) model_.generation().computeWithLinks(m);
}

// The cut order ------------------------------------------------------------------------

void Toolpaths::applyCutOrder(const Project& working) {
    // Carries the working order into a document that may have gained or lost toolpaths since the
    // copy was taken. Working A, C, X, B and document A, B, C, D give A, C, B, D: X is not brought
    // back, and D goes last.
    model_.document().mutate("Cut order", [&working](Project& p) {
        std::set<Uuid> inDocument;
        for (const ToolpathSpec& s : *p.toolpaths) inDocument.insert(s.id);
        std::set<Uuid> inWorking;
        std::vector<ToolpathSpec> list;
        for (const ToolpathSpec& s : *working.toolpaths) {
            inWorking.insert(s.id);
            // The working copy's spec is the one kept, so its other fields come along with its
            // place.
            if (inDocument.contains(s.id)) list.push_back(s);
        }
        for (const ToolpathSpec& s : *p.toolpaths)
            if (!inWorking.contains(s.id)) list.push_back(s);
        if (list != *p.toolpaths) p.toolpaths = std::move(list);
        p.cutOrderOptions = working.cutOrderOptions;
    });
}

// Relief reach -------------------------------------------------------------------------

std::vector<Toolpaths::ReliefModel> Toolpaths::reliefModels(const std::vector<Uuid>& pathIDs, const Project& project) {
    // Ids without a model, a path or a width are passed over, and so are models whose height map
    // throws. The result can be shorter than pathIDs or empty.
    std::vector<ReliefModel> out;
    for (const Uuid& id : pathIDs) {
        const std::optional<PlacedModel> model = project.model(id);
        if (!model) continue;
        const VectorPath* path = project.path(id);
        if (!path) continue;
        const Rect2 box = path->bounds();
        // Negated so that an empty box and one with NaN are both dropped; the width stored below
        // is then above zero.
        if (!(box.minX < box.maxX)) continue;
        std::shared_ptr<const HeightMap> map;
        try {
            map = std::make_shared<const HeightMap>(model->heightMap());
        } catch (...) {
            continue;
        }
        // With 0.0 as the first argument, max turns a negative depth and a NaN depth into 0.
        out.push_back(ReliefModel{model->id, std::move(map), box.maxX - box.minX, std::max(0.0, model->depth),
                                  modelFingerprint(*model)});
    }
    return out;
}

// Gathers the asked tool, the finishing candidates and each model's size and fingerprint. Whatever
// else comes to influence the answer must be added here, or reliefReach returns an older one.
// Tools that are no candidates are left out, so adding one does not cost a new computation. The
// same tools in another order only cause a cache miss.
std::string Toolpaths::reliefReachKey(const Tool& tool, const std::vector<Tool>& tools,
                                     const std::vector<ReliefModel>& models) {
    std::string key = tool.id.string() + "|" + std::string(tool.type.rawValue()) + "|" +
                      exactNumber(tool.diameter) + "|" + exactNumber(tool.tipRadius) + "|" + exactNumber(tool.angle);
    for (const Tool& t : tools)
        if (ReliefDetail::isFinishingCandidate(t))
            key += "|" + t.id.string() + "|" + exactNumber(t.diameter) + "|" + exactNumber(t.tipRadius) + "|" +
                   exactNumber(t.angle);
    for (const ReliefModel& m : models)
        key += "|" + m.id.string() + "|" + exactNumber(m.width) + "|" + exactNumber(m.depth) + "|" +
               std::to_string(m.fingerprint);
    return key;
}

// Works out the reach for each model and keeps the lowest. A tool reaching 0.9 on one model and
// 0.6 on another is reported as 0.6. In the same way best is the best tool of the model where even
// the best reach is lowest. No models give no answer.
std::optional<Toolpaths::ReliefReachInfo> Toolpaths::reliefReach(const Tool& tool, const std::vector<Tool>& tools,
                                                               const std::vector<ReliefModel>& models) {
    if (models.empty()) return std::nullopt;
    const std::string key = reliefReachKey(tool, tools, models);
    ReachCache& cache = reachCache();
    {
        // The lock covers only the lookup, not the computing, so slow work holds up no other
        // caller. Two callers with the same key may both compute, and the second then stores an
        // equal answer.
        const std::lock_guard hold(cache.lock);
        if (const auto hit = cache.answers.find(key); hit != cache.answers.end()) return hit->second;
    }
    // Both calls below get the same limit, so the tool's reach and the best tool's reach can be
    // compared.
    constexpr std::int64_t maxSide = 240;
    ReliefReachInfo info;
    for (const ReliefModel& m : models) {
        const double r = ReliefDetail::reach(*m.map, m.width, m.depth, tool, std::nullopt, maxSide);
        const auto c = ReliefDetail::bestFinishingTool(tools, *m.map, m.width, m.depth, maxSide);
        if (c && (!info.best || info.best->second > c->reach)) info.best = std::make_pair(c->tool, c->reach);
        info.reach = std::min(info.reach, r);
    }
    {
        const std::lock_guard hold(cache.lock);
        // The size is tested before inserting, so the map holds at most one entry more than the
        // limit. The next new answer then empties it and starts again at one.
        if (cache.answers.size() > reliefReachCacheLimit) cache.answers.clear();
        cache.answers[key] = info;
    }
    return info;
}

std::size_t Toolpaths::reliefReachCacheSize() {
    ReachCache& cache = reachCache();
    const std::lock_guard hold(cache.lock);
    return cache.answers.size();
}

} // namespace quarn
