/*
 * Turns grid samples into closed outlines by marching squares. Each square stores, under integer
 * edge keys, the points where the level crosses its edges and a link from one crossed edge to the
 * next. Once the squares are in, the links are followed from key to key into rings, and tiny rings
 * are dropped. Following the links overwrites them, so a second pass needs freshly filled tables.
 */
#include "QuarnCore/Geometry/ContourBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"

namespace quarn {

void ContourBuilder::addSquare(std::int64_t i, std::int64_t j, const std::array<float, 4>& f) {
    const std::array<bool, 4> in{f[0] > 0, f[1] > 0, f[2] > 0, f[3] > 0};
    // Past this test the number of crossed edges is 2 or 4, as it is even around a square; the
    // last branch relies on that.
    if (in[0] == in[1] && in[1] == in[2] && in[2] == in[3]) return;
    const std::int64_t w = nx, n = static_cast<std::int64_t>(nx) * ny;
    // Bottom, right, top, left, so edge k runs from corner k to k + 1. With nx = 4, ny = 3, square
    // (1, 1) has keys 5, 18, 9, 17.
    const std::array<std::int64_t, 4> key{j * w + i, n + j * w + i + 1, (j + 1) * w + i, n + j * w + i};
    auto nodeAt = [&](std::int64_t a, std::int64_t b) {
        return origin + Vec2(static_cast<double>(a) * cellSize, static_cast<double>(b) * cellSize);
    };
    const std::array<Vec2, 4> corner{nodeAt(i, j), nodeAt(i + 1, j), nodeAt(i + 1, j + 1), nodeAt(i, j + 1)};
    std::array<bool, 4> crosses{};
    int crossings = 0;
    for (int k = 0; k < 4; ++k) {
        const int k1 = (k + 1) % 4;
        crosses[k] = in[k] != in[k1];
        if (!crosses[k]) continue;
        ++crossings;
        if (const auto slot = points.tryEmplace(key[k]); slot.inserted) {
            // The corners lie on opposite sides of 0, so the divisor is not 0; values 1 and -3
            // give t = 0.25.
            const float t = f[k] / (f[k] - f[k1]);
            *slot.value = corner[k].lerp(corner[k1], static_cast<double>(t));
        }
    }
    if (crossings == 2) {
        int entry = -1, exit = -1;
        for (int k = 0; k < 4; ++k)
            if (crosses[k]) (in[k] ? entry : exit) = k;
        // The inside stays on the left. The neighbour sees a shared edge reversed, so this exit is
        // its entry.
        links[key[entry]] = key[exit];
    } else {
        const float s = f[0] + f[1] + f[2] + f[3];
        for (int k = 0; k < 4; ++k)
            if (in[k]) links[key[k]] = key[s > 0 ? (k + 1) % 4 : (k + 3) % 4];
    }
}

std::vector<std::vector<Vec2>> ContourBuilder::loops(double simplifyTolerance, double minArea) {
    std::vector<std::int64_t> keys = links.keys();
    // Sorting makes the ring order independent of the table's.
    std::sort(keys.begin(), keys.end());

    // Entries are overwritten once walked: one lookup per step both follows the
    // link and tells whether it was traced.
    constexpr std::int64_t traced = std::numeric_limits<std::int64_t>::min(); // never a key, so never a target
    EdgeTable<std::int64_t>& open = links;
    std::vector<std::vector<Vec2>> rings;
    std::vector<Vec2> ring;
    for (const std::int64_t start : keys) {
        if (*open.find(start) == traced) continue;
        ring.clear();
        std::int64_t e = start;
        bool closed = false;
        while (true) {
            std::int64_t* next = open.find(e);
            // A chain that runs into one traced before is not a ring.
            if (next && *next == traced) break;
            if (const Vec2* p = points.find(e)) ring.push_back(*p);
            // Nor is one that stops.
            if (!next) break;
            e = std::exchange(*next, traced);
            if (e == start) {
                closed = true;
                break;
            }
        }
        if (closed) keepRing(ring, simplifyTolerance, minArea, rings);
    }
    return rings;
}

void ContourBuilder::keepRing(std::span<const Vec2> ring, double simplifyTolerance, double minArea,
                              std::vector<std::vector<Vec2>>& out) {
    if (ring.size() < 3) return;
    std::vector<Vec2> simple = simplifyTolerance > 0 ? simplifyPolyline(ring, simplifyTolerance, true)
                                                     : std::vector<Vec2>(ring.begin(), ring.end());
    // The sign is dropped because holes wind the other way.
    if (simple.size() > 2 && std::abs(points::signedArea(simple)) > minArea) out.push_back(std::move(simple));
}

} // namespace quarn
