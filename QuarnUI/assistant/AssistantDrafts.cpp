// Toolpath drafts from the machining intents the assistant gave its groups and
// the toolpaths it suggested; the user confirms each in the toolpath editor.
#include <algorithm>
#include <map>
#include <set>

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnTexturePlugin/TexturePattern.h"
#include "QuarnTexturePlugin/TextureStrategy.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathDraft.h"

namespace quarn {

namespace {

// The ids of a group's paths, or a path's own id, among the project's paths.
std::vector<Uuid> resolveDraftRefs(const Project& project, const std::vector<Uuid>& refs) {
    // A ref is tried as a group id first, and a ref that names a group is never also looked up as
    // a path. Refs matching neither add nothing. Results follow the order of the refs, and a path
    // named both directly and through its group appears twice; toolpathDrafts drops the repeat
    // when it merges the lists.
    std::vector<Uuid> out;
    for (const Uuid& ref : refs) {
        bool group = false;
        for (const VectorPath& p : *project.paths)
            if (p.groupID == ref) {
                group = true;
                out.push_back(p.id);
            }
        if (group) continue;
        for (const VectorPath& p : *project.paths)
            if (p.id == ref) out.push_back(p.id);
    }
    return out;
}

// cutThrough and onLine share the profile kind, so the kind alone cannot tell them apart;
// toolpathDrafts separates them afterwards through the side and the cut depth. An empty result
// means the intent gets no router toolpath.
std::optional<ToolpathKind> routerKind(AssistantIntent intent) {
    switch (intent) {
    case AssistantIntent::cutThrough:
    case AssistantIntent::onLine: return ToolpathKind::profile;
    case AssistantIntent::vcarve: return ToolpathKind::vcarve;
    case AssistantIntent::pocket: return ToolpathKind::pocket;
    case AssistantIntent::texture: return ToolpathKind(std::string(TextureStrategy::kindID));
    case AssistantIntent::reliefRough: return ToolpathKind("3d-rough");
    case AssistantIntent::reliefFinish: return ToolpathKind("3d-finish");
    case AssistantIntent::reliefDetail: return ToolpathKind("3d-detail");
    case AssistantIntent::none: break;
    }
    return std::nullopt;
}

// The two ball-ended types stand in for each other; any other type has no near equivalent and
// yields nothing.
std::optional<ToolType> alternativeType(ToolType type) {
    if (type == ToolType::ballNose) return ToolType::taperedBallNose;
    if (type == ToolType::taperedBallNose) return ToolType::ballNose;
    return std::nullopt;
}

// Picks a bit in falling order of fit: the preferred type, its alternative, the first bit that is
// not a laser, then whatever comes first. With an end mill and a tapered ball nose in the list, a
// preference for a ball nose gives the tapered one, not the end mill. Within a step the order of
// `bits` decides. Empty only when `bits` is empty.
std::optional<Tool> draftBit(const std::vector<Tool>& bits, ToolType preferred) {
    auto firstOf = [&](auto pred) -> std::optional<Tool> {
        const auto it = std::find_if(bits.begin(), bits.end(), pred);
        return it == bits.end() ? std::nullopt : std::optional<Tool>(*it);
    };
    if (auto t = firstOf([&](const Tool& b) { return b.type == preferred; })) return t;
    if (const auto alt = alternativeType(preferred))
        if (auto t = firstOf([&](const Tool& b) { return b.type == *alt; })) return t;
    if (auto t = firstOf([](const Tool& b) { return !b.isLaser(); })) return t;
    if (bits.empty()) return std::nullopt;
    // Reached only when each bit in the list is a laser.
    return bits.front();
}

} // namespace

// Joins the project's annotations to its paths through the group id, in annotation order. An
// annotation without an intent, or whose group has no paths left, is passed over, so each returned
// group has at least one path.
std::vector<AssistantModel::IntentGroup> AssistantModel::intentGroups() const {
    std::vector<IntentGroup> out;
    if (!app) return out;
    const Project& project = app->document().project();
    // Built once up front so the paths are not searched again for each annotation.
    std::map<Uuid, std::vector<Uuid>> byGroup;
    for (const VectorPath& p : *project.paths)
        if (p.groupID) byGroup[*p.groupID].push_back(p.id);
    for (const GroupAnnotation& a : *project.annotations) {
        if (a.intent == AssistantIntent::none) continue;
        const auto it = byGroup.find(a.id);
        if (it == byGroup.end() || it->second.empty()) continue;
        out.push_back({a, it->second});
    }
    return out;
}

// True once the reply has finished streaming and at least one path it made is still in the
// project. It does not ask whether a draft can be made from that path; toolpathDrafts decides
// that.
bool AssistantModel::hasIntents(const AssistantChatItem& item) const {
    if (item.kind != AssistantChatItem::Kind::assistant || item.streaming || item.intentGroupIDs.empty() || !app)
        return false;
    const std::set<Uuid> ids(item.intentGroupIDs.begin(), item.intentGroupIDs.end());
    for (const VectorPath& p : *app->document().project().paths)
        if (ids.contains(p.groupID.value_or(p.id))) return true;
    return false;
}

// Keeps the ids that are a placed model's frame or lie in the same group as one, in their given
// order. If frame F and path P share a group and X stands alone, the ids P and X come back as P.
// Ids of paths no longer in the project are dropped.
std::vector<Uuid> AssistantModel::modelFrameIDs(const std::vector<Uuid>& ids, const Project& project) {
    std::set<Uuid> frames;
    for (const PlacedModel& m : *project.models) frames.insert(m.frameID);
    std::set<Uuid> frameGroups;
    std::map<Uuid, const VectorPath*> paths;
    // All paths are visited before any id is judged, because a path may come earlier in the list
    // than the frame that makes its group count. The stored pointers refer into the project's own
    // path list and are used only within this call.
    for (const VectorPath& p : *project.paths) {
        paths[p.id] = &p;
        if (frames.contains(p.id) && p.groupID) frameGroups.insert(*p.groupID);
    }
    std::vector<Uuid> out;
    for (const Uuid& id : ids) {
        const auto it = paths.find(id);
        if (it == paths.end()) continue;
        const VectorPath& p = *it->second;
        if (frames.contains(p.id) || (p.groupID && frameGroups.contains(*p.groupID))) out.push_back(id);
    }
    return out;
}

// Works in two stages: first it gathers path ids under each intent, from annotated groups and then
// from suggestions, and then it builds at most one draft per intent. An intent that lacks a
// strategy, a bit or usable paths is skipped without stopping the others.
std::vector<ToolpathSpec> AssistantModel::toolpathDrafts(const AssistantChatItem* item) const {
    std::vector<ToolpathSpec> drafts;
    if (!app) return drafts;
    const Project& project = app->document().project();
    const JobSetup& job = project.job;

    // Holds the intents in the order first met, since the map beside it sorts by enum value and
    // would lose that order.
    std::vector<AssistantIntent> order;
    std::map<AssistantIntent, std::vector<Uuid>> idsOf;
    // Merges ids without repeats. Groups giving pocket {a, b} and onLine {c}, followed by a
    // suggestion of pocket {b, d}, leave the order pocket, onLine and the pocket ids a, b, d.
    auto add = [&](AssistantIntent intent, const std::vector<Uuid>& ids) {
        if (intent == AssistantIntent::none || ids.empty()) return;
        if (std::find(order.begin(), order.end(), intent) == order.end()) order.push_back(intent);
        auto& list = idsOf[intent];
        for (const Uuid& id : ids)
            if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    };
    for (const IntentGroup& g : intentGroups()) {
        if (item && std::find(item->intentGroupIDs.begin(), item->intentGroupIDs.end(), g.annotation.id) ==
                        item->intentGroupIDs.end())
            continue;
        add(g.annotation.intent, g.pathIDs);
    }
    // Points into `suggestions`, which this const method leaves unchanged. With an item, only
    // suggestions from that item's turn count.
    std::vector<const Suggestion*> used;
    for (const Suggestion& s : suggestions)
        if (!item || s.turn == item->id) used.push_back(&s);
    for (const Suggestion* s : used) add(s->suggestion.intent, resolveDraftRefs(project, s->groups));

    const std::vector<Tool> bits = app->stores().toolsForMaterialOrAll();
    const bool laserOnly = isLaserJob(job);
    // A laser job goes on without bits, because its laser comes from the layers or the built-in
    // defaults further down.
    if (bits.empty() && !laserOnly) return drafts;

    const ToolpathRegistry& registry = app->plugins().toolpaths();
    std::map<std::string, int> madeOfKind;
    // Numbers a draft after the toolpaths of its kind already in the project and those named
    // earlier in this call. With no profiles in the project, a cutThrough and an onLine draft get
    // 1 and 2; with two already there, they get 3 and 4. Each call uses up a number, so it is made
    // only once a strategy and a bit are found.
    auto named = [&](const ToolpathStrategy& strategy) {
        const std::string kind = strategy.kind().rawValue;
        const auto existing = std::count_if(project.toolpaths->begin(), project.toolpaths->end(),
                                            [&](const ToolpathSpec& s) { return s.kind.rawValue == kind; });
        return "AI " + strategy.label() + " " + std::to_string(1 + existing + madeOfKind[kind]++);
    };

    for (const AssistantIntent intent : order) {
        std::vector<Uuid> ids = idsOf[intent];
        // Relief intents take the router branch even in a laser-only job. If there are no bits
        // then, draftBit finds nothing and the relief is skipped.
        if (!laserOnly || assistantIntent::isRelief(intent)) {
            const auto kind = routerKind(intent);
            if (!kind) continue;
            if (assistantIntent::isRelief(intent)) {
                // A relief toolpath needs a placed model, so paths unrelated to a model's frame
                // are removed, and with none left there is no draft.
                ids = modelFrameIDs(ids, project);
                if (ids.empty()) continue;
            }
            const auto strategy = registry.strategy(*kind);
            if (!strategy) continue;
            // The first suggestion with this intent supplies the tool type, depth and pattern;
            // later ones have contributed only their paths.
            const auto suggested = std::find_if(used.begin(), used.end(),
                                                [&](const Suggestion* s) { return s->suggestion.intent == intent; });
            const AssistantCommand::SuggestToolpath* suggestion =
                suggested == used.end() ? nullptr : &(*suggested)->suggestion;
            ToolType preferred = strategy->preferredToolType().value_or(ToolType::endMill);
            if (suggestion && suggestion->toolType)
                if (const auto t = ToolType::fromRawValue(*suggestion->toolType)) preferred = *t;
            const auto bit = draftBit(bits, preferred);
            if (!bit) continue;
            ToolpathSpec spec = strategy->defaultSpec(named(*strategy), *bit, ids, job);
            if (intent == AssistantIntent::cutThrough) {
                spec.side = ProfileSide::outside;
                spec.cutDepth = job.thickness;
            } else if (intent == AssistantIntent::onLine) {
                spec.side = ProfileSide::on;
                // The inch value is 0.04 × 25.4, a round inch figure in millimetres. A suggested
                // depth replaces either value below.
                spec.cutDepth = job.units == Units::inches ? 1.016 : 1.0;
            } else if (intent == AssistantIntent::texture) {
                if (suggestion) {
                    if (suggestion->pattern && TexturePatterns::fromRawValue(*suggestion->pattern))
                        spec.parameters.set(TextureStrategy::pattern.key, *suggestion->pattern);
                    if (suggestion->tileSize) spec.parameters.set(TextureStrategy::tileSize.key, *suggestion->tileSize);
                    // Texture depth is held to half the stock: with a thickness of 12, a suggested
                    // 10 becomes 6. A zero or negative depth is ignored.
                    if (suggestion->depth && *suggestion->depth > 0)
                        spec.parameters.set(TextureStrategy::depth.key, std::min(*suggestion->depth, job.thickness / 2));
                }
                // Runs after the suggested values are set, so that they pass through the
                // strategy's parameter definitions too. The early continue keeps the suggested
                // depth out of `cutDepth`, since a texture carries it as a parameter.
                spec.parameters.sanitize(strategy->parameters());
                drafts.push_back(std::move(spec));
                continue;
            }
            // A suggested depth overrides the one chosen so far but stops at the stock's
            // thickness: for an onLine draft in stock of 18, a suggested 3 gives 3 and a suggested
            // 25 gives 18.
            if (suggestion && suggestion->depth && *suggestion->depth > 0 && !assistantIntent::isRelief(intent))
                spec.cutDepth = std::min(*suggestion->depth, job.thickness);
            drafts.push_back(std::move(spec));
            continue;
        }
        // A laser-only job.
        if (intent == AssistantIntent::texture) continue;
        // cutThrough becomes a laser cut; the other intents that get here become a fill, where
        // onLine selects the line mode and pocket and vcarve the fill mode.
        const ToolpathKind kind = intent == AssistantIntent::cutThrough ? ToolpathKind("laser-cut")
                                                                        : ToolpathKind("laser-fill");
        const auto strategy = registry.strategy(kind);
        if (!strategy) continue;
        const std::vector<Tool> lasers = app->toolpaths().layerLasers();
        const Tool bit = !lasers.empty() ? lasers.front() : Tool::laserDefaults().front();
        ToolpathSpec spec = strategy->defaultSpec(named(*strategy), bit, ids, job);
        if (kind.rawValue == "laser-fill") {
            spec.parameters.set(LaserEngraveStrategy::mode().key,
                                std::string(LaserEngraveStrategy::rawValue(intent == AssistantIntent::onLine
                                                                               ? LaserEngraveStrategy::Mode::line
                                                                               : LaserEngraveStrategy::Mode::fill)));
            spec.parameters.sanitize(strategy->parameters());
        }
        drafts.push_back(std::move(spec));
    }
    return drafts;
}

// Builds all drafts at once but shows them one by one through presentNextDraft. Does nothing while
// a turn runs.
void AssistantModel::createToolpathsFromIntents(const AssistantChatItem* item) {
    if (!app || isRunning_) return;
    std::vector<ToolpathSpec> drafts = toolpathDrafts(item);
    if (drafts.empty()) {
        note(app->stores().toolLibrary().tools().empty()
                 ? "The Tool Library is empty; add a bit first."
                 : "No AI groups with a machining intent are on the material.");
        return;
    }
    std::string names;
    // The names and the count must be taken before the drafts are moved into the queue. The move
    // replaces anything still queued from an earlier call.
    for (const ToolpathSpec& d : drafts) names += (names.empty() ? "" : ", ") + d.name;
    const std::size_t count = drafts.size();
    draftQueue = std::move(drafts);
    note("Review " + std::to_string(count) + " toolpath draft" + (count == 1 ? "" : "s") + ": " + names +
         ". Nothing is cut or saved until you confirm each one.");
    presentNextDraft();
}

// Shows a single draft at a time: while one is open this returns and the queue stays as it is, so
// it has to be called again after that draft closes.
void AssistantModel::presentNextDraft() {
    if (!app || app->generation().toolpathDraft() || draftQueue.empty()) return;
    ToolpathDraft draft;
    draft.spec = std::move(draftQueue.front());
    draftQueue.erase(draftQueue.begin());
    draft.isNew = true;
    app->generation().setToolpathDraft(std::move(draft));
}

} // namespace quarn
