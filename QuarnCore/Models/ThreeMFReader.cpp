#include "QuarnCore/Models/ThreeMFReader.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

constexpr std::string_view modelContentType = "application/vnd.ms-package.3dmanufacturing-3dmodel+xml";

std::string withoutSlash(std::string_view s) {
    if (!s.empty() && s[0] == '/') s.remove_prefix(1);
    return std::string(s);
}

// Reads a package's parts at most once each and walks objects into triangles.
class PartLoader {
public:
    PartLoader(const ZipArchive& archive, std::int64_t limit) : archive_(archive), limit_(limit) {
        budget_.limit = limit;
    }

    std::shared_ptr<const ThreeMFReader::Part> part(std::string_view at) {
        const std::string path = withoutSlash(at);
        if (auto it = parts_.find(path); it != parts_.end()) return it->second;
        // Parsed as it is inflated, so the part's text is never held whole.
        ThreeMFReader::PartStream stream(&budget_);
        const std::int64_t cap = limit_ > ZipArchive::maxInflatedBytes / ThreeMFReader::modelBytesPerTriangle
                                     ? ZipArchive::maxInflatedBytes
                                     : std::max<std::int64_t>(limit_, 1) * ThreeMFReader::modelBytesPerTriangle;
        struct Stopped {};
        try {
            archive_.read(path, cap, [&stream](std::span<const std::uint8_t> chunk) {
                if (!stream.feed(chunk)) throw Stopped{};
            });
        } catch (const ZipArchive::ZipError& e) {
            throw HeightMap::ImportError::unreadable(e.what());
        } catch (const Stopped&) {
        }
        if (budget_.exceeded) {
            if (budget_.triangles > limit_) throw modelformat::tooMany(budget_.triangles, limit_);
            if (budget_.stored > budget_.mostStored()) throw modelformat::tooMany(budget_.stored, limit_);
            if (budget_.vertices > budget_.mostVertices())
                throw HeightMap::ImportError::unreadable(
                    "it has more vertices than " + std::to_string(limit_) +
                    " triangles can use. Reduce it in your modeling program and try again.");
            throw HeightMap::ImportError::unreadable("it has more than 1,000,000 objects");
        }
        // Placements past the walk's budget could never be emitted.
        if (budget_.placements > ThreeMFReader::maxEmits)
            warnOnce(budgetWarned_, "Components repeated more than 1,000,000 times were ignored.");
        auto parsed = stream.finish();
        if (auto* reason = std::get_if<std::string>(&parsed))
            throw HeightMap::ImportError::unreadable("the model part " + path + " couldn't be read: " + *reason);
        auto shared = std::make_shared<const ThreeMFReader::Part>(std::move(std::get<ThreeMFReader::Part>(parsed)));
        parts_.emplace(path, shared);
        return shared;
    }

    void emit(const std::string& id, const std::shared_ptr<const ThreeMFReader::Part>& part, const std::string& path,
              const std::optional<ThreeMFReader::Transform>& transform, int depth) {
        if (depth > ThreeMFReader::maxDepth) {
            warnOnce(depthWarned_, "Components nested more than 32 deep were ignored.");
            return;
        }
        if (++emits_ > ThreeMFReader::maxEmits) {
            warnOnce(budgetWarned_, "Components repeated more than 1,000,000 times were ignored.");
            return;
        }
        const auto it = part->objects.find(id);
        if (it == part->objects.end()) {
            // Once per object and part: a placement repeated a million times
            // must not repeat its warning (and its id) a million times.
            if (missingWarned_.size() < ThreeMFReader::maxMissingWarnings) {
                if (missingWarned_.emplace(id, path).second)
                    warnings.push_back("Object " + id + " isn't in " + path + "; it was skipped.");
            } else if (!missingWarned_.contains({id, path})) {
                warnOnce(manyMissingWarned_, "More objects that aren't in their parts were skipped.");
            }
            return;
        }
        const ThreeMFReader::Object& object = *it->second;
        if (object.hasMesh && !object.triangles.empty()) emitMesh(object, transform);
        for (const auto& component : object.components) {
            std::optional<ThreeMFReader::Transform> t;
            if (transform && component.transform) t = ThreeMFReader::Transform::compose(*transform, *component.transform);
            else if (transform) t = transform;
            else t = component.transform;
            if (component.path) emit(component.objectID, this->part(*component.path), *component.path, t, depth + 1);
            else emit(component.objectID, part, path, t, depth + 1);
        }
    }

    float scale = 1;
    std::int64_t placed = 0;
    std::int64_t skippedNaN = 0;
    TriangleList triangles;
    std::vector<std::string> warnings;

private:
    void warnOnce(bool& given, const char* text) {
        if (!given) warnings.emplace_back(text);
        given = true;
    }

    void emitMesh(const ThreeMFReader::Object& object, const std::optional<ThreeMFReader::Transform>& transform) {
        ++placed;
        const std::size_t vertexCount = object.vertices.size() / 3;
        const std::size_t whole = object.triangles.size() - object.triangles.size() % 3;
        // Reserving exactly what one placement needs would copy the whole list on
        // every placement; grow geometrically instead.
        if (const std::size_t needed = triangles.size() + whole; needed > triangles.capacity())
            triangles.reserve(std::max(needed, 2 * triangles.capacity()));
        for (std::size_t i = 0; i < whole; i += 3) {
            const std::uint32_t a = object.triangles[i], b = object.triangles[i + 1], c = object.triangles[i + 2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
            Corner p[3];
            bool finite = true;
            for (int k = 0; k < 3; ++k) {
                const std::size_t v = 3 * static_cast<std::size_t>(object.triangles[i + static_cast<std::size_t>(k)]);
                p[k] = {object.vertices[v], object.vertices[v + 1], object.vertices[v + 2]};
                if (transform) p[k] = transform->apply(p[k]);
                if (scale != 1) p[k] = {p[k].x * scale, p[k].y * scale, p[k].z * scale};
                finite = finite && std::isfinite(p[k].x) && std::isfinite(p[k].y) && std::isfinite(p[k].z);
            }
            if (!finite) {
                ++skippedNaN;
                continue;
            }
            triangles.insert(triangles.end(), p, p + 3);
        }
        const auto count = static_cast<std::int64_t>(triangles.size() / 3);
        if (count > limit_) throw modelformat::tooMany(count, limit_);
    }

    const ZipArchive& archive_;
    std::int64_t limit_;
    std::map<std::string, std::shared_ptr<const ThreeMFReader::Part>, std::less<>> parts_;
    std::int64_t emits_ = 0;
    bool depthWarned_ = false;
    bool budgetWarned_ = false;
    bool manyMissingWarned_ = false;
    std::set<std::pair<std::string, std::string>> missingWarned_;
    ThreeMFReader::Budget budget_;
};

} // namespace

std::string ThreeMFReader::modelPartPath(const ZipArchive& archive) {
    auto scanEntry = [&archive](const char* name, const AttributeScanner::Wanted& wanted)
        -> std::optional<std::vector<AttributeScanner::Element>> {
        if (!archive.contains(name)) return std::nullopt;
        // Streamed under a small cap, keeping only what the search below reads.
        AttributeScanner::Stream stream(wanted);
        try {
            archive.read(name, maxPackagePartBytes, [&stream](std::span<const std::uint8_t> chunk) { stream.feed(chunk); });
        } catch (const ZipArchive::ZipError&) {
            return std::nullopt;
        }
        return stream.finish();
    };
    if (auto rels = scanEntry("_rels/.rels", {{"Relationship", {"Type", "Target"}}})) {
        for (const auto& e : *rels) {
            const std::string* type = e.attribute("Type");
            const std::string* target = e.attribute("Target");
            if (type && target && type->ends_with("/3dmodel")) {
                const std::string name = withoutSlash(*target);
                if (archive.contains(name)) return name;
            }
        }
    }
    if (auto types = scanEntry("[Content_Types].xml", {{"Override", {"ContentType", "PartName"}},
                                                       {"Default", {"ContentType", "Extension"}}})) {
        for (const auto& e : *types) {
            const std::string* ct = e.attribute("ContentType");
            const std::string* partName = e.attribute("PartName");
            if (e.name == "Override" && ct && *ct == modelContentType && partName) {
                const std::string name = withoutSlash(*partName);
                if (archive.contains(name)) return name;
            }
        }
        // Every suffix of a lowered entry name that starts at a dot and is no
        // longer than the longest extension asked for, with the first entry
        // that has it: one lookup per extension instead of a pass over all
        // entries.
        std::size_t longest = 0;
        for (const auto& e : *types)
            if (const std::string* ext = e.attribute("Extension"); e.name == "Default" && ext)
                longest = std::max(longest, ext->size() + 1);
        std::unordered_map<std::string, std::size_t> firstWithSuffix;
        const auto& names = archive.entries();
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::string lower = ::quarn::text::asciiLower(names[k]);
            const std::size_t from = lower.size() > longest ? lower.size() - longest : 0;
            for (std::size_t at = lower.find('.', from); at != std::string::npos; at = lower.find('.', at + 1))
                firstWithSuffix.try_emplace(lower.substr(at), k);
        }
        for (const auto& e : *types) {
            const std::string* ct = e.attribute("ContentType");
            const std::string* ext = e.attribute("Extension");
            if (e.name == "Default" && ct && *ct == modelContentType && ext) {
                const auto it = firstWithSuffix.find("." + ::quarn::text::asciiLower(*ext));
                if (it != firstWithSuffix.end()) return names[it->second];
            }
        }
    }
    if (archive.contains("3D/3dmodel.model")) return "3D/3dmodel.model";
    for (const auto& name : archive.entries())
        if (::quarn::text::asciiLower(name).ends_with(".model")) return name;
    throw HeightMap::ImportError::unreadable("the 3MF package has no 3D model part");
}

ThreeMFReader::Result ThreeMFReader::read(std::span<const std::uint8_t> data, std::int64_t limit) {
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(std::vector<std::uint8_t>(data.begin(), data.end()));
    } catch (const ZipArchive::ZipError& e) {
        throw HeightMap::ImportError::unreadable(e.what());
    }
    const std::string rootPath = modelPartPath(*archive);
    PartLoader loader(*archive, limit);
    const auto root = loader.part(rootPath);
    Result result;
    result.unit = root->unit.value_or(ThreeMFUnit::millimeter);
    if (root->unitText && !root->unit)
        loader.warnings.push_back("Unknown unit \u201C" + *root->unitText + "\u201D; read as millimeters.");
    loader.scale = threemfunit::mm(result.unit);

    std::vector<Component> placements = root->items;
    if (placements.empty())
        for (const auto& id : root->order) {
            auto it = root->objects.find(id);
            if (it != root->objects.end() && it->second->hasMesh) placements.push_back({id, std::nullopt, std::nullopt});
        }
    for (const auto& placement : placements) {
        if (placement.path) loader.emit(placement.objectID, loader.part(*placement.path), *placement.path, placement.transform, 0);
        else loader.emit(placement.objectID, root, rootPath, placement.transform, 0);
    }
    if (loader.skippedNaN > 0)
        loader.warnings.push_back(std::to_string(loader.skippedNaN) +
                                  " triangles with NaN or infinite coordinates were skipped.");
    if (loader.triangles.empty()) throw HeightMap::ImportError::empty();
    result.triangles = std::move(loader.triangles);
    result.objectCount = loader.placed;
    result.warnings = std::move(loader.warnings);
    return result;
}

TriangleList ThreeMFReader::triangles(std::span<const std::uint8_t> data) { return read(data).triangles; }

} // namespace quarn
