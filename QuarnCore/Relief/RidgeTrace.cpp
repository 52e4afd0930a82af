// Ridge and valley tracing of ReliefTrace: centre lines of thin features and
// outlines of broad ones, found in the local relief of a height grid.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/DistanceTransform.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnCore/Tracing/BitmapTracer.h"

namespace quarn::ReliefTrace {

namespace {

constexpr double minRelief = 0.015;        // mm: local relief spans below this are no detail
constexpr double fineSigma = 0.7;          // cells
constexpr double weightFloor = 1e-4;       // blurred weights below this hold no model
constexpr double plateauSlack = 0.005;     // map units a pocket may lie off the feature's side
constexpr double broadProminence = 3.5;    // background prominence over local prominence that rules a feature out
constexpr double axisMinAngle = 25;        // degrees
constexpr std::int64_t axisMaxCells = 1'000'000;
constexpr double closedGap = 1e-9;         // mm

std::size_t idx(std::int64_t i) { return static_cast<std::size_t>(i); }

double clampTo(double v, Range r) { return std::clamp(v, r.lo, r.hi); }

// Blurred values divided by blurred weights, 0 where the weights hold no model.
std::vector<float> normalised(std::vector<float> values, const std::vector<float>& weights) {
    // Dividing undoes the dimming that unmodelled cells cause: a blurred value of 0.2 over a
    // blurred weight of 0.5 gives 0.4. The values must have been multiplied by the same weights
    // before blurring.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = weights[i] > weightFloor ? values[i] / weights[i] : 0.f;
    return values;
}

// Greatest (or least) value within `rad` cells along one line of `n` samples
// `stride` apart, by a monotone queue so the cost does not grow with rad.
void windowLine(const double* in, double* out, std::int64_t n, std::int64_t stride, std::int64_t rad, bool greatest) {
    // The queue holds sample indices in rising order, their values getting strictly worse from
    // front to back, so the front is the best in the window. A newcomer evicts worse or equal
    // ones, which it outlasts.
    std::deque<std::int64_t> q;
    auto better = [&](double a, double b) { return greatest ? a >= b : a <= b; };
    std::int64_t next = 0;
    // With in = 1, 3, 2, rad = 1 and greatest set, the 3 evicts the 1 at i = 0 and stays in front
    // to the end, giving 3, 3, 3. Near the ends of the line the window is cut short.
    for (std::int64_t i = 0; i < n; ++i) {
        // Sample i itself has entered by the end of this loop, so the queue is not empty when its
        // front is read below, given rad >= 0.
        for (; next < n && next <= i + rad; ++next) {
            while (!q.empty() && better(in[next * stride], in[q.back() * stride])) q.pop_back();
            q.push_back(next);
        }
        while (q.front() < i - rad) q.pop_front();
        out[i * stride] = in[q.front() * stride];
    }
}

std::vector<double> window(const std::vector<double>& grid, std::int64_t w, std::int64_t h, std::int64_t rad,
                           bool greatest) {
    // Rows first, then columns over the row results, which yields the extreme of a square of 2 *
    // rad + 1 cells a side. Separate buffers are needed because windowLine rereads its input after
    // writing earlier outputs.
    std::vector<double> rows(grid.size()), out(grid.size());
    for (std::int64_t y = 0; y < h; ++y) windowLine(grid.data() + y * w, rows.data() + y * w, w, 1, rad, greatest);
    for (std::int64_t x = 0; x < w; ++x) windowLine(rows.data() + x, out.data() + x, h, w, rad, greatest);
    return out;
}

// The cells within rad of a plateau cell, none when the plateau is empty.
std::optional<std::vector<std::uint8_t>> flankBand(const std::vector<std::uint8_t>& plateau, std::int64_t w,
                                                   std::int64_t h, std::int64_t rad) {
    // Without a plateau cell there is nothing to measure from; trace then passes a null exclusion
    // to features.
    if (std::find(plateau.begin(), plateau.end(), std::uint8_t{1}) == plateau.end()) return std::nullopt;
    std::vector<std::uint8_t> away(plateau.size());
    for (std::size_t i = 0; i < plateau.size(); ++i) away[i] = plateau[i] ? 0 : 1;
    const auto d2 = DistanceTransform::squaredDistanceToOutside(away, w, h, false);
    std::vector<std::uint8_t> band(plateau.size());
    const double limit = double(rad) * double(rad);
    for (std::size_t i = 0; i < band.size(); ++i) band[i] = d2[i] <= limit ? 1 : 0;
    return band;
}

} // namespace

// Options and Which ----------------------------------------------------------

std::string_view rawValue(Which which) {
    switch (which) {
    case Which::ridges: return "ridges";
    case Which::valleys: return "valleys";
    case Which::both: break;
    }
    return "both";
}

std::optional<Which> whichFromRawValue(std::string_view text) {
    for (Which w : allWhich)
        if (rawValue(w) == text) return w;
    return std::nullopt;
}

nlohmann::json toJson(Which which) { return std::string(rawValue(which)); }

Which whichFromJson(const nlohmann::json& j) {
    const std::string text = json::asString(j, "which");
    const auto which = whichFromRawValue(text);
    if (!which) throw DecodingError::dataCorrupted("which", "Unknown trace kind \"" + text + "\".");
    return *which;
}

Options Options::sanitized() const {
    Options o = *this;
    // Non-finite numbers are replaced before clamping because std::clamp hands NaN back unchanged.
    // Infinity therefore becomes the default, not the end of the range.
    if (!std::isfinite(o.sensitivity)) o.sensitivity = defaultSensitivity;
    if (!std::isfinite(o.maxLineWidth)) o.maxLineWidth = defaultMaxLineWidth;
    if (!std::isfinite(o.minLength)) o.minLength = defaultMinLength;
    o.sensitivity = clampTo(o.sensitivity, sensitivityRange);
    o.maxLineWidth = clampTo(o.maxLineWidth, maxLineWidthRange);
    o.minLength = clampTo(o.minLength, minLengthRange);
    return o;
}

// Stages ---------------------------------------------------------------------

std::vector<float> widePass(std::span<const float> values, std::span<const float> weights, std::int64_t width,
                            std::int64_t height, double sigma) {
    // Values must arrive already multiplied by their weights; an empty span means that every cell
    // counts fully.
    const bool weighted = !weights.empty();
    // A wide blur is done on blocks of f cells a side: sigma 30 gives f = 7 and a block sigma of
    // about 4.3. Sigmas below 8, or not finite, leave f under 2 and take the direct blur.
    const std::int64_t f = std::isfinite(sigma) ? static_cast<std::int64_t>(std::floor(sigma / 4)) : 0;
    if (f < 2) {
        auto blurred = BitmapTracer::gaussianBlur(values, width, height, sigma);
        if (!weighted) return blurred;
        return normalised(std::move(blurred), BitmapTracer::gaussianBlur(weights, width, height, sigma));
    }
    // Rounded up so that a partial last block holds the remainder: 10 cells at f = 4 make 3
    // blocks, the last with 2 cells across.
    const std::int64_t bw = (width + f - 1) / f, bh = (height + f - 1) / f;
    std::vector<float> sum(idx(bw * bh), 0.f), weight(idx(bw * bh), 0.f);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // Blocks collect sums, not averages. Dividing by the block weights after the blur then
            // corrects for partial blocks and masked cells alike.
            const std::size_t b = idx((y / f) * bw + x / f), i = idx(y * width + x);
            sum[b] += values[i];
            weight[b] += weighted ? weights[i] : 1.f;
        }
    const double blockSigma = sigma / double(f);
    const std::vector<float> coarse = normalised(BitmapTracer::gaussianBlur(sum, bw, bh, blockSigma),
                                                 BitmapTracer::gaussianBlur(weight, bw, bh, blockSigma));

    // Back to full size bilinearly, block centres at (k + 0.5) * f.
    struct Tap {
        std::int64_t a, b;
        double t;
    };
    auto taps = [&](std::int64_t n, std::int64_t blocks) {
        std::vector<Tap> out(idx(n));
        for (std::int64_t i = 0; i < n; ++i) {
            // At f = 4 cell 5 lies at 5.5 / 4 - 0.5 = 0.875, so it takes 0.125 of block 0 and
            // 0.875 of block 1. Cell 0 would land at -0.375 and is clamped to block 0, so nothing
            // is extrapolated at the edges.
            const double t = std::clamp((double(i) + 0.5) / double(f) - 0.5, 0.0, double(blocks - 1));
            const auto a = static_cast<std::int64_t>(std::floor(t));
            out[idx(i)] = {a, std::min(a + 1, blocks - 1), t - double(a)};
        }
        return out;
    };
    const auto across = taps(width, bw), down = taps(height, bh);
    std::vector<float> out(idx(width * height));
    for (std::int64_t y = 0; y < height; ++y) {
        const Tap& r = down[idx(y)];
        for (std::int64_t x = 0; x < width; ++x) {
            const Tap& c = across[idx(x)];
            auto at = [&](std::int64_t row, std::int64_t col) { return double(coarse[idx(row * bw + col)]); };
            const double top = at(r.a, c.a) * (1 - c.t) + at(r.a, c.b) * c.t;
            const double bottom = at(r.b, c.a) * (1 - c.t) + at(r.b, c.b) * c.t;
            out[idx(y * width + x)] = static_cast<float>(top * (1 - r.t) + bottom * r.t);
        }
    }
    return out;
}

std::vector<Component> components(std::span<const std::uint8_t> cells, std::int64_t width, std::int64_t height) {
    // Cells touching by a side or a corner belong together. Components come out in row order of
    // their first cell; a mask smaller than the grid gives none.
    std::vector<Component> out;
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(cells.size()) < width * height) return out;
    std::vector<std::uint8_t> taken(idx(width * height), 0);
    for (std::int64_t start = 0; start < width * height; ++start) {
        if (!cells[idx(start)] || taken[idx(start)]) continue;
        Component c{start % width, start / width, start % width, start / width, {start}};
        taken[idx(start)] = 1;
        for (std::size_t k = 0; k < c.cells.size(); ++k) { // the list is the queue
            const std::int64_t x = c.cells[k] % width, y = c.cells[k] / width;
            c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x);
            c.y0 = std::min(c.y0, y), c.y1 = std::max(c.y1, y);
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const std::int64_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const std::int64_t n = ny * width + nx;
                    if (!cells[idx(n)] || taken[idx(n)]) continue;
                    // Marked on entry to the list, not on visit, so a cell reached from several
                    // neighbours is listed once.
                    taken[idx(n)] = 1;
                    c.cells.push_back(n);
                }
        }
        out.push_back(std::move(c));
    }
    return out;
}

void fillPlateaus(std::vector<std::uint8_t>& grid, std::int64_t width, std::int64_t height, std::int64_t x0,
                  std::int64_t y0, const Frame& frame, std::span<const float> heights, int sign) {
    // On a broad flat top the fine and wide blurs agree, so the threshold in trace can leave only
    // a ring of cells. This fills such enclosed pockets in place when their height matches the
    // ring, and leaves other holes open.
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(grid.size()) < width * height) return;
    // The local grid carries a margin that may reach past the frame, and those cells have no
    // height. heightAt does no check of its own, so it is called only after inWork.
    auto inWork = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t x = x0 + i, y = y0 + j;
        return x >= 0 && y >= 0 && x < frame.width && y < frame.height &&
               idx(y * frame.width + x) < heights.size();
    };
    auto heightAt = [&](std::int64_t i, std::int64_t j) {
        return double(heights[idx((y0 + j) * frame.width + x0 + i)]);
    };

    // Four-connected floods through unset cells.
    std::vector<std::uint8_t> seen(grid.size(), 0);
    // Cells already in the list are the seeds and must be marked seen. Moving only by sides
    // matters: features join by corners too, so a diagonal chain of feature cells holds the flood
    // back.
    auto flood = [&](std::vector<std::int64_t>& cells) {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const std::int64_t i = cells[k] % width, j = cells[k] / width;
            const std::int64_t next[4][2] = {{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
                const std::int64_t c = n[1] * width + n[0];
                if (grid[idx(c)] || seen[idx(c)]) continue;
                seen[idx(c)] = 1;
                cells.push_back(c);
            }
        }
    };
    // Unset border cells are all seeds, so whatever unset cells this flood misses are closed in by
    // the feature.
    std::vector<std::int64_t> outside;
    for (std::int64_t j = 0; j < height; ++j)
        for (std::int64_t i = 0; i < width; ++i) {
            if (i != 0 && j != 0 && i != width - 1 && j != height - 1) continue;
            const std::int64_t c = j * width + i;
            if (grid[idx(c)] || seen[idx(c)]) continue;
            seen[idx(c)] = 1;
            outside.push_back(c);
        }
    flood(outside);

    struct Mean {
        double sum = 0;
        std::int64_t n = 0;
    };
    auto meanOf = [&](const std::vector<std::int64_t>& cells) {
        Mean m;
        for (std::int64_t c : cells)
            if (inWork(c % width, c / width)) m.sum += heightAt(c % width, c / width), ++m.n;
        return m;
    };
    std::vector<std::int64_t> featureCells;
    for (std::int64_t c = 0; c < width * height; ++c)
        if (grid[idx(c)]) featureCells.push_back(c);
    const Mean feature = meanOf(featureCells), out = meanOf(outside);
    if (feature.n == 0 || out.n == 0) return;
    const double featureMean = feature.sum / double(feature.n), outsideMean = out.sum / double(out.n);

    for (std::int64_t start = 0; start < width * height; ++start) {
        if (grid[idx(start)] || seen[idx(start)]) continue;
        seen[idx(start)] = 1;
        std::vector<std::int64_t> pocket{start};
        flood(pocket);
        const Mean m = meanOf(pocket);
        if (m.n == 0) continue;
        // For a ridge with feature mean 0.80 and outside mean 0.30, a pocket at 0.798 passes 0.80
        // - 0.005 and lies nearer 0.80, so it is filled; one at 0.50 stays a hole. The means are
        // not updated as pockets fill, so the order of pockets has no effect.
        const double pocketMean = m.sum / double(m.n);
        const bool onSide =
            sign > 0 ? pocketMean >= featureMean - plateauSlack : pocketMean <= featureMean + plateauSlack;
        if (onSide && std::abs(pocketMean - featureMean) < std::abs(pocketMean - outsideMean))
            for (std::int64_t c : pocket) grid[idx(c)] = 1;
    }
}

std::vector<Polyline> chain(std::vector<Polyline> pieces, double joinDistance, double pruneLength) {
    std::erase_if(pieces, [](const Polyline& p) { return p.size() < 2; });
    if (pieces.empty()) return pieces;
    // Four points are the least for a closed outline: a triangle whose first point is repeated.
    // Closed pieces have no free ends, so pruning and joining pass them by.
    auto isClosed = [](const Polyline& p) {
        return p.size() >= 4 && p.front().distance(p.back()) <= closedGap;
    };

    // Ends matched to nodes in creation order; per piece the node of its start and of its end.
    struct Ends {
        std::vector<std::int64_t> start, end;
        std::int64_t nodeCount = 0;
    };
    // An end takes the first node within reach, not the nearest, and a node stays where its first
    // end lay. Indices hold only for the present pieces, so both loops below rebuild the nodes
    // each round.
    auto nodes = [&]() {
        Ends e;
        std::vector<Vec2> at;
        auto node = [&](Vec2 p) {
            for (std::size_t k = 0; k < at.size(); ++k)
                if (at[k].distance(p) <= joinDistance) return static_cast<std::int64_t>(k);
            at.push_back(p);
            return static_cast<std::int64_t>(at.size() - 1);
        };
        for (const Polyline& p : pieces) {
            e.start.push_back(node(p.front()));
            e.end.push_back(node(p.back()));
        }
        e.nodeCount = static_cast<std::int64_t>(at.size());
        return e;
    };

    // Spurs: a short open piece with one free end whose other end is a junction.
    for (bool removed = true; removed;) {
        removed = false;
        const Ends e = nodes();
        std::vector<std::int64_t> degree(idx(e.nodeCount), 0);
        for (std::size_t k = 0; k < pieces.size(); ++k)
            if (!isClosed(pieces[k])) ++degree[idx(e.start[k])], ++degree[idx(e.end[k])];
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (isClosed(pieces[k]) || !(points::length(pieces[k], false) < pruneLength)) continue;
            const std::int64_t a = degree[idx(e.start[k])], b = degree[idx(e.end[k])];
            if ((a == 1 && b >= 3) || (b == 1 && a >= 3)) {
                // One spur goes per round, since a removal changes the degrees: where two short
                // spurs meet a long piece, dropping the first lowers the junction from 3 to 2 and
                // the second is kept.
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
                removed = true;
                break;
            }
        }
    }

    // Joins: two different open pieces meeting alone at a node become one.
    for (bool joined = true; joined;) {
        joined = false;
        const Ends e = nodes();
        struct End {
            std::size_t piece;
            bool atStart;
        };
        std::vector<std::vector<End>> at(idx(e.nodeCount));
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (isClosed(pieces[k])) continue;
            at[idx(e.start[k])].push_back({k, true});
            at[idx(e.end[k])].push_back({k, false});
        }
        for (const auto& ends : at) {
            if (ends.size() != 2 || ends[0].piece == ends[1].piece) continue;
            Polyline a = pieces[ends[0].piece], b = pieces[ends[1].piece];
            // Turned so that a ends and b starts at the node. b's first point is then dropped,
            // since it marks the same joint as a's last.
            if (ends[0].atStart) std::reverse(a.begin(), a.end());
            if (!ends[1].atStart) std::reverse(b.begin(), b.end());
            a.insert(a.end(), b.begin() + 1, b.end());
            const std::size_t lo = std::min(ends[0].piece, ends[1].piece), hi = std::max(ends[0].piece, ends[1].piece);
            // The higher index is erased first so that the lower one still points at its piece.
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(hi));
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(lo));
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(lo), std::move(a));
            joined = true;
            // The node table holds indices from before the erasures, so the round ends here and
            // the nodes are built anew. Each join leaves one piece fewer, which bounds the loop.
            break;
        }
    }
    return pieces;
}

Features features(std::span<const std::uint8_t> cells, const Frame& frame, const Options& options,
                  std::span<const double> band, std::span<const double> band2, int sign,
                  std::span<const float> heights, const std::vector<std::uint8_t>* exclude) {
    Features out;
    const std::int64_t w = frame.width, h = frame.height;
    // Sized even when the inputs are too short, so trace can pass the plateau on to flankBand.
    // sign is 1 for ridges and -1 for valleys.
    out.plateau.assign(idx(std::max<std::int64_t>(w * h, 0)), 0);
    const std::size_t n = out.plateau.size();
    if (w <= 0 || h <= 0 || cells.size() < n || band.size() < n || band2.size() < n || heights.size() < n)
        return out;
    const double cw = frame.cellWidth, ch = frame.cellHeight, cell = frame.cellSize;

    for (const Component& comp : components(cells, w, h)) {
        if (comp.cells.size() < 3) continue;
        if (std::max(double(comp.x1 - comp.x0 + 1) * cw, double(comp.y1 - comp.y0 + 1) * ch) < options.minLength)
            continue;
        if (exclude && exclude->size() >= n) {
            std::size_t excluded = 0;
            for (std::int64_t c : comp.cells) excluded += (*exclude)[idx(c)] ? 1 : 0;
            // Dropped only when more than half is excluded: of 10 cells, 5 excluded keep the
            // component and 6 drop it.
            if (comp.cells.size() < 2 * excluded) continue;
        }
        // It must rise (or sink) locally, and not be mostly part of a larger swell.
        double s1 = 0, s2 = 0;
        // Multiplying by sign makes both sums positive for a feature of the wanted kind. With s1 =
        // 2 the limit is 3.5 * 2 = 7, so s2 = 8 rules the feature out and s2 = 6 lets it through.
        for (std::int64_t c : comp.cells) s1 += sign * band[idx(c)], s2 += sign * band2[idx(c)];
        if (!(s1 > 0 && s2 < broadProminence * s1)) continue;

        // Two empty cells on each side keep the feature off the window's border, so the outside
        // flood can run round it. The origin may be negative near the frame's edge.
        const std::int64_t ox = comp.x0 - 2, oy = comp.y0 - 2;
        const std::int64_t gw = comp.x1 - comp.x0 + 5, gh = comp.y1 - comp.y0 + 5;
        std::vector<std::uint8_t> local(idx(gw * gh), 0);
        for (std::int64_t c : comp.cells) local[idx((c / w - oy) * gw + (c % w - ox))] = 1;
        fillPlateaus(local, gw, gh, ox, oy, frame, heights, sign);

        std::vector<float> pixels(local.size());
        for (std::size_t i = 0; i < local.size(); ++i) pixels[i] = local[i] ? 0.f : 1.f;
        const TraceResult traced = BitmapTracer::trace(GrayImage(gw, gh, std::move(pixels)),
                                                       TraceOptions(0.5, false, 0.7, 1, 0.5));
        // The tracer counts y upward from the picture's bottom edge.
        std::vector<Polyline> loops;
        for (const auto& loop : traced.loops) {
            if (loop.size() < 3) continue;
            // Row 0 of the grid lies at rect.maxY. With oy = 3 and gh = 10, a point at p.y = 10 is
            // on the window's top edge and lands 3 rows below maxY.
            Polyline placed;
            placed.reserve(loop.size());
            for (const Vec2& p : loop)
                placed.push_back({(p.x + double(ox)) * cw + frame.rect.minX,
                                  frame.rect.maxY - (double(oy + gh) - p.y) * ch});
            loops.push_back(std::move(placed));
        }
        if (loops.empty()) continue;

        const auto d2 = DistanceTransform::squaredDistanceToOutside(local, gw, gh, true);
        double deepest = -1;
        for (std::size_t i = 0; i < local.size(); ++i)
            if (local[i]) deepest = std::max(deepest, d2[i]);
        // The half cell taken off leads from the centre of the nearest outside cell to the edge: a
        // strip 3 cells wide has a deepest distance of 2, and 2 - 0.5 = 1.5 is half its width.
        const double halfWidth = std::max(0.0, (deepest < 0 ? 0.0 : std::sqrt(deepest)) - 0.5) * cell;

        // Thin features become centre lines, broad ones outlines. The extra half cell allows for
        // grid rounding: with a maximum width of 1 mm and 0.2 mm cells, half widths up to 0.6 mm
        // count as thin.
        if (options.maxLineWidth * 0.5 + cell * 0.5 >= halfWidth) {
            std::vector<Polyline> axis;
            try {
                const DistanceField field(loops, cell, cell * 0.5, axisMaxCells);
                axis = field.medialAxis(axisMinAngle, cell * 0.5);
            } catch (const DistanceFieldError&) {
                continue; // outlines no field can hold give no centre line
            }
            const double shortest = std::max(options.minLength * 0.5, 2 * cell);
            // Pieces are joined across gaps of about one cell, and spurs shorter than the widest
            // allowed line are cut, which is the scale of the branches a medial axis sends into
            // corners.
            for (Polyline& line : chain(std::move(axis), cell, std::max(options.maxLineWidth, 3 * cell)))
                if (line.size() >= 2 && points::length(line, false) >= shortest) out.lines.push_back(std::move(line));
        } else {
            // The outlines of holes go out with the rest. Only broad features mark the plateau,
            // which trace widens into the band where the other kind is suppressed.
            for (Polyline& loop : loops) out.shapes.push_back(std::move(loop));
            for (std::int64_t j = 0; j < gh; ++j)
                for (std::int64_t i = 0; i < gw; ++i) {
                    const std::int64_t x = ox + i, y = oy + j;
                    if (local[idx(j * gw + i)] && x >= 0 && y >= 0 && x < w && y < h) out.plateau[idx(y * w + x)] = 1;
                }
        }
    }
    return out;
}

// The pipeline ---------------------------------------------------------------

Result trace(const HeightMap& full, const Rect2& rect, double depth, const Options& given) {
    const Options options = given.sanitized();
    Result result;
    // Written as !(x > 0) so that NaN is refused too. Unusable input gives an empty result, not an
    // error.
    if (full.width < 3 || full.height < 3 || !(rect.width() > 0) || !(rect.height() > 0) || !(depth > 0) ||
        static_cast<std::int64_t>(full.values.size()) < full.width * full.height ||
        (full.mask && static_cast<std::int64_t>(full.mask->size()) < full.width * full.height))
        return result;
    std::optional<HeightMap> reduced;
    if (const auto side = tracedSide(full.width, full.height)) reduced = ReliefDetail::downsample(full, *side);
    const HeightMap& map = reduced ? *reduced : full;
    const std::int64_t w = map.width, h = map.height;
    const std::size_t n = idx(w * h);

    std::vector<float> weight(n, 1.f), v(n);
    bool anyUncovered = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (map.mask && !(*map.mask)[i]) weight[i] = 0.f, anyUncovered = true;
        // Uncovered cells are zeroed before the blurs, as normalised and widePass need.
        v[i] = map.values[i] * weight[i];
    }
    Frame frame{w, h, rect.width() / double(w), rect.height() / double(h), 0, rect};
    frame.cellSize = std::min(frame.cellWidth, frame.cellHeight);
    // A maximum width of 2 mm on 0.1 mm cells gives 20 cells; the background blur then uses 80.
    // The floor of 1.5 keeps the wide blur broader than the fine one when cells are coarse.
    const double sigma = std::max(options.maxLineWidth / frame.cellSize, 1.5); // cells

    std::vector<float> fine = BitmapTracer::gaussianBlur(v, w, h, fineSigma);
    std::vector<float> wide = BitmapTracer::gaussianBlur(v, w, h, sigma);
    if (map.mask) {
        fine = normalised(std::move(fine), BitmapTracer::gaussianBlur(weight, w, h, fineSigma));
        wide = normalised(std::move(wide), BitmapTracer::gaussianBlur(weight, w, h, sigma));
    }
    const std::vector<float> background =
        widePass(v, map.mask ? std::span<const float>(weight) : std::span<const float>(), w, h, 4 * sigma);

    // No cell near the mask's edge starts a feature: the blurs there mix in the background.
    std::vector<std::uint8_t> covered(n);
    for (std::size_t i = 0; i < n; ++i) covered[i] = weight[i] > 0 ? 1 : 0;
    if (anyUncovered) { // a mask leaving nothing out has no edge to keep away from
        const auto d2 = DistanceTransform::squaredDistanceToOutside(covered, w, h, false);
        const double limit = (1.5 * sigma) * (1.5 * sigma);
        for (std::size_t i = 0; i < n; ++i)
            if (covered[i] && d2[i] <= limit) covered[i] = 0;
    }

    std::vector<double> band(n, 0), band2(n, 0);
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (!covered[i]) continue;
        // band sets detail against its near surroundings, band2 against a blur four times as wide.
        // depth scales both to mm, and uncovered cells keep 0.
        band[i] = (double(fine[i]) - double(wide[i])) * depth;
        band2[i] = (double(fine[i]) - double(background[i])) * depth;
        lo = std::min(lo, band[i]);
        hi = std::max(hi, band[i]);
    }
    // With no covered cell lo and hi are still infinite; a flat map fails the span test.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > minRelief)) return result;

    const auto rad = static_cast<std::int64_t>(std::ceil(1.5 * sigma));
    const std::vector<double> localMax = window(band, w, h, rad, true), localMin = window(band, w, h, rad, false);
    // At a sensitivity of 0.1 a span of 2 mm gives 0.2 mm; a span of 0.05 mm would give 0.005 and
    // is held at minRelief.
    const double threshold = std::max(minRelief, options.sensitivity * (hi - lo));
    std::vector<std::uint8_t> ridgeCells(n, 0), valleyCells(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!covered[i]) continue;
        // A ridge beside a valley more than twice as deep is the valley's rim, and the reverse.
        ridgeCells[i] = band[i] > threshold && localMin[i] > -2 * band[i];
        // A cell at -0.3 with a localMax of 0.7 fails, since 0.7 is not below 0.6; with 0.5 it
        // stays a valley.
        valleyCells[i] = band[i] < -threshold && localMax[i] < -2 * band[i];
    }

    // First passes only for their plateaus: features of one kind mostly on the
    // flanks of the other kind's shapes are not traced. Each serves the other kind only.
    if (options.which != Which::valleys) {
        const Features v0 = features(valleyCells, frame, options, band, band2, -1, fine, nullptr);
        const auto exclude = flankBand(v0.plateau, w, h, rad);
        Features f = features(ridgeCells, frame, options, band, band2, 1, fine, exclude ? &*exclude : nullptr);
        result.ridges = std::move(f.lines);
        for (Polyline& s : f.shapes) result.shapes.push_back(std::move(s));
    }
    if (options.which != Which::ridges) {
        // Computed without exclusion rather than taken from the ridge pass above, so valleys come
        // out the same whether one kind or both are asked for. Valley shapes follow ridge shapes
        // in the shared list.
        const Features r0 = features(ridgeCells, frame, options, band, band2, 1, fine, nullptr);
        const auto exclude = flankBand(r0.plateau, w, h, rad);
        Features f = features(valleyCells, frame, options, band, band2, -1, fine, exclude ? &*exclude : nullptr);
        result.valleys = std::move(f.lines);
        for (Polyline& s : f.shapes) result.shapes.push_back(std::move(s));
    }
    return result;
}

Counts count(const HeightMap& map, const Rect2& rect, double depth, const Options& options, std::int64_t maxSide) {
    // The smaller map has larger cells, so the counts can differ from those of a trace at full
    // size.
    const Result r = trace(ReliefDetail::downsample(map, maxSide), rect, depth, options);
    return {r.lineCount(), r.shapeCount()};
}

} // namespace quarn::ReliefTrace

std::size_t std::hash<quarn::ReliefTrace::Options>::operator()(const quarn::ReliefTrace::Options& o) const noexcept {
    return quarn::Hasher()
        .add(o.sensitivity)
        .add(o.maxLineWidth)
        .add(o.minLength)
        .add(static_cast<std::int64_t>(o.which))
        .value();
}

std::size_t std::hash<quarn::ReliefTrace::Result>::operator()(const quarn::ReliefTrace::Result& r) const noexcept {
    quarn::Hasher h;
    for (const auto* list : {&r.ridges, &r.valleys, &r.shapes}) {
        // The size goes in first to mark where one list ends, so a line held in ridges feeds the
        // hasher differently from the same line in valleys.
        h.add(static_cast<std::int64_t>(list->size()));
        for (const auto& line : *list) h.add(line);
    }
    return h.value();
}
