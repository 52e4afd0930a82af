/*
 * Turns drawing records into outlines, texts and notes for the user. walk passes each record
 * through decode, which builds geometry in the record's own frame, and then place, which applies
 * the layer and transform of the current Context. For an INSERT, place calls insert, which places
 * the decoded records of the block once per grid copy and so recurses for nested blocks.
 * decodedBlock decodes a block once, however often it is inserted. Two shared limits, budget for
 * steps and produced_ for output, stop drawings whose nested blocks multiply; reaching either sets
 * budgetHit, which warnings reports after the walk.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Geometry/BSplineConversion.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"

namespace quarn {

namespace {

using std::numbers::pi;

// A linear search that keeps first-seen order, which the warnings then show.
template <class T> void appendOnce(std::vector<T>& list, const T& v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The curve of a full or partial ellipse as cubic pieces, and whether it is full.
std::pair<PathCurve, bool> ellipseCurve(const DXFImporter::Entity& e, Vec2 c, Vec2 major, double k) {
    // Without codes 41 and 42 the ellipse is full.
    double t0 = e.doubleValue(41).value_or(0), t1 = e.doubleValue(42).value_or(2 * pi);
    // Parameters far apart are brought within a turn first, so no loop runs long.
    double sweep = t1 - t0;
    if (sweep > 2 * pi) sweep = std::fmod(sweep, 2 * pi);
    // The curve runs forwards from start to end, so an end before the start wraps: from 3 to 1 the
    // difference is -2, and adding 2π gives about 4.28. Equal parameters mean a full turn.
    if (sweep <= 0) {
        sweep = std::fmod(sweep, 2 * pi);
        if (sweep <= 0) sweep += 2 * pi;
    }
    t0 = std::fmod(t0, 2 * pi);
    t1 = t0 + sweep;
    // Parameters written with limited digits rarely differ by exactly 2π. Within the tolerance
    // they are replaced by exact ones, so the outline closes.
    const bool full = std::abs(t1 - t0 - 2 * pi) < 1e-6;
    if (full) {
        t0 = 0;
        t1 = 2 * pi;
    }
    // The major axis turned a quarter left and scaled by the axis ratio. An extrusion pointing
    // down reverses the direction of travel, which the negated minor axis reproduces.
    Vec2 minor = Vec2(-major.y, major.x) * k;
    if (const auto z = e.doubleValue(230); z && *z < 0) minor = minor * -1;
    return {DXFImporter::ellipseCubics(c, major, minor, t0, t1 - t0), full};
}

// All four coordinates must be readable. For an ELLIPSE the second point is the major axis as seen
// from the centre.
std::optional<std::pair<Vec2, Vec2>> twoPoints(const DXFImporter::Entity& e) {
    const auto x0 = e.doubleValue(10), y0 = e.doubleValue(20), x1 = e.doubleValue(11), y1 = e.doubleValue(21);
    if (!x0 || !y0 || !x1 || !y1) return std::nullopt;
    return std::pair{Vec2(*x0, *y0), Vec2(*x1, *y1)};
}

// The vertices lie in one flat list of pairs, so their order carries the meaning: code 20
// completes the x before it, and code 42 gives the bulge of the vertex just completed. A y without
// an x and a bulge before the first vertex are ignored.
std::vector<std::pair<Vec2, double>> lwVertices(const DXFImporter::Entity& e) {
    std::vector<std::pair<Vec2, double>> out;
    double x = 0;
    bool pending = false;
    for (const auto& p : e.codes) {
        const double v = DXFImporter::readDouble(p.value).value_or(0);
        if (p.code == 10) {
            x = v;
            pending = true;
        } else if (p.code == 20 && pending) {
            out.push_back({{x, v}, 0});
            pending = false;
        } else if (p.code == 42 && !out.empty()) {
            out.back().second = v;
        }
    }
    return out;
}

} // namespace

// One outline a record makes, in its own frame.
struct DXFImporter::Walker::Made {
    PathCurve curve;
    bool closed = false;
    bool hatch = false;
};

// What one record makes, in its own frame (its object coordinate system applied,
// no block placement), with its layer as written.
struct DXFImporter::Walker::Decoded {
    enum class Kind { nothing, pieces, text, insert, picture, skipped };
    Kind kind = Kind::nothing;
    std::string_view layer;
    std::string_view type;
    std::vector<Made> pieces;
    std::optional<RawText> text;
    const Entity* record = nullptr; // an INSERT
    std::string picture;
};

DXFImporter::Walker::Walker(const Blocks& blocks, const TextStyles& styles, const PictureFiles& pictures)
    : blocks_(blocks), styles_(styles), pictureNames_(pictures) {}

DXFImporter::Walker::~Walker() = default;

// The limit applies to records inside blocks; what the drawing holds directly is counted but not
// refused. The std::min keeps the unsigned subtraction from wrapping when such records have
// already passed the limit.
bool DXFImporter::Walker::count(std::size_t units, const Context& context) {
    if (!context.stack.empty() && units > outputLimit - std::min(outputLimit, produced_)) {
        budgetHit = true;
        return false;
    }
    produced_ += units;
    return true;
}

void DXFImporter::Walker::add(const Made& made, const std::string& layer, const Context& context) {
    // The fixed share per item makes many tiny outlines count as well, not just long ones.
    if (!count(made.curve.segments.size() + unitsPerItem, context)) return;
    Piece placed{context.transform ? made.curve.transformed(*context.transform) : made.curve, layer, made.hatch};
    (made.closed ? closed : open).push_back(std::move(placed));
}

// Advances i past the extra records it consumes, so the caller's loop must use the same index. The
// result holds views and, for an INSERT, a pointer into records, which must therefore outlive it.
DXFImporter::Walker::Decoded DXFImporter::Walker::decode(const std::vector<Entity>& records, std::size_t& i) {
    const Entity& e = records[i];
    ++decodedRecords_;
    Decoded out;
    out.layer = e.layer();
    out.type = e.type;
    const std::string_view type = e.type;
    const auto piece = [&](PathCurve curve, const std::optional<Transform2D>& t, bool isClosed, bool hatch = false) {
        if (t) curve = curve.transformed(*t);
        out.kind = Decoded::Kind::pieces;
        out.pieces.push_back({std::move(curve), isClosed, hatch});
    };

    if (type == "LINE") {
        // LINE, ELLIPSE and SPLINE store world coordinates, so they are given no object coordinate
        // system.
        if (const auto ends = twoPoints(e))
            piece(PathCurve(ends->first, {PathSegment::line(ends->second)}), std::nullopt, false);
    } else if (type == "CIRCLE") {
        const auto x = e.doubleValue(10), y = e.doubleValue(20), r = e.doubleValue(40);
        // Two half circles, since one arc cannot start and end at the same point: centre (5, 5)
        // with radius 2 runs from (7, 5) to (3, 5) and back.
        if (x && y && r && *r > 0)
            piece(PathCurve({*x + *r, *y}, {PathSegment::arc({*x - *r, *y}, 1), PathSegment::arc({*x + *r, *y}, 1)}),
                  ocs(e), true);
    } else if (type == "ARC") {
        const auto x = e.doubleValue(10), y = e.doubleValue(20), r = e.doubleValue(40), a = e.doubleValue(50),
                   b = e.doubleValue(51);
        if (x && y && r && a && b && *r > 0) {
            // Angles within a turn first: far angles neither loop long nor lose precision.
            const double start = std::fmod(*a, 360.0), end = std::fmod(*b, 360.0);
            // Arcs run counter-clockwise: from 350 to 10 degrees the difference is -340, and one
            // added turn makes it 20. Equal angles give 360.
            double sweep = end - start;
            while (sweep <= 0) sweep += 360;
            piece(arcCurve({*x, *y}, *r, start, sweep), ocs(e), false);
        }
    } else if (type == "ELLIPSE") {
        const auto ends = twoPoints(e);
        const auto k = e.doubleValue(40);
        if (ends && k) {
            auto [curve, full] = ellipseCurve(e, ends->first, ends->second, *k);
            piece(std::move(curve), std::nullopt, full);
        }
    } else if (type == "LWPOLYLINE") {
        const bool isClosed = (e.intValue(70).value_or(0) & 1) != 0;
        if (auto curve = bulgeCurve(lwVertices(e), isClosed)) piece(std::move(*curve), ocs(e), isClosed);
    } else if (type == "POLYLINE") {
        const std::int64_t flags = e.intValue(70).value_or(0);
        std::vector<std::pair<Vec2, double>> vertices;
        std::size_t j = i + 1;
        for (; j < records.size() && records[j].type == "VERTEX"; ++j) {
            // A polyface mesh's face records (flag 128 without 64) hold vertex
            // numbers, not a point: read as one, they draw a line to the origin.
            const std::int64_t vertexFlags = records[j].intValue(70).value_or(0);
            if ((vertexFlags & 128) != 0 && (vertexFlags & 64) == 0) continue;
            const auto x = records[j].doubleValue(10), y = records[j].doubleValue(20);
            if (x && y) vertices.push_back({{*x, *y}, records[j].doubleValue(42).value_or(0)});
        }
        if (j < records.size() && records[j].type == "SEQEND") ++j;
        // Leaves i on the last record consumed, because the caller's loop adds one. The following
        // SEQEND is optional.
        i = j - 1;
        // 3D polylines and meshes have their vertices in world coordinates; other polylines use
        // the object coordinate system.
        const bool world = (flags & (8 | 16 | 64)) != 0;
        const bool isClosed = (flags & 1) != 0;
        if (auto curve = bulgeCurve(vertices, isClosed))
            piece(std::move(*curve), world ? std::nullopt : ocs(e), isClosed);
    } else if (type == "SPLINE") {
        // Clamped before the cast, so a huge number in the file cannot overflow int.
        const int degree = static_cast<int>(std::clamp<std::int64_t>(e.intValue(71).value_or(3), -1, 1000));
        const std::vector<double> knots = e.all(40), xs = e.all(10), ys = e.all(20), weights = e.all(41);
        std::vector<Vec2> control;
        for (std::size_t k = 0; k < std::min(xs.size(), ys.size()); ++k) control.emplace_back(xs[k], ys[k]);
        if (auto curve = splineCurve(degree, knots, control, weights)) {
            // A spline whose ends meet within 1e-6 counts as closed even when its flag is not set.
            const bool isClosed = (e.intValue(70).value_or(0) & 1) != 0 || curve->end().distance(curve->start) <= 1e-6;
            piece(std::move(*curve), std::nullopt, isClosed);
        } else {
            // Without a usable control polygon the fit points are tried. If these give no curve
            // either, the spline is reported as skipped.
            const std::vector<double> fx = e.all(11), fy = e.all(21);
            std::vector<Vec2> fit;
            for (std::size_t k = 0; k < std::min(fx.size(), fy.size()); ++k) fit.emplace_back(fx[k], fy[k]);
            const auto tangent = [&](std::int64_t x, std::int64_t y) -> std::optional<Vec2> {
                const auto tx = e.doubleValue(x), ty = e.doubleValue(y);
                if (!tx || !ty) return std::nullopt;
                return Vec2(*tx, *ty);
            };
            // A CAD program draws the curve through the fit points, not straight lines between them.
            if (auto curve = fitPointCurve(std::move(fit), tangent(12, 22), tangent(13, 23)))
                piece(std::move(*curve), std::nullopt, false);
            else out.kind = Decoded::Kind::skipped;
        }
    } else if (type == "HATCH") {
        const auto t = ocs(e);
        for (PathCurve& loop : hatchLoops(e)) piece(std::move(loop), t, true, true);
    } else if (type == "TEXT" || type == "ATTRIB" || type == "MTEXT") {
        // Layer and block placement stay empty here because the decoded record is reused for
        // several inserts; place fills them in.
        out.text = type == "MTEXT" ? mtext(e, styles_, "", std::nullopt) : text(e, styles_, "", std::nullopt);
        if (out.text) out.kind = Decoded::Kind::text;
    } else if (type == "INSERT") {
        out.kind = Decoded::Kind::insert;
        out.record = &e;
    } else if (type == "IMAGE") {
        // The picture stays empty when its file is unknown. It is still recorded, so that warnings
        // can mention a link without a name.
        out.kind = Decoded::Kind::picture;
        if (const auto handle = e.value(340))
            if (const auto it = pictureNames_.find(::quarn::text::asciiUpper(*handle)); it != pictureNames_.end())
                out.picture = it->second;
    } else if (type != "SEQEND" && type != "VERTEX" && type != "POINT" && type != "ATTDEF") {
        out.kind = Decoded::Kind::skipped;
    }
    return out;
}

// False tells the caller to stop. That happens only inside a block: once the limit is hit, the
// drawing's own records still go on, while further inserts add nothing.
bool DXFImporter::Walker::place(const Decoded& d, const Context& context) {
    const bool inBlock = !context.stack.empty();
    if (inBlock) {
        if (budgetHit) return false;
        if (budget < 1) {
            budgetHit = true;
            return false;
        }
        --budget;
    }
    std::string layer(d.layer);
    // Records on layer "0" inside a block take the layer of the INSERT. That layer was resolved
    // the same way one level up, so it passes down through nested blocks.
    if (layer == "0" && context.layer0) layer = *context.layer0;
    if (inBlock && blockLayerSet_.insert(layer).second) blockLayers.push_back(layer);
    switch (d.kind) {
    case Decoded::Kind::nothing: break;
    case Decoded::Kind::pieces:
        for (const Made& made : d.pieces) add(made, layer, context);
        break;
    case Decoded::Kind::text: {
        // Long text costs more: 160 bytes add 10 units to the fixed share.
        if (!count(unitsPerItem + d.text->text.size() / 16, context)) break;
        RawText t = *d.text;
        t.layer = layer;
        // The block placement goes on the outside, after the transform the text already has.
        if (context.transform) t.transform = context.transform->concatenating(t.transform);
        texts.push_back(std::move(t));
        break;
    }
    case Decoded::Kind::insert: insert(*d.record, layer, context); break;
    case Decoded::Kind::picture: appendOnce(pictures, d.picture); break;
    case Decoded::Kind::skipped: skipped.emplace(d.type); break;
    }
    return !(inBlock && budgetHit);
}

void DXFImporter::Walker::walk(const std::vector<Entity>& records, const Context& context) {
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!place(decode(records, i), context)) return;
}

// The block's address is the key, so blocks must not move while the walker is in use. insert holds
// the returned reference while nested inserts add entries, so the container has to keep its
// elements in place.
const std::vector<DXFImporter::Walker::Decoded>& DXFImporter::Walker::decodedBlock(const Block& block) {
    const auto found = decodedBlocks_.find(&block);
    if (found != decodedBlocks_.end()) return found->second;
    std::vector<Decoded> records;
    for (std::size_t i = 0; i < block.entities.size(); ++i) records.push_back(decode(block.entities, i));
    return decodedBlocks_.emplace(&block, std::move(records)).first->second;
}

void DXFImporter::Walker::insert(const Entity& e, const std::string& layer, const Context& context) {
    if (budgetHit) return;
    const auto written = e.value(2);
    if (!written || written->empty()) return;
    const std::string name = ::quarn::text::asciiUpper(*written);
    // The layout blocks hold the drawing itself, so they are not placed as parts of it.
    if (name.starts_with("*MODEL_SPACE") || name.starts_with("*PAPER_SPACE")) return;
    const auto block = blocks_.find(name);
    if (block == blocks_.end()) {
        appendOnce(missingBlocks, std::string(*written));
        return;
    }
    // The stack holds the blocks being placed at the moment. A block that contains itself,
    // directly or through another, would recurse without end; using it twice side by side is fine.
    if (std::find(context.stack.begin(), context.stack.end(), name) != context.stack.end()) {
        selfInserted = true;
        return;
    }
    if (context.stack.size() >= depthLimit) {
        tooDeep = true;
        return;
    }
    const double sx = e.doubleValue(41).value_or(1), sy = e.doubleValue(42).value_or(1);
    if (sx == 0 || sy == 0) return;
    const double r = std::fmod(e.doubleValue(50).value_or(0), 360.0) * pi / 180;
    // Missing, zero and negative counts mean a single copy.
    const auto count = [&](std::int64_t code) {
        const std::int64_t n = e.intValue(code).value_or(1);
        return n < 2 ? std::int64_t(1) : n;
    };
    const std::int64_t columns = count(70), rows = count(71);
    const double colSpacing = e.doubleValue(44).value_or(0), rowSpacing = e.doubleValue(45).value_or(0);
    const Vec2 p(e.doubleValue(10).value_or(0), e.doubleValue(20).value_or(0));
    const Vec2 base = block->second.base;
    const auto outer = compose(context.transform, ocs(e));
    const double co = std::cos(r), si = std::sin(r);
    const Transform2D linear(sx * co, sx * si, -sy * si, sy * co, 0, 0);
    // Makes the block's base point land on the insertion point: with base (10, 0) and scale 2 the
    // shift is (-20, 0), which cancels the scaled base.
    const Vec2 shiftedBase = linear.apply(base * -1);

    const std::vector<Decoded>& records = decodedBlock(block->second);
    Context copy;
    copy.layer0 = layer;
    copy.stack = context.stack;
    copy.stack.push_back(name);
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t col = 0; col < columns; ++col) {
            // Charged per copy as well as per record, so a huge grid of an empty block also comes
            // to an end.
            if (budget < 1) {
                budgetHit = true;
                return;
            }
            --budget;
            // The grid turns with the block but is not scaled: at 90 degrees a column spacing of 5
            // moves the next copy by (0, 5).
            const Vec2 t = p + Vec2(co, si) * (static_cast<double>(col) * colSpacing) +
                           Vec2(-si, co) * (static_cast<double>(row) * rowSpacing) + shiftedBase;
            copy.transform = compose(outer, Transform2D(linear.a, linear.b, linear.c, linear.d, t.x, t.y));
            for (const Decoded& d : records)
                if (!place(d, copy)) return;
            if (budgetHit) return;
        }
}

std::vector<std::string> DXFImporter::Walker::warnings() const {
    std::vector<std::string> out;
    if (!skipped.empty())
        out.push_back("Skipped unsupported DXF entities: " +
                      joined(std::vector<std::string>(skipped.begin(), skipped.end())));
    // Pictures without a known file name are left out of the list, and get a general note only if
    // no picture has a name.
    std::vector<std::string> named;
    for (const auto& p : pictures)
        if (!p.empty()) named.push_back(p);
    if (named.size() == 1)
        out.push_back("This DXF links to a picture file (" + named[0] +
                      ") that isn't inside it — import the picture separately.");
    else if (named.size() > 1)
        out.push_back("This DXF links to picture files (" + joined(named) +
                      ") that aren't inside it — import the pictures separately.");
    else if (!pictures.empty())
        out.push_back("This DXF links to a picture file that isn't inside it — import the picture separately.");
    if (missingBlocks.size() == 1) out.push_back("Skipped a block the file doesn't define: " + missingBlocks[0]);
    else if (missingBlocks.size() > 1) out.push_back("Skipped blocks the file doesn't define: " + joined(missingBlocks));
    if (selfInserted) out.push_back("A block placed inside itself was drawn only once.");
    if (tooDeep) out.push_back("Blocks nested more than " + std::to_string(depthLimit) + " deep were left out.");
    if (budgetHit) out.push_back("This DXF repeats its blocks too many times; only part of it was imported.");
    return out;
}

} // namespace quarn
