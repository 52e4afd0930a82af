// The tracer against a slow marching squares written for this test: one map
// entry per crossing edge and per link, every square on its own, rings read
// from the map in key order. The rings then go through the library's polyline
// simplifier and area, which have tests of their own.
#include "QuarnCore/Tracing/BitmapTracer.h"

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"
#include "QuarnCore/Tracing/GrayImage.h"

namespace quarn {
namespace {

// Horizontal edges (kind 0) come before vertical ones, then by row and column
// of their first node; a ring starts at its smallest edge.
using GridEdge = std::tuple<int, long, long>;

std::vector<std::vector<Vec2>> slowTrace(const GrayImage& image, double threshold, bool invert, double tolerance,
                                         double minArea) {
    const long w = static_cast<long>(image.width), h = static_cast<long>(image.height);
    const long nx = w + 2, ny = h + 2;
    const auto t = static_cast<float>(threshold);
    // Node (row, col) from the bottom left of a one-node border of outside.
    const auto value = [&](long row, long col) {
        if (row == 0 || col == 0 || row == ny - 1 || col == nx - 1) return -t;
        const float g = image.pixels[static_cast<std::size_t>((h - row) * w + col - 1)];
        return (invert ? g : 1.0f - g) - t;
    };
    std::map<GridEdge, Vec2> crossing;
    std::map<GridEdge, GridEdge> link;
    for (long row = 0; row + 1 < ny; ++row)
        for (long col = 0; col + 1 < nx; ++col) {
            const long cornerRow[4] = {row, row, row + 1, row + 1};
            const long cornerCol[4] = {col, col + 1, col + 1, col};
            const GridEdge side[4] = {{0, row, col}, {1, row, col + 1}, {0, row + 1, col}, {1, row, col}};
            float v[4];
            Vec2 at[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = value(cornerRow[k], cornerCol[k]);
                at[k] = {static_cast<double>(cornerCol[k]) - 0.5, static_cast<double>(cornerRow[k]) - 0.5};
            }
            std::vector<int> sides;
            for (int k = 0; k < 4; ++k) {
                const int k1 = (k + 1) % 4;
                if ((v[k] > 0) == (v[k1] > 0)) continue;
                sides.push_back(k);
                // The square met first along the rows fixes the point.
                const float ratio = v[k] / (v[k] - v[k1]);
                crossing.try_emplace(side[k], at[k] + (at[k1] - at[k]) * static_cast<double>(ratio));
            }
            if (sides.size() == 2) {
                // From the side leaving an inside corner to the side entering one.
                const int a = sides[0], b = sides[1];
                if (v[a] > 0) link[side[a]] = side[b];
                else link[side[b]] = side[a];
            } else if (sides.size() == 4) {
                const bool joined = v[0] + v[1] + v[2] + v[3] > 0;
                for (int k = 0; k < 4; ++k)
                    if (v[k] > 0) link[side[k]] = side[joined ? (k + 1) % 4 : (k + 3) % 4];
            }
        }
    std::vector<std::vector<Vec2>> loops;
    std::set<GridEdge> walked;
    for (const auto& [start, unused] : link) {
        if (walked.contains(start)) continue;
        std::vector<Vec2> ring;
        GridEdge e = start;
        do {
            walked.insert(e);
            ring.push_back(crossing.at(e));
            e = link.at(e);
        } while (e != start);
        if (ring.size() < 3) continue;
        const std::vector<Vec2> simple = simplifyPolyline(ring, tolerance, true);
        if (simple.size() > 2 && std::abs(points::signedArea(simple)) > minArea) loops.push_back(simple);
    }
    return loops;
}

// Pictures of every kind the fast path must treat alike: black and white with
// many saddles, free greys, greys on a coarse scale (nodes exactly at the
// threshold) and sparse specks.
GrayImage randomPicture(std::mt19937& rng, int kind) {
    std::uniform_int_distribution<int> side(1, 23);
    const int w = side(rng), h = side(rng);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<float> px(static_cast<std::size_t>(w * h));
    for (float& p : px) {
        const float u = unit(rng);
        p = kind == 0 ? (u < 0.5f ? 0.0f : 1.0f)
            : kind == 1 ? u
            : kind == 2 ? std::round(u * 4) / 4
                        : (u < 0.05f ? 0.0f : 1.0f);
    }
    return GrayImage(w, h, std::move(px));
}

TEST(BitmapTracerReference, RandomPicturesGiveTheSlowTracersLoopsExactly) {
    std::mt19937 rng(76);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 240; ++i) {
        const GrayImage image = randomPicture(rng, i % 4);
        const double threshold = i % 3 == 0 ? 0.5 : 0.05 + 0.9 * unit(rng);
        const bool invert = i % 5 == 0;
        const double tolerance = i % 2 ? 0.05 : 0.6 * unit(rng) + 0.05;
        const double minArea = i % 7 == 0 ? 2.0 : 0.25;
        const TraceResult r = BitmapTracer::trace(image, TraceOptions(threshold, invert, 0, minArea, tolerance));
        EXPECT_EQ(r.loops, slowTrace(image, threshold, invert, tolerance, minArea))
            << "picture " << i << ": " << image.width << " x " << image.height << ", threshold " << threshold;
    }
}

// With light ink the blur acts on the picture itself, so tracing with a blur
// must equal tracing the whole picture blurred first: the field made a few
// rows at a time loses or reorders nothing.
TEST(BitmapTracerReference, BlurRowByRowEqualsTheWholePictureBlurredFirst) {
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        const GrayImage image = randomPicture(rng, i % 4);
        const double sigma = i % 3 == 0 ? 0.6 : i % 3 == 1 ? 1.7 : 30.0;
        const GrayImage before(image.width, image.height,
                               BitmapTracer::gaussianBlur(image.pixels, image.width, image.height, sigma));
        const TraceResult r = BitmapTracer::trace(image, TraceOptions(0.5, true, sigma, 0.25, 0.05));
        EXPECT_EQ(r.loops, slowTrace(before, 0.5, true, 0.05, 0.25))
            << "picture " << i << ": " << image.width << " x " << image.height << ", sigma " << sigma;
    }
}

} // namespace
} // namespace quarn
