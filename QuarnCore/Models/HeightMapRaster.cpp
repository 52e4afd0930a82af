// Model files to height maps: the STL reader and the rasteriser.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn {

namespace {

// Puts the bytes together lowest first, whatever the byte order of the machine: 01 02 00 00 gives
// 513. The caller must make sure four bytes can be read at p.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float readF32(const std::uint8_t* p) {
    const std::uint32_t bits = readU32(p);
    float f;
    // Copying the bits is the well-defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Length of a line break at text[i] (CR LF counts as one), or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
    // Plain char may be signed, and then a byte such as 0xC2 would compare as negative and never
    // match below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
    // C2 85 is the UTF-8 form of U+0085, and E2 80 A8 and E2 80 A9 are the line and paragraph
    // separators. The result counts bytes, so the caller can step over the whole sequence.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}

// Adds one corner for a line of exactly "vertex" and three numbers, split at spaces and tabs. Any
// other line, including one with a number that does not parse, adds nothing.
void readVertexLine(std::string_view line, TriangleList& out) {
    std::string_view tokens[4];
    int count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (count == 4) return; // more than four tokens
        tokens[count++] = line.substr(start, i - start);
    }
    if (count != 4 || tokens[0] != "vertex") return;
    const auto x = detail::parseFloat(tokens[1]);
    const auto y = detail::parseFloat(tokens[2]);
    const auto z = detail::parseFloat(tokens[3]);
    if (x && y && z) out.push_back({*x, *y, *z});
}

} // namespace

// The size decides the format, not the leading text: a file is binary when its length is exactly
// 84 bytes plus 50 for each triangle it announces, so 12 triangles need 684 bytes. Anything else
// is read as text.
TriangleList HeightMap::stlTriangles(std::span<const std::uint8_t> data) {
    if (data.size() < 84) throw ImportError::unreadable("the file is too short to be an STL");
    // Held in 64 bits so that 50 * n cannot wrap for any 32-bit count.
    const std::uint64_t n = readU32(data.data() + 80);
    if (data.size() == 84 + 50 * n) {
        TriangleList out;
        // Millions of corners: faulting their memory in by huge pages costs far less.
        reserveInHugePages(out, static_cast<std::size_t>(3 * n));
        for (std::uint64_t t = 0; t < n; ++t) {
            // Skips the 12 bytes of the facet normal. The two bytes after the corners are passed
            // over by the stride of 50.
            const std::uint8_t* rec = data.data() + 84 + 50 * t + 12;
            for (int k = 0; k < 3; ++k, rec += 12) out.push_back({readF32(rec), readF32(rec + 4), readF32(rec + 8)});
        }
        return out;
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // ASCII is a subset of UTF-8, so one check serves both readings.
    if (!detail::isValidUtf8(text) || text.find("vertex") == std::string_view::npos)
        throw ImportError::unreadable("it isn't a binary or text STL");
    TriangleList out;
    std::size_t lineStart = 0;
    // Runs one step past the end, where a break of length 1 is assumed, so a last line without a
    // line break is still read.
    for (std::size_t i = 0; i <= text.size();) {
        const std::size_t br = i < text.size() ? lineBreakAt(text, i) : 1;
        if (br == 0) {
            ++i;
            continue;
        }
        if (i > lineStart) readVertexLine(text.substr(lineStart, i - lineStart), out);
        i += br;
        lineStart = i;
    }
    if (out.size() < 3) throw ImportError::empty();
    // Corners that do not fill a triangle are dropped: 8 become 6.
    out.resize(out.size() - out.size() % 3);
    return out;
}

// Limit on the summed box areas, in cells, that fromTriangles accepts before drawing. It rises
// with the grid and the triangle count but stays between the two fixed bounds.
std::int64_t HeightMap::rasterWorkAllowed(std::int64_t cells, std::int64_t triangles) {
    // Both terms stay far below overflow: cells and triangles are bounded long before.
    const std::int64_t wanted = rasterDepth * std::min(cells, maxRasterWork) +
                                rasterWorkPerTriangle * std::min(triangles, maxRasterWork);
    return std::clamp(wanted, minRasterWork, maxRasterWork);
}

// Goes over the triangles several times: for the bounds that set the grid, for the cost and the
// number per band, for the band lists when there are several bands, and for drawing. The highest
// surface wins in each cell, and the heights are then scaled to 0..1. The size returned is the
// extent after turning the model to the chosen side, in the model's own units.
HeightMap::Conversion HeightMap::fromTriangles(const TriangleList& corners, Orientation orientation,
                                               std::int64_t maxSide, const std::atomic<bool>* cancelled) {
    // A null flag means the conversion cannot be cancelled.
    auto isCancelled = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    maxSide = std::max<std::int64_t>(maxSide, 1);
    const std::size_t triangles = corners.size() / 3;
    // Turns the model so that x runs right, y up and z towards the viewer. Each case is a pure
    // rotation; a wrong sign would mirror the relief.
    auto view = [orientation](const Corner& c) -> Corner {
        switch (orientation) {
        case Orientation::top: return {c.x, c.y, c.z};
        case Orientation::bottom: return {-c.x, c.y, -c.z};
        case Orientation::front: return {c.x, c.z, -c.y};
        case Orientation::back: return {-c.x, c.z, c.y};
        case Orientation::left: return {-c.y, c.z, -c.x};
        case Orientation::right: return {c.y, c.z, c.x};
        }
        return c;
    };
    // Corners are viewed where they are read, never copied: a copy of millions
    // of them costs as much memory as the model and its page faults.
    auto viewed = [&](std::size_t t) {
        return std::array<Corner, 3>{view(corners[3 * t]), view(corners[3 * t + 1]), view(corners[3 * t + 2])};
    };
    // One corner that is not finite rules out the whole triangle. The passes must all apply this
    // same test, or the band lists would not match their counts.
    auto usable = [](const std::array<Corner, 3>& p) {
        bool finite = true;
        for (const Corner& c : p) finite = finite && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
        return finite;
    };
    const float inf = std::numeric_limits<float>::infinity();
    float minU = inf, maxU = -inf, minW = inf, maxW = -inf, minH = inf, maxH = -inf;
    std::size_t kept = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto p = viewed(t);
        if (!usable(p)) continue;
        ++kept;
        for (const Corner& c : p) {
            minU = std::min(minU, c.x);
            maxU = std::max(maxU, c.x);
            minW = std::min(minW, c.y);
            maxW = std::max(maxW, c.y);
            minH = std::min(minH, c.z);
            maxH = std::max(maxH, c.z);
        }
    }
    if (kept == 0) throw ImportError::empty();
    const float du = maxU - minU, dw = maxW - minW, dh = maxH - minH;
    // Written as a negated test so that NaN fails too. Only the two footprint extents must be
    // positive; a flat model with dh of 0 goes on.
    if (!(du > 0 && dw > 0)) throw ImportError::empty();
    // Extents that overflow or cells that underflow cannot make a grid.
    const float s = std::max(du, dw) / static_cast<float>(maxSide);
    if (!std::isfinite(du) || !std::isfinite(dw) || !std::isfinite(dh) || !(s > 0) || !std::isfinite(s))
        throw ImportError::empty();
    // Rounding in extent / cell can land just above a whole number (the longer
    // side may come out as maxSide + 0.000004); that noise must not add a sliver
    // column, so a relative 1e-6 is taken off before rounding up.
    auto cellsFor = [maxSide](float extent, float cell) {
        // For a 50 by 25 model and maxSide 100 the cell is 0.5, giving 100 by 50 cells.
        const double q = static_cast<double>(extent / cell);
        const double n = std::ceil(q - q * 1e-6);
        // The minimum with 9.0e18 comes before the cast, because converting a double outside the
        // integer's range is undefined. Even a very thin side gets 2 cells.
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(n, 9.0e18)), 2,
                                        std::max<std::int64_t>(maxSide, 2) + 1);
    };
    const std::int64_t W = cellsFor(du, s), H = cellsFor(dw, s);
    if (W * H > maxRasterCells)
        throw ImportError::unreadable(fmt::format(
            "a height map of {} x {} cells is more than Tavren makes ({} cells). Choose a smaller resolution and try "
            "again.",
            W, H, maxRasterCells));

    // Each triangle costs the cells of its box; overlapping copies of large
    // triangles can make that grow without bound, so the sum is checked first.
    struct Box {
        std::int64_t c0, c1, r0, r1;
    };
    // Rounds outwards and then clips to the grid. Row 0 lies at maxW, so rows run downwards as in
    // an image. A triangle standing on the right edge can give c0 = W and c1 = W - 1; callers must
    // take c0 > c1 or r0 > r1 as an empty box.
    auto box = [&](const Corner& p0, const Corner& p1, const Corner& p2) {
        const float gx0 = (p0.x - minU) / s, gx1 = (p1.x - minU) / s, gx2 = (p2.x - minU) / s;
        const float gy0 = (maxW - p0.y) / s, gy1 = (maxW - p1.y) / s, gy2 = (maxW - p2.y) / s;
        return Box{std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(std::min({gx0, gx1, gx2})))),
                   std::min<std::int64_t>(W - 1, static_cast<std::int64_t>(std::ceil(std::max({gx0, gx1, gx2})))),
                   std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(std::min({gy0, gy1, gy2})))),
                   std::min<std::int64_t>(H - 1, static_cast<std::int64_t>(std::ceil(std::max({gy0, gy1, gy2}))))};
    };
    // Rows are drawn in bands, one worker a band. Every band takes its
    // triangles in the order of the list, so each cell sees the same
    // triangles in the same order at every worker count (a tie between 0 and
    // -0 keeps the first): the heights are the same to the bit.
    const int workers = std::max(1, GenerationContext::current()->budget().parallelWorkers);
    // A single band needs no lists. It is also used when triangle numbers would not fit the 32-bit
    // entries of inBand. With four bands per worker, one that finishes a light band can take
    // another.
    const std::int64_t bands = std::clamp<std::int64_t>(
        workers == 1 || triangles > std::numeric_limits<std::uint32_t>::max() ? 1 : 4 * std::int64_t{workers}, 1, H);
    // These two must agree, or rows would be drawn twice or left out. For H = 10 and 4 bands, the
    // bands start at rows 0, 3, 5 and 8; row 2 gives 8 / 10 = 0 and row 3 gives 12 / 10 = 1.
    auto bandOf = [&](std::int64_t row) { return row * bands / H; };
    auto bandStart = [&](std::int64_t band) { return (band * H + bands - 1) / bands; };
    // Counts go one slot up, so after the running sum entry k is where band k starts and k + 1
    // where it ends. Counts 5, 2, 4 become 0, 5, 7, 11.
    std::vector<std::size_t> bandEnds(static_cast<std::size_t>(bands) + 1, 0);
    std::int64_t work = 0;
    const std::int64_t workAllowed = rasterWorkAllowed(W * H, static_cast<std::int64_t>(kept));
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto p = viewed(t);
        if (!usable(p)) continue;
        const Box b = box(p[0], p[1], p[2]);
        if (b.c0 <= b.c1 && b.r0 <= b.r1) {
            work += (b.c1 - b.c0 + 1) * (b.r1 - b.r0 + 1);
            if (bands > 1)
                for (std::int64_t k = bandOf(b.r0); k <= bandOf(b.r1); ++k) ++bandEnds[static_cast<std::size_t>(k) + 1];
        }
        // Tested after every triangle, so the sum never gets more than one box beyond the limit.
        if (work > workAllowed)
            throw ImportError::unreadable(
                "its triangles overlap so much that making the height map would take too long. Choose a smaller "
                "resolution or simplify the model in your modeling program and try again.");
    }
    // The triangles of each band, in list order.
    std::vector<std::uint32_t> inBand;
    if (bands > 1) {
        for (std::size_t k = 1; k < bandEnds.size(); ++k) bandEnds[k] += bandEnds[k - 1];
        inBand.resize(bandEnds.back());
        // Separate write positions, because drawBand still needs bandEnds unchanged. A triangle
        // that crosses several bands is listed in each of them.
        std::vector<std::size_t> next(bandEnds.begin(), bandEnds.end() - 1);
        for (std::size_t t = 0; t < triangles; ++t) {
            const auto p = viewed(t);
            if (!usable(p)) continue;
            const Box b = box(p[0], p[1], p[2]);
            if (b.c0 > b.c1 || b.r0 > b.r1) continue;
            for (std::int64_t k = bandOf(b.r0); k <= bandOf(b.r1); ++k)
                inBand[next[static_cast<std::size_t>(k)]++] = static_cast<std::uint32_t>(t);
        }
    }

    // Minus infinity marks a cell nothing has been drawn in; any finite height beats it.
    std::vector<float> depth(static_cast<std::size_t>(W * H), -inf);
    // Writes only rows rowFrom to rowTo. Bands do not share rows, so the workers can fill depth
    // without a lock.
    auto drawBand = [&](std::int64_t band) {
        const std::int64_t rowFrom = bandStart(band), rowTo = bandStart(band + 1) - 1;
        const std::size_t count = bands > 1 ? bandEnds[static_cast<std::size_t>(band) + 1] - bandEnds[static_cast<std::size_t>(band)]
                                            : triangles;
        std::int64_t sincePoll = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Counts triangles as well as cells, so both a long run of skipped triangles and a
            // single huge one reach a poll. An exception thrown here inside parallel_for stops the
            // remaining work and is rethrown to the caller.
            if (++sincePoll >= pollEvery) {
                if (isCancelled()) throw CancelledError();
                sincePoll = 0;
            }
            const std::size_t t = bands > 1 ? inBand[bandEnds[static_cast<std::size_t>(band)] + i] : i;
            const auto [p0, p1, p2] = viewed(t);
            // With several bands the lists already hold only usable triangles.
            if (bands == 1 && !usable({p0, p1, p2})) continue;
            const float gx0 = (p0.x - minU) / s, gy0 = (maxW - p0.y) / s;
            const float gx1 = (p1.x - minU) / s, gy1 = (maxW - p1.y) / s;
            const float gx2 = (p2.x - minU) / s, gy2 = (maxW - p2.y) / s;
            const float det = (gy1 - gy2) * (gx0 - gx2) + (gx2 - gx1) * (gy0 - gy2);
            // det is twice the signed area in cells. Near 0 the triangle is seen edge-on, like a
            // vertical wall, and the divisions below would blow up.
            if (std::abs(det) <= 1e-12f) continue;
            const auto [c0, c1, boxR0, boxR1] = box(p0, p1, p2);
            const std::int64_t r0 = std::max(boxR0, rowFrom), r1 = std::min(boxR1, rowTo);
            if (c0 > c1 || r0 > r1) continue;
            const float hLo = std::min({p0.z, p1.z, p2.z}), hHi = std::max({p0.z, p1.z, p2.z});
            for (std::int64_t r = r0; r <= r1; ++r) {
                sincePoll += c1 - c0 + 1;
                if (sincePoll >= pollEvery) {
                    if (isCancelled()) throw CancelledError();
                    sincePoll = 0;
                }
                const float py = static_cast<float>(r) + 0.5f;
                for (std::int64_t c = c0; c <= c1; ++c) {
                    const float px = static_cast<float>(c) + 0.5f;
                    // Weights of the corners at the cell's centre. For grid corners (0,0), (4,0),
                    // (0,4), det is 16 and the centre (0.5, 0.5) gets 0.75, 0.125 and 0.125.
                    // Dividing by the signed det makes either winding work.
                    const float l0 = ((gy1 - gy2) * (px - gx2) + (gx2 - gx1) * (py - gy2)) / det;
                    const float l1 = ((gy2 - gy0) * (px - gx2) + (gx0 - gx2) * (py - gy2)) / det;
                    const float l2 = 1 - l0 - l1;
                    // The small tolerance keeps a centre on a shared edge from being rounded out
                    // of both neighbours, which would leave a pinhole.
                    if (l0 < -0.0001f || l1 < -0.0001f || l2 < -0.0001f) continue;
                    // Rounding in the weights must not lift a flat face above its
                    // corners (a unit cube's top has to read exactly 1).
                    const float z = std::clamp(l2 * p2.z + (l1 * p1.z + l0 * p0.z), hLo, hHi);
                    float& cell = depth[static_cast<std::size_t>(r * W + c)];
                    if (z > cell) cell = z;
                }
            }
        }
    };
    if (bands == 1) {
        drawBand(0);
    } else {
        WorkerArena arena(workers);
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, bands, 1), [&](const tbb::blocked_range<std::int64_t>& r) {
                for (std::int64_t band = r.begin(); band != r.end(); ++band) drawBand(band);
            });
        });
    }
    // Small jobs may never reach a poll while drawing, so the flag is read once more here.
    if (isCancelled()) throw CancelledError();
    // The lower bound avoids dividing by 0 for a flat model, whose heights then all become 0. For
    // a model from 2 to 12, a depth of 7 becomes 0.5.
    const float range = std::max(0.000001f, dh);
    std::vector<float> values(depth.size());
    Mask mask(depth.size());
    bool anyDrawn = false, allDrawn = true;
    for (std::size_t k = 0; k < depth.size(); ++k) {
        if (depth[k] == -inf) {
            values[k] = 0;
            mask[k] = 0;
            allDrawn = false;
        } else {
            values[k] = std::clamp((depth[k] - minH) / range, 0.0f, 1.0f);
            mask[k] = 1;
            anyDrawn = true;
        }
    }
    // Possible even with usable triangles, for example when all of them are seen edge-on.
    if (!anyDrawn) throw ImportError::empty();
    std::optional<Mask> keep;
    // A map covered everywhere carries no mask, which coverage() reads as all cells covered.
    if (!allDrawn) keep = std::move(mask);
    return {HeightMap(W, H, std::move(values), std::move(keep)),
            Size3{static_cast<double>(du), static_cast<double>(dw), static_cast<double>(dh)}};
}

// The flag is not looked at while the STL is being read, only once its triangles are drawn.
HeightMap::Conversion HeightMap::fromSTL(std::span<const std::uint8_t> data, Orientation orientation,
                                         std::int64_t maxSide, const std::atomic<bool>* cancelled) {
    return fromTriangles(stlTriangles(data), orientation, maxSide, cancelled);
}

} // namespace quarn
