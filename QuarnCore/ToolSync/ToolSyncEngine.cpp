/*
 * Reconciles the local tool list with a library on a server, working on values only: the caller
 * does the fetching, sending and storing. `merge` takes a pull and returns the new tools, the new
 * state and the changes to push; `apply` then folds the server's answers to that push into the
 * state. For each key the state records the last known server revision and tool, and comparing a
 * local tool with that record tells a local edit from a server change. Records that cannot be
 * decoded are held, and nothing is pushed for them while they are.
 */
#include "QuarnCore/ToolSync/ToolSyncEngine.h"
#include "QuarnCore/Foundation/JsonText.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace quarn::ToolSyncEngine {

namespace {

const Uuid& contentID() {
    static const Uuid zero{};
    return zero;
}

// Gives every tool the same ID, so that equality and hashing compare only the remaining content.
Tool contentForm(Tool t) {
    t.id = contentID();
    return t;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// NaN fails both comparisons, so it is rejected along with zero and negative diameters. Laser
// tools are not checked for diameter.
bool plausible(const Tool& t) {
    if (t.isLaser()) return true;
    return t.diameter > 0 && t.diameter <= 101.600001;
}

using Index = std::unordered_map<std::string, std::size_t>;

Index indexOf(const std::vector<Tool>& tools) {
    Index index;
    for (std::size_t i = 0; i < tools.size(); ++i) index[key(tools[i].id)] = i; // the later one on a shared key
    return index;
}

// Applies an incremental pull by comparing three versions: local, recorded and incoming. Tools to
// remove are only noted in `removal`, because erasing them here would shift the positions held in
// `index`.
void mergeChanges(std::vector<Tool>& work, ToolSyncState& state, std::unordered_set<std::string>& removal,
                  ToolSyncSummary& summary, const ToolSyncPull& pull) {
    Index index = indexOf(work);
    for (const ToolSyncRecord& r : pull.changes) {
        Tool* local = nullptr;
        if (!removal.contains(r.id))
            if (const auto it = index.find(r.id); it != index.end()) local = &work[it->second];
        const auto baseIt = state.records.find(r.id);
        const ToolSyncState::Base* base = baseIt == state.records.end() ? nullptr : &baseIt->second;

        if (r.deleted) {
            state.held.erase(r.id);
            if (!local) {
                state.records.erase(r.id);
            } else if (base && *local == base->tool) {
                removal.insert(r.id);
                state.records.erase(r.id);
                ++summary.removed;
            } else if (base) {
                const Tool kept = base->tool;
                // Edited here but deleted there: the tool stays. Recording the deletion's revision
                // with the old content makes `merge` see a difference and push the edit on top of
                // that revision.
                state.records[r.id] = {r.rev, kept};
                ++summary.keptLocal;
            } else {
                // Without a record the tool counts as new and is pushed with revision 0.
                state.records.erase(r.id);
                ++summary.keptLocal;
            }
            continue;
        }
        // A revision already recorded brings nothing new, such as a change of our own coming back
        // after `apply` recorded it.
        if (base && base->rev >= r.rev) continue;
        const auto tool = decode(r.json, r.id);
        if (!tool) {
            state.held[r.id] = {r.rev, heldText(r.json)};
            // With the local tool as the record, a later readable revision can replace it if it
            // has not been edited in between.
            if (local)
                state.records[r.id] = {r.rev, *local};
            else
                state.records.erase(r.id);
            continue;
        }
        state.held.erase(r.id);
        if (!local) {
            work.push_back(*tool);
            index[r.id] = work.size() - 1;
            // A record without a local tool means it was deleted here, but the server's change
            // brings it back.
            if (base)
                ++summary.restored;
            else
                ++summary.added;
        } else if (*local == *tool) {
        } else if (base && *local == base->tool) {
            *local = *tool;
            ++summary.updated;
        } else {
            ++summary.keptLocal;
        }
        // The server's version is recorded even when the local one was kept, so `merge` finds the
        // two different and pushes the local tool against this revision.
        state.records[r.id] = {r.rev, *tool};
    }
}

struct NameKey {
    std::string group, name;
    bool operator==(const NameKey&) const = default;
};
struct NameKeyHash {
    std::size_t operator()(const NameKey& k) const noexcept {
        return std::hash<std::string>()(k.group) * 1099511628211ULL ^ std::hash<std::string>()(k.name);
    }
};

// Rebuilds the records from a whole listing. Each server tool is matched by ID, then by equal
// content, then by group and name among unchanged starter tools, and is added if nothing matches.
// Local tools left unmatched stay, and with no record they are pushed as new.
void mergeAll(std::vector<Tool>& work, ToolSyncState& state, ToolSyncSummary& summary, const ToolSyncPull& pull,
              const ToolSyncPolicy& policy) {
    std::vector<const ToolSyncRecord*> live;
    std::unordered_set<std::string> serverKeys;
    for (const ToolSyncRecord& r : pull.changes)
        if (!r.deleted) {
            live.push_back(&r);
            serverKeys.insert(r.id);
        }
    Index index = indexOf(work);

    std::unordered_set<Tool> starterForms;
    for (const Tool& t : policy.starterTools) starterForms.insert(contentForm(t));
    std::unordered_map<Tool, std::deque<std::size_t>> byContent;
    std::unordered_map<NameKey, std::deque<std::size_t>, NameKeyHash> byName;
    for (std::size_t i = 0; i < work.size(); ++i) {
        // A tool whose ID the server knows is matched by that ID and must not be claimed by
        // another record.
        if (serverKeys.contains(key(work[i].id))) continue;
        Tool form = contentForm(work[i]);
        if (starterForms.contains(form)) byName[{work[i].group.value_or(""), work[i].name}].push_back(i);
        byContent[std::move(form)].push_back(i);
    }

    std::vector<bool> used(work.size(), false);
    std::map<std::string, ToolSyncState::Base> records;
    std::map<std::string, ToolSyncState::Held> held;
    // Refers to the state itself, so the new records may be moved in only after the loop.
    const auto& oldRecords = state.records;
    // Takes positions in list order, so two identical local tools link to two server records, one
    // each. A position can be in both the content and the name list, hence the check against
    // `used`.
    const auto firstFree = [&](std::deque<std::size_t>* list) -> std::optional<std::size_t> {
        if (!list) return std::nullopt;
        while (!list->empty() && used[list->front()]) list->pop_front();
        if (list->empty()) return std::nullopt;
        return list->front();
    };

    for (const ToolSyncRecord* r : live) {
        const auto tool = decode(r->json, r->id);
        if (!tool) {
            held[r->id] = {r->rev, heldText(r->json)};
            if (const auto it = index.find(r->id); it != index.end()) records[r->id] = {r->rev, work[it->second]};
            continue;
        }
        if (const auto it = index.find(r->id); it != index.end()) {
            Tool& local = work[it->second];
            if (local != *tool) {
                const auto old = oldRecords.find(r->id);
                if (old != oldRecords.end() && old->second.tool == local) {
                    local = *tool;
                    ++summary.updated;
                } else {
                    ++summary.keptLocal;
                }
            }
            records[r->id] = {r->rev, *tool};
            continue;
        }
        const auto contentIt = byContent.find(contentForm(*tool));
        std::optional<std::size_t> at = firstFree(contentIt == byContent.end() ? nullptr : &contentIt->second);
        if (!at) {
            const auto nameIt = byName.find({tool->group.value_or(""), tool->name});
            at = firstFree(nameIt == byName.end() ? nullptr : &nameIt->second);
        }
        if (at) {
            used[*at] = true;
            // Linking replaces the local tool, ID included, so its old key has to leave the index.
            index.erase(key(work[*at].id));
            work[*at] = *tool;
            index[r->id] = *at;
            records[r->id] = {r->rev, *tool};
            ++summary.linked;
        } else {
            work.push_back(*tool);
            // Keeps `used` as long as `work`, whose positions it shares.
            used.push_back(true);
            index[r->id] = work.size() - 1;
            records[r->id] = {r->rev, *tool};
            if (oldRecords.contains(r->id))
                ++summary.restored;
            else
                ++summary.added;
        }
    }
    state.records = std::move(records);
    state.held = std::move(held);
}

} // namespace

// Record IDs from the server are looked up as they come, so they match only if they are lowercase
// too.
std::string key(const Uuid& id) { return lowerAscii(id.string()); }

std::optional<Tool> decode(const std::optional<std::string>& json, std::string_view id) {
    if (!json) return std::nullopt;
    const auto uuid = Uuid::parse(id);
    if (!uuid) return std::nullopt;
    try {
        Tool t = Tool::fromJson(quarn::json::parse(*json));
        if (!plausible(t)) return std::nullopt;
        // The record's ID wins over one inside the JSON.
        t.id = *uuid;
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string heldText(const std::optional<std::string>& json) {
    if (!json) return {};
    // Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
    std::string out;
    const std::string& s = *json;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The first byte gives the length; 0 means it cannot start a sequence. For E2 9C 41, E2
        // asks for three bytes but 41 is no continuation, so E2 and then 9C are each replaced and
        // the letter A is kept.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= s.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        if (valid && length > 1) {
            const auto b1 = static_cast<unsigned char>(s[i + 1]);
            if (length == 2 && c < 0xC2) valid = false;
            // The second byte rules out overlong forms and surrogates here, and overlong forms and
            // values above U+10FFFF in the next line.
            if (length == 3 && ((c == 0xE0 && b1 < 0xA0) || (c == 0xED && b1 > 0x9F))) valid = false;
            if (length == 4 && ((c == 0xF0 && b1 < 0x90) || (c == 0xF4 && b1 > 0x8F) || c > 0xF4)) valid = false;
        }
        if (valid) {
            out.append(s, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

ToolSyncPlan merge(const std::vector<Tool>& local, const ToolSyncState& state, const ToolSyncPull& pull,
                   const ToolSyncPolicy& policy) {
    ToolSyncPlan plan;
    plan.state = state;
    const bool full = pull.full || !state.libraryID || *state.libraryID != pull.libraryID;
    // Here the pull is incremental but comes from another library, so it may not list everything.
    // The cursor is then set to 0 instead of the pull's revision.
    const bool libraryChanged = !pull.full && state.libraryID && *state.libraryID != pull.libraryID;
    std::vector<Tool> work = local;
    std::unordered_set<std::string> removal;
    if (full)
        mergeAll(work, plan.state, plan.summary, pull, policy);
    else
        mergeChanges(work, plan.state, removal, plan.summary, pull);
    if (!removal.empty())
        std::erase_if(work, [&](const Tool& t) { return removal.contains(key(t.id)); });
    plan.state.libraryID = pull.libraryID;
    plan.state.cursor = libraryChanged ? 0 : pull.rev;

    std::unordered_set<std::string> seen;
    for (const Tool& t : work) {
        const std::string k = key(t.id);
        seen.insert(k);
        if (plan.state.held.contains(k)) continue;
        const auto rec = plan.state.records.find(k);
        if (rec != plan.state.records.end()) {
            if (t != rec->second.tool) plan.push.push_back({t.id, rec->second.rev, t});
        } else {
            plan.push.push_back({t.id, 0, t});
        }
    }
    std::vector<ToolSyncChange> confirmed, pending;
    std::vector<Tool> pendingTools;
    // A record whose tool is gone locally is a deletion made here. Tools removed at the server's
    // request had their record erased, so they are not sent back as deletions.
    for (const auto& [k, base] : plan.state.records) { // std::map: ascending key order
        if (seen.contains(k) || plan.state.held.contains(k)) continue;
        ToolSyncChange deletion{base.tool.id, base.rev, std::nullopt};
        if (policy.confirmedDeletes.contains(base.tool.id)) {
            confirmed.push_back(deletion);
        } else {
            pending.push_back(deletion);
            pendingTools.push_back(base.tool);
        }
    }
    plan.push.insert(plan.push.end(), confirmed.begin(), confirmed.end());
    // All or nothing: with a limit of 5, five unconfirmed deletions are sent, while six are all
    // held back for confirmation. Confirmed ones go out either way.
    if (static_cast<int>(pending.size()) > policy.silentDeleteLimit)
        plan.heldDeletes = std::move(pendingTools);
    else
        plan.push.insert(plan.push.end(), pending.begin(), pending.end());
    plan.summary.held = static_cast<std::int64_t>(plan.state.held.size());
    plan.backup = full || plan.summary.removed > policy.backupRemovalThreshold ||
                  plan.summary.updated > policy.backupUpdateThreshold;
    // Must be compared before `work` is moved out.
    plan.toolsChanged = work != local;
    plan.tools = std::move(work);
    return plan;
}

Applied apply(const ToolSyncPushResult& result, const std::vector<ToolSyncChange>& sent,
              const std::vector<Tool>& local, const ToolSyncState& state) {
    Applied out{local, state, {}};
    std::unordered_map<std::string, const ToolSyncChange*> byKey;
    for (const ToolSyncChange& c : sent) byKey[key(c.id)] = &c;
    std::unordered_set<std::string> localKeys;
    for (const Tool& t : local) localKeys.insert(key(t.id));

    for (const ToolSyncResult& r : result.results) {
        const auto it = byKey.find(r.id);
        if (it == byKey.end()) continue;
        const ToolSyncChange& c = *it->second;
        if (r.isConflict()) {
            if (const auto t = decode(r.json, r.id)) {
                if (!localKeys.contains(r.id)) {
                    out.tools.push_back(*t);
                    localKeys.insert(r.id);
                    ++out.summary.restored;
                }
                // The local tool is left alone; with the server's version as its record, the next
                // merge pushes it again if the two differ.
                out.state.records[r.id] = {r.rev, *t};
            } else {
                out.state.held[r.id] = {r.rev, heldText(r.json)};
                out.state.records.erase(r.id);
            }
        } else if (r.deleted) {
            out.state.records.erase(r.id);
            ++out.summary.deleted;
        } else if (c.tool) {
            // Records what was sent, not what is local now, so an edit made in the meantime still
            // shows as a difference.
            out.state.records[r.id] = {r.rev, *c.tool};
            ++out.summary.sent;
        }
    }
    // The cursor moves only if nothing came in between. With the cursor at 40 and a push applied
    // from 42, it stays at 40, so the next pull still brings 41 and 42.
    if (result.fromRev == state.cursor && state.libraryID && *state.libraryID == result.libraryID)
        out.state.cursor = result.rev;
    out.state.libraryID = result.libraryID;
    return out;
}

// Where both lists have an ID, the version in `library` is kept; the remaining tools are appended
// in their order.
std::vector<Tool> restore(const std::vector<Tool>& tools, const std::vector<Tool>& library) {
    std::vector<Tool> out = library;
    std::unordered_set<Uuid> ids;
    for (const Tool& t : library) ids.insert(t.id);
    for (const Tool& t : tools)
        if (!ids.contains(t.id)) out.push_back(t);
    return out;
}

} // namespace quarn::ToolSyncEngine
