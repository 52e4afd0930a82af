// The .quarn project file: one JSON object, indented, keys sorted at every level.

#include <cmath>
#include <string>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/detail/EnumJson.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

// Height maps beyond the field-cell budget are refused before any decoding.
constexpr auto maxStoredPixels = static_cast<std::uint64_t>(HeightMap::maxStoredCells);
constexpr const char* damagedHeightMap = "the stored height map is damaged";

// Width times height from a PNG's header; none when the bytes are not a PNG.
std::optional<std::uint64_t> pngPixelCount(const std::vector<std::uint8_t>& png) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (png.size() < 24 || !std::equal(signature, signature + 8, png.begin())) return std::nullopt;
    if (png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R') return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return std::uint64_t(png[at]) << 24 | std::uint64_t(png[at + 1]) << 16 | std::uint64_t(png[at + 2]) << 8 |
               std::uint64_t(png[at + 3]);
    };
    return be32(16) * be32(20);
}

void checkPictureSize(const std::vector<std::uint8_t>& png, const std::string& path) {
    if (const auto n = pngPixelCount(png); n && *n > maxStoredPixels)
        throw DecodingError::dataCorrupted(path, damagedHeightMap);
}

// Paths hold most of a document's numbers; their objects are built in
// parallel and joined in list order, so the text does not depend on threads.
nlohmann::json pathsJson(const CowList<VectorPath>& paths) {
    std::vector<nlohmann::json> items(paths.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size(), 256),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) items[i] = paths[i].toJson();
                      });
    nlohmann::json out = nlohmann::json::array();
    auto& list = out.get_ref<nlohmann::json::array_t&>();
    list.reserve(items.size());
    for (auto& item : items) list.push_back(std::move(item));
    return out;
}

// The paths as nlohmann's dump(2) writes them one level into the document,
// without building their JSON: a large drawing's million points would make as
// many small objects, each allocated, dumped and freed again. Points are
// formatted by nlohmann's own number writer, so the text is the same.
void appendIndented(std::string& out, std::string_view text, std::size_t indent) {
    for (std::size_t at = 0;;) {
        const std::size_t line = text.find('\n', at);
        out.append(text.substr(at, line == std::string_view::npos ? line : line + 1 - at));
        if (line == std::string_view::npos) return;
        out.append(indent, ' ');
        at = line + 1;
    }
}

void appendNumber(std::string& out, double v) {
    // json::number refuses what cannot be written, as the tree's builder does.
    if (!std::isfinite(v)) json::number(v);
    char buffer[64];
    out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v));
}

// One element of "paths", at four spaces, its keys in sorted order.
void appendPathText(std::string& out, const VectorPath& path) {
    const auto member = [&](const char* key) {
        out.append("      \"").append(key).append("\": ");
    };
    out.append("    {\n");
    member("closed");
    out.append(path.closed() ? "true" : "false");
    if (const auto& k = path.curve()) {
        out.append(",\n");
        member("curve");
        appendIndented(out, k->toJson().dump(2), 6);
    }
    const auto id = [&](const char* key, const std::optional<Uuid>& value) {
        if (!value) return;
        out.append(",\n");
        member(key);
        out.append(json::uuid(*value).dump());
    };
    id("groupID", path.groupID);
    id("id", path.id);
    id("layerID", path.layerID);
    out.append(",\n");
    member("points");
    const auto& points = path.points();
    if (points.empty()) {
        out.append("[]");
    } else {
        out.append("[\n");
        for (std::size_t i = 0; i < points.size(); ++i) {
            out.append("        {\n          \"x\": ");
            appendNumber(out, points[i].x);
            out.append(",\n          \"y\": ");
            appendNumber(out, points[i].y);
            out.append(i + 1 < points.size() ? "\n        },\n" : "\n        }\n");
        }
        out.append("      ]");
    }
    out.append("\n    }");
}

// Blocks of paths are written in parallel and joined in list order.
std::vector<std::string> pathsText(const CowList<VectorPath>& paths) {
    constexpr std::size_t perBlock = 64;
    std::vector<std::string> blocks((paths.size() + perBlock - 1) / perBlock);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            std::string& out = blocks[b];
            const std::size_t end = std::min(paths.size(), (b + 1) * perBlock);
            for (std::size_t i = b * perBlock; i < end; ++i) {
                appendPathText(out, paths[i]);
                out.append(i + 1 < paths.size() ? ",\n" : "\n");
            }
        }
    });
    return blocks;
}

template <class List> nlohmann::json listJson(const List& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : list) out.push_back(e.toJson());
    return out;
}

template <class T> std::vector<T> readList(const nlohmann::json& value, const std::string& key) {
    json::requireArray(value, key);
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = key + "[" + std::to_string(i) + "]";
        out.push_back(detail::nested(at.c_str(), [&] { return T::fromJson(value[i]); }));
    }
    return out;
}

// Paths, counting the points made by flattening curves stored without points:
// a small file of long curves must not expand without bound.
std::vector<VectorPath> readPaths(const nlohmann::json& value) {
    json::requireArray(value, "paths");
    std::vector<VectorPath> out;
    out.reserve(value.size());
    std::size_t flattened = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = "paths[" + std::to_string(i) + "]";
        out.push_back(detail::nested(at.c_str(), [&] { return VectorPath::fromJson(value[i]); }));
        if (value[i].is_object() && !value[i].contains("points")) flattened += out.back().points().size();
        if (flattened > VectorPath::maxFlattenedPerFile)
            throw DecodingError::dataCorrupted(at, "the drawing's curves flatten to more than 4,000,000 points");
    }
    return out;
}

template <class T> std::vector<T> readOptionalList(const nlohmann::json& j, const char* key) {
    const auto* v = json::optional(j, key);
    return v ? readList<T>(*v, key) : std::vector<T>{};
}

} // namespace

std::string Project::savedByStamp() {
    return std::string(BuildInfo::appName) + " " + BuildInfo::current().display() + " " + BuildInfo::platformToken;
}

namespace {

// The document; without its paths' contents when they are written as text.
nlohmann::json projectJson(const Project& p, bool withPaths) {
    nlohmann::json j = nlohmann::json::object();
    j["formatVersion"] = p.formatVersionToSave();
    j["projectID"] = json::uuid(p.projectID);
    j["job"] = p.job.toJson();
    j["paths"] = withPaths ? pathsJson(p.paths) : nlohmann::json::array();
    j["toolpaths"] = listJson(*p.toolpaths);
    j["changeLog"] = listJson(*p.changeLog);
    j["textBlocks"] = listJson(*p.textBlocks);
    j["annotations"] = listJson(*p.annotations);
    j["images"] = listJson(*p.images);
    j["models"] = listJson(*p.models);
    nlohmann::json plugins = nlohmann::json::object();
    for (const auto& [key, bytes] : *p.pluginData) plugins[key] = json::bytes(*bytes);
    j["pluginData"] = std::move(plugins);
    j["importedMoves"] = listJson(*p.importedMoves);
    j["layers"] = listJson(*p.layers);
    if (p.cutOrderOptions) j["cutOrderOptions"] = p.cutOrderOptions->toJson();
    if (!p.runSheet->isEmpty()) j["runSheet"] = p.runSheet->toJson();
    if (!p.jobFields->empty()) j["jobFields"] = listJson(*p.jobFields);
    if (!p.arrays->empty()) j["arrays"] = listJson(*p.arrays);
    j["savedBy"] = Project::savedByStamp();
    return j;
}

} // namespace

nlohmann::json Project::toJson() const { return projectJson(*this, true); }

std::string Project::encoded() const {
    // nlohmann keeps object keys sorted, writes the shortest text that reads
    // back to the same double, and never escapes "/".
    try {
        std::string head = projectJson(*this, false).dump(2);
        if (paths.empty()) return head;
        // Members one level in sit deeper than two spaces: this is the document's own key.
        constexpr std::string_view placeholder = "\n  \"paths\": []";
        const std::size_t at = head.find(placeholder);
        const std::vector<std::string> blocks = pathsText(paths);
        std::size_t size = head.size();
        for (const auto& b : blocks) size += b.size();
        std::string text;
        text.reserve(size + 16);
        text.append(head, 0, at + placeholder.size() - 2).append("[\n");
        for (const auto& b : blocks) text.append(b);
        text.append("  ]").append(head, at + placeholder.size());
        return text;
    } catch (const nlohmann::json::exception&) {
        throw EncodingError("The project could not be saved: it holds text that is not UTF-8.");
    }
}

Project Project::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    Project p{NoDefaults{}};
    p.formatVersion = json::requireInt(j, "formatVersion");
    p.projectID = json::optionalUuid(j, "projectID").value_or(Uuid::random());
    p.job = detail::nested("job", [&] { return JobSetup::fromJson(json::require(j, "job")); });
    p.paths = readPaths(json::require(j, "paths"));
    p.toolpaths = readList<ToolpathSpec>(json::require(j, "toolpaths"), "toolpaths");
    p.changeLog = readOptionalList<ChangeEntry>(j, "changeLog");
    p.textBlocks = readOptionalList<TextBlock>(j, "textBlocks");
    p.annotations = readOptionalList<GroupAnnotation>(j, "annotations");
    p.images = readOptionalList<PlacedImage>(j, "images");
    std::vector<PlacedModel> models = readOptionalList<PlacedModel>(j, "models");
    for (std::size_t i = 0; i < models.size(); ++i) {
        const std::string at = "models[" + std::to_string(i) + "]";
        checkPictureSize(*models[i].heights, at + ".heights");
        if (models[i].mask) checkPictureSize(models[i].mask->get(), at + ".mask");
    }
    p.models = std::move(models);
    if (const auto* plugins = json::optional(j, "pluginData")) {
        PluginData data;
        for (const auto& [key, value] : json::requireObject(*plugins, "pluginData").items())
            data.emplace(key, Cow<Bytes>(json::asBytes(value, "pluginData." + key)));
        p.pluginData = std::move(data);
    }
    p.importedMoves = readOptionalList<ImportedMoves>(j, "importedMoves");
    p.layers = readOptionalList<Layer>(j, "layers");
    if (const auto* c = json::optional(j, "cutOrderOptions"))
        p.cutOrderOptions = detail::nested("cutOrderOptions", [&] { return CutOrderOptions::fromJson(*c); });
    if (const auto* r = json::optional(j, "runSheet"))
        p.runSheet = detail::nested("runSheet", [&] { return RunSheet::fromJson(*r); });
    p.jobFields = readOptionalList<JobField>(j, "jobFields");
    p.arrays = readOptionalList<PathArray>(j, "arrays");
    p.ensureLayers();
    return p;
}

Project Project::decode(std::string_view bytes) {
    auto j = quarn::json::tryParse(bytes);
    if (j.is_discarded()) throw DecodingError::dataCorrupted("", "The file is not valid JSON.");
    Project p = fromJson(j);
    p.repairModelDepths();
    return p;
}

} // namespace quarn
