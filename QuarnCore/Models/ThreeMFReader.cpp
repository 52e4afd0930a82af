/*
 * Turns the bytes of a 3MF package into a flat list of triangles in millimetres. The read opens
 * the archive, finds the root model part, then walks the build items depth first, following
 * components into other objects and parts and combining transforms on the way down. One loader
 * object carries the state of that walk: parsed parts, budgets, counters, output and warnings.
 * Budgets on parsing and on output end the read with an exception, while limits on nesting and
 * repetition skip the placement and leave a warning. The loader's scale has to be set before the
 * first placement is emitted, because it is baked into the stored corners.
 */
#include "QuarnCore/Models/ThreeMFReader.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

constexpr std::string_view modelContentType = "application/vnd.ms-package.3dmanufacturing-3dmodel+xml";
constexpr const char* sizeWarning = "Components that repeat meshes past what a file of this size holds were ignored.";

std::string withoutSlash(std::string_view s) {
    if (!s.empty() && s[0] == '/') s.remove_prefix(1);
    return std::string(s);
}

// What every model part of a package may inflate to together: a share of the
// limit, and a multiple of the package's own size past a small floor.
std::int64_t packageInflatedBudget(std::int64_t limit, std::size_t packageBytes) {
    // Dividing before comparing keeps the product from overflowing when the limit is the default,
    // the largest 64-bit value. A limit of zero or less counts as one triangle. With a limit of
    // 100,000 the share is 100,000 * 256 = 25,600,000 bytes, if the archive's own maximum allows
    // it.
    const std::int64_t byLimit = limit > ZipArchive::maxInflatedBytes / ThreeMFReader::modelBytesPerTriangle
                                     ? ZipArchive::maxInflatedBytes
                                     : std::max<std::int64_t>(limit, 1) * ThreeMFReader::modelBytesPerTriangle;
    // Capping the size here cannot change the result, since the final minimum applies the same cap
    // again.
    const auto size = static_cast<std::int64_t>(std::min<std::size_t>(packageBytes, ZipArchive::maxInflatedBytes));
    // A package of 100,000 bytes would get 4,000,000 by its size, so the floor of 16 MiB applies;
    // one of 1,000,000 bytes gets 40,000,000.
    const std::int64_t bySize = std::max(ThreeMFReader::minInflatedBudget, size * ThreeMFReader::inflatedPerPackageByte);
    return std::min({byLimit, bySize, ZipArchive::maxInflatedBytes});
}

// Reads a package's parts at most once each and walks objects into triangles.
class PartLoader {
public:
    PartLoader(const ZipArchive& archive, std::int64_t limit, std::size_t packageBytes, ThreeMFReader::Work& work)
        : archive_(archive), limit_(limit), inflatedLeft_(packageInflatedBudget(limit, packageBytes)), work_(work) {
        budget_.limit = limit;
        // Saturates instead of overflowing for a huge limit. A limit of 1,000 triangles allows
        // 2,000 to be mapped.
        byLimitVisits_ = limit > std::numeric_limits<std::int64_t>::max() / ThreeMFReader::visitsPerTriangle
                             ? std::numeric_limits<std::int64_t>::max()
                             : std::max<std::int64_t>(limit, 1) * ThreeMFReader::visitsPerTriangle;
        // The cap of 2^40 bytes keeps the multiplication below within 64 bits. A package of 30,000
        // bytes would earn 60,000 visits and so gets the floor of 100,000; one of 1,000,000 bytes
        // gets 2,000,000.
        const auto size = static_cast<std::int64_t>(std::min<std::size_t>(packageBytes, std::size_t{1} << 40));
        bySizeVisits_ = std::max(ThreeMFReader::minVisitBudget, size * ThreeMFReader::visitsPerPackageByte);
    }

    // Returns the parsed part, from the cache if it was loaded before. The key has no leading
    // slash, so "/3D/a.model" and "3D/a.model" share one parse and are charged once. A part that
    // fails throws and is not cached.
    std::shared_ptr<const ThreeMFReader::Part> part(std::string_view at) {
        const std::string path = withoutSlash(at);
        if (auto it = parts_.find(path); it != parts_.end()) return it->second;
        // Parsed as it is inflated, so the part's text is never held whole.
        ThreeMFReader::PartStream stream(&budget_, &work_);
        // Thrown from the callback to break out of the archive's read once the stream refuses more
        // bytes. It carries no reason: that is worked out afterwards from the budget and from what
        // finish returns.
        struct Stopped {};
        std::int64_t inflated = 0;
        try {
            // One budget for the package: many parts (or one stream under
            // many names) cannot add up to more than one part may hold.
            archive_.read(path, inflatedLeft_, [&](std::span<const std::uint8_t> chunk) {
                inflated += static_cast<std::int64_t>(chunk.size());
                work_.inflatedBytes += static_cast<std::int64_t>(chunk.size());
                if (!stream.feed(chunk)) throw Stopped{};
            });
        } catch (const ZipArchive::ZipError& e) {
            throw HeightMap::ImportError::unreadable(e.what());
        } catch (const Stopped&) {
        }
        // Charged even when the parse stopped early, so the next part starts with what is really
        // left.
        inflatedLeft_ -= inflated;
        // The stream holds back the last pieces until it is finished.
        auto parsed = stream.finish();
        // Checked before the parse result, so that a package over its budget is reported as too
        // large and not as a broken part. The flag doesn't say which count went over, so the
        // counts are compared one by one, and the object count is what remains at the end.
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
        if (auto* reason = std::get_if<std::string>(&parsed))
            throw HeightMap::ImportError::unreadable("the model part " + path + " couldn't be read: " + *reason);
        auto shared = std::make_shared<const ThreeMFReader::Part>(std::move(std::get<ThreeMFReader::Part>(parsed)));
        parts_.emplace(path, shared);
        return shared;
    }

    // Places one object and, by recursion, its components. The id is looked up in the given part;
    // the path serves the warnings and their duplicate check. An absent transform stands for
    // identity. Objects that refer to each other in a circle end at the depth limit.
    void emit(const std::string& id, const std::shared_ptr<const ThreeMFReader::Part>& part, const std::string& path,
              const std::optional<ThreeMFReader::Transform>& transform, int depth) {
        if (depth > ThreeMFReader::maxDepth) {
            warnOnce(depthWarned_, "Components nested more than 32 deep were ignored.");
            return;
        }
        // The count keeps rising past the limit, so later calls also return here without touching
        // the object.
        if (++emits_ > ThreeMFReader::maxEmits) {
            warnOnce(budgetWarned_, "Components repeated more than 1,000,000 times were ignored.");
            return;
        }
        // The walk itself is work a small file can multiply, mesh or not.
        if (emits_ > bySizeVisits_) {
            warnOnce(sizeWarned_, sizeWarning);
            return;
        }
        ++work_.emits;
        const auto it = part->objects.find(id);
        if (it == part->objects.end()) {
            // Once per object and part: a placement repeated a million times
            // must not repeat its warning (and its id) a million times.
            if (missingWarned_.size() < ThreeMFReader::maxMissingWarnings) {
                if (missingWarned_.emplace(id, path).second)
                    warnings.push_back("Object " + id + " isn't in " + path + "; it was skipped.");
            } else if (!missingWarned_.contains({id, path})) {
                // The set stops growing at 20 entries, which bounds its memory. Pairs already in
                // it stay silent, and new ones share this single message.
                warnOnce(manyMissingWarned_, "More objects that aren't in their parts were skipped.");
            }
            return;
        }
        const ThreeMFReader::Object& object = *it->second;
        // A mesh and components are handled independently, so an object that has both yields both.
        if (object.hasMesh && !object.triangles.empty()) emitMesh(object, transform);
        for (const auto& component : object.components) {
            std::optional<ThreeMFReader::Transform> t;
            // The component's own transform is applied first and the parent's second. Swapping the
            // arguments would misplace parts wherever a rotation meets a translation.
            if (transform && component.transform) t = ThreeMFReader::Transform::compose(*transform, *component.transform);
            else if (transform) t = transform;
            else t = component.transform;
            // A component without a path belongs to the part its parent came from, which need not
            // be the root part. Loading a part here can throw and so end the whole read.
            if (component.path) emit(component.objectID, this->part(*component.path), *component.path, t, depth + 1);
            else emit(component.objectID, part, path, t, depth + 1);
        }
    }

    // Millimetres per model unit, taken from the root part and used for meshes of other parts too.
    // It is applied after the transform, so translations are scaled along with the vertices.
    float scale = 1;
    // Counts mesh placements, not distinct objects: one mesh placed three times adds three.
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
        const std::size_t vertexCount = object.vertices.size() / 3;
        // One or two leftover indices are ignored: 8 indices give 6 here, which is two triangles.
        const std::size_t whole = object.triangles.size() - object.triangles.size() % 3;
        // Every triangle is mapped, dropped or not: a mesh of unusable ones
        // placed over and over is refused like too many triangles. A mesh's
        // first placement costs what its part held; repeats, which a small
        // file can multiply, are bounded by the file's size too.
        const auto visits = static_cast<std::int64_t>(whole / 3);
        // Objects are told apart by address, so equal meshes under different ids each get their
        // own free first placement.
        if (!firstPlaced_.insert(&object).second) {
            // With 100,000 visits by size, a mesh of 30,000 triangles is placed four times: the
            // first is free, the repeats bring the sum to 90,000, and a fifth would make 120,000.
            // A skipped repeat adds nothing, so a smaller mesh may still fit later. When the
            // limit's bound is the tighter or equal one, this test stands aside and the exception
            // below decides.
            if (repeatVisits_ + visits > bySizeVisits_ && bySizeVisits_ < byLimitVisits_) {
                warnOnce(sizeWarned_, sizeWarning);
                return;
            }
            repeatVisits_ += visits;
        }
        ++placed;
        work_.trianglesVisited += visits;
        visited_ += visits;
        if (visited_ > byLimitVisits_) throw modelformat::tooMany(visited_, limit_);
        // Reserving exactly what one placement needs would copy the whole list on
        // every placement; grow geometrically instead.
        if (const std::size_t needed = triangles.size() + whole; needed > triangles.capacity())
            triangles.reserve(std::max(needed, 2 * triangles.capacity()));
        for (std::size_t i = 0; i < whole; i += 3) {
            const std::uint32_t a = object.triangles[i], b = object.triangles[i + 1], c = object.triangles[i + 2];
            // The indices come straight from the file, so they are compared with the vertex count
            // before they are used. Triangles dropped here are not part of the NaN count.
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
            Corner p[3];
            bool finite = true;
            for (int k = 0; k < 3; ++k) {
                // Widened before the multiplication, so that a large 32-bit index doesn't wrap on
                // 64-bit platforms.
                const std::size_t v = 3 * static_cast<std::size_t>(object.triangles[i + static_cast<std::size_t>(k)]);
                p[k] = {object.vertices[v], object.vertices[v + 1], object.vertices[v + 2]};
                if (transform) p[k] = transform->apply(p[k]);
                if (scale != 1) p[k] = {p[k].x * scale, p[k].y * scale, p[k].z * scale};
                // Tested after transform and scale, because finite input can still overflow a
                // float in either step.
                finite = finite && std::isfinite(p[k].x) && std::isfinite(p[k].y) && std::isfinite(p[k].z);
            }
            if (!finite) {
                ++skippedNaN;
                continue;
            }
            triangles.insert(triangles.end(), p, p + 3);
        }
        // The list holds corners, three to a triangle. The limit is tested once the placement is
        // appended; the check on visits above already bounds how far the list can overshoot.
        const auto count = static_cast<std::int64_t>(triangles.size() / 3);
        if (count > limit_) throw modelformat::tooMany(count, limit_);
    }

    // Held by reference, so the archive has to outlive the loader.
    const ZipArchive& archive_;
    std::int64_t limit_;
    std::int64_t inflatedLeft_;
    std::int64_t byLimitVisits_ = 0;
    std::int64_t bySizeVisits_ = 0;
    std::int64_t visited_ = 0;
    std::int64_t repeatVisits_ = 0;
    // These addresses stay valid and unique because the part cache holds its parts until the
    // loader is destroyed.
    std::set<const ThreeMFReader::Object*> firstPlaced_;
    bool sizeWarned_ = false;
    ThreeMFReader::Work& work_;
    std::map<std::string, std::shared_ptr<const ThreeMFReader::Part>, std::less<>> parts_;
    std::int64_t emits_ = 0;
    bool depthWarned_ = false;
    bool budgetWarned_ = false;
    bool manyMissingWarned_ = false;
    std::set<std::pair<std::string, std::string>> missingWarned_;
    // One budget for the whole read: each stream gets a pointer to it, so counts add up across
    // parts.
    ThreeMFReader::Budget budget_;
};

} // namespace

// Tries the package relationships, then the content types, then the usual entry name, and last the
// first entry ending in ".model". A candidate is returned only if the archive has it, so a
// dangling reference moves the search on.
std::string ThreeMFReader::modelPartPath(const ZipArchive& archive, Work* work) {
    Work unused;
    Work& counted = work ? *work : unused;
    // A missing entry and one that can't be read both give nothing, which lets the search fall
    // through to the next source.
    auto scanEntry = [&archive, &counted](const char* name, const AttributeScanner::Wanted& wanted)
        -> std::optional<std::vector<AttributeScanner::Element>> {
        if (!archive.contains(name)) return std::nullopt;
        // Streamed under a small cap, keeping only what the search below reads.
        AttributeScanner::Stream stream(wanted);
        try {
            archive.read(name, maxPackagePartBytes, [&](std::span<const std::uint8_t> chunk) {
                counted.inflatedBytes += static_cast<std::int64_t>(chunk.size());
                stream.feed(chunk);
            });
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
        // Overrides name a part outright, so the whole list is searched for them before a default
        // extension is considered.
        for (const auto& e : *types) {
            const std::string* ct = e.attribute("ContentType");
            const std::string* partName = e.attribute("PartName");
            if (e.name == "Override" && ct && *ct == modelContentType && partName) {
                const std::string name = withoutSlash(*partName);
                if (archive.contains(name)) return name;
            }
        }
        // Only defaults of the model type, with short extensions, are wanted.
        // Each entry name is looked at by its last few bytes only: the
        // endings that start at a dot there and are wanted, with the first
        // entry that has each.
        std::vector<std::string> wanted;
        for (const auto& e : *types) {
            const std::string* ct = e.attribute("ContentType");
            const std::string* ext = e.attribute("Extension");
            if (e.name == "Default" && ct && *ct == modelContentType && ext && ext->size() <= maxExtensionLength)
                wanted.push_back("." + ::quarn::text::asciiLower(*ext));
        }
        if (!wanted.empty()) {
            const std::set<std::string, std::less<>> endings(wanted.begin(), wanted.end());
            std::map<std::string, std::size_t, std::less<>> firstWithEnding;
            const auto& names = archive.entries();
            // Stops as soon as each wanted ending has an entry, so a long directory is often not
            // walked to its end.
            for (std::size_t k = 0; k < names.size() && firstWithEnding.size() < endings.size(); ++k) {
                const std::string_view name = names[k];
                // 33 bytes are enough for a dot and the longest accepted extension. The minimum
                // keeps the subtraction from going below zero for shorter names.
                const std::string tail =
                    ::quarn::text::asciiLower(name.substr(name.size() - std::min(name.size(), maxExtensionLength + 1)));
                counted.nameBytes += static_cast<std::int64_t>(tail.size());
                // Each dot is tried because an extension may itself contain one: "x.a.model" is
                // looked up as ".a.model" and then as ".model".
                for (std::size_t at = tail.find('.'); at != std::string::npos; at = tail.find('.', at + 1))
                    if (const auto it = endings.find(std::string_view(tail).substr(at)); it != endings.end())
                        firstWithEnding.try_emplace(*it, k);
            }
            // The order of the declarations decides between several endings, not the order of the
            // entries.
            for (const std::string& ending : wanted)
                if (const auto it = firstWithEnding.find(ending); it != firstWithEnding.end()) return names[it->second];
        }
    }
    if (archive.contains("3D/3dmodel.model")) return "3D/3dmodel.model";
    for (const auto& name : archive.entries())
        if (::quarn::text::asciiLower(name).ends_with(".model")) return name;
    throw HeightMap::ImportError::unreadable("the 3MF package has no 3D model part");
}

ThreeMFReader::Result ThreeMFReader::read(std::span<const std::uint8_t> data, std::int64_t limit, Work* work) {
    // Optional so that construction can sit inside the try block while the archive lives on for
    // the loader.
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(std::vector<std::uint8_t>(data.begin(), data.end()));
    } catch (const ZipArchive::ZipError& e) {
        throw HeightMap::ImportError::unreadable(e.what());
    }
    Work unused;
    Work& counted = work ? *work : unused;
    const std::string rootPath = modelPartPath(*archive, &counted);
    PartLoader loader(*archive, limit, data.size(), counted);
    const auto root = loader.part(rootPath);
    Result result;
    // Millimetre is also the unit 3MF assumes when none is declared; the warning is for a unit
    // that was given but not recognised.
    result.unit = root->unit.value_or(ThreeMFUnit::millimeter);
    if (root->unitText && !root->unit)
        loader.warnings.push_back("Unknown unit \u201C" + *root->unitText + "\u201D; read as millimeters.");
    loader.scale = threemfunit::mm(result.unit);

    std::vector<Component> placements = root->items;
    // Without build items, the root part's mesh objects are each placed once, untransformed.
    // Objects made only of components are left out, as their meshes would otherwise appear twice.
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
    // Reached too when triangles were present but all got dropped. The collected warnings are lost
    // with the exception.
    if (loader.triangles.empty()) throw HeightMap::ImportError::empty();
    result.triangles = std::move(loader.triangles);
    result.objectCount = loader.placed;
    result.warnings = std::move(loader.warnings);
    return result;
}

TriangleList ThreeMFReader::triangles(std::span<const std::uint8_t> data) { return read(data).triangles; }

} // namespace quarn
