#include "QuarnCore/Geometry/detail/AxisGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "QuarnCore/Geometry/EdgeTable.h"
#include "QuarnCore/Geometry/PointBuckets.h"

namespace quarn::detail {

namespace {

constexpr double spurCells = 6;      // a chain with one free end shorter than this is noise
constexpr double bridgeCells = 3;    // so is a chain between junctions (or a loop) shorter than this
constexpr double strokeCells = 2;    // an isolated stroke shorter than this is one point
constexpr double longCells = 6;      // polylines this long always stay
constexpr double coverBucketCells = 16;
constexpr std::size_t stopEvery = 4096;  // steps between two looks at the stop

// True when the walk is to end: asked on every stopEvery-th step only.
bool axisStopped(const AxisStop& stopped, std::size_t step) {
    return stopped && step % stopEvery == 0 && stopped();
}

std::int64_t linkKey(std::int32_t a, std::int32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::int64_t>(a) << 32) | static_cast<std::uint32_t>(b);
}

double lengthOf(const std::vector<Vec2>& pts) {
    double l = 0;
    for (std::size_t k = 1; k < pts.size(); ++k) l += pts[k].distance(pts[k - 1]);
    return l;
}

struct Chain {
    std::vector<std::int32_t> nodes;
    std::vector<Vec2> points;  // of the nodes
    bool live = true;  // neither pruned nor absorbed
    bool absorbed = false;
};

} // namespace

std::int32_t AxisGraph::addNode(Vec2 p) {
    nodes.push_back(p);
    links_.emplace_back();
    return static_cast<std::int32_t>(nodes.size() - 1);
}

std::span<const std::int32_t> AxisGraph::neighbours(std::int32_t n) const {
    const Links& l = links_[static_cast<std::size_t>(n)];
    if (l.spill >= 0) return spilled_[static_cast<std::size_t>(l.spill)];
    return {l.near.data(), static_cast<std::size_t>(l.count)};
}

void AxisGraph::append(std::int32_t n, std::int32_t m) {
    Links& l = links_[static_cast<std::size_t>(n)];
    if (l.spill >= 0) {
        spilled_[static_cast<std::size_t>(l.spill)].push_back(m);
    } else if (static_cast<std::size_t>(l.count) < inlineLinks) {
        l.near[static_cast<std::size_t>(l.count++)] = m;
    } else {
        l.spill = static_cast<std::int32_t>(spilled_.size());
        spilled_.emplace_back(l.near.begin(), l.near.end()).push_back(m);
    }
}

void AxisGraph::link(std::int32_t a, std::int32_t b) {
    if (a == b) return;
    const auto la = neighbours(a);
    if (std::find(la.begin(), la.end(), b) != la.end()) return;
    append(a, b);
    append(b, a);
}

std::vector<std::vector<Vec2>> axisPolylines(const AxisGraph& g, double cell, const AxisDepth& depth,
                                             const AxisStop& stopped) {
    const auto count = static_cast<std::int32_t>(g.nodes.size());
    auto degree = [&](std::int32_t n) { return g.degree(n); };

    // Chains: from every end or junction first, then what is left (closed loops).
    // A walked link is marked at both ends by its place among the node's
    // neighbours; the rare node with more than 32 keeps the rest in a table.
    std::vector<std::uint32_t> walkedMask(static_cast<std::size_t>(count), 0);
    EdgeTable<std::uint8_t> walkedWide;
    auto placeOf = [&](std::int32_t u, std::int32_t v) {
        const auto adj = g.neighbours(u);
        return static_cast<std::size_t>(std::find(adj.begin(), adj.end(), v) - adj.begin());
    };
    auto walkedFrom = [&](std::int32_t u, std::int32_t v) {
        const std::size_t k = placeOf(u, v);
        return k < 32 ? (walkedMask[static_cast<std::size_t>(u)] >> k & 1u) != 0 : walkedWide.contains(linkKey(u, v));
    };
    auto markFrom = [&](std::int32_t u, std::int32_t v) {
        if (const std::size_t k = placeOf(u, v); k < 32)
            walkedMask[static_cast<std::size_t>(u)] |= 1u << k;
        else
            walkedWide[linkKey(u, v)] = 1;
    };
    auto walked = [&](std::int32_t u, std::int32_t v) { return walkedFrom(u, v); };
    // True when the link was not walked before.
    auto mark = [&](std::int32_t u, std::int32_t v) {
        if (walkedFrom(u, v)) return false;
        markFrom(u, v);
        markFrom(v, u);
        return true;
    };
    // A chain's nodes and their points are gathered while it is walked (the
    // points' loads overlap the walk's), into scratch and then copied once.
    std::vector<Chain> chains;
    std::vector<std::int32_t> walkNodes;
    std::vector<Vec2> walkPoints;
    const auto start = [&](std::int32_t u, std::int32_t v) {
        walkNodes.assign({u, v});
        walkPoints.assign({g.nodes[static_cast<std::size_t>(u)], g.nodes[static_cast<std::size_t>(v)]});
    };
    const auto step = [&](std::int32_t next) {
        walkNodes.push_back(next);
        walkPoints.push_back(g.nodes[static_cast<std::size_t>(next)]);
    };
    const auto finish = [&] {
        Chain& c = chains.emplace_back();
        c.nodes.assign(walkNodes.begin(), walkNodes.end());
        c.points.assign(walkPoints.begin(), walkPoints.end());
    };
    auto walk = [&](std::int32_t u, std::int32_t v) {
        start(u, v);
        mark(u, v);
        std::int32_t prev = u, cur = v;
        while (cur != u && degree(cur) == 2) {
            const auto adj = g.neighbours(cur);
            const std::int32_t next = adj[0] == prev ? adj[1] : adj[0];
            if (!mark(cur, next)) break;
            step(next);
            prev = cur;
            cur = next;
        }
        finish();
    };
    // A chain from an end or junction runs through nodes of two links only,
    // which no other chain touches, so only its last link is marked (at the
    // node it arrives at) and its inner nodes are noted as taken.
    std::vector<std::uint8_t> inChain(static_cast<std::size_t>(count), 0);
    for (std::int32_t u = 0; u < count; ++u) {
        if (axisStopped(stopped, static_cast<std::size_t>(u))) return {};
        if (degree(u) == 0 || degree(u) == 2) continue;
        const auto adj = g.neighbours(u);
        for (std::size_t k = 0; k < adj.size(); ++k) {
            if (k < 32 ? (walkedMask[static_cast<std::size_t>(u)] >> k & 1u) != 0 : walkedWide.contains(linkKey(u, adj[k])))
                continue;
            start(u, adj[k]);
            std::int32_t prev = u, cur = adj[k];
            while (cur != u && degree(cur) == 2) {
                inChain[static_cast<std::size_t>(cur)] = 1;
                const auto two = g.neighbours(cur);
                const std::int32_t next = two[0] == prev ? two[1] : two[0];
                step(next);
                prev = cur;
                cur = next;
            }
            markFrom(cur, prev);
            finish();
        }
    }
    for (std::int32_t u = 0; u < count; ++u) {
        if (axisStopped(stopped, static_cast<std::size_t>(u))) return {};
        if (degree(u) != 2 || inChain[static_cast<std::size_t>(u)]) continue;
        for (const std::int32_t v : g.neighbours(u))
            if (!walked(u, v)) walk(u, v);
    }

    // Components, so that a shape whose chains are all pruned keeps a point.
    // Every linked node lies on a chain, and an inner node on one only, so
    // the components are the chains joined at their ends.
    std::vector<std::int32_t> root(chains.size());
    for (std::size_t c = 0; c < chains.size(); ++c) root[c] = static_cast<std::int32_t>(c);
    const auto find = [&](std::int32_t c) {
        while (root[c] != c) c = root[c] = root[root[c]];
        return c;
    };
    {
        std::vector<std::int32_t> endOf(static_cast<std::size_t>(count), -1);  // a chain ending at the node
        for (std::int32_t c = 0; c < static_cast<std::int32_t>(chains.size()); ++c)
            for (const std::int32_t node : {chains[c].nodes.front(), chains[c].nodes.back()}) {
                std::int32_t& other = endOf[static_cast<std::size_t>(node)];
                if (other < 0) {
                    other = c;
                    continue;
                }
                const std::int32_t a = find(c), b = find(other);
                if (a != b) root[std::max(a, b)] = std::min(a, b);
            }
    }

    // Pruning.
    if (stopped && stopped()) return {};
    for (Chain& c : chains) {
        const double length = lengthOf(c.points);
        const int freeEnds = (degree(c.nodes.front()) == 1) + (degree(c.nodes.back()) == 1);
        if (freeEnds == 1)
            c.live = length >= spurCells * cell;
        else if (freeEnds == 0)
            c.live = length >= bridgeCells * cell;
    }

    // Joining through junctions that pruning left with exactly two chains.
    std::vector<std::pair<std::int32_t, std::int32_t>> records;  // (node, chain)
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> byEnd;  // may hold stale entries
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(chains.size()); ++c) {
        if (!chains[c].live) continue;
        const std::int32_t first = chains[c].nodes.front(), last = chains[c].nodes.back();
        records.emplace_back(first, c);
        byEnd[first].push_back(c);
        if (last != first) {
            records.emplace_back(last, c);
            byEnd[last].push_back(c);
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto resolve = [&](std::int32_t c, std::int32_t node) -> std::int32_t {
        if (!chains[c].absorbed) return c;
        std::int32_t best = -1;
        for (const std::int32_t k : byEnd[node]) {
            const Chain& other = chains[k];
            if (k == c || !other.live || (other.nodes.front() != node && other.nodes.back() != node)) continue;
            if (best < 0 || k < best) best = k;
        }
        return best;
    };
    if (stopped && stopped()) return {};
    for (std::size_t r = 0; r < records.size();) {
        if (axisStopped(stopped, r)) return {};
        std::size_t end = r;
        while (end < records.size() && records[end].first == records[r].first) ++end;
        const std::int32_t node = records[r].first;
        if (end - r == 2) {
            const std::int32_t a = resolve(records[r].second, node), b = resolve(records[r + 1].second, node);
            if (a >= 0 && b >= 0 && a != b) {
                Chain& ca = chains[a];
                Chain& cb = chains[b];
                if (ca.nodes.front() == node) {
                    std::reverse(ca.nodes.begin(), ca.nodes.end());
                    std::reverse(ca.points.begin(), ca.points.end());
                }
                if (cb.nodes.back() == node) {
                    std::reverse(cb.nodes.begin(), cb.nodes.end());
                    std::reverse(cb.points.begin(), cb.points.end());
                }
                if (ca.nodes.back() == node && cb.nodes.front() == node) {
                    ca.nodes.insert(ca.nodes.end(), cb.nodes.begin() + 1, cb.nodes.end());
                    ca.points.insert(ca.points.end(), cb.points.begin() + 1, cb.points.end());
                    cb.live = false;
                    cb.absorbed = true;
                    byEnd[ca.nodes.back()].push_back(a);
                }
            }
        }
        r = end;
    }

    // Output, with one deepest point for short strokes and for components
    // that lost every chain.
    std::vector<std::vector<Vec2>> out;
    std::vector<char> represented(chains.size(), 0);  // by the component's root chain
    for (std::size_t k = 0; k < chains.size(); ++k) {
        if (axisStopped(stopped, k)) return {};
        Chain& c = chains[k];
        if (!c.live) continue;
        std::vector<Vec2> pts = std::move(c.points);
        represented[static_cast<std::size_t>(find(static_cast<std::int32_t>(k)))] = 1;
        if (degree(c.nodes.front()) == 1 && degree(c.nodes.back()) == 1 && lengthOf(pts) < strokeCells * cell) {
            std::size_t deepest = 0;
            double best = depth(pts[0]);
            for (std::size_t k = 1; k < pts.size(); ++k)
                if (const double d = depth(pts[k]); d > best) {
                    best = d;
                    deepest = k;
                }
            pts = {pts[deepest]};
        }
        out.push_back(std::move(pts));
    }
    // The components that lost every chain, in the order of their lowest
    // nodes, each with its deepest node (the lowest of equally deep ones).
    std::vector<std::vector<std::int32_t>> lost;  // nodes, by component
    std::vector<std::int32_t> lostOf(chains.size(), -1);
    for (std::size_t k = 0; k < chains.size(); ++k) {
        const std::int32_t r = find(static_cast<std::int32_t>(k));
        if (represented[static_cast<std::size_t>(r)]) continue;
        std::int32_t& at = lostOf[static_cast<std::size_t>(r)];
        if (at < 0) {
            at = static_cast<std::int32_t>(lost.size());
            lost.emplace_back();
        }
        auto& nodes = lost[static_cast<std::size_t>(at)];
        nodes.insert(nodes.end(), chains[k].nodes.begin(), chains[k].nodes.end());
    }
    for (auto& nodes : lost) {
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    }
    std::sort(lost.begin(), lost.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    for (std::size_t l = 0; l < lost.size(); ++l) {
        if (axisStopped(stopped, l)) return {};
        std::int32_t deepestNode = -1;
        double deepestValue = 0;
        for (const std::int32_t u : lost[l]) {
            const double d = depth(g.nodes[static_cast<std::size_t>(u)]);
            if (deepestNode < 0 || d > deepestValue) {
                deepestNode = u;
                deepestValue = d;
            }
        }
        out.push_back({g.nodes[static_cast<std::size_t>(deepestNode)]});
    }
    return out;
}

std::vector<std::vector<Vec2>> withoutCovered(std::vector<std::vector<Vec2>> polylines, double cell, double maxDepth,
                                              const AxisDepth& depth, const AxisStop& stopped) {
    std::vector<char> isLong(polylines.size(), 0);
    std::size_t longPoints = 0;
    for (std::size_t k = 0; k < polylines.size(); ++k) {
        if (axisStopped(stopped, k)) return {};
        const auto& pl = polylines[k];
        if (pl.size() < 2 || lengthOf(pl) < longCells * cell) continue;
        isLong[k] = 1;
        longPoints += pl.size();
    }
    // Bulk blocks: as heap memory they took the heap past its trim threshold,
    // and every call faulted its pages in afresh.
    BulkVector<Vec2> centres;
    centres.reserve(longPoints);
    for (std::size_t k = 0; k < polylines.size(); ++k)
        if (isLong[k]) centres.insert(centres.end(), polylines[k].begin(), polylines[k].end());
    std::vector<std::vector<Vec2>> out;
    if (centres.empty()) {
        for (auto& pl : polylines)
            if (!pl.empty()) out.push_back(std::move(pl));
        return out;
    }
    // Only the few short polylines are tested, so a centre's depth is sampled
    // when a test first reaches it.
    BulkVector<double> radii(centres.size(), std::numeric_limits<double>::quiet_NaN());
    const auto radiusOf = [&](std::int32_t k) {
        double& r = radii[static_cast<std::size_t>(k)];
        if (std::isnan(r)) r = depth(centres[static_cast<std::size_t>(k)]);
        return r;
    };
    const PointBuckets buckets(centres, std::max(1e-6, coverBucketCells * cell));
    auto covered = [&](Vec2 p) {
        const double dp = depth(p);
        const double reach = std::max(0.0, maxDepth + cell - dp);
        bool found = false;
        buckets.forEachNear(p, reach, [&](std::int32_t k) {
            if (!found && centres[k].distance(p) + dp <= radiusOf(k) + cell) found = true;
        });
        return found;
    };
    if (stopped && stopped()) return {};
    for (std::size_t k = 0; k < polylines.size(); ++k) {
        if (axisStopped(stopped, k)) return {};
        auto& pl = polylines[k];
        if (pl.empty()) continue;
        if (isLong[k] || !std::all_of(pl.begin(), pl.end(), covered)) out.push_back(std::move(pl));
    }
    return out;
}

} // namespace quarn::detail
