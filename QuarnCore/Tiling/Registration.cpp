/*
 * Plans and cuts the dowel holes that line up the tiles of a job. layout() turns the tile grid
 * into pin positions at the machine zero and holes in the board, each given to the first tile that
 * reaches it. toolpath() takes that layout and bores either the pins, for tile 0, or one tile's
 * own holes, with a bit such as pinBit() picks. Pins are relative to XY zero and holes are in job
 * coordinates, so a tile's corner is added or subtracted when going between them.
 */
#include "QuarnCore/Tiling/Registration.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn {

namespace {

constexpr double samePoint = 1e-6;

bool near(Vec2 a, Vec2 b) { return a.distance(b) <= samePoint; }

bool isFlatBit(const Tool& t) { return t.type == ToolType::endMill || t.type == ToolType::drill; }

std::string lengthText(const JobSetup& job, double mm) {
    return job.units.format(mm) + " " + (job.units == Units::millimeters ? "mm" : "in");
}

} // namespace

namespace Registration {

std::vector<Vec2> Layout::holesFor(std::int64_t tile) const {
    std::vector<Vec2> out;
    for (const Hole& h : holes)
        if (h.tile == tile) out.push_back(h.position);
    return out;
}

Layout layout(const JobSetup& job, const TilingSettings& settings, const std::vector<Tile>& tiles) {
    if (tiles.size() < 2 || !settings.registration) return {};
    const double i = settings.registration->sanitized().inset;
    // The first tile sets the pin spacing for the whole job, so a tile clipped narrower at the
    // board's edge may have pins that miss the board.
    const Rect2 first = tiles.front().rect;
    const double w0 = first.width(), h0 = first.height();
    std::int64_t columns = 0, rows = 0;
    for (const Tile& t : tiles) {
        columns = std::max(columns, t.column + 1);
        rows = std::max(rows, t.row + 1);
    }
    std::vector<Vec2> candidates;
    // Columns need two pins up the left side, rows two along the bottom; a grid with both shares
    // the corner and has three. With a first tile of 100 by 80 and inset 5 they are (5,5), (5,75)
    // and (95,5).
    if (columns >= 2) candidates = {{i, i}, {i, h0 - i}};
    if (rows >= 2) {
        const Vec2 corner(i, i);
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](Vec2 p) { return p.distance(corner) <= 1e-9; }))
            candidates.push_back(corner);
        candidates.emplace_back(w0 - i, i);
    }
    std::vector<Vec2> pins;
    for (Vec2 p : candidates)
        if (p.x > 0 && p.x < job.width && p.y > 0 && p.y < job.height) pins.push_back(p);
    if (pins.empty()) return {};

    // With a tile's corner slid to XY zero, the board needs a hole wherever a pin stands: the pin
    // plus that corner. Positions off the board are dropped and shared ones kept once.
    std::vector<Vec2> needed;
    for (const Tile& t : tiles)
        for (Vec2 pin : pins) {
            const Vec2 p = pin + t.rect.minPoint();
            if (p.x < job.width - samePoint && p.y < job.height - samePoint &&
                std::none_of(needed.begin(), needed.end(), [&](Vec2 q) { return near(p, q); }))
                needed.push_back(p);
        }
    std::vector<Hole> holes;
    // A position already taken is skipped, so the earliest tile that reaches a hole drills it.
    // With tiles 110 wide stepping by 100, the pin at x 5 needs a hole at 105 for tile 2, and tile
    // 1 reaches 110 and drills it. Without overlap tile 1 ends at 100 and the hole falls to tile 2
    // itself.
    for (const Tile& t : tiles) {
        const Rect2 reach = t.rect.expanded(samePoint);
        for (Vec2 p : needed) {
            if (std::any_of(holes.begin(), holes.end(), [&](const Hole& h) { return near(h.position, p); }))
                continue;
            if (reach.contains(p)) holes.push_back({p, t.number});
        }
    }
    Layout out(std::move(pins), std::move(holes));
    // A tile is late when one of its holes is drilled by itself or a later tile: the hole does not
    // exist yet when the board is slid into place. Tile 1 has no tile before it and is left out.
    for (const Tile& t : tiles) {
        if (t.number < 2) continue;
        for (Vec2 pin : out.pins) {
            const Vec2 p = pin + t.rect.minPoint();
            const auto h = std::find_if(out.holes.begin(), out.holes.end(),
                                        [&](const Hole& hole) { return near(hole.position, p); });
            if (h != out.holes.end() && h->tile >= t.number) {
                out.lateTiles.push_back(t.number);
                break;
            }
        }
    }
    return out;
}

std::optional<Tool> pinBit(const RegistrationSettings& settings, const std::vector<Tool>& tools) {
    // A chosen ID that is not in the list, or names another kind of bit, falls through to the
    // automatic pick.
    if (settings.pinBitID) {
        const auto chosen = std::find_if(tools.begin(), tools.end(), [&](const Tool& t) {
            return t.id == *settings.pinBitID && isFlatBit(t);
        });
        if (chosen != tools.end()) return *chosen;
    }
    std::vector<const Tool*> candidates;
    for (const Tool& t : tools)
        if (isFlatBit(t) && t.diameter > 0) candidates.push_back(&t);
    if (candidates.empty()) return std::nullopt;
    // Ascending order lets the reverse scan stop at the widest bit that fits: for a 6 mm pin, bits
    // of 3, 5 and 8 give 5.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Tool* a, const Tool* b) { return a->diameter < b->diameter; });
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if ((*it)->diameter <= settings.pinDiameter + 1e-9) return **it;
    return *candidates.front();
}

void bore(MoveBuilder& b, Vec2 c, double diameter, double depth, const Tool& tool) {
    b.retract();
    // Radius of the circle the bit's centre follows: 1.5 for a 3 mm bit in a 6 mm hole. Below 0.05
    // there is nothing to circle and the bit plunges straight.
    const double r = (diameter - tool.diameter) / 2;
    // The 0.5 floor keeps both loops below advancing when the stepdown is zero.
    const double step = std::max(tool.stepdown, 0.5);
    const double d = depth;
    if (r < 0.05) {
        b.rapid(Vec3(c, b.safeZ));
        b.rapid(Vec3(c, b.clearance));
        // Depth 5 with step 2 pecks to 2, 4 and 5, lifting to clearance in between. The loop
        // condition only guards a zero depth; the break ends the pecking.
        for (int k = 1; d - 1e-9 > 0; ++k) {
            const double z = std::min(k * step, d);
            b.emit(MoveKind::plunge, Vec3(c, -z));
            if (z >= d - 1e-9) break;
            b.rapid(Vec3(c, b.clearance));
        }
    } else {
        b.rapid(Vec3(c.x + r, c.y, b.safeZ));
        b.rapid(Vec3(c.x + r, c.y, b.clearance));
        b.emit(MoveKind::plunge, Vec3(c.x + r, c.y, 0));
        if (d - 1e-9 > 0) {
            // Points lie 10 degrees apart, so 36 make one turn and each full turn sinks by one
            // step.
            const auto on = [&](long k, double z) {
                const double a = double(k) * 10 * std::numbers::pi / 180;
                return Vec3(c.x + r * std::cos(a), c.y + r * std::sin(a), z);
            };
            long k = 0;
            double z = 0;
            while (z < d - 1e-9) {
                ++k;
                z = std::min(z + step / 36, d);
                b.feed(on(k, -z));
            }
            // The helix leaves a sloping floor, so a level turn at full depth follows. k runs on,
            // which starts this turn where the helix stopped. The move to the centre then takes
            // the bit off the wall before the lift.
            for (int n = 0; n < 36; ++n) b.feed(on(++k, -d));
            b.feed(Vec3(c, -d));
        }
    }
    b.retract();
}

std::optional<HoleToolpath> toolpath(std::int64_t tile, const Layout& layout, const JobSetup& job,
                                     const Rect2& tileRect, const RegistrationSettings& settings, const Tool& tool) {
    const RegistrationSettings s = settings.sanitized();
    std::vector<Vec2> centres;
    double depth = 0;
    if (tile == 0) {
        centres = layout.pins;
        depth = s.holeDepth;
    } else {
        // A tile whose corner is at x 100 bores the hole at job x 205 at its own x 105.
        for (Vec2 p : layout.holesFor(tile)) centres.push_back(p - tileRect.minPoint());
        // One millimetre past the underside, so the holes open right through for the dowels.
        depth = job.thickness + 1;
    }
    if (centres.empty()) return std::nullopt;
    MoveBuilder b(job.safeZ, 1);
    for (Vec2 c : centres) bore(b, c, s.pinDiameter, depth, tool);
    b.retract();

    ToolpathSpec spec;
    spec.id = specID(tile);
    spec.name = tile == 0 ? "Spoilboard pin holes" : "Registration holes";
    spec.kind = ToolpathKind::drill;
    spec.tool = tool;
    spec.startDepth = 0;
    spec.cutDepth = depth;
    spec.side = ProfileSide::outside;
    spec.direction = CutDirection::climb;
    spec.tabs = TabSettings{false, 4, 6.35, 3.175};
    // Copies spec.id before the next line moves spec away.
    ToolpathResult result{spec.id, tool, std::move(b.moves), {}};
    return HoleToolpath{std::move(spec), std::move(result)};
}

Uuid specID(std::int64_t tile) {
    char text[40];
    // The fixed prefix and twelve digits make 36 characters, and a tile gets the same ID on each
    // call; tile 10 ends in 00000000000A. The number must fit twelve hex digits, or the text is no
    // UUID to parse.
    std::snprintf(text, sizeof text, "7E9157A7-0000-4000-8000-%012" PRIX64, static_cast<std::uint64_t>(tile));
    return *Uuid::parse(text);
}

std::vector<std::string> collisions(const Layout& layout, const Project& project,
                                    const RegistrationSettings& settings) {
    if (layout.holes.empty()) return {};
    // Pin radius plus 1 mm: a 6 mm pin tests an 8 mm square. Items are compared by bounding box,
    // so a hole in an empty corner of the box is reported too.
    const double r = settings.sanitized().pinDiameter / 2 + 1;
    const auto items = Tiling::designItems(project);
    std::vector<std::string> out;
    for (const Hole& h : layout.holes) {
        const Rect2 square(h.position.x - r, h.position.y - r, h.position.x + r, h.position.y + r);
        for (const auto& item : items)
            if (square.intersects(item.bounds) && std::find(out.begin(), out.end(), item.name) == out.end())
                out.push_back(item.name);
    }
    return out;
}

} // namespace Registration

namespace Tiling {

std::string runSheetLine(const Tile& tile, std::int64_t count, const JobSetup& job, bool pins) {
    const std::string head = "Tile " + std::to_string(tile.number) + " of " + std::to_string(count);
    if (pins && tile.number == 1)
        return head + ": raise Z first, then clamp the board by its bottom-left corner on the XY zero. This file "
                      "drills the pin holes first; drop the dowels in when it is done.";
    if (pins) return head + ": raise Z first, then slide the board until its holes drop onto the dowels, and clamp.";
    return head + ": " + (tile.number > 1 ? "raise Z first, then " : "") + "slide the material so the point " +
           lengthText(job, tile.rect.minX) + " across and " + lengthText(job, tile.rect.minY) +
           " up from its bottom-left corner is the tile's bottom left zero.";
}

std::vector<std::string> spoilboardNotes(const Registration::Layout& layout, const JobSetup& job,
                                         const RegistrationSettings& settings) {
    std::string holes = "Holes at ";
    for (std::size_t i = 0; i < layout.pins.size(); ++i) {
        if (i) holes += "; ";
        holes += lengthText(job, layout.pins[i].x) + " across, " + lengthText(job, layout.pins[i].y) + " up";
    }
    return {"Spoilboard pin holes: cut once, with the spoilboard's top as Z zero and the job's XY zero. Then push a " +
                lengthText(job, settings.sanitized().pinDiameter) + " dowel into each.",
            holes};
}

} // namespace Tiling

} // namespace quarn
