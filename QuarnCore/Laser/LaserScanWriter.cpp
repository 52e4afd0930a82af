#include "QuarnCore/Laser/LaserScanWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn {

double LaserScanWriter::leadOf(Vec2 p, Vec2 dir) const {
    double len = overscan;
    if (!floor) return len;
    if (dir.x < -1e-12) len = std::min(len, (p.x - floor->x) / -dir.x);
    if (dir.y < -1e-12) len = std::min(len, (p.y - floor->y) / -dir.y);
    return len;
}

double LaserScanWriter::leadLength(Vec2 p, Vec2 dir) {
    const double len = leadOf(p, dir);
    if (floor && len < overscan - 1e-9) shortened = true;
    return len;
}

LaserScanWriter::Travel LaserScanWriter::travel(const std::vector<LaserScanRun>& runs) const {
    const Vec2 S = runs.front().from;
    const Vec2 E = runs.back().to;
    Vec2 u = E - S;
    if (u.length() <= 0) u = runs.front().to - S;
    const double ul = u.length();
    u = ul > 0 ? u / ul : Vec2();
    return {u, u * -scanOffset};
}

Vec2 LaserScanWriter::snapped(Vec2 p) const {
    if (!floor) return p;
    if (std::fabs(p.x - floor->x) <= 1e-9) p.x = floor->x;
    if (std::fabs(p.y - floor->y) <= 1e-9) p.y = floor->y;
    return p;
}

void LaserLineMoves::emit(MoveKind kind, Vec3 to, std::optional<float> power) {
    if (MoveBuilder::goesNowhere(pos, to)) return;
    if (out && count < room) {
        const Move m = like.made(kind, to, power, std::nullopt);
#if defined(__SSE2__)
        // Past the caches: the list is far larger than they are, and a
        // plain store would read every line of it first.
        static_assert(sizeof(Move) % 16 == 0 && std::is_trivially_copyable_v<Move>);
        if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
            const auto* from = reinterpret_cast<const __m128i*>(&m);
            auto* into = reinterpret_cast<__m128i*>(out + count);
            for (std::size_t i = 0; i < sizeof(Move) / 16; ++i) _mm_stream_si128(into + i, _mm_loadu_si128(from + i));
        } else {
            out[count] = m;
        }
#else
        out[count] = m;
#endif
    }
    ++count;
    pos = to;
}

void LaserLineMoves::written() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

std::size_t LaserScanWriter::moveCount(const std::vector<LaserScanRun>& runs) const {
    if (runs.empty()) return 0;
    // Named members, not a structured binding: the lambdas below capture them.
    const Travel way = travel(runs);
    const Vec2 u = way.u, o = way.offset;
    const double bridge = gapLimit();
    const bool leads = overscan > 0;
    const auto up = [&](Vec2 at) -> std::size_t { return leads && leadOf(at, -u) > 0 ? 2 : 1; };
    const auto out = [&](Vec2 at) -> std::size_t { return leads && leadOf(at, u) > 0 ? 1 : 0; };
    // As write() goes: the run-up and the first burn; per further run a burn
    // after no gap, a bridge, or a run-out and run-up; the last run-out.
    std::size_t n = up(runs.front().from + o) + 1;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const double g = runs[i - 1].to.distance(runs[i].from);
        if (g <= 0) n += 1;
        else if (g <= bridge || !leads) n += 2;
        else n += out(runs[i - 1].to + o) + up(runs[i].from + o) + 1;
    }
    return n + out(runs.back().to + o);
}

template <class Out> void LaserScanWriter::runUp(Out& out, Vec2 at, Vec2 u, double z) {
    const double len = overscan > 0 ? leadLength(at, -u) : 0;
    if (overscan > 0 && len > 0) {
        out.emit(MoveKind::rapid, Vec3(snapped(at - u * len), z));
        out.emit(MoveKind::feed, Vec3(at, z), 0.0f);
    } else {
        out.emit(MoveKind::rapid, Vec3(at, z));
    }
}

template <class Out> void LaserScanWriter::runOut(Out& out, Vec2 at, Vec2 u, double z) {
    if (!(overscan > 0)) return;
    const double len = leadLength(at, u);
    if (len > 0) out.emit(MoveKind::feed, Vec3(snapped(at + u * len), z), 0.0f);
}

template <class Out> void LaserScanWriter::writeTo(Out& out, const std::vector<LaserScanRun>& runs, double z) {
    if (runs.empty()) return;
    const Vec2 S = runs.front().from;
    const Vec2 E = runs.back().to;
    const auto [u, o] = travel(runs);
    const double bridge = gapLimit();
    runUp(out, S + o, u, z);
    out.emit(MoveKind::feed, Vec3(runs.front().to + o, z), runs.front().power);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const double g = runs[i - 1].to.distance(runs[i].from);
        if (g <= bridge) {
            out.emit(MoveKind::feed, Vec3(runs[i].from + o, z), 0.0f);
        } else if (overscan > 0) {
            runOut(out, runs[i - 1].to + o, u, z);
            runUp(out, runs[i].from + o, u, z);
        } else {
            out.emit(MoveKind::rapid, Vec3(runs[i].from + o, z));
        }
        out.emit(MoveKind::feed, Vec3(runs[i].to + o, z), runs[i].power);
    }
    runOut(out, E + o, u, z);
}

template void LaserScanWriter::writeTo(MoveBuilder&, const std::vector<LaserScanRun>&, double);
template void LaserScanWriter::writeTo(LaserLineMoves&, const std::vector<LaserScanRun>&, double);

} // namespace quarn
