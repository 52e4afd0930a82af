/*
 * Converts vector paths to and from a JSON payload, and to SVG text. encoded and decode mirror
 * each other around one object holding formatVersion and paths, and pastedPaths then gives the
 * decoded paths new ids and a shift. svg goes one way only: it measures the common bounding box
 * first, because every coordinate it writes is relative to that box.
 */
#include "QuarnCore/Import/VectorClipboard.h"

#include <cmath>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

std::string VectorClipboard::encoded() const {
    json::Json j = json::Json::object();
    j["formatVersion"] = formatVersion;
    json::Json list = json::Json::array();
    for (const VectorPath& p : paths) list.push_back(p.toJson());
    j["paths"] = std::move(list);
    return j.dump();
}

VectorClipboard VectorClipboard::decode(std::string_view payload) {
    const auto j = quarn::json::tryParse(payload);
    // tryParse reports bad syntax as a discarded value instead of throwing, so it becomes a
    // DecodingError before any field is read.
    if (j.is_discarded()) throw DecodingError::dataCorrupted("", "The clipboard data is not valid JSON.");
    json::requireObject(j, "");
    VectorClipboard out;
    out.formatVersion = json::requireInt(j, "formatVersion");
    const json::Json& list = json::requireArray(json::require(j, "paths"), "paths");
    out.paths.reserve(list.size());
    for (const json::Json& p : list) out.paths.push_back(VectorPath::fromJson(p));
    return out;
}

std::vector<VectorPath> VectorClipboard::pastedPaths(Vec2 offset) const {
    std::map<Uuid, Uuid> groups;
    std::vector<VectorPath> out;
    out.reserve(paths.size());
    for (const VectorPath& p : paths) {
        VectorPath copy = p.transformed(Transform2D::translation(offset.x, offset.y));
        copy.id = Uuid::random();
        // try_emplace keeps the first id made for a group, so groups A, A, B become X, X, Y. The
        // map lasts for one call, so pasting twice gives two separate sets of groups.
        if (p.groupID) copy.groupID = groups.try_emplace(*p.groupID, Uuid::random()).first->second;
        out.push_back(std::move(copy));
    }
    return out;
}

std::string VectorClipboard::svg(const std::vector<VectorPath>& paths) {
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : paths) box = box.unionWith(p.bounds());
    if (box.isEmpty()) return {};

    const auto f = [](double v) { return fmt::format("{:.4f}", v); };
    // A size that prints as zero (one straight line) would make readers drop the viewBox.
    const auto size = [&](double v) {
        const std::string s = f(v);
        return s == "0.0000" || s == "-0.0000" ? std::string("0.0001") : s;
    };
    const auto X = [&](Vec2 p) { return f(p.x - box.minX); };
    // Flips y to point down: with maxY 50, a point at y 50 prints 0 and one at y 20 prints 30.
    const auto Y = [&](Vec2 p) { return f(box.maxY - p.y); };
    const std::string w = size(box.width()), h = size(box.height());

    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "mm\" height=\"" + h +
                      "mm\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    for (const VectorPath& p : paths) {
        if (p.points().size() < 2) continue;
        const PathCurve curve = p.curve() ? *p.curve() : PathCurve::polyline(p.points(), p.closed());
        std::string d = "M" + X(curve.start) + " " + Y(curve.start);
        std::size_t count = curve.segments.size();
        // Z draws the straight line back to the start, so a final line segment is left out. A
        // final arc or cubic is still written, because Z cannot bend.
        if (p.closed() && count > 0 && curve.segments.back().isLine()) --count;
        Vec2 prev = curve.start;
        for (std::size_t i = 0; i < count; ++i) {
            const PathSegment& s = curve.segments[i];
            const Vec2 q = s.to;
            if (s.isCubic()) {
                d += " C" + X(s.c1) + " " + Y(s.c1) + " " + X(s.c2) + " " + Y(s.c2) + " " + X(q) + " " + Y(q);
            } else if (s.isArc() && q.distance(prev) > 1e-12 && std::abs(s.bulge) > 1e-12 && std::isfinite(s.bulge)) {
                const double b = s.bulge;
                // The bulge is the tangent of a quarter of the arc's angle. A bulge of 1 over a
                // chord of 10 gives 2 * 10 / 4 = 5, the radius of a half circle.
                const double r = (b * b + 1) * q.distance(prev) / (4 * std::abs(b));
                // A bulge of 2 spans about 4.43 radians, more than half a turn, so it needs the
                // large arc.
                const int large = std::abs(4 * std::atan(b)) > std::numbers::pi ? 1 : 0;
                // A positive bulge turns counterclockwise, which SVG writes as sweep 0 with y
                // down.
                const int sweep = b > 0 ? 0 : 1;
                d += " A" + f(r) + " " + f(r) + " 0 " + std::to_string(large) + " " + std::to_string(sweep) + " " +
                     X(q) + " " + Y(q);
            } else {
                // Also takes arcs with a chord or bulge near zero, or a bulge that is not finite,
                // where the radius formula has no usable result.
                d += " L" + X(q) + " " + Y(q);
            }
            prev = q;
        }
        out += "  <path d=\"" + d + (p.closed() ? " Z" : "") +
               "\" fill=\"none\" stroke=\"black\" stroke-width=\"0.1\"/>\n";
    }
    return out + "</svg>\n";
}

} // namespace quarn
