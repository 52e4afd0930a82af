/*
 * Turns a height map into closed outlines at one level and suggests a level to cut at. contours
 * shrinks an oversized map, writes each covered cell's signed height difference from the level
 * into a grid with an outside border, lets isoLoops find the zero line, then scales, simplifies,
 * filters and rotates the loops. defaultLevel works separately, from a histogram spanning the
 * result of heightRange. The functions share no state, but isoLoops keeps only chains that close,
 * so contours needs its border to get loops at the map's edge.
 */
#include "QuarnCore/Relief/ReliefTrace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefDetail.h"

namespace quarn::ReliefTrace {

// Scales by the square root of maxCells / cells so that the area lands near the limit: 4000 × 2000
// is 8,000,000 cells, the factor is 0.7071 and the result 2828. Multiplying in double avoids
// integer overflow.
std::optional<std::int64_t> tracedSide(std::int64_t width, std::int64_t height) {
    const double cells = double(width) * double(height);
    if (!(cells > double(maxCells))) return std::nullopt;
    const double side = std::floor(std::sqrt(double(maxCells) / cells) * double(std::max(width, height)));
    return std::max<std::int64_t>(3, static_cast<std::int64_t>(side));
}

std::optional<Range> heightRange(const HeightMap& map, double depth) {
    // The size test keeps every r * width + c index in range; defaultLevel indexes without a test
    // of its own and relies on this one.
    if (map.width <= 0 || map.height <= 0 || static_cast<std::int64_t>(map.values.size()) < map.width * map.height)
        return std::nullopt;
    std::optional<Range> range;
    for (std::int64_t r = 0; r < map.height; ++r)
        for (std::int64_t c = 0; c < map.width; ++c) {
            if (!map.isCovered(c, r)) continue;
            const double h = double(map.values[static_cast<std::size_t>(r * map.width + c)]) * depth;
            if (!range) range = Range{h, h};
            range->lo = std::min(range->lo, h);
            range->hi = std::max(range->hi, h);
        }
    return range;
}

std::optional<double> defaultLevel(const HeightMap& map, double depth) {
    const auto span = heightRange(map, depth);
    if (!span) return std::nullopt;
    const double lo = span->lo, range = span->hi - span->lo;
    const double middle = lo + range * 0.5;
    // Nearly flat maps stop here, which also keeps the division by range below away from zero.
    if (!(range > 0.015)) return middle;

    std::array<std::int64_t, levelBins> count{};
    std::int64_t n = 0;
    for (std::int64_t r = 0; r < map.height; ++r)
        for (std::int64_t c = 0; c < map.width; ++c) {
            if (!map.isCovered(c, r)) continue;
            const double h = double(map.values[static_cast<std::size_t>(r * map.width + c)]) * depth;
            // With lo 0 and range 4, a height of 1 falls in bin 16. The greatest height gives 64,
            // one past the end, so the next line clamps it to 63.
            const double at = std::floor((h - lo) / range * levelBins);
            ++count[static_cast<std::size_t>(at >= 0 ? std::min(at, double(levelBins - 1)) : 0.0)];
            ++n;
        }
    int peak = 0;
    for (int b = 1; b < levelBins; ++b)
        if (count[static_cast<std::size_t>(b)] > count[static_cast<std::size_t>(peak)]) peak = b;
    // A second peak must hold at least half a percent of the cells.
    const std::int64_t need = n < 200 ? 1 : n / 200;
    auto at = [&](int b) { return b < 0 || b >= levelBins ? std::int64_t{0} : count[static_cast<std::size_t>(b)]; };
    // A candidate needs enough cells, no higher neighbour (equal ones pass), and at least twice
    // the count of the lowest bin between it and the peak. Without that dip, a shoulder of the
    // main peak would pass as a second one.
    auto acceptable = [&](int c) {
        if (at(c) < need || at(c) < at(c - 1) || at(c) < at(c + 1)) return false;
        std::optional<std::int64_t> dip; // the lowest bin between c and the peak
        for (int b = std::min(c, peak) + 1; b < std::max(c, peak); ++b) dip = std::min(dip.value_or(at(b)), at(b));
        return at(c) >= 2 * dip.value_or(0);
    };
    auto search = [&](int first, int last) {
        std::optional<int> best;
        for (int c = first; c <= last; ++c)
            if (acceptable(c) && (!best || at(c) > at(*best))) best = c;
        return best;
    };
    // Starting three bins away leaves at least two bins in between for the dip test. Bins above
    // the peak go first; those below are searched only when none above qualifies, even if they
    // hold more cells.
    std::optional<int> second = peak + 3 <= levelBins - 1 ? search(peak + 3, levelBins - 1) : std::nullopt;
    if (!second && peak >= 3) second = search(0, peak - 3);
    if (!second) return middle;
    // Averages the two bin centres: with lo 0, range 4 and bins 7 and 55, they are 0.46875 and
    // 3.46875, giving 1.96875.
    return (lo + (peak + 0.5) / levelBins * range + lo + (*second + 0.5) / levelBins * range) / 2;
}

std::vector<std::vector<Vec2>> isoLoops(const std::vector<double>& grid, std::int64_t nx, std::int64_t ny) {
    std::vector<std::vector<Vec2>> loops;
    if (nx < 2 || ny < 2 || static_cast<std::int64_t>(grid.size()) < nx * ny) return loops;
    // Horizontal edges are keyed by their left node and vertical ones by their lower node plus
    // this offset, so keys never clash and neighbouring cells name a shared edge alike.
    const std::int64_t vertical = nx * ny;
    std::unordered_map<std::int64_t, Vec2> crossings;
    std::map<std::int64_t, std::int64_t> links; // ascending keys give the loops a fixed order

    auto value = [&](std::int64_t f, std::int64_t t) { return grid[static_cast<std::size_t>(t * nx + f)]; };
    for (std::int64_t t = 0; t + 1 < ny; ++t)
        for (std::int64_t f = 0; f + 1 < nx; ++f) {
            const std::array<std::int64_t, 4> cx{f, f + 1, f + 1, f}, cy{t, t, t + 1, t + 1};
            std::array<double, 4> v{};
            int insideCount = 0;
            for (int k = 0; k < 4; ++k) {
                v[k] = value(cx[k], cy[k]);
                // A value of exactly 0 counts as outside, here and in the edge tests below.
                if (v[k] > 0) ++insideCount;
            }
            if (insideCount == 0 || insideCount == 4) continue;
            const std::array<std::int64_t, 4> keys{t * nx + f, vertical + t * nx + f + 1, (t + 1) * nx + f,
                                                   vertical + t * nx + f};
            struct Crossing {
                int edge;
                std::int64_t key;
                bool inside;
            };
            std::vector<Crossing> found;
            for (int k = 0; k < 4; ++k) {
                const int n = (k + 1) % 4;
                if ((v[k] > 0) == (v[n] > 0)) continue;
                if (!crossings.contains(keys[k])) {
                    const double a = v[k], b = v[n];
                    // Linear interpolation: values 1 and -3 cross at 0.25. An infinite end would
                    // give 0, 1 or NaN, so the midpoint is used.
                    const double s = (std::isinf(a) || std::isinf(b)) ? 0.5 : a / (a - b);
                    const Vec2 p0{double(cx[k]), double(cy[k])}, p1{double(cx[n]), double(cy[n])};
                    crossings.emplace(keys[k], Vec2{p0.x + s * (p1.x - p0.x), p0.y + s * (p1.y - p0.y)});
                }
                found.push_back({k, keys[k], v[k] > 0});
            }
            if (found.size() == 2) {
                // Corners run counter-clockwise, so linking from the edge that starts inside keeps
                // the inside on the left. The neighbouring cell walks the shared edge the other
                // way, so one cell's end is the next one's start.
                if (found[0].inside) links[found[0].key] = found[1].key;
                else links[found[1].key] = found[0].key;
            } else if (found.size() == 4) {
                // Two opposite corners are inside. A positive sum joins them across the cell by
                // linking to the next edge; otherwise each corner is cut off by linking to the
                // previous one. Corners 3, -1, 2, -1 sum to 3 and join.
                const double sum = v[0] + v[1] + v[2] + v[3];
                for (const Crossing& c : found)
                    if (c.inside) links[c.key] = keys[static_cast<std::size_t>((c.edge + (sum > 0 ? 1 : 3)) % 4)];
            }
        }

    std::unordered_set<std::int64_t> visited;
    for (const auto& [start, ignored] : links) {
        if (visited.contains(start)) continue;
        std::vector<Vec2> loop;
        std::int64_t key = start;
        bool closed = false;
        while (true) {
            visited.insert(key);
            loop.push_back(crossings.at(key));
            const auto next = links.find(key);
            if (next == links.end()) break;
            if (next->second == start) {
                closed = true;
                break;
            }
            if (visited.contains(next->second)) break;
            key = next->second;
        }
        // Chains that run off the grid never return to their start and are dropped.
        if (closed && loop.size() >= 3) loops.push_back(std::move(loop));
    }
    return loops;
}

std::vector<std::vector<Vec2>> contours(const HeightMap& full, double depth, const LevelOptions& options,
                                        const Rect2& frame, double rotation) {
    std::vector<std::vector<Vec2>> out;
    if (full.width <= 1 || full.height <= 1 || !(frame.width() > 0) || !(frame.height() > 0) ||
        !std::isfinite(options.level) || !(depth > 0) ||
        static_cast<std::int64_t>(full.values.size()) < full.width * full.height)
        return out;
    // Owns the reduced map for the whole call, since `map` below may refer to it.
    std::optional<HeightMap> reduced;
    if (const auto side = tracedSide(full.width, full.height)) reduced = ReliefDetail::downsample(full, *side);
    const HeightMap& map = reduced ? *reduced : full;
    const std::int64_t w = map.width, h = map.height;

    const std::int64_t nx = w + 2, ny = h + 2;
    // Border nodes and uncovered cells stay at minus infinity, hence outside whichever way
    // `raised` is set.
    std::vector<double> grid(static_cast<std::size_t>(nx * ny), -std::numeric_limits<double>::infinity());
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) {
            if (!map.isCovered(c, r)) continue;
            const double height = double(map.values[static_cast<std::size_t>(r * w + c)]) * depth;
            // Flips the rows, as map row 0 lies at the top of the frame: with h = 3, rows 0 to 2
            // go to grid rows 3 to 1, leaving 0 and 4 as border.
            grid[static_cast<std::size_t>((h - r) * nx + c + 1)] =
                options.raised ? height - options.level : options.level - height;
        }

    const double cw = frame.width() / double(w), ch = frame.height() / double(h);
    const double cell = std::min(cw, ch);
    const double minLength = std::isfinite(options.minLength) ? std::max(options.minLength, 0.0) : 0;
    const Vec2 centre{(frame.minX + frame.maxX) / 2, (frame.minY + frame.maxY) / 2};
    const double cosR = std::cos(rotation), sinR = std::sin(rotation);
    for (const auto& nodes : isoLoops(grid, nx, ny)) {
        std::vector<Vec2> pts;
        pts.reserve(nodes.size());
        // Node 1 is the centre of the first cell, so it maps to half a cell. A midpoint crossing
        // at the border, 0.5, lands exactly on the frame's edge.
        for (const Vec2& p : nodes) pts.push_back({frame.minX + (p.x - 0.5) * cw, frame.minY + (p.y - 0.5) * ch});
        pts = simplifyPolyline(pts, levelSimplify * cell, true);
        if (pts.size() <= 2) continue;
        // Drops specks: a diamond reaching 0.3 of a square cell from its centre covers 0.18 cells
        // and goes.
        if (!(std::abs(points::signedArea(pts)) > 0.25 * cell * cell)) continue;
        const Rect2 b = points::bounds(pts);
        // Measured before rotating, so the angle does not change which loops survive.
        if (std::max(b.width(), b.height()) < minLength) continue;
        if (rotation != 0)
            for (Vec2& p : pts) {
                const double dx = p.x - centre.x, dy = p.y - centre.y;
                p = {centre.x + dx * cosR - dy * sinR, centre.y + dx * sinR + dy * cosR};
            }
        out.push_back(std::move(pts));
    }
    return out;
}

std::vector<std::vector<Vec2>> previewContours(const HeightMap& map, double depth, const LevelOptions& options,
                                               const Rect2& frame, std::int64_t maxSide) {
    return contours(ReliefDetail::downsample(map, maxSide), depth, options, frame, 0);
}

} // namespace quarn::ReliefTrace

std::size_t std::hash<quarn::ReliefTrace::LevelOptions>::operator()(
    const quarn::ReliefTrace::LevelOptions& o) const noexcept {
    // Takes the same members that operator== compares; one added to the struct belongs here too,
    // or options differing only in it share a hash.
    return quarn::Hasher().add(o.level).add(o.raised).add(o.minLength).value();
}
