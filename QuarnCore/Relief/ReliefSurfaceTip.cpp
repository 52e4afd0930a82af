#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>
#include <cmath>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn {

namespace {
constexpr double unconstrained = -std::numeric_limits<double>::infinity();
}

ReliefSurface::Footprint::Footprint(const Tool& tool, double spacing) {
    if (!std::isfinite(spacing) || spacing <= 0) spacing = minSpacing;
    const double r = tool.diameter / 2;
    const double reach = std::max(spacing, r);
    const auto n = static_cast<std::int64_t>(std::ceil(reach / spacing));
    for (std::int64_t i = -n; i <= n; ++i)
        for (std::int64_t j = -n; j <= n; ++j) {
            const Vec2 offset{static_cast<double>(j) * spacing, static_cast<double>(i) * spacing};
            const double d = offset.length();
            if (d > reach + 1e-9) continue;
            points.push_back({offset, tool.profileHeight(std::min(r, d)).value_or(0.0)});
        }
}

struct ReliefSurface::Footprint::Contact {
    Tool tool;
    double r = 0, reach = 0, spacing = 0;
    std::int64_t side = 0;                // grid columns (and rows) of the samples
    std::vector<std::int32_t> sampleAt;   // side x side: the sample there, or -1
    std::vector<std::int64_t> cellOf;     // per sample, its grid slot

    bool ball = false;                    // a sphere of radius r all across the reach

    double height(double d) const { return tool.profileHeight(std::min(r, d)).value_or(0.0); }
    // The same at a squared distance.
    double heightAt2(double d2) const {
        return ball ? r - std::sqrt(std::max(r * r - d2, 0.0)) : height(std::sqrt(d2));
    }
};

ReliefSurface::Footprint ReliefSurface::Footprint::exact(const Tool& tool, double spacing) {
    Footprint f(tool, spacing);
    if (!std::isfinite(spacing) || spacing <= 0) spacing = minSpacing;
    auto c = std::make_shared<Contact>();
    c->tool = tool;
    c->r = tool.diameter / 2;
    c->reach = std::max(spacing, c->r);
    c->spacing = spacing;
    c->ball = tool.type == ToolType::ballNose && c->reach <= c->r;
    const auto n = static_cast<std::int64_t>(std::ceil(c->reach / spacing));
    c->side = 2 * n + 1;
    c->sampleAt.assign(static_cast<std::size_t>(c->side * c->side), -1);
    for (std::size_t i = 0; i < f.points.size(); ++i) {
        const Vec2 o = f.points[i].offset;
        const auto col = static_cast<std::int64_t>(std::lround(o.x / spacing)) + n;
        const auto row = static_cast<std::int64_t>(std::lround(o.y / spacing)) + n;
        c->cellOf.push_back(row * c->side + col);
        c->sampleAt[static_cast<std::size_t>(row * c->side + col)] = static_cast<std::int32_t>(i);
    }
    f.contact = std::move(c);
    return f;
}

double ReliefSurface::Footprint::radius() const {
    double r2 = 0;
    for (const Sample& s : points) r2 = std::max(r2, s.offset.lengthSquared());
    return std::sqrt(r2);
}

double ReliefSurface::modelTipHeight(Vec2 p, const Footprint& footprint) const {
    double e = unconstrained;
    for (const Footprint::Sample& s : footprint.points)
        if (const auto z = this->z(p + s.offset)) e = std::max(e, *z - s.height);
    return e;
}

namespace {

// The highest value of a concave function on [lo, hi].
template <class F> double concaveMax(double lo, double hi, F f) {
    constexpr double golden = 0.6180339887498949;
    double a = lo, b = hi;
    double x1 = b - golden * (b - a), x2 = a + golden * (b - a), f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < 48 && b - a > 1e-9; ++i) {
        if (f1 < f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + golden * (b - a);
            f2 = f(x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - golden * (b - a);
            f1 = f(x1);
        }
    }
    return std::max({f(lo), f(hi), f1, f2});
}

// From `at` with value `best`: the best of the eight neighbours `step` away
// (as `value` places them) until none is better, then half the step, down to
// `finest`; returns the best value met.
template <class F> double climb(Vec2 at, double best, double step, double finest, F value) {
    constexpr Vec2 directions[8] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int moves = 0; step >= finest && moves < 1024; ++moves) {
        Vec2 next = at;
        double nextValue = best;
        for (const Vec2 dir : directions) {
            const auto [t, v] = value(at + dir * step);
            if (v > nextValue) {
                nextValue = v;
                next = t;
            }
        }
        if (nextValue > best) {
            best = nextValue;
            at = next;
        } else {
            step /= 2;
        }
    }
    return best;
}

} // namespace

// The map's bilinear surface is smooth inside each rectangle between
// neighbouring pixel centres (and in the half-pixel strips along the frame,
// where it is held level), and linear along their sides. So the bit's lowest
// tip over it is the best of: a rectangle's corners, its sides (along which
// the bit's height above the tip is convex, the surface straight) and its
// inside, where a maximum is a stationary point. Rectangles that cannot beat
// the height found so far are passed over.
double ReliefSurface::bilinearContact(const Entry& entry, Vec2 p, const Footprint::Contact& c, double found) {
    const HeightMap& map = entry.map;
    const std::int64_t W = map.width, H = map.height;
    const Rect2& rect = entry.rect;
    const double cw = rect.width() / static_cast<double>(W), ch = rect.height() / static_cast<double>(H);
    const double depth = entry.depth, reach = c.reach, reach2 = reach * reach;
    // Breakpoints k = 0 … W + 1 across and down: the frame's edges and the pixel centres between.
    const auto X = [&](std::int64_t k) {
        return k <= 0 ? rect.minX : k > W ? rect.maxX : rect.minX + (static_cast<double>(k) - 0.5) * cw;
    };
    const auto Y = [&](std::int64_t k) {
        return k <= 0 ? rect.maxY : k > H ? rect.minY : rect.maxY - (static_cast<double>(k) - 0.5) * ch;
    };
    const auto zAt = [&](std::int64_t kx, std::int64_t ky) {
        const std::int64_t col = std::clamp<std::int64_t>(kx - 1, 0, W - 1), row = std::clamp<std::int64_t>(ky - 1, 0, H - 1);
        return (static_cast<double>(map.values[static_cast<std::size_t>(row * W + col)]) - 1) * depth;
    };
    const auto cellX = [&](double x) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((x - rect.minX) / cw + 0.5)), 0, W);
    };
    const auto cellY = [&](double y) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((rect.maxY - y) / ch + 0.5)), 0, H);
    };
    const double R = c.r;
    double e = found;

    // One side from a to b, heights za and zb.
    const auto side = [&](Vec2 a, double za, Vec2 b, double zb) {
        const Vec2 ab = b - a;
        const double L = ab.length();
        if (L <= 0) return;
        const Vec2 ap = p - a;
        const double wf = (ap.x * ab.x + ap.y * ab.y) / L;
        const double off2 = std::max(0.0, ap.lengthSquared() - wf * wf);
        if (off2 > reach2) return;
        const double half = std::sqrt(reach2 - off2);
        const double lo = std::max(0.0, wf - half), hi = std::min(L, wf + half);
        if (lo > hi) return;
        const double m = (zb - za) / L;
        const auto f = [&](double w) {
            const double u = w - wf;
            return za + m * w - c.heightAt2(off2 + u * u);
        };
        if (c.ball) {
            const double s = std::sqrt(std::max(0.0, R * R - off2));
            const double w = std::clamp(wf + m * s / std::sqrt(1 + m * m), lo, hi);
            e = std::max(e, f(w));
        } else {
            e = std::max(e, concaveMax(lo, hi, f));
        }
    };

    const std::int64_t kx0 = cellX(p.x - reach), kx1 = cellX(p.x + reach);
    const std::int64_t ky0 = cellY(p.y + reach), ky1 = cellY(p.y - reach);
    // The corners first: the best of them lets most rectangles be passed over.
    for (std::int64_t ky = ky0; ky <= ky1 + 1; ++ky)
        for (std::int64_t kx = kx0; kx <= kx1 + 1; ++kx) {
            const double r2 = (Vec2{X(kx), Y(ky)} - p).lengthSquared();
            if (r2 <= reach2) e = std::max(e, zAt(kx, ky) - c.heightAt2(r2));
        }
    for (std::int64_t ky = ky0; ky <= ky1; ++ky)
        for (std::int64_t kx = kx0; kx <= kx1; ++kx) {
            const double x0 = X(kx), x1 = X(kx + 1), yt = Y(ky), yb = Y(ky + 1);
            if (!(x1 > x0) || !(yt > yb)) continue;
            const double dx = std::max({x0 - p.x, 0.0, p.x - x1}), dy = std::max({yb - p.y, 0.0, p.y - yt});
            const double near2 = dx * dx + dy * dy;
            if (near2 > reach2) continue;
            const double z00 = zAt(kx, ky), z10 = zAt(kx + 1, ky), z01 = zAt(kx, ky + 1), z11 = zAt(kx + 1, ky + 1);
            // The patch's highest point is a corner; the bit stands lowest at its nearest point.
            if (std::max({z00, z10, z01, z11}) - c.heightAt2(near2) <= e + 1e-12) continue;
            const Vec2 a{x0, yt}, b{x1, yt}, d{x0, yb}, g{x1, yb};
            side(a, z00, b, z10);
            side(d, z01, g, z11);
            side(a, z00, d, z01);
            side(b, z10, g, z11);

            // Inside: the surface is b0 + bu u + bv v + bt u v over u = (x - x0) / wx, v = (yt - y) / wy.
            const double wx = x1 - x0, wy = yt - yb;
            const double bu = z10 - z00, bv = z01 - z00, bt = z00 + z11 - z10 - z01;
            const auto surface = [&](Vec2 q) {
                const double u = (q.x - x0) / wx, v = (yt - q.y) / wy;
                return z00 + bu * u + bv * v + bt * u * v;
            };
            // The bit's tip over the patch at a point of the closed rectangle, pulled into the reach.
            const auto tipAt = [&](Vec2 t) {
                t = {std::clamp(t.x, x0, x1), std::clamp(t.y, yb, yt)};
                const Vec2 o = t - p;
                const double len2 = o.lengthSquared();
                if (len2 > reach2) t = p + o * (reach / std::sqrt(len2));
                return std::pair{t, surface(t) - c.heightAt2(std::min(len2, reach2))};
            };
            Vec2 q{std::clamp(p.x, x0, x1), std::clamp(p.y, yb, yt)};
            q = {0.5 * (q.x + 0.5 * (x0 + x1)), 0.5 * (q.y + 0.5 * (yb + yt))};
            auto [at, best] = tipAt(q);
            bool settled = false;
            if (c.ball) {
                // Newton's steps towards where the surface's slope meets the
                // ball's, each cut back until it gains.
                for (int i = 0; i < 24 && !settled; ++i) {
                    const Vec2 o = at - p;
                    const double g2 = R * R - o.lengthSquared();
                    if (!(g2 > 1e-12)) break;
                    const double gs = std::sqrt(g2), g3 = gs * g2;
                    const double u = (at.x - x0) / wx, v = (yt - at.y) / wy;
                    const double fx = (bu + bt * v) / wx - o.x / gs, fy = -(bv + bt * u) / wy - o.y / gs;
                    const double hxx = -1 / gs - o.x * o.x / g3, hyy = -1 / gs - o.y * o.y / g3;
                    const double hxy = -bt / (wx * wy) - o.x * o.y / g3;
                    const double det = hxx * hyy - hxy * hxy;
                    if (!(hxx < 0 && det > 0)) break;  // not a cap here: the search below takes over
                    Vec2 step{-(hyy * fx - hxy * fy) / det, -(hxx * fy - hxy * fx) / det};
                    bool gained = false;
                    for (int k = 0; k < 40 && !gained; ++k, step = step * 0.5) {
                        const auto [t, val] = tipAt(at + step);
                        if (val > best) {
                            gained = true;
                            settled = (t - at).lengthSquared() < 1e-18;
                            at = t;
                            best = val;
                        }
                    }
                    if (!gained) settled = true;
                }
            }
            // Smooth inside, so a search by shrinking steps finds its top.
            if (!settled) best = climb(at, best, 0.5 * std::max(wx, wy), 1e-6, tipAt);
            e = std::max(e, best);
        }
    return e;
}

double ReliefSurface::contactTipHeight(Vec2 p, const Footprint& footprint) const {
    const Footprint::Contact& c = *footprint.contact;
    // Every sample is a point of the surface, so the exact contact is never below them.
    if (entries.size() == 1 && entries[0].details.empty() && !entries[0].map.mask)
        return bilinearContact(entries[0], p, c, unconstrained);
    const std::size_t count = footprint.points.size();
    thread_local std::vector<double> value;
    value.assign(count, unconstrained);
    double e = unconstrained;
    for (std::size_t i = 0; i < count; ++i) {
        const Footprint::Sample& s = footprint.points[i];
        if (const auto z = this->z(p + s.offset)) {
            value[i] = *z - s.height;
            e = std::max(e, value[i]);
        }
    }
    if (e == unconstrained) return e;

    // The samples that stand above their neighbours start a search; how far
    // a neighbour differs bounds how much the surface can rise between them.
    struct Start {
        std::size_t sample;
        double reach;  // the sample's value plus that bound
    };
    thread_local std::vector<Start> starts;
    starts.clear();
    const std::int64_t side = c.side;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = value[i];
        if (v == unconstrained) continue;
        const std::int64_t cell = c.cellOf[i], row = cell / side, col = cell % side;
        bool top = true, above = false, alone = true;
        double spread = 0;
        for (std::int64_t dr = -1; dr <= 1 && top; ++dr)
            for (std::int64_t dc = -1; dc <= 1; ++dc) {
                if ((dr == 0 && dc == 0) || row + dr < 0 || row + dr >= side || col + dc < 0 || col + dc >= side) continue;
                const std::int32_t j = c.sampleAt[static_cast<std::size_t>((row + dr) * side + col + dc)];
                if (j < 0 || value[static_cast<std::size_t>(j)] == unconstrained) continue;
                const double w = value[static_cast<std::size_t>(j)];
                alone = false;
                if (w > v) {
                    top = false;
                    break;
                }
                above = above || w < v;
                spread = std::max(spread, v - w);
            }
        // A level stretch of samples has nothing between them to find.
        if (top && (above || alone)) starts.push_back({i, v + spread});
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.reach > b.reach; });

    const auto at = [&](Vec2 q) {
        const Vec2 d = q - p;
        const double len = d.length();
        if (len > c.reach) q = p + d * (c.reach / len);
        const auto z = this->z(q);
        return std::pair{q, z ? *z - c.height(std::min(len, c.reach)) : unconstrained};
    };
    constexpr std::size_t maxSearches = 8;
    constexpr double gain = 1e-5;
    for (std::size_t k = 0; k < starts.size() && k < maxSearches; ++k) {
        if (starts[k].reach <= e + gain && k > 0) break;
        const std::size_t i = starts[k].sample;
        e = std::max(e, climb(p + footprint.points[i].offset, value[i], c.spacing / 2, Footprint::contactTolerance, at));
    }
    return e;
}

double ReliefSurface::toolZ(Vec2 p, const Footprint& footprint, double modelOffset) const {
    const double e = footprint.contact ? contactTipHeight(p, footprint) : modelTipHeight(p, footprint);
    if (!background) return e > unconstrained ? e + modelOffset : -modelDepth();
    const double t = background->toolZ(p, footprint, *this);
    if (e == unconstrained) return t > unconstrained ? t : background->floor;
    const double m = std::max(e + modelOffset, t);
    return background->clip ? std::max(m, background->floor) : m;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ReliefSurface::batchChunks(std::int64_t count) {
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    for (std::int64_t begin = 0; begin < count; begin += batchChunk)
        chunks.emplace_back(begin, std::min(begin + batchChunk, count));
    return chunks;
}

std::vector<double> ReliefSurface::toolZ(std::span<const Vec2> points, const Footprint& footprint,
                                         double modelOffset) const {
    std::vector<double> result(points.size(), 0.0);
    const auto context = GenerationContext::current();
    const auto chunks = batchChunks(static_cast<std::int64_t>(points.size()));
    relief::parallelFor(context->budget().parallelWorkers, static_cast<std::int64_t>(chunks.size()),
                        [&](std::int64_t k) {
                            if (context->isCancelled()) return;
                            for (std::int64_t i = chunks[static_cast<std::size_t>(k)].first;
                                 i < chunks[static_cast<std::size_t>(k)].second; ++i) {
                                const auto u = static_cast<std::size_t>(i);
                                result[u] = toolZ(points[u], footprint, modelOffset);
                            }
                        });
    return result;
}

double ReliefSurface::Background::toolZ(Vec2 p, const Footprint& footprint, const ReliefSurface& surface) const {
    const auto i = index(p);
    if (!i) return unconstrained;
    const auto u = static_cast<std::size_t>(*i);
    if (!onModel[u] && !surface.modelCovers(p)) return floor;
    if (toFloor[u] > 2 * cell + footprint.radius()) return unconstrained;
    double best = unconstrained;
    for (const Footprint::Sample& s : footprint.points) {
        const double v = floor - s.height;
        if (v <= best) continue;
        const Vec2 q = p + s.offset;
        if (board.contains(q) && !surface.modelCovers(q)) best = v;
    }
    return best;
}

} // namespace quarn
