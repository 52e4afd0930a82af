/*
 * Measures between two anchors, places the dimension lines and keeps the set of dimensions in the
 * project's plugin data as JSON. An anchor may follow a node of a path; it is resolved against the
 * current project each time, and falls back to its stored point when the path or node cannot be
 * found. Layout works on the resolved points, and offsetThrough is its inverse. Decoding checks
 * every field and throws, while DimensionSet::load turns any such error into an empty set.
 */
#include "QuarnVectorToolsPlugin/Dimension.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

namespace {

nlohmann::json anchorJson(const Dimension::Anchor& a) {
    nlohmann::json j = {{"point", {{"x", a.point.x}, {"y", a.point.y}}}};
    // The path id and index are written only when set, and the reader treats both as optional.
    if (a.pathID) j["pathID"] = a.pathID->string();
    if (a.index) j["index"] = *a.index;
    return j;
}

Dimension::Anchor anchorFromJson(const nlohmann::json& j, const std::string& path) {
    // The path argument names the place in the document for errors, as in items[2].a.point.
    if (!j.is_object()) throw DecodingError::typeMismatch(path, "object");
    if (!j.contains("point")) throw DecodingError::keyNotFound(path + ".point");
    Dimension::Anchor a;
    a.point = Vec2::fromJson(j.at("point"));
    checkCoordinates({a.point.x, a.point.y}, path + ".point");
    if (j.contains("pathID")) {
        if (!j.at("pathID").is_string()) throw DecodingError::typeMismatch(path + ".pathID", "string");
        a.pathID = Uuid::parse(j.at("pathID").get<std::string>());
        if (!a.pathID) throw DecodingError::dataCorrupted(path + ".pathID", "not a UUID");
    }
    if (j.contains("index")) {
        const nlohmann::json& i = j.at("index");
        if (!i.is_number_integer()) throw DecodingError::typeMismatch(path + ".index", "integer");
        // Parsed non-negative integers are unsigned, so they are capped before the conversion,
        // where a huge one could turn negative. 5,000,000,000 becomes 2,147,483,647, an index no
        // ordinary path reaches, and the anchor then uses its stored point.
        const auto v = i.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(i.get<std::uint64_t>(), INT32_MAX))
                                              : i.get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) throw DecodingError::dataCorrupted(path + ".index", "out of range");
        a.index = int(v);
    }
    return a;
}

Dimension dimensionFromJson(const nlohmann::json& j, const std::string& path) {
    if (!j.is_object()) throw DecodingError::typeMismatch(path, "object");
    // Checking all keys first means the at() calls below find their entries, and a missing key is
    // reported by its full path.
    for (const char* k : {"id", "a", "b", "kind", "offset"})
        if (!j.contains(k)) throw DecodingError::keyNotFound(path + "." + k);
    Dimension d;
    if (!j.at("id").is_string()) throw DecodingError::typeMismatch(path + ".id", "string");
    const auto id = Uuid::parse(j.at("id").get<std::string>());
    if (!id) throw DecodingError::dataCorrupted(path + ".id", "not a UUID");
    d.id = *id;
    d.a = anchorFromJson(j.at("a"), path + ".a");
    d.b = anchorFromJson(j.at("b"), path + ".b");
    if (!j.at("kind").is_string()) throw DecodingError::typeMismatch(path + ".kind", "string");
    const auto kind = Dimension::kindFromRaw(j.at("kind").get<std::string>());
    if (!kind) throw DecodingError::dataCorrupted(path + ".kind", "unknown kind");
    d.kind = *kind;
    if (!j.at("offset").is_number()) throw DecodingError::typeMismatch(path + ".offset", "number");
    d.offset = j.at("offset").get<double>();
    checkCoordinates({d.offset}, path + ".offset");
    return d;
}

Vec2 unitNormal(Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double l2 = d.lengthSquared();
    // The normal points to the left of the direction from a to b: (0, 0) to (10, 0) gives (0, 1).
    // Coincident points give a zero vector instead of a division by zero.
    return l2 > 0 ? Vec2(-d.y, d.x) / std::sqrt(l2) : Vec2(0, 0);
}

} // namespace

std::string_view Dimension::rawValue(Kind kind) {
    // These strings are saved in projects, so changing one makes stored dimensions of that kind
    // unreadable.
    switch (kind) {
    case Kind::aligned: return "aligned";
    case Kind::horizontal: return "horizontal";
    case Kind::vertical: return "vertical";
    }
    return "aligned";
}

std::optional<Dimension::Kind> Dimension::kindFromRaw(std::string_view raw) {
    for (Kind k : allKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

namespace {

Vec2 anchorOnPath(const Dimension::Anchor& anchor, const VectorPath& p) {
    // A curve is addressed by its knots and other paths by their points. The index must be set,
    // which both callers check; one outside the list gives the stored point.
    const std::vector<Vec2> nodes = p.curve() ? p.curve()->knots(p.closed()) : p.points();
    if (*anchor.index >= 0 && std::size_t(*anchor.index) < nodes.size()) return nodes[std::size_t(*anchor.index)];
    return anchor.point;
}

} // namespace

DimensionAnchors::DimensionAnchors(const Project& project) {
    paths_.reserve(project.paths.size());
    // Holds pointers into project.paths, so the project must outlive this object and its path list
    // must not change meanwhile. For duplicate ids the first path wins, as in the scan of
    // Anchor::resolve.
    for (const VectorPath& p : project.paths) paths_.try_emplace(p.id, &p);
}

Vec2 DimensionAnchors::resolve(const Dimension::Anchor& anchor) const {
    if (!anchor.pathID || !anchor.index) return anchor.point;
    // A lookup replaces the scan over all paths, which pays off when many dimensions are laid out
    // against one project.
    const auto it = paths_.find(*anchor.pathID);
    return it == paths_.end() ? anchor.point : anchorOnPath(anchor, *it->second);
}

Dimension::Layout DimensionAnchors::layout(const Dimension& d) const {
    return Dimension::layout(d.kind, resolve(d.a), resolve(d.b), d.offset);
}

Vec2 Dimension::Anchor::resolve(const Project& project) const {
    if (!pathID || !index) return point;
    for (const VectorPath& p : project.paths)
        if (p.id == *pathID) return anchorOnPath(*this, p);
    return point;
}

Dimension::Layout Dimension::layout(Kind kind, Vec2 a, Vec2 b, double offset) {
    Layout l;
    switch (kind) {
    case Kind::aligned: {
        // Both ends shift along the normal. From (0, 0) to (30, 40) with offset 10 the normal is
        // (-0.8, 0.6), so the line runs from (-8, 6) to (22, 46) and the value is 50.
        const Vec2 u = unitNormal(a, b) * offset;
        l.start = a + u;
        l.end = b + u;
        l.value = a.distance(b);
        break;
    }
    case Kind::horizontal: {
        // The offset counts from the higher anchor: heights 10 and 25 with offset 5 put the line
        // at 30. The value ignores the difference in height.
        const double y0 = std::max(a.y, b.y) + offset;
        l.start = {a.x, y0};
        l.end = {b.x, y0};
        l.value = std::abs(b.x - a.x);
        break;
    }
    case Kind::vertical: {
        // Likewise measured from the rightmost anchor, so a positive offset lies to the right of
        // both.
        const double x0 = std::max(a.x, b.x) + offset;
        l.start = {x0, a.y};
        l.end = {x0, b.y};
        l.value = std::abs(b.y - a.y);
        break;
    }
    }
    // Each extension joins a measured point to its end of the dimension line.
    l.extensions = {{a, l.start}, {b, l.end}};
    return l;
}

Dimension::Layout Dimension::layout(const Project& project) const {
    return layout(kind, a.resolve(project), b.resolve(project), offset);
}

double Dimension::offsetThrough(Vec2 through, const Project& project) const {
    // Gives the offset at which layout passes through the point, using the same reference per
    // kind. For anchors at heights 10 and 25, a point at height 30 gives 5. An aligned dimension
    // projects the point onto the normal, and coincident anchors give 0.
    const Vec2 pa = a.resolve(project), pb = b.resolve(project);
    switch (kind) {
    case Kind::horizontal: return through.y - std::max(pa.y, pb.y);
    case Kind::vertical: return through.x - std::max(pa.x, pb.x);
    case Kind::aligned: return unitNormal(pa, pb).dot(through - pa);
    }
    return 0;
}

nlohmann::json DimensionSet::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Dimension& d : items)
        list.push_back({{"id", d.id.string()},
                        {"a", anchorJson(d.a)},
                        {"b", anchorJson(d.b)},
                        {"kind", Dimension::rawValue(d.kind)},
                        {"offset", d.offset}});
    return {{"items", std::move(list)}};
}

DimensionSet DimensionSet::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw DecodingError::typeMismatch("", "object");
    if (!j.contains("items")) throw DecodingError::keyNotFound("items");
    const nlohmann::json& list = j.at("items");
    if (!list.is_array()) throw DecodingError::typeMismatch("items", "array");
    // The limit is tested before any memory is reserved or any entry decoded.
    if (list.size() > maxItems) throw DecodingError::dataCorrupted("items", "too many dimensions");
    DimensionSet out;
    out.items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        out.items.push_back(dimensionFromJson(list[i], "items[" + std::to_string(i) + "]"));
    return out;
}

DimensionSet DimensionSet::load(const Project& project) {
    const auto value = project.pluginValue(key);
    if (!value) return {};
    try {
        // One invalid entry discards the whole list, but the project itself still opens.
        return fromJson(*value);
    } catch (const std::exception&) {
        return {};
    }
}

void DimensionSet::save(Project& project) const {
    if (items.empty()) {
        // An empty set removes the key, so a project without dimensions carries no leftover entry.
        project.setPluginValue(key, std::nullopt);
        return;
    }
    try {
        project.setPluginValue(key, toJson());
    } catch (const std::exception&) {
        project.setPluginValue(key, std::nullopt);
    }
}

std::string measurementText(Vec2 a, Vec2 b, const Units& units) {
    const double dx = b.x - a.x, dy = b.y - a.y, d = a.distance(b);
    std::string text = units.format(d) + (units.value == Units::inches ? " in" : " mm");
    // The differences are shown only when both are non-zero; along an axis one is zero and the
    // other equals the distance.
    if (std::abs(dx) > 1e-9 && std::abs(dy) > 1e-9)
        text += "  \u0394X " + units.format(std::abs(dx)) + "  \u0394Y " + units.format(std::abs(dy));
    if (d > 1e-9) {
        char angle[32];
        // Direction from a to b in degrees, counterclockwise from +X, between -180 and 180: (0, 0)
        // to (30, 40) reads 53.1°. Coincident points have no direction, so the angle is left out.
        std::snprintf(angle, sizeof angle, "%.1f\u00B0", std::atan2(dy, dx) * 180 / std::numbers::pi);
        text += "  ";
        text += angle;
    }
    return text;
}

} // namespace quarn
