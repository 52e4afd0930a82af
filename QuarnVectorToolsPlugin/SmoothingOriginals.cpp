/*
 * Keeps the shapes that paths had before smoothing and converts them to and from JSON. remember
 * fills the map, data turns it into bytes, and load reads the project's value back through
 * fromJson. The decoders throw on the first bad value, whereas data and load catch the exception
 * and give no value or an empty record. One point budget is passed by reference through the shape
 * decoders, so the limit covers the whole record and not a single shape.
 */
#include "QuarnVectorToolsPlugin/SmoothingOriginals.h"

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

std::vector<Vec2> decodeOriginalPoints(const nlohmann::json& j, const std::string& path, std::size_t& budget) {
    if (!j.is_array()) throw DecodingError::typeMismatch(path, "array");
    // The size is held against the budget before the reserve, so an oversized list is refused
    // before memory is set aside for it.
    if (j.size() > budget) throw DecodingError::dataCorrupted(path, "too many points");
    budget -= j.size();
    std::vector<Vec2> out;
    out.reserve(j.size());
    std::vector<double> coordinates;
    for (const auto& p : j) {
        const Vec2 v = Vec2::fromJson(p);
        coordinates.push_back(v.x);
        coordinates.push_back(v.y);
        out.push_back(v);
    }
    checkCoordinates(coordinates, path);
    return out;
}

SmoothingOriginals::Shape decodeOriginalShape(const nlohmann::json& j, const std::string& path, std::size_t& budget) {
    if (!j.is_object()) throw DecodingError::typeMismatch(path, "object");
    if (!j.contains("points")) throw DecodingError::keyNotFound(path + ".points");
    if (!j.contains("closed")) throw DecodingError::keyNotFound(path + ".closed");
    if (!j.at("closed").is_boolean()) throw DecodingError::typeMismatch(path + ".closed", "bool");
    SmoothingOriginals::Shape s;
    s.points = decodeOriginalPoints(j.at("points"), path + ".points", budget);
    s.closed = j.at("closed").get<bool>();
    // The curve is optional: a missing or null one leaves s.curve empty.
    if (j.contains("curve") && !j.at("curve").is_null()) {
        PathCurve c = PathCurve::fromJson(j.at("curve"));
        const std::size_t flat = c.flattenedSize();
        // A short curve can flatten to many points, so it is charged by its flattened size. A
        // shape of 500 points whose curve flattens to 2000 takes 2500 from the budget.
        if (flat > VectorPath::maxFlattenedOnRead || flat > budget)
            throw DecodingError::dataCorrupted(path + ".curve", "curve too detailed");
        budget -= flat;
        s.curve = std::move(c);
    }
    return s;
}

Uuid decodeOriginalID(const nlohmann::json& j, const std::string& path) {
    if (!j.is_string()) throw DecodingError::typeMismatch(path, "string");
    const auto id = Uuid::parse(j.get<std::string>());
    if (!id) throw DecodingError::dataCorrupted(path, "not a UUID");
    return *id;
}

} // namespace

void SmoothingOriginals::remember(const std::vector<VectorPath>& paths, const Project& project) {
    // An id already in the map keeps its shape, so smoothing a path a second time does not replace
    // the original with the smoothed one.
    for (const VectorPath& p : paths)
        if (!shapes.contains(p.id)) shapes.emplace(p.id, Shape{p.points(), p.closed(), p.curve()});
    // This runs after the insertions, and the entries just added survive because their paths are
    // in the list.
    std::erase_if(shapes, [&](const auto& entry) {
        const Uuid& id = entry.first;
        const auto same = [&](const VectorPath& p) { return p.id == id; };
        return std::none_of(paths.begin(), paths.end(), same) && !project.path(id);
    });
}

// Ids and shapes alternate in one flat array, so two shapes give four elements. The map's order
// makes equal records come out in the same order.
nlohmann::json SmoothingOriginals::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, s] : shapes) {
        nlohmann::json shape = {{"closed", s.closed}};
        nlohmann::json pts = nlohmann::json::array();
        for (Vec2 p : s.points) pts.push_back(p.toJson());
        shape["points"] = std::move(pts);
        if (s.curve) shape["curve"] = s.curve->toJson();
        list.push_back(id.string());
        list.push_back(std::move(shape));
    }
    return {{"shapes", std::move(list)}};
}

SmoothingOriginals SmoothingOriginals::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw DecodingError::typeMismatch("", "object");
    if (!j.contains("shapes")) throw DecodingError::keyNotFound("shapes");
    const nlohmann::json& m = j.at("shapes");
    SmoothingOriginals out;
    std::size_t budget = maxPoints;
    if (m.is_array()) {
        // An odd count means the last id has no shape, and the loop below would read past the end.
        if (m.size() % 2 != 0) throw DecodingError::dataCorrupted("shapes", "a key without a value");
        for (std::size_t i = 0; i < m.size(); i += 2) {
            const std::string at = "shapes[" + std::to_string(i) + "]";
            // Both errors of a pair name the index of its id. If an id occurs twice the later
            // shape wins, though both are charged to the budget.
            out.shapes[decodeOriginalID(m[i], at)] = decodeOriginalShape(m[i + 1], at, budget);
        }
    } else if (m.is_object()) {
        for (const auto& [text, value] : m.items())
            out.shapes[decodeOriginalID(text, "shapes." + text)] = decodeOriginalShape(value, "shapes." + text, budget);
    } else {
        throw DecodingError::typeMismatch("shapes", "array");
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> SmoothingOriginals::data() const {
    // An empty record gives no bytes at all, rather than JSON with an empty list.
    if (shapes.empty()) return std::nullopt;
    try {
        const std::string text = toJson().dump();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SmoothingOriginals SmoothingOriginals::load(const Project& project) {
    const auto value = project.pluginValue(key);
    if (!value) return {};
    try {
        return fromJson(*value);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace quarn
