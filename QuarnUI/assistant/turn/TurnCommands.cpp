// Targets named by references, and the commands that put nothing new on the
// material: job proposals and toolpath suggestions.
#include <algorithm>
#include <cmath>
#include <set>


#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/AssistantGeometry.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnVectorToolsPlugin/PolygonClipper.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnUI/assistant/ReliefGeneration.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

namespace {

// Puts the separator before each reference but the first, so {"A", "B"} gives "A, B" and an empty
// list gives an empty string.
std::string joinedRefs(const std::vector<std::string>& refs) {
    std::string out;
    for (std::size_t i = 0; i < refs.size(); ++i) out += (i ? ", " : "") + refs[i];
    return out;
}

} // namespace

namespace turnCommands {

// Ignores case and surrounding blanks or tabs, so " Selected " matches too. transformGroup passes
// the answer on as the grouping flag of resolveTargets, so loose selected paths are then moved as
// one group instead of path by path.
bool isSelectionRef(std::string_view reference) {
    const std::string key = characters::lowerCased(text::trim(reference, " \t"));
    return key == "selection" || key == "selected";
}

// Finds the chat item that a proposal or relief is attached to: the last assistant item at or
// after the reply. With user, reply, user, assistant the result is index 3, not 1. None means that
// no assistant item follows, and callers must handle that.
std::optional<std::size_t> targetItem(const AssistantModel& assistant, const Uuid& replyID) {
    const auto& items = assistant.items();
    // Stays 0 when no item has the reply's id, so the search then covers the whole list.
    std::size_t start = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == replyID) {
            start = i;
            break;
        }
    // The loop below has no break on purpose: later matches overwrite earlier ones, which leaves
    // the last.
    std::optional<std::size_t> target;
    for (std::size_t i = start; i < items.size(); ++i)
        if (items[i].kind == AssistantChatItem::Kind::assistant) target = i;
    return target;
}

// Turns references into scene groups, without repeats and in the order they were first named. With
// `grouping` set it may also change the project copy: single paths are gathered under one new
// group id, so that the caller gets one target for them. Without it the call only reads. An empty
// result means that nothing matched, and the caller reports the failure.
std::vector<SceneGroup> resolveTargets(const std::vector<std::string>& refs, bool grouping, TurnRound& round) {
    std::vector<SceneGroup> found;
    // Two references may name the same group. Keeping the first mention also keeps the order,
    // which combine relies on, because it subtracts all later groups from the first.
    const auto add = [&](const SceneGroup& g) {
        if (std::none_of(found.begin(), found.end(), [&](const SceneGroup& f) { return f.id == g.id; }))
            found.push_back(g);
    };
    for (const std::string& ref : refs) {
        std::vector<SceneGroup> hit = AssistantScene::resolve(ref, round.groups, round.lastAtStart);
        // Groups made earlier in this round may not be in round.groups, so a reference to the last
        // group gets a second try among the created ones, but only when the normal lookup found
        // nothing.
        if (hit.empty() && AssistantScene::isLastRef(ref) && !round.createdGroups.empty()) {
            // Newest first. An id can outlive its paths here, since deleteGroup does not take ids
            // out of createdGroups, so groups without a path in the copy are passed over.
            for (auto it = round.createdGroups.rbegin(); it != round.createdGroups.rend(); ++it) {
                const bool has = std::any_of(round.work.paths.begin(), round.work.paths.end(),
                                             [&](const VectorPath& p) { return p.groupID == *it; });
                if (!has) continue;
                // Computed afresh from the project copy, so the group's path ids and bounds
                // include what this round has drawn so far.
                for (const SceneGroup& g : AssistantScene::groups(round.work, round.selection))
                    if (g.id == *it) hit.push_back(g);
                break;
            }
        }
        for (const SceneGroup& g : hit) add(g);
    }
    if (!grouping) return found;

    // Paths that serve as the frame of a placed model keep their identity: they are never pulled
    // into a newly formed group.
    std::set<Uuid> frames;
    for (const PlacedModel& m : *round.work.models) frames.insert(m.frameID);
    std::vector<SceneGroup> kept;
    std::vector<SceneGroup> loose;
    const auto keep = [&](const SceneGroup& g) {
        if (std::none_of(kept.begin(), kept.end(), [&](const SceneGroup& k) { return k.id == g.id; }))
            kept.push_back(g);
    };
    for (const SceneGroup& g : found) {
        // Stays null when the group's id is not the id of a path, which means a real group and not
        // a single loose path.
        const VectorPath* path = nullptr;
        for (const VectorPath& p : round.work.paths)
            if (p.id == g.id) {
                path = &p;
                break;
            }
        if (!path || frames.contains(path->id)) {
            kept.push_back(g);
            continue;
        }
        // An earlier command of the round may already have gathered this path, while round.groups
        // still lists it as a single one. Its group id in the copy then leads to the formed group,
        // which is reused whole. Without this, a second suggestion for the same vectors would move
        // them into yet another group and leave the first id without paths.
        if (path->groupID)
            if (const auto it = round.formed.find(*path->groupID); it != round.formed.end()) {
                keep(it->second);
                continue;
            }
        loose.push_back(g);
    }
    if (loose.empty()) return kept;

    // All loose paths share one id, even when they were named by different references.
    const Uuid id = Uuid::random();
    std::set<Uuid> members;
    for (const SceneGroup& g : loose) members.insert(g.pathIDs.begin(), g.pathIDs.end());
    round.work.paths.modifyEach([&](VectorPath& p) {
        if (!members.contains(p.id)) return false;
        p.groupID = id;
        return true;
    });
    // Built by hand from the copy, because round.groups does not know the new id. The label stays
    // unset; result texts look it up by id in the final scene.
    SceneGroup formed;
    formed.id = id;
    // `selected` needs one selected member, `all` needs every one. With two of three paths
    // selected, the group counts as selected but gets the note about the named vectors.
    bool all = true;
    for (const VectorPath& p : round.work.paths) {
        if (p.groupID != id) continue;
        formed.pathIDs.push_back(p.id);
        formed.bounds = formed.bounds.unionWith(p.bounds());
        (p.closed() ? formed.closedCount : formed.openCount) += 1;
        if (round.selection.contains(p.id)) formed.selected = true;
        else all = false;
    }
    formed.intent = AssistantIntent::none;
    formed.note = all ? "the selected vectors" : "the vectors named for the toolpath";
    // Stores the same note in the project under the new id, so the group is described there as
    // well as in the round.
    round.work.annotations.mutate().push_back(GroupAnnotation{id, "", AssistantIntent::none, *formed.note, std::nullopt});
    // `formed` lets later commands reuse this group, and createdGroups lets a reference to the
    // last group find it.
    round.formed[id] = formed;
    round.createdGroups.push_back(id);
    round.changed = true;
    kept.push_back(formed);
    return kept;
}

// Attaches the proposal to the reply's chat item as pending and leaves the project copy alone. The
// result is given at once, since it names no group whose label could still change.
bool jobProposal(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& proposal = std::get<AssistantCommand::JobProposal>(decoded.command.payload);
    AssistantModel& a = *round.assistant;
    if (const auto target = targetItem(a, round.replyID)) {
        // The list is copied, changed and handed back through setItems; the model's own list is
        // not edited in place.
        std::vector<AssistantChatItem> items = a.items();
        items[*target].jobProposal =
            AssistantJobProposal{proposal, round.checkPrompt.value_or(round.prompt), AssistantJobProposal::State::pending};
        a.setItems(std::move(items));
    } else {
        round.note("The proposal couldn't be shown; ask again.");
    }
    // Worked out against the job of the open document, not that of the round's copy.
    const JobSetup job = AssistantModel::proposedJob(proposal, a.app->document().project().job);
    round.result(decoded.call, "shown to the user: " + AssistantModel::jobLine(job) + ", " +
                                   characters::lowerCased(AssistantModel::machineLabel(job)) +
                                   ", with Change Job Setup and Keep Current Job; draw nothing until they choose");
    return true;
}

// Records a suggestion for the user to act on; no toolpath is created here. Targets are resolved
// with grouping, so loose vectors become one group that the suggestion can refer to by a single
// id. That grouping is a change to the project copy even though nothing is drawn.
bool suggestToolpath(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& s = std::get<AssistantCommand::SuggestToolpath>(decoded.command.payload);
    const std::vector<SceneGroup> targets = resolveTargets(s.refs, true, round);
    if (targets.empty()) {
        round.result(decoded.call, "failed: no group “" + joinedRefs(s.refs) + "”");
        round.note("I couldn't find “" + joinedRefs(s.refs) + "” to plan a toolpath for.");
        return false;
    }
    std::vector<Uuid> ids;
    for (const SceneGroup& g : targets) {
        round.touchedPaths.insert(round.touchedPaths.end(), g.pathIDs.begin(), g.pathIDs.end());
        ids.push_back(g.id);
    }
    round.assistant->suggestions.push_back({s, ids, round.replyID});
    // An intent of none says nothing about the groups, so it is not recorded for them.
    if (s.intent != AssistantIntent::none)
        for (const Uuid& id : ids) round.intents.emplace_back(id, s.intent);
    const std::string name(assistantIntent::label(s.intent));
    // Deferred because labels can shift while later commands run. The name and targets are
    // captured by value, since the locals are gone when the text is made.
    round.later(decoded.call, [name, targets](const Project&, const std::vector<SceneGroup>& groups) {
        return "noted: " + name + " for " + AssistantTurn::finalLabels(targets, groups) +
               "; the user creates toolpaths with “Make Toolpaths for These” under your reply";
    });
    return true;
}

// Moves, scales or otherwise transforms each target by its own matrix. A selection reference is
// resolved with grouping, so loose selected paths share one matrix and keep their places relative
// to each other; for other references the targets stay separate.
bool transformGroup(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& change = std::get<AssistantCommand::TransformGroup>(decoded.command.payload);
    const std::vector<SceneGroup> targets = resolveTargets({change.ref}, isSelectionRef(change.ref), round);
    if (targets.empty()) {
        round.result(decoded.call, "failed: no group “" + change.ref + "”");
        round.note("I couldn't find “" + change.ref + "” to change.");
        return false;
    }
    for (const SceneGroup& g : targets) {
        const Project::IDSet ids(g.pathIDs.begin(), g.pathIDs.end());
        std::vector<VectorPath> paths;
        // A group's paths carry its id as their group id, or are the one path of that id.
        for (const VectorPath& p : round.work.paths)
            if ((p.id == g.id || p.groupID == g.id) && ids.contains(p.id)) paths.push_back(p);
        // A target can come from round.groups after an earlier command removed its paths; there is
        // then nothing to compute a matrix from.
        if (paths.empty()) continue;
        // Computed from the paths as they are in the copy now, so a second change in the same
        // round builds on the first.
        const Transform2D t = AssistantGeometry::matrix(paths, change);
        round.work.transformVectors(ids, t, false);
        // The text block with the group's id must follow its outlines. A cap height of 10 with
        // scale 1.5 becomes 15, and the origin goes through the same matrix as the points.
        auto& blocks = round.work.textBlocks.mutate();
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const TextBlock& b) { return b.id == g.id; });
        if (block != blocks.end()) {
            block->capHeight *= change.scale;
            block->origin = t.apply(block->origin);
        }
        for (const VectorPath& p : paths) round.touchedPaths.push_back(p.id);
        round.changed = true;
    }
    round.later(decoded.call, [targets](const Project&, const std::vector<SceneGroup>& groups) {
        return "adjusted " + AssistantTurn::finalLabels(targets, groups);
    });
    return true;
}

// Resolves directly and not through resolveTargets, so it neither forms a group nor falls back to
// groups created in this round. Labels come from round.groups and the result is given at once,
// because the deleted groups will not be in the final scene.
bool deleteGroup(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& del = std::get<AssistantCommand::DeleteGroup>(decoded.command.payload);
    const std::vector<SceneGroup> targets = AssistantScene::resolve(del.ref, round.groups, round.lastAtStart);
    if (targets.empty()) {
        round.result(decoded.call, "failed: no group “" + del.ref + "”");
        return false;
    }
    Project::IDSet gone;
    std::string labels;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        gone.insert(targets[i].pathIDs.begin(), targets[i].pathIDs.end());
        labels += (i ? ", " : "") + targets[i].label;
    }
    // Paths and toolpath references must go together, or toolpaths would keep ids that no path
    // has.
    round.work.paths.eraseIf([&](const VectorPath& p) { return gone.contains(p.id); });
    dropFromToolpaths(round.work, gone);
    round.changed = true;
    round.result(decoded.call, "deleted " + labels);
    return true;
}

namespace {

// Two notes a and b give " (a; b)"; no notes give an empty string, so the suffix can be appended
// without a check.
std::string notesSuffix(const std::vector<std::string>& notes) {
    std::string out;
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "; " : " (") + notes[i];
    return notes.empty() ? out : out + ")";
}

// Falls back to the plain word when the group is missing from the final scene, for instance
// because a later command consumed it.
std::string labelOf(const Uuid& id, const std::vector<SceneGroup>& groups) {
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const SceneGroup& g) { return g.id == id; });
    return it == groups.end() ? std::string("group") : it->label;
}

bool finitePoints(const std::vector<Vec2>& points) {
    return std::all_of(points.begin(), points.end(), [](const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); });
}

} // namespace

// Replaces two or more closed groups with the outlines of their union or difference. All checks
// and the clipping run before the first change to the copy, so each failure return leaves the
// shapes as they were. After that, paths, toolpaths, text blocks, annotations and the round's own
// lists are updated together, so that none keeps a consumed id.
bool combine(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& c = std::get<AssistantCommand::Combine>(decoded.command.payload);
    const std::string summary = decoded.command.summary();
    const std::vector<SceneGroup> groups = resolveTargets(c.refs, false, round);
    struct Part {
        SceneGroup group;
        PolygonClipper::Loops loops;
    };
    // Only closed paths contribute loops. A group without any is left out of the parts and
    // therefore stays in the project.
    std::vector<Part> parts;
    for (const SceneGroup& g : groups) {
        const Project::IDSet ids(g.pathIDs.begin(), g.pathIDs.end());
        Part part{g, {}};
        for (const VectorPath& p : round.work.paths)
            if (p.closed() && ids.contains(p.id)) part.loops.push_back(p.points());
        if (!part.loops.empty()) parts.push_back(std::move(part));
    }
    // Counts groups, not paths: naming the same group twice gives one part and fails, even if it
    // holds several closed paths.
    if (parts.size() < 2) {
        round.result(decoded.call, "failed: combine_shapes needs two or more closed groups; found " +
                                       std::to_string(parts.size()) + " for “" + joinedRefs(c.refs) + "”");
        round.note("I couldn't find two closed shapes to combine (" + joinedRefs(c.refs) + ").");
        return false;
    }
    PolygonClipper::Loops loops;
    try {
        if (c.operation == AssistantCommand::CombineOperation::weld) {
            std::vector<PolygonClipper::Loops> shapes;
            for (const Part& p : parts) shapes.push_back(p.loops);
            loops = PolygonClipper::union_(shapes);
        } else {
            // The first part loses the union of all others: A, B, C gives A minus (B and C
            // together). The order of the references therefore decides the result.
            std::vector<PolygonClipper::Loops> others;
            for (std::size_t i = 1; i < parts.size(); ++i) others.push_back(parts[i].loops);
            loops = PolygonClipper::compute(parts[0].loops, PolygonClipper::union_(others),
                                            PolygonClipper::Operation::difference, PolygonClipper::FillRule::evenOdd);
        }
    } catch (const PolygonClipper::TooManyCrossings&) {
        // Emptying the loops sends this case through the same failure as an empty result below.
        loops.clear();
    }
    // One bad coordinate drops its whole loop; the remaining loops are still used.
    std::erase_if(loops, [](const PolygonClipper::Loop& l) { return !finitePoints(l); });
    if (loops.empty()) {
        round.result(decoded.call, "failed: nothing is left after " + summary);
        round.note(summary + " left nothing, so the shapes were kept.");
        return false;
    }
    // Takes in every path of a part, including open ones that gave no loop.
    Project::IDSet consumed;
    std::set<Uuid> consumedGroups;
    for (const Part& p : parts) {
        consumed.insert(p.group.pathIDs.begin(), p.group.pathIDs.end());
        consumedGroups.insert(p.group.id);
    }
    // The result takes the place of the first consumed path. For a, X, b, Y with X and Y consumed
    // the index is 1, and the list becomes a, result, b. The index stays valid in the shortened
    // list because nothing before it is removed.
    std::size_t insertAt = round.work.paths.size();
    for (std::size_t i = 0; i < round.work.paths.size(); ++i)
        if (consumed.contains(round.work.paths[i].id)) {
            insertAt = i;
            break;
        }
    // The command's intent comes first, then that of the first part, then cutting through.
    const AssistantIntent intent = c.intent.value_or(parts[0].group.intent.value_or(AssistantIntent::cutThrough));
    const Uuid group = Uuid::random();
    std::vector<VectorPath> made;
    int holes = 0;
    Rect2 box = Rect2::empty;
    for (PolygonClipper::Loop& l : loops) {
        // A negative signed area marks a hole. It must be read before the loop is moved into its
        // path on the next line. Three loops with one negative give two outlines with one hole.
        if (points::signedArea(l) < 0) ++holes;
        made.emplace_back(Uuid::random(), std::move(l), true, group);
        box = box.unionWith(made.back().bounds());
    }
    std::vector<VectorPath> kept;
    for (const VectorPath& p : round.work.paths)
        if (!consumed.contains(p.id)) kept.push_back(p);
    insertAt = std::min(insertAt, kept.size());
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), made.begin(), made.end());
    round.work.paths.assign(std::move(kept));
    dropFromToolpaths(round.work, consumed);
    // A text block of a consumed group would no longer describe the outlines, so it goes along
    // with the old annotation.
    std::erase_if(round.work.textBlocks.mutate(), [&](const TextBlock& b) { return consumedGroups.contains(b.id); });
    auto& annotations = round.work.annotations.mutate();
    std::erase_if(annotations, [&](const GroupAnnotation& a) { return consumedGroups.contains(a.id); });
    annotations.push_back(GroupAnnotation{group, "", intent, summary, std::nullopt});
    std::erase_if(round.createdPaths, [&](const Uuid& id) { return consumed.contains(id); });
    for (const VectorPath& p : made) round.createdPaths.push_back(p.id);
    std::erase_if(round.createdGroups, [&](const Uuid& id) { return consumedGroups.contains(id); });
    round.createdGroups.push_back(group);
    // An entry may be keyed by a group id or by the id of a single path, so both sets are checked.
    std::erase_if(round.intents, [&](const auto& e) { return consumedGroups.contains(e.first) || consumed.contains(e.first); });
    round.intents.emplace_back(group, intent);
    round.changed = true;
    const int outlines = static_cast<int>(made.size()) - holes;
    const std::string refs = joinedRefs(c.refs);
    const std::string suffix = notesSuffix(decoded.notes);
    // Captures copies, because the text is made after this function has returned. The label is
    // looked up by id in the final scene.
    round.later(decoded.call, [=](const Project&, const std::vector<SceneGroup>& scene) {
        std::string out = "created " + labelOf(group, scene) + " (replacing " + refs + "): " + summary + ", " +
                          std::to_string(outlines) + " outline" + (outlines == 1 ? "" : "s");
        if (holes > 0) out += " with " + std::to_string(holes) + " hole" + (holes == 1 ? "" : "s");
        return out + AssistantTurn::boxText(box) + suffix +
               ". Labels of the other groups may have changed; use the labels in these results.";
    });
    return true;
}

// Clears the selection, or draws a frame around it or a pattern over it as a new group. The
// drawing actions leave the selected paths themselves unchanged.
bool modifySelection(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& m = std::get<AssistantCommand::ModifySelection>(decoded.command.payload);
    const std::string action(assistantCommand::rawValue(m.action));
    // Every action needs a selection with an extent, so this check comes before the action is
    // looked at.
    const Rect2 b = round.selectionBounds;
    if (b.isEmpty()) {
        round.note("Nothing is selected, so “" + action + "” had nothing to work on.");
        round.result(decoded.call, "failed: nothing selected");
        return false;
    }
    if (m.action == AssistantCommand::SelectionAction::clear) {
        round.work.paths.eraseIf([&](const VectorPath& p) { return round.selection.contains(p.id); });
        dropFromToolpaths(round.work, round.selection);
        round.changed = true;
        round.result(decoded.call, "cleared the selection");
        return true;
    }
    const double minFeature = round.context->minFeature();
    // The payload is only a starting value; both branches below replace it before the command is
    // used.
    AssistantCommand command{AssistantCommand::DeleteGroup{}};
    // Held back until paths exist, so a failed drawing leaves no note about its spacing.
    std::optional<std::string> raised;
    if (m.action == AssistantCommand::SelectionAction::outline) {
        // The frame stands off by twice the smallest feature, but at least 3 mm: a feature of 1
        // gives 3, a feature of 2 gives 4.
        const double margin = std::max(2 * minFeature, 3.0);
        command.payload = AssistantCommand::Rectangle{
            {b.minX - margin, b.minY - margin, b.maxX + margin, b.maxY + margin}, 0, AssistantIntent::onLine};
    } else {
        // Spacing is an eighth of the shorter side, but at least three times the smallest feature.
        // With a feature of 1, a 100 by 40 selection gives 5, while 16 by 16 gives 2 and is raised
        // to 3.
        const double eighth = std::min(b.width(), b.height()) / 8;
        AssistantCommand::Pattern pattern{AssistantTurn::patternType(m.prompt), b,
                                          eighth >= 3 * minFeature ? eighth : 3 * minFeature, AssistantIntent::onLine};
        // The same point cap as a pattern the model draws, with the same note.
        const double spaced = AssistantGeometry::patternSpacing(pattern);
        if (spaced > pattern.spacing) {
            pattern.spacing = spaced;
            raised = "pattern spacing raised to " + assistantText::oneDecimal(spaced) + " mm";
        }
        command.payload = pattern;
    }
    const Uuid group = Uuid::random();
    std::vector<VectorPath> paths = AssistantGeometry::paths(command, group);
    if (paths.empty()) {
        round.result(decoded.call, "failed: nothing to draw");
        return false;
    }
    for (const VectorPath& p : paths) {
        round.createdPaths.push_back(p.id);
        round.work.paths.push_back(p);
    }
    round.work.annotations.mutate().push_back(
        GroupAnnotation{group, "", AssistantIntent::onLine, action + " of the selection", std::nullopt});
    round.createdGroups.push_back(group);
    round.changed = true;
    const std::size_t count = paths.size();
    round.later(decoded.call, [group, count](const Project&, const std::vector<SceneGroup>& scene) {
        return "created " + labelOf(group, scene) + ": " + std::to_string(count) + " paths";
    });
    if (raised) round.note(decoded.command.summary() + ": " + *raised + ".");
    return true;
}

// Puts artwork that was made before the commands are applied into the project copy. It is looked
// up by the index of the current command, so round.index must be that of `decoded`.
bool artwork(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto& art = std::get<AssistantCommand::Artwork>(decoded.command.payload);
    const Uuid group = Uuid::random();
    std::vector<VectorPath> paths;
    if (const auto it = round.artwork.find(round.index); it != round.artwork.end()) paths = it->second;
    const bool usable = std::all_of(paths.begin(), paths.end(), [](const VectorPath& p) {
        return std::all_of(p.points().begin(), p.points().end(),
                           [](const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); });
    });
    // Comes before the use of `usable`, which is true for an empty list.
    if (paths.empty()) {
        round.result(decoded.call, "failed: no artwork");
        return false;
    }
    // A coordinate that is not finite would make a design that cannot be saved.
    if (!usable) {
        round.note(decoded.command.summary() + " produced no usable shape.");
        round.result(decoded.call, "failed: no geometry");
        return false;
    }
    for (VectorPath& p : paths) {
        // Overwrites whatever group the paths came with, so that the annotation, intent and result
        // all refer to one id. This works on a copy; round.artwork keeps its paths.
        p.groupID = group;
        round.createdPaths.push_back(p.id);
        round.work.paths.push_back(p);
    }
    round.work.annotations.mutate().push_back(
        GroupAnnotation{group, "", art.intent, "artwork: " + std::string(assistantText::firstCharacters(art.prompt, 60)),
                        std::nullopt});
    round.createdGroups.push_back(group);
    round.changed = true;
    round.intents.emplace_back(group, art.intent);
    std::string suffix;
    for (std::size_t i = 0; i < decoded.notes.size(); ++i) suffix += (i ? "; " : " (") + decoded.notes[i];
    if (!suffix.empty()) suffix += ")";
    const std::size_t count = paths.size();
    round.later(decoded.call, [group, count, suffix](const Project&, const std::vector<SceneGroup>& groups) {
        const auto it = std::find_if(groups.begin(), groups.end(), [&](const SceneGroup& g) { return g.id == group; });
        return "created " + (it == groups.end() ? std::string("group") : it->label) + ": " + std::to_string(count) +
               " paths from artwork" + suffix;
    });
    return true;
}

// Shows a relief that was prepared earlier for this command index. It goes into the chat item and
// not into the project copy, so the round is not marked as changed.
bool relief(const AssistantDecoder::Decoded& decoded, TurnRound& round) {
    const auto it = round.reliefs.find(round.index);
    if (it == round.reliefs.end()) {
        // Gives the recorded reason when there is one, otherwise a general text, so the call is
        // answered in either case.
        const auto failure = round.reliefFailures.find(round.index);
        round.result(decoded.call, "failed: " + (failure == round.reliefFailures.end() ? std::string("no depth map")
                                                                                      : failure->second));
        return false;
    }
    AssistantModel& a = *round.assistant;
    if (const auto target = targetItem(a, round.replyID)) {
        std::vector<AssistantChatItem> items = a.items();
        items[*target].reliefs.push_back(it->second);
        a.setItems(std::move(items));
    } else {
        round.note("The relief couldn't be shown; ask again.");
    }
    round.result(decoded.call, ReliefGeneration::toolResult(it->second));
    return true;
}

// Removes deleted ids from the toolpaths that use them. A toolpath that loses its last id stays in
// the list with no paths.
void dropFromToolpaths(Project& work, const Project::IDSet& gone) {
    // A reading pass first, so that the toolpaths are opened for writing only when one of them
    // really holds a deleted id.
    bool touches = false;
    for (const ToolpathSpec& t : *work.toolpaths)
        for (const Uuid& id : t.pathIDs)
            if (gone.contains(id)) touches = true;
    if (!touches) return;
    for (ToolpathSpec& t : work.toolpaths.mutate())
        std::erase_if(t.pathIDs, [&](const Uuid& id) { return gone.contains(id); });
}

} // namespace turnCommands

} // namespace quarn
