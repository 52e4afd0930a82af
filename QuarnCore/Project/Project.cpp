/*
 * Creates documents, logs edits, stores plug-in values as JSON bytes, finds records by id and
 * mends model depths. Writes to the shared lists go through mutate(), which may move this document
 * to storage of its own, so references taken earlier must not be relied on afterwards. Barcodes
 * have no list of their own: they travel through pluginValue and setPluginValue under one key.
 * setModelProportionsLocked stores the depth-to-width ratio from which repairModelDepths can later
 * rebuild a lost depth.
 */
#include "QuarnCore/Project/Project.h"

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <unordered_set>

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

nlohmann::json ChangeEntry::toJson() const {
    // Each inner pair starts with a string, which makes nlohmann build an object here and not an
    // array of arrays.
    return {{"id", json::uuid(id)},
            {"date", json::number(date)},
            {"label", label},
            {"pathCount", pathCount},
            {"toolpathCount", toolpathCount}};
}

ChangeEntry ChangeEntry::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "changeLog[]");
    // Values fill the fields by position. The two counts have the same type, so swapping them
    // would still compile and quietly exchange their meaning.
    return {json::requireUuid(j, "id"), json::requireDouble(j, "date"), json::requireString(j, "label"),
            json::requireInt(j, "pathCount"), json::requireInt(j, "toolpathCount")};
}

JobSetup Project::defaultJob() {
    JobSetup job;
    job.name = "Untitled";
    // This choice does not change how lengths are stored: the sizes below are mm, 12 × 25.4 =
    // 304.8 and 0.75 × 25.4 = 19.05.
    job.units = Units::inches;
    job.width = 12 * 25.4;
    job.height = 12 * 25.4;
    job.thickness = 0.75 * 25.4;
    job.xyOrigin = XYOrigin::bottomLeft;
    job.zOrigin = ZOrigin::materialTop;
    job.safeZ = 5.08;
    job.tiling = TilingSettings::jobDefault();
    job.species = WoodSpecies::generic;
    job.grainDirection = GrainDirection::x;
    return job;
}

bool Project::operator==(const Project&) const = default;

Project::Project(JobSetup job_, std::vector<VectorPath> paths_, std::vector<ToolpathSpec> toolpaths_)
    : projectID(Uuid::random()), job(std::move(job_)), paths(std::move(paths_)), toolpaths(std::move(toolpaths_)),
      layers(std::vector<Layer>{firstLayer()}) {}

Project Project::newJob() {
    Project p;
    p.cutOrderOptions = CutOrderOptions{true};
    return p;
}

void Project::appendChange(std::string label, double date) {
    const auto pathCount = static_cast<std::int64_t>(paths->size());
    const auto toolpathCount = static_cast<std::int64_t>(toolpaths->size());
    auto& log = changeLog.mutate();
    log.push_back({Uuid::random(), date, std::move(label), pathCount, toolpathCount});
    // The oldest entries sit at the front and go first: with 501 entries, one is erased. A log
    // read with far more than the limit shrinks to it on the next edit.
    if (log.size() > maxChangeLogEntries)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - maxChangeLogEntries));
}

Project Project::withoutChangeLog() const {
    Project p = *this;
    // Only the copy lets go of the log; this document keeps its own. Since equality compares the
    // log too, this allows comparing two documents apart from their recorded edits.
    p.changeLog = {};
    return p;
}

// Plug-in data --------------------------------------------------------------

namespace {

// Whether nlohmann can write the value: it turns non-finite numbers into null
// silently and throws on text that is not UTF-8.
void checkEncodable(const nlohmann::json& v) {
    if (v.is_number_float() && !std::isfinite(v.get<double>()))
        throw EncodingError("A number that is not finite cannot be saved.");
    // Iterating an object gives its values, so numbers are checked at every nesting level. Strings
    // are left to dump(), which throws on bad UTF-8.
    if (v.is_structured())
        for (const auto& e : v) checkEncodable(e);
}

} // namespace

std::optional<nlohmann::json> Project::pluginValue(const std::string& key) const {
    const auto it = pluginData->find(key);
    if (it == pluginData->end()) return std::nullopt;
    const Bytes& bytes = *it->second;
    auto parsed = quarn::json::tryParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Unreadable bytes look like a missing key to the caller, but they stay stored until the key
    // is set or removed.
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

void Project::setPluginValue(const std::string& key, const std::optional<nlohmann::json>& value) {
    if (!value) {
        // Looking first keeps a removal that has nothing to remove from detaching storage shared
        // with other copies.
        if (pluginData->contains(key)) pluginData.mutate().erase(key);
        return;
    }
    // Both encoding checks finish before the map is touched, which is what keeps the earlier bytes
    // when either throws.
    checkEncodable(*value);
    std::string text;
    try {
        text = value->dump();
    } catch (const nlohmann::json::exception&) {
        throw EncodingError("The value for \"" + key + "\" could not be saved: it holds text that is not UTF-8.");
    }
    pluginData.mutate()[key] = Cow<Bytes>(Bytes(text.begin(), text.end()));
}

std::vector<BarcodeBlock> Project::barcodes() const {
    const auto value = pluginValue(std::string(BarcodeBlock::dataKey));
    if (!value || !value->is_array()) return {};
    std::vector<BarcodeBlock> out;
    try {
        // One entry that fails to read discards the whole result, including the entries already
        // read, so callers never get a partial list.
        for (const auto& e : *value) out.push_back(BarcodeBlock::fromJson(e));
    } catch (const Error&) {
        return {};
    }
    return out;
}

void Project::setBarcodes(const std::vector<BarcodeBlock>& blocks) {
    // An empty list removes the key and does not store "[]"; barcodes() gives an empty list either
    // way.
    if (blocks.empty()) return setPluginValue(std::string(BarcodeBlock::dataKey), std::nullopt);
    nlohmann::json list = nlohmann::json::array();
    for (const BarcodeBlock& b : blocks) list.push_back(b.toJson());
    setPluginValue(std::string(BarcodeBlock::dataKey), list);
}

// Lookups -------------------------------------------------------------------

const VectorPath* Project::path(const Uuid& id) const {
    for (const VectorPath& p : paths)
        if (p.id == id) return &p;
    return nullptr;
}

std::vector<VectorPath> Project::pathsWithIDs(const std::vector<Uuid>& ids) const {
    // The set drops repeated ids, and ids without a path are simply not found. The order of the
    // result comes from the path list, not from the ids.
    const std::unordered_set<Uuid> wanted(ids.begin(), ids.end());
    std::vector<VectorPath> out;
    for (const VectorPath& p : *paths)
        if (wanted.contains(p.id)) out.push_back(p);
    return out;
}

// A text block carries the id of the group its outlines belong to, so the group id is the key. The
// result is a copy; changing it leaves the document as it was.
std::optional<TextBlock> Project::textBlock(const std::optional<Uuid>& groupID) const {
    if (!groupID) return std::nullopt;
    for (const TextBlock& t : *textBlocks)
        if (t.id == *groupID) return t;
    return std::nullopt;
}

std::optional<GroupAnnotation> Project::annotation(const std::optional<Uuid>& groupID) const {
    if (!groupID) return std::nullopt;
    for (const GroupAnnotation& a : *annotations)
        if (a.id == *groupID) return a;
    return std::nullopt;
}

// Matches the frame path's id, not the picture's own; model() below does the same.
std::optional<PlacedImage> Project::image(const Uuid& frameID) const {
    for (const PlacedImage& i : *images)
        if (i.frameID == frameID) return i;
    return std::nullopt;
}

std::optional<PlacedModel> Project::model(const Uuid& frameID) const {
    for (const PlacedModel& m : *models)
        if (m.frameID == frameID) return m;
    return std::nullopt;
}

// Placed models -------------------------------------------------------------

std::vector<Uuid> Project::repairModelDepths() {
    // Walks the models once. Each impossible depth is rebuilt from the stored ratio and the
    // frame's width, or else from the material thickness, and then too-deep toolpaths that cut
    // only that model are brought along.
    std::vector<Uuid> repaired;
    if (models->empty()) return repaired;
    const double t = job.thickness;
    // Half the thickness, held between 0.1 and 6 mm: 19.05 mm stock gives 6, 8 mm stock gives 4.
    // The ceiling is 1905 mm for the first and 1000 mm for the second.
    const double fallback = std::max(std::min(0.5 * t, 6.0), 0.1);
    const double ceiling = std::max(100 * t, 1000.0);
    auto impossible = [&](double d) { return !std::isfinite(d) || d <= 0 || d > ceiling; };
    // Paths by id, made once: a file can hold many models, each with toolpaths
    // naming many paths, and a lookup by scanning every path for each of them
    // made opening such a file take minutes. Paths are not changed below.
    std::unordered_map<Uuid, const VectorPath*> byID;
    auto find = [&](const Uuid& id) -> const VectorPath* {
        // Filled on the first lookup, so a project whose depths are all sound never pays for it.
        // try_emplace keeps the first path of a repeated id, as path() does.
        if (byID.empty())
            for (const VectorPath& p : paths) byID.try_emplace(p.id, &p);
        const auto it = byID.find(id);
        return it == byID.end() ? nullptr : it->second;
    };
    // Which toolpaths name each frame to be mended, and whether all of a
    // toolpath's paths are one path or share one group: built once, so that
    // each mended model looks only at the toolpaths that cut its frame, and
    // those in constant time, however many models and paths the file holds.
    struct Cutting {
        std::optional<Uuid> onlyPath;  // every id is this one
        std::optional<Uuid> onlyGroup; // every id names a path of this group
    };
    std::unordered_map<Uuid, std::vector<std::size_t>> cuttersOf;
    std::vector<Cutting> cutting;
    // Must run before the first depth is mended, because it picks the frames by their still
    // impossible depths.
    auto indexToolpaths = [&] {
        for (const PlacedModel& m : *models)
            if (impossible(m.depth)) cuttersOf.try_emplace(m.frameID);
        cutting.resize(toolpaths->size());
        for (std::size_t k = 0; k < toolpaths->size(); ++k) {
            const ToolpathSpec& s = (*toolpaths)[k];
            if (s.pathIDs.empty()) continue;
            Cutting& c = cutting[k];
            // Both fields start from the first id and are dropped at the first mismatch. Ids A, A
            // keep onlyPath A; ids A, B, both in group G, lose onlyPath but keep onlyGroup G.
            c.onlyPath = s.pathIDs.front();
            const VectorPath* first = find(s.pathIDs.front());
            c.onlyGroup = first ? first->groupID : std::nullopt;
            for (const Uuid& id : s.pathIDs) {
                if (c.onlyPath && id != *c.onlyPath) c.onlyPath.reset();
                if (c.onlyGroup) {
                    const VectorPath* p = find(id);
                    if (!p || p->groupID != c.onlyGroup) c.onlyGroup.reset();
                }
                // A toolpath may name the frame more than once but must be listed once. As k only
                // rises, comparing with the last entry is enough.
                if (const auto it = cuttersOf.find(id); it != cuttersOf.end() && (it->second.empty() || it->second.back() != k))
                    it->second.push_back(k);
            }
        }
    };
    for (std::size_t i = 0; i < models->size(); ++i) {
        if (!impossible((*models)[i].depth)) continue;
        // An empty vector means the index is not built yet; building it sizes the vector to the
        // toolpath count, so this happens once.
        if (cutting.empty() && !toolpaths->empty()) indexToolpaths();
        const PlacedModel& m = (*models)[i];
        const VectorPath* frame = find(m.frameID);
        const double w = frame ? frame->bounds().width() : 0;
        double depth = fallback;
        if (m.lockedDepthPerWidth && std::isfinite(*m.lockedDepthPerWidth) && *m.lockedDepthPerWidth > 0 && w > 0) {
            // A frame 200 mm wide with ratio 0.05 gives 10 mm. A product that overflows or passes
            // the ceiling leaves the fallback in place.
            const double c = w * *m.lockedDepthPerWidth;
            if (std::isfinite(c) && c > 0 && c <= ceiling) depth = std::max(c, 0.1);
        }
        // Copied out because the mutate() below may detach the list, after which m no longer
        // refers to this project's entry.
        const Uuid frameID = m.frameID;
        models.mutate()[i].depth = depth;
        repaired.push_back((*models)[i].id);

        // Toolpaths cutting only this model's frame (or its group) follow the new depth.
        const Uuid* group = frame && frame->groupID ? &*frame->groupID : nullptr;
        const auto cutters = cuttersOf.find(frameID);
        if (cutters == cuttersOf.end()) continue;
        for (const std::size_t k : cutters->second) {
            const ToolpathSpec& s = (*toolpaths)[k];
            // Only toolpaths deeper than the material are changed, with a small margin for
            // rounding. A NaN depth fails the comparison as well and is left alone.
            if (!(s.cutDepth > t + 1e-6)) continue;
            // Every id is the frame, or a path of the frame's group (the frame's
            // own group included, so one shared group covers both).
            const bool onlyModel = cutting[k].onlyPath == frameID || (group && cutting[k].onlyGroup == *group);
            if (!onlyModel) continue;
            ToolpathSpec& w2 = toolpaths.mutate()[k];
            w2.startDepth = 0;
            w2.cutDepth = depth;
        }
    }
    return repaired;
}

void Project::setModelProportionsLocked(const Uuid& modelID, bool locked) {
    const auto it = std::find_if(models->begin(), models->end(), [&](const PlacedModel& m) { return m.id == modelID; });
    if (it == models->end()) return;
    // The index outlives the mutate() below, while the iterator may point into storage this
    // project no longer uses. For the same reason the frame is looked up before the write.
    const auto index = static_cast<std::size_t>(it - models->begin());
    std::optional<double> width;
    if (!locked)
        if (const VectorPath* frame = path(it->frameID)) width = frame->bounds().width();
    PlacedModel& m = models.mutate()[index];
    m.lockProportions = locked;
    // Unlocking stores the present ratio, so depth 10 on a 200 mm frame gives 0.05, and locking
    // clears it. When unlocking finds no frame, or one with almost no width, the earlier ratio
    // stays and nothing is divided by zero.
    if (locked) m.lockedDepthPerWidth.reset();
    else if (width && *width > 1e-9) m.lockedDepthPerWidth = m.depth / *width;
}

} // namespace quarn

std::size_t std::hash<quarn::ChangeEntry>::operator()(const quarn::ChangeEntry& e) const noexcept {
    quarn::Hasher h;
    h.addHashed(e.id).add(e.date).add(e.label).add(e.pathCount).add(e.toolpathCount);
    return h.value();
}

std::size_t std::hash<quarn::Project>::operator()(const quarn::Project& p) const noexcept {
    quarn::Hasher h;
    auto list = [&](const auto& cow) {
        // The length goes in before the elements, so moving an element from the end of one list to
        // the start of the next changes what is hashed.
        h.add(static_cast<std::int64_t>(cow->size()));
        for (const auto& e : *cow) h.addHashed(e);
    };
    h.add(p.formatVersion).addHashed(p.projectID).addHashed(p.job);
    list(p.paths);
    list(p.toolpaths);
    list(p.changeLog);
    list(p.textBlocks);
    list(p.annotations);
    list(p.images);
    list(p.models);
    // Only the key and byte count are hashed, not the contents. Equal projects still hash alike,
    // but values of the same length under one key, such as 1 and 2, collide and are told apart by
    // equality.
    for (const auto& [key, bytes] : *p.pluginData) h.add(key).add(static_cast<std::int64_t>(bytes->size()));
    list(p.importedMoves);
    list(p.layers);
    // Absent options and options with grouping off are unequal, and the flag keeps their hash
    // input distinct too.
    h.add(p.cutOrderOptions.has_value());
    if (p.cutOrderOptions) h.add(p.cutOrderOptions->groupByBit);
    h.addHashed(*p.runSheet);
    list(p.jobFields);
    list(p.arrays);
    return h.value();
}
