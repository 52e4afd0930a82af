/*
 * Keeps the list of recent designs as plain values: noting() puts an entry in front, merged()
 * joins the local list with the cloud's files for display, and encode() and decode() carry a list
 * to JSON text and back. The functions hold no state and return new lists. An entry may have both
 * a path and a cloud id; it then takes its id() from the cloud but is titled as a local file.
 */
#include "QuarnCore/Library/RecentDesigns.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

std::string RecentDesign::id() const {
    if (cloudID) return "cloud:" + *cloudID;
    return "local:" + (path ? *path : name);
}

std::string RecentDesign::title() const {
    std::string out = name;
    // Only the last extension goes: "sign.v2.svg" becomes "sign.v2".
    if (const std::size_t dot = out.rfind('.'); dot != std::string::npos) out.erase(dot);
    if (isCloud()) {
        out += " — Tavren Cloud";
        if (device) out += ", " + *device;
    }
    return out;
}

namespace RecentDesigns {

std::vector<RecentDesign> noting(const RecentDesign& entry, const std::vector<RecentDesign>& list, std::size_t keep) {
    std::vector<RecentDesign> out{entry};
    for (const RecentDesign& e : list)
        if (e.path != entry.path) out.push_back(e);
    // The new entry stands at the front, so the cut takes entries from the old list's end.
    if (out.size() > keep) out.resize(keep);
    return out;
}

std::vector<RecentDesign> merged(const std::vector<RecentDesign>& local, const std::vector<CloudFile>& cloud,
                                 const std::map<std::string, CloudFileLink>& links, std::size_t limit) {
    std::vector<RecentDesign> out;
    // Positions in `out` by cloud file id. They hold because `out` only grows until both loops are
    // done; sorting earlier would make them point at the wrong entries.
    std::map<std::string, std::size_t> positionOfFile;
    for (const RecentDesign& entry : local) {
        RecentDesign e = entry;
        if (e.path) {
            const auto link = links.find(*e.path);
            if (link != links.end() && link->second.fileID) {
                const std::string& fileID = *link->second.fileID;
                // A second local entry linked to the same file is dropped whole, so the order of
                // `local` decides which one stays.
                if (positionOfFile.contains(fileID)) continue;
                e.cloudID = fileID;
                positionOfFile[fileID] = out.size();
            }
        }
        out.push_back(std::move(e));
    }
    for (const CloudFile& file : cloud) {
        if (file.kind != CloudFileKind::design || file.deleted || file.isPending()) continue;
        // The cloud file is already shown by its local entry, which keeps its name and path and
        // takes only a later date, so a change made elsewhere still moves it up.
        if (const auto at = positionOfFile.find(file.id); at != positionOfFile.end()) {
            RecentDesign& standing = out[at->second];
            if (file.modified > standing.date) standing.date = file.modified;
            continue;
        }
        const std::size_t slash = file.path.rfind('/');
        // The values follow the field order of RecentDesign: name, date, path, bookmark, cloudID,
        // device. For "jobs/sign.svg" the name is "sign.svg".
        out.push_back({slash == std::string::npos ? file.path : file.path.substr(slash + 1), file.modified,
                       std::nullopt, std::nullopt, file.id, file.device});
    }
    // Stable, so at equal dates local entries stay ahead of cloud ones. The cut to `limit` must
    // come after it, or newer cloud designs at the end would be lost.
    std::stable_sort(out.begin(), out.end(), [](const RecentDesign& a, const RecentDesign& b) { return a.date > b.date; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::string encode(const std::vector<RecentDesign>& list) {
    nlohmann::json array = nlohmann::json::array();
    for (const RecentDesign& e : list) {
        nlohmann::json o{{"name", e.name}, {"date", isodate::format(e.date)}};
        // Absent values get no key at all; decode() would refuse a null.
        if (e.path) o["path"] = *e.path;
        if (e.bookmark) o["bookmark"] = base64::encode(*e.bookmark);
        if (e.cloudID) o["cloudID"] = *e.cloudID;
        if (e.device) o["device"] = *e.device;
        array.push_back(std::move(o));
    }
    return array.dump();
}

namespace {

// The optional text under `key`; throws for any other type than a string.
std::optional<std::string> recentText(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    // decode() catches this and gives none for the whole list. A JSON null is also not a string
    // and ends here.
    if (!it->is_string()) throw std::invalid_argument(key);
    return it->get<std::string>();
}

} // namespace

std::optional<std::vector<RecentDesign>> decode(const std::string& text) {
    try {
        const nlohmann::json array = quarn::json::parse(text);
        if (!array.is_array()) return std::nullopt;
        std::vector<RecentDesign> out;
        for (const nlohmann::json& o : array) {
            if (!o.is_object()) return std::nullopt;
            RecentDesign e;
            const auto name = recentText(o, "name");
            const auto date = recentText(o, "date");
            if (!name || !date) return std::nullopt;
            const std::optional<double> when = isodate::parse(*date);
            // An unreadable date refuses the list like a missing one, as does a bookmark below
            // that isn't valid Base64.
            if (!when) return std::nullopt;
            e.name = *name;
            e.date = *when;
            e.path = recentText(o, "path");
            if (const auto mark = recentText(o, "bookmark")) {
                e.bookmark = base64::decode(*mark);
                if (!e.bookmark) return std::nullopt;
            }
            e.cloudID = recentText(o, "cloudID");
            e.device = recentText(o, "device");
            out.push_back(std::move(e));
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace RecentDesigns

} // namespace quarn
