/*
 * Turns entities of a parsed STEP file into points, unit directions, orthonormal frames, unit
 * factors and representation records. Values the file lacks or writes in an unreadable form come
 * back as nullopt, and callers either pass that on or substitute a default axis. Coordinates stay
 * in the file's own length unit; the factors to millimetres are gathered separately per unit
 * context. Vertices, placements, the angle unit and the list of unit contexts are remembered on
 * first use, inside const methods, so the file's entities must not move or change while the
 * extractor is in use.
 */
#include "QuarnCore/STEP/STEPExtractor.h"

#include <cmath>
#include <numbers>

namespace quarn {

// Transposes the axes and projects the negated origin on them. This is the inverse only while x, y
// and z are unit length and mutually perpendicular, as frame() makes them. Example: x = (0,1,0), y
// = (-1,0,0), z = (0,0,1), o = (5,0,0) gives the origin (0,5,0).
Placement Placement::inverse() const {
    Placement r;
    r.x = {x.x, y.x, z.x};
    r.y = {x.y, y.y, z.y};
    r.z = {x.z, y.z, z.z};
    r.o = {-o.dot(x), -o.dot(y), -o.dot(z)};
    return r;
}

STEPExtractor::STEPExtractor(const STEPFile& file_, STEPOutlines::View view_) : file(file_), view(view_) {
    auto a = STEPOutlines::axes(view);
    axes.right = {a.right.x, a.right.y, a.right.z};
    axes.up = {a.up.x, a.up.y, a.up.z};
    axes.toward = {a.toward.x, a.toward.y, a.toward.z};
}

void STEPExtractor::warn(const std::string& text) {
    // Returning before the insert matters: a text suppressed while quiet is not marked as warned,
    // so it can still be reported later.
    if (quiet) return;
    if (warned.insert(text).second) warnings.push_back(text);
}

namespace {

// Shared reader for points and directions, which differ only in entity name. Argument 1 holds the
// coordinate list. Two numbers are enough and leave z at 0; fewer give nullopt.
std::optional<V3> coordinatesOf(const STEPFile& file, const STEPValue& v, std::string_view name) {
    const auto* e = file.entity(v);
    if (!e || e->name() != name) return std::nullopt;
    auto list = (*e)[1].asList();
    if (!list) return std::nullopt;
    double c[3] = {0, 0, 0};
    int n = 0;
    for (const auto& item : *list) {
        // Nearly every coordinate is written as a real: read in place.
        std::optional<double> d;
        if (item.kind == STEPValue::Kind::real) d = item.realValue();
        else d = item.asDouble();
        if (!d) continue;
        // Numbers past the third are counted but not stored, which keeps the write within c.
        if (n < 3) c[n] = *d;
        ++n;
    }
    if (n < 2) return std::nullopt;
    return V3{c[0], c[1], c[2]};
}

// Millimetres in one prefixed metre: no prefix gives 1000, MILLI 1, KILO 1000000.
double siPrefixMM(std::optional<std::string_view> prefix) {
    static const std::pair<const char*, double> table[] = {
        {"MILLI", 1}, {"CENTI", 10}, {"DECI", 100}, {"MICRO", 0.001}, {"NANO", 0.000001},
        {"KILO", 1000000}, {"DECA", 10000}, {"HECTO", 100000}};
    if (prefix)
        for (const auto& [name, mm] : table)
            if (*prefix == name) return mm;
    return 1000;
}

bool endsWith(std::string_view s, std::string_view tail) {
    // The size test has to come first, since the unsigned subtraction would wrap for a tail longer
    // than s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether an entity names a context's units.
bool namesUnits(const STEPEntity& e) {
    const auto* part = e.part("GLOBAL_UNIT_ASSIGNED_CONTEXT");
    // Demanding an argument here is what lets the users of unitContexts() read args[0] unchecked.
    return part && !part->args.empty();
}

} // namespace

std::optional<V3> STEPExtractor::point(const STEPValue& v) const { return coordinatesOf(file, v, "CARTESIAN_POINT"); }

std::optional<V3> STEPExtractor::direction(const STEPValue& v) const {
    auto d = coordinatesOf(file, v, "DIRECTION");
    if (!d) return std::nullopt;
    double l2 = d->dot(*d);
    // Written as a negated comparison so that NaN is refused along with zero length. Callers rely
    // on nullopt here to fall back to a default axis instead of dividing by zero.
    if (!(l2 > 0) || !std::isfinite(l2)) return std::nullopt;
    return *d * (1 / std::sqrt(l2));
}

// Builds a right-handed frame by removing from ref its part along z, then taking y as z cross x.
// With z = (0,0,1) and ref = (1,0,1), x becomes (1,0,0) and y (0,1,0). The ref need not be
// perpendicular to z or of unit length.
Placement STEPExtractor::frame(V3 origin, V3 z, std::optional<V3> ref) {
    if (double l2 = z.dot(z); l2 > 0) z = z * (1 / std::sqrt(l2));
    // Takes the X axis unless z lies within about 26 degrees of it (|z.x| of 0.9 or more), then Y,
    // so the fallback is not parallel to z. It captures z by reference, after z has been
    // normalized.
    auto fallback = [&z] { return std::fabs(z.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}; };
    V3 r = ref ? *ref : fallback();
    V3 x = r - z * r.dot(z);
    // A ref parallel to z leaves almost nothing after the projection, and normalizing that
    // remainder would only magnify rounding noise.
    if (x.length() < 1e-9) {
        V3 f = fallback();
        x = f - z * f.dot(z);
    }
    if (double l2 = x.dot(x); l2 > 0) x = x * (1 / std::sqrt(l2));
    return {origin, x, z.cross(x), z};
}

// Runs read at most once per entity and keeps failures as well as values. A slot of 0 means not
// read yet, 1 means read without result, and s of 2 or more points at found[s - 2]; the first
// value stored therefore gets slot 2.
template <class T, class Read>
std::optional<T> STEPExtractor::remembered(EntityMemo<T>& memo, const STEPEntity& e, Read read) const {
    if (memo.slot.empty()) memo.slot.assign(file.entities.size(), 0);
    // The slot index is the entity's position in file.entities, so e must be a reference into that
    // vector and not a copy.
    const auto at = std::size_t(&e - file.entities.data());
    if (at >= memo.slot.size()) return read();
    if (const auto s = memo.slot[at]; s != 0) {
        if (s == 1) return std::nullopt;
        return memo.found[s - 2];
    }
    const std::optional<T> value = read();
    if (value) {
        // The slot is computed before the push, while found.size() is still the index the new
        // value will get.
        memo.slot[at] = std::uint32_t(memo.found.size() + 2);
        memo.found.push_back(*value);
    } else {
        memo.slot[at] = 1;
    }
    return value;
}

std::optional<V3> STEPExtractor::vertex(const STEPValue& v) const {
    const auto* e = file.entity(v);
    if (!e) return std::nullopt;
    // Accepts a VERTEX_POINT, whose argument 1 refers to the point, or a reference straight to a
    // CARTESIAN_POINT. The result is remembered under the entity v refers to.
    return remembered(vertices_, *e, [&] { return e->name() == "VERTEX_POINT" ? point((*e)[1]) : point(v); });
}

std::optional<Placement> STEPExtractor::placement(const STEPValue& v) const {
    const auto* e = file.entity(v);
    if (!e) return std::nullopt;
    return remembered(placements_, *e, [&] { return placementOf(*e); });
}

// Reads two kinds of entity into a frame. The origin is required, while a missing or unusable axis
// gets a default; for AXIS2_PLACEMENT_3D an absent reference direction is left for frame() to
// choose.
std::optional<Placement> STEPExtractor::placementOf(const STEPEntity& entity) const {
    const auto* e = &entity;
    if (e->name() == "AXIS2_PLACEMENT_3D") {
        auto o = point((*e)[1]);
        if (!o) return std::nullopt;
        auto axis = direction((*e)[2]).value_or(V3{0, 0, 1});
        return frame(*o, axis, direction((*e)[3]));
    }
    const auto* part = e->part("CARTESIAN_TRANSFORMATION_OPERATOR");
    if (!part) part = e->part("CARTESIAN_TRANSFORMATION_OPERATOR_3D");
    if (!part || part->args.size() < 5) return std::nullopt;
    auto o = point(part->args[4]);
    if (!o) return std::nullopt;
    V3 axis1 = direction(part->args[2]).value_or(V3{1, 0, 0});
    V3 axis3{0, 0, 1};
    // The third axis is read only when a seventh argument exists; shorter operators keep +Z. It
    // serves as the frame's z, with axis1 as the reference for x.
    if (part->args.size() >= 7) axis3 = direction(part->args[6]).value_or(V3{0, 0, 1});
    return frame(*o, axis3, axis1);
}

// Follows conversion-based units down to an SI metre, multiplying the factors on the way back. An
// inch written as 0.0254 metre gives 0.0254 × 1000 = 25.4 mm. The depth limit ends the recursion
// when units refer to each other in a circle.
std::optional<STEPExtractor::LengthUnit> STEPExtractor::lengthUnit(const STEPValue& v, int depth) const {
    if (depth > 3) return std::nullopt;
    const auto* e = file.entity(v);
    if (!e) return std::nullopt;
    if (!e->has("LENGTH_UNIT") && e->name() != "SI_UNIT" && e->name() != "CONVERSION_BASED_UNIT")
        return std::nullopt;
    if (const auto* si = e->part("SI_UNIT")) {
        const auto& a = si->args;
        if (a.empty()) return std::nullopt;
        // Name and prefix are taken from the end of the list, so an extra leading argument does
        // not shift them.
        auto unitName = a.back().enumValue();
        if (!unitName || *unitName != "METRE") return std::nullopt;
        auto prefix = a.size() >= 2 ? a[a.size() - 2].enumValue() : std::nullopt;
        return LengthUnit{siPrefixMM(prefix), false};
    }
    const auto* conv = e->part("CONVERSION_BASED_UNIT");
    if (!conv || conv->args.size() < 2) return std::nullopt;
    const auto* m = file.entity(conv->args[1]);
    if (!m) return std::nullopt;
    STEPList measure = m->args();
    // In a combined entity the value and unit sit in the MEASURE_WITH_UNIT part; otherwise they
    // are the entity's own arguments.
    if (const auto* mwu = m->part("MEASURE_WITH_UNIT")) measure = mwu->args;
    if (measure.size() < 2) return std::nullopt;
    auto factor = measure[0].asDouble();
    if (!factor) return std::nullopt;
    auto base = lengthUnit(measure[1], depth + 1);
    if (!base) return std::nullopt;
    double mm = *factor * base->mm;
    std::string label;
    if (auto s = conv->args[0].asString())
        for (char c : *s) label.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
    // The tolerance absorbs rounding in the product, which need not be exactly 25.4.
    bool inch = std::fabs(mm - 25.4) < 1e-6 || label.find("INCH") != std::string::npos;
    return LengthUnit{mm, inch};
}

// Gives one factor for the whole file, or nullopt when no plane angle unit is found, one cannot be
// resolved, or two disagree.
std::optional<double> STEPExtractor::radiansPerAngleUnit() const {
    // The outer optional tells that the scan has run, the inner one holds its outcome, so a file
    // without a usable unit is not scanned again.
    if (radiansPerAngleUnit_) return *radiansPerAngleUnit_;
    // The lambda receives itself as self because it cannot name itself while its return value is
    // needed for recursion.
    auto radiansOf = [&](const STEPEntity& e, const auto& self, int depth) -> std::optional<double> {
        if (depth > 3 || !e.has("PLANE_ANGLE_UNIT")) return std::nullopt;
        if (const auto* si = e.part("SI_UNIT")) {
            auto unitName = si->args.empty() ? std::nullopt : si->args.back().enumValue();
            if (!unitName || *unitName != "RADIAN") return std::nullopt;
            return 1.0;
        }
        const auto* conv = e.part("CONVERSION_BASED_UNIT");
        if (!conv || conv->args.size() < 2) return std::nullopt;
        if (const auto* m = file.entity(conv->args[1])) {
            STEPList measure = m->args();
            if (const auto* mwu = m->part("MEASURE_WITH_UNIT")) measure = mwu->args;
            const auto* base = measure.size() >= 2 ? file.entity(measure[1]) : nullptr;
            auto factor = measure.empty() ? std::nullopt : measure[0].asDouble();
            auto baseRadians = base ? self(*base, self, depth + 1) : std::nullopt;
            if (factor && baseRadians && *factor > 0 && std::isfinite(*factor)) return *factor * *baseRadians;
        }
        std::string label;
        if (auto s = conv->args[0].asString())
            for (char c : *s) label.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
        // Reached only when the conversion factor or its base unit could not be used; the unit's
        // name then decides.
        if (label.find("DEGREE") != std::string::npos) return std::numbers::pi / 180;
        return std::nullopt;
    };
    std::optional<double> found;
    bool agree = true;
    for (const auto* e : unitContexts()) {
        const auto* part = e->part("GLOBAL_UNIT_ASSIGNED_CONTEXT");
        auto list = part->args[0].asList();
        if (!list) continue;
        for (const auto& item : *list) {
            const auto* unit = file.entity(item);
            if (!unit || !unit->has("PLANE_ANGLE_UNIT")) continue;
            auto r = radiansOf(*unit, radiansOf, 0);
            // The tolerance is relative, so degrees written as 0.01745329252 and
            // 0.0174532925199433 still agree. Once agree is false, later units cannot restore it.
            if (!r || (found && std::fabs(*found - *r) > 1e-9 * *r)) agree = false;
            else found = r;
        }
    }
    radiansPerAngleUnit_ = agree ? found : std::nullopt;
    return *radiansPerAngleUnit_;
}

// Filled on first use here, or earlier by representations(). The pointers lead into file.entities.
const std::vector<const STEPEntity*>& STEPExtractor::unitContexts() const {
    if (!unitContexts_) {
        unitContexts_.emplace();
        for (const auto& e : file.entities)
            if (namesUnits(e)) unitContexts_->push_back(&e);
    }
    return *unitContexts_;
}

std::map<std::int64_t, STEPExtractor::LengthUnit> STEPExtractor::contextUnits() const {
    std::map<std::int64_t, LengthUnit> out;
    for (const auto* e : unitContexts()) {
        const auto* part = e->part("GLOBAL_UNIT_ASSIGNED_CONTEXT");
        auto list = part->args[0].asList();
        if (!list) continue;
        for (const auto& item : *list)
            if (auto unit = lengthUnit(item, 0)) {
                out[e->id] = *unit;
                // The first item that resolves to a length settles the context; contexts without
                // one get no entry in the map.
                break;
            }
    }
    return out;
}

std::map<std::int64_t, STEPExtractor::Rep> STEPExtractor::representations() const {
    std::map<std::int64_t, Rep> out;
    // The unit contexts are found in the same pass, while each entity is at
    // hand, and kept only once all are found.
    std::optional<std::vector<const STEPEntity*>> contexts;
    if (!unitContexts_) contexts.emplace();
    for (const auto& e : file.entities) {
        if (contexts && namesUnits(e)) contexts->push_back(&e);
        for (const auto& part : e.parts) {
            if (part.name != "REPRESENTATION" && !endsWith(part.name, "_REPRESENTATION")) continue;
            // The context reference is argument 2, so shorter parts are passed over. This also
            // drops SHAPE_DEFINITION_REPRESENTATION, which matches the suffix but has just two
            // arguments.
            if (part.args.size() <= 2) continue;
            auto items = part.args[1].asList();
            if (!items) continue;
            Rep rep{*items, part.args[2].refID()};
            // The entities come in the order of their numbers: each goes last.
            out.emplace_hint(out.end(), e.id, std::move(rep));
            // One record per entity: the first matching part of a combined entity wins.
            break;
        }
    }
    if (contexts) unitContexts_ = std::move(contexts);
    return out;
}

} // namespace quarn
