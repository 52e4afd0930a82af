/*
 * Describes cutters and laser settings: their built-in lists, the shape of their cutting surface,
 * the materials they suit and their JSON form. The shape code turns a few numbers into the height
 * above the tip at a distance from the axis, with a separate formula or a drawn profile depending
 * on the kind. The built-in lists are made together on first use and then shared by reference.
 * Reading is strict about the numbers that cutting depends on, but drops a malformed material list
 * or origin and still loads the tool.
 */
#include "QuarnCore/Project/Tool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/detail/EnumJson.h"

namespace quarn {

using json::Json;

namespace {

struct TypeRow {
    std::string_view raw, label;
    bool angle, tipRadius, flatDiameter;
};
// Indexed directly by the enum value, so the rows must stay in the order of ToolType::Value. A row
// out of place would give a kind another kind's text and flags. The raw text goes into saved
// tools, while the label does not.
constexpr std::array<TypeRow, 12> typeRows{{
    {"endMill", "End Mill", false, false, false},
    {"ballNose", "Ball Nose", false, false, false},
    {"vBit", "V-Bit", true, false, false},
    {"drill", "Drill", true, false, false},
    {"radiusedEndMill", "Bowl / Radiused End Mill", false, true, false},
    {"engraving", "Engraving (flat-tip V)", true, false, true},
    {"chamfer", "Chamfer", true, false, true},
    {"taperedBallNose", "Tapered Ball Nose", true, true, false},
    {"roundover", "Roundover", false, true, true},
    {"keyhole", "Keyhole", false, false, false},
    {"form", "Form Tool", false, false, false},
    {"laser", "Laser", false, false, false},
}};

constexpr double degrees = std::numbers::pi / 180;

// Half of the included angle in radians, the angle clamped to 1...179 degrees.
double halfAngle(double angle) {
    // The limits keep the tangent usable at both ends: 0.5 degrees gives about 0.0087, so dividing
    // by it stays finite, and 89.5 gives about 115. An included angle of 60 becomes 30 degrees,
    // tangent about 0.577.
    if (angle < 179) return std::max(angle, 1.0) / 2 * degrees;
    return 89.5 * degrees; // also for NaN
}

// Lengths and rates arrive already in mm, the stepover as a fraction of the diameter. No group or
// materials are set.
Tool routerBit(std::string name, ToolType type, double diameter, double angle, double stepdown, double stepover,
               double feed, double plunge) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.stepdown = stepdown;
    t.stepover = stepover;
    t.feedRate = feed;
    t.plungeRate = plunge;
    t.spindleRPM = 18000;
    return t;
}

struct BuiltIns {
    std::vector<Tool> lasers;
    std::vector<Tool> all;
};

// The function-local static is filled once, on the first call, even when several threads make it.
// Since each build draws random ids, filling it again would break references to a built-in tool by
// id.
const BuiltIns& builtIns() {
    static const BuiltIns lists = [] {
        BuiltIns b;
        b.lasers = {
            Tool::laser("Laser Engrave", "General", 0.3, 3000, 0.1),
            Tool::laser("Laser Score", "General", 0.6, 1500, 0.1),
            Tool::laser("Laser Cut 3 mm Plywood", "Wood", 1.0, 300, 0.15),
            Tool::laser("Basswood 3 mm cut", "Wood", 1.0, 400, 0.15),
            Tool::laser("Wood engrave", "Wood", 0.3, 3000, 0.1),
            Tool::laser("Wood photo", "Wood", 0.4, 3000, 0.1),
            Tool::laser("Leather engrave", "Leather", 0.2, 3000, 0.1),
            Tool::laser("Cardboard 3 mm cut", "Card & Paper", 0.8, 600, 0.15),
            Tool::laser("Paper cut", "Card & Paper", 0.4, 1500, 0.1),
            Tool::laser("Black acrylic 3 mm cut", "Acrylic", 1.0, 150, 0.15),
            Tool::laser("Slate engrave", "Stone & Metal", 0.6, 2000, 0.1),
            Tool::laser("Anodized aluminum mark", "Stone & Metal", 0.8, 1500, 0.1),
        };
        const auto in = Tool::inch;
        // Inch sizes and rates are converted on the spot: a 0.25 inch diameter is stored as 6.35
        // mm, a feed of 60 inches a minute as 1524 mm/min.
        b.all = {
            routerBit("End Mill 1/4\"", ToolType::endMill, in(0.25), 90, in(0.1), 0.4, in(60), in(20)),
            routerBit("End Mill 1/8\"", ToolType::endMill, in(0.125), 90, in(1.0 / 16), 0.4, in(40), in(15)),
            routerBit("Ball Nose 1/4\"", ToolType::ballNose, in(0.25), 90, in(0.1), 0.1, in(60), in(20)),
            routerBit("V-Bit 60° 1/2\"", ToolType::vBit, in(0.5), 60, in(0.125), 0.1, in(60), in(20)),
            routerBit("V-Bit 90° 1/2\"", ToolType::vBit, in(0.5), 90, in(0.125), 0.1, in(60), in(20)),
            routerBit("Drill 1/4\"", ToolType::drill, in(0.25), 118, in(0.125), 0.4, in(40), in(15)),
        };
        // Copies the finished entries instead of calling Tool::laser again, which would give the
        // same setting a different id in each list.
        b.all.insert(b.all.end(), b.lasers.begin(), b.lasers.end());
        return b;
    }();
    return lists;
}

} // namespace

std::optional<ToolType> ToolType::fromRawValue(std::string_view text) { return detail::findRawValue<ToolType>(text); }
std::string_view ToolType::rawValue() const { return typeRows[value].raw; }
std::string_view ToolType::label() const { return typeRows[value].label; }
bool ToolType::hasAngle() const { return typeRows[value].angle; }
bool ToolType::hasTipRadius() const { return typeRows[value].tipRadius; }
bool ToolType::hasFlatDiameter() const { return typeRows[value].flatDiameter; }

Tool Tool::laser(std::string name, std::string_view category, double power, double speed, double beam) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = ToolType::laser;
    t.diameter = beam;
    t.angle = 90;
    t.stepdown = 0.1;
    t.stepover = 1.0;
    t.feedRate = speed;
    t.plungeRate = speed;
    t.spindleRPM = 0;
    // With materials left unset, materialSet() works from this path, for example "Laser / Wood".
    t.group = "Laser / " + std::string(category);
    t.laserPower = power;
    return t;
}

const std::vector<Tool>& Tool::defaults() { return builtIns().all; }
const std::vector<Tool>& Tool::laserDefaults() { return builtIns().lasers; }

std::string Tool::libraryData(const std::vector<Tool>& tools) {
    // The bytes of one indented array, written a tool at a time: a library of
    // ten thousand bits never stands as one JSON tree. A string never holds a
    // raw line break, so indenting each element's lines is exact.
    if (tools.empty()) return "[]";
    std::string out = "[";
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const std::string element = tools[i].toJson().dump(2);
        out += i == 0 ? "\n  " : ",\n  ";
        // Makes room for the element plus an eighth for the added indents. It is only an estimate;
        // the string still grows if the indents need more.
        out.reserve(out.size() + element.size() + element.size() / 8);
        for (char c : element) {
            out.push_back(c);
            // The dump indents as if the element stood alone, so each of its later lines moves two
            // spaces right to sit inside the array.
            if (c == '\n') out += "  ";
        }
    }
    out += "\n]";
    return out;
}

// Takes the lowest height among the segments that span r. With points (0,0), (5,5), (3,8) and r =
// 4, the first segment gives 4 and the second 5 + (-1)(3)/(-2) = 6.5, so the result is 4. Points
// are used in their given order, and an empty profile gives 0.
double Tool::profileHeight(const std::vector<Vec2>& profile, double r) {
    if (profile.empty()) return 0;
    const Vec2 first = profile.front(), last = profile.back();
    if (r <= first.x) return first.y;
    // The last point answers for everything farther out only if no point lies beyond it. In the
    // example above the last x is 3 but the widest is 5, so without this test r = 4 would wrongly
    // give 8.
    if (r >= last.x &&
        std::none_of(profile.begin(), profile.end(), [&](Vec2 p) { return p.x > last.x + 1e-9; }))
        return last.y;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < profile.size(); ++i) {
        const Vec2 a = profile[i], b = profile[i + 1];
        const double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        if (!(lo - 1e-9 <= r && r <= hi + 1e-9)) continue;
        // A nearly vertical segment has no usable slope, so its lower end counts and the division
        // by almost zero is avoided.
        const double h = hi - lo < 1e-9 ? std::min(a.y, b.y) : a.y + (r - a.x) * (b.y - a.y) / (b.x - a.x);
        best = std::min(best, h);
    }
    // No segment spans r when it lies past the widest point of a folded profile, or is not a
    // number.
    return std::isfinite(best) ? best : last.y;
}

// A tapered ball nose has a tip ball smaller than its body, never larger than the bit: diameter
// 6.35 with tip radius 1 gives 1, with tip radius 5 gives 3.175. Other kinds return the plain
// radius whatever tipRadius holds.
double Tool::ballRadius() const {
    if (type == ToolType::taperedBallNose && tipRadius > 0) return std::min(tipRadius, radius());
    return radius();
}

// For a keyhole bit with a neck entered, half the neck counts: a 10 mm bit with a 4 mm neck gives
// 2. A neck of 0 means not entered and gives the full radius.
double Tool::sweepRadius() const {
    if (type == ToolType::keyhole && neckDiameter > 0) return std::min(neckDiameter * 0.5, radius());
    return radius();
}

double Tool::vTan() const { return std::tan(halfAngle(angle)); }

// The small allowance keeps a diameter at the limit from failing through rounding. Zero, negative
// and NaN diameters fail; a laser's beam width is not judged.
bool Tool::hasPlausibleSize() const {
    if (isLaser()) return true;
    return diameter > 0 && diameter <= maxRouterDiameter + 0.000001;
}

// Compares exactly, without a tolerance, and ignores feeds, name and id. A new shape field must be
// added here and in adoptGeometry().
bool Tool::sameGeometry(const Tool& o) const {
    return type == o.type && diameter == o.diameter && angle == o.angle && tipRadius == o.tipRadius &&
           flatDiameter == o.flatDiameter && neckDiameter == o.neckDiameter && profile == o.profile;
}

// After this call sameGeometry() can still be false, since the diameter stays this tool's own.
void Tool::adoptGeometry(const Tool& o) {
    type = o.type;
    angle = o.angle;
    tipRadius = o.tipRadius;
    flatDiameter = o.flatDiameter;
    neckDiameter = o.neckDiameter;
    profile = o.profile;
}

// Each case measures from the lowest point of the cutter, so the height starts at 0 on the axis,
// except that a form tool follows its drawn profile.
std::optional<double> Tool::profileHeight(double r) const {
    const double R = diameter * 0.5;
    // The allowance accepts a distance that rounding pushed just past the rim. The square roots
    // below are guarded with max for the same reason, as their argument may dip under 0 there.
    if (std::isnan(r) || r > R + 1e-9) return std::nullopt;
    const double d = r >= 0 ? r : 0;
    switch (type) {
    case ToolType::endMill:
    case ToolType::keyhole:
    case ToolType::laser: return 0.0;
    // The lower half of a sphere: with R = 5 and d = 3 the height is 5 - 4 = 1.
    case ToolType::ballNose: return R - std::sqrt(std::max(R * R - d * d, 0.0));
    case ToolType::vBit: return d / std::tan(halfAngle(angle));
    case ToolType::drill:
        // A drill this blunt counts as flat, whereas a V-bit keeps the slope of the clamped angle.
        // At 118 degrees and d = 3.175 the height is 3.175 / tan 59°, about 1.91.
        if (angle >= 179) return 0.0;
        return d / std::tan(halfAngle(angle));
    case ToolType::radiusedEndMill: {
        // Flat out to R - c, then a quarter circle of radius c. With R = 10, c = 5 and d = 8, e is
        // 3 and the height 5 - 4 = 1. A corner radius as large as R makes a full ball.
        const double c = std::min(std::max(tipRadius, 0.0), R);
        if (!(c > 0)) return 0.0;
        const double e = d - (R - c);
        if (e <= 0) return 0.0;
        return c - std::sqrt(std::max(c * c - e * e, 0.0));
    }
    case ToolType::engraving:
    case ToolType::chamfer: {
        // The flat tip ends at f and the cone starts there at height 0, so the two join without a
        // step. A 2 mm flat at 90 degrees gives (3 - 1) / 1 = 2 at d = 3.
        const double f = std::min(std::max(flatDiameter * 0.5, 0.0), R);
        if (d < f) return 0.0;
        return (d - f) / std::tan(halfAngle(angle));
    }
    case ToolType::taperedBallNose: {
        const double b = std::min(std::max(tipRadius, 0.0), R);
        double hDeg = angle / 2;
        // The floor is 0.25 degrees, lower than in halfAngle(), so slim tapers keep their slope
        // down to an included angle of 0.5. NaN fails the comparison and becomes 89.5.
        hDeg = hDeg < 89.5 ? std::max(hDeg, 0.25) : 89.5;
        const double h = hDeg * degrees;
        if (!(b > 0)) return d / std::tan(h);
        // The ball passes into the cone where the cone is tangent to it, at d = b cos h and height
        // b - b sin h, so both formulas agree there. With b = 2 and h = 30 degrees that is d =
        // 1.73 and height 1; at d = 3 the cone gives 1 + 1.27 / 0.577, about 3.2.
        if (d <= b * std::cos(h)) return b - std::sqrt(std::max(b * b - d * d, 0.0));
        return b - b * std::sin(h) + (d - b * std::cos(h)) / std::tan(h);
    }
    case ToolType::roundover: {
        const double p = std::min(std::max(flatDiameter * 0.5, 0.0), R);
        const double q = std::max(tipRadius, 0.0);
        if (!(q > 0) || d <= p) return 0.0;
        // The arc is centred at distance p + q, level with the tip, so the height climbs from 0 at
        // p to q at p + q and stays there. With p = 2, q = 5 and d = 4, t is 3 and the height 4.
        const double t = p + q - d;
        if (t <= 0) return q;
        return std::sqrt(std::max(q * q - t * t, 0.0));
    }
    case ToolType::form: return profileHeight(profile, d);
    }
    return 0.0;
}

ToolMaterialSet Tool::materialSet() const {
    // An explicit list wins over the folder even when it is empty, and an empty one makes suits()
    // false for any router bit.
    if (materials) return {materials->begin(), materials->end()};
    return ToolMaterial::namedInFolder(group);
}

bool Tool::suits(WoodSpecies species) const {
    if (isLaser()) return true;
    const ToolMaterialSet mine = materialSet();
    // One shared material is enough.
    for (ToolMaterial m : species.toolMaterials())
        if (mine.count(m)) return true;
    return false;
}

std::optional<std::string> Tool::provider() const {
    // The folder is worked out from group on each call, so this and the three getters below follow
    // a change of group at once.
    if (auto f = folder()) return f->provider;
    return std::nullopt;
}
std::optional<ToolHierarchy::Standard> Tool::standard() const {
    if (auto f = folder()) return f->standard;
    return std::nullopt;
}
std::optional<std::string> Tool::material() const {
    if (auto f = folder()) return f->material;
    return std::nullopt;
}
std::optional<std::string> Tool::bitType() const {
    if (auto f = folder()) return f->bitType;
    return std::nullopt;
}

Json Tool::toJson() const {
    Json points = Json::array();
    for (Vec2 p : profile) points.push_back(p.toJson());
    Json j{{"id", id.string()},
           {"name", name},
           {"type", type.rawValue()},
           {"diameter", json::number(diameter)},
           {"angle", json::number(angle)},
           {"stepdown", json::number(stepdown)},
           {"stepover", json::number(stepover)},
           {"feedRate", json::number(feedRate)},
           {"plungeRate", json::number(plungeRate)},
           {"spindleRPM", spindleRPM},
           {"tipRadius", json::number(tipRadius)},
           {"flatDiameter", json::number(flatDiameter)},
           {"neckDiameter", json::number(neckDiameter)},
           {"profile", std::move(points)},
           {"laserPower", json::number(laserPower)},
           {"fluteLength", json::number(fluteLength)}};
    if (group) j["group"] = *group;
    // An empty list is written as [], because a missing key would read back as unset and bring the
    // folder's materials into play.
    if (materials) {
        Json list = Json::array();
        for (ToolMaterial m : *materials) list.push_back(m.rawValue());
        j["materials"] = std::move(list);
    }
    if (copiedFrom) {
        Json origin{{"id", copiedFrom->id.string()}};
        if (copiedFrom->group) origin["group"] = *copiedFrom->group;
        j["copiedFrom"] = std::move(origin);
    }
    if (shank) j["shank"] = json::number(*shank);
    return j;
}

namespace {

// Present as a list of texts: the known raw texts in order, others dropped.
std::optional<std::vector<ToolMaterial>> readMaterials(const Json& j) {
    const Json* v = json::optional(j, "materials");
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<ToolMaterial> list;
    for (const Json& e : *v) {
        // One element that is not text discards the whole list, while an unknown text is merely
        // skipped. A list of unknown texts alone therefore comes back empty, not unset.
        if (!e.is_string()) return std::nullopt;
        if (auto m = ToolMaterial::fromRawValue(e.get_ref<const std::string&>())) list.push_back(*m);
    }
    return list;
}

std::optional<ToolOrigin> readOrigin(const Json& j) {
    const Json* v = json::optional(j, "copiedFrom");
    if (!v || !v->is_object()) return std::nullopt;
    // A bad id or group inside the origin costs only the link to the library tool, not the tool
    // itself.
    try {
        return ToolOrigin{json::requireUuid(*v, "id"), json::optionalString(*v, "group")};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

Tool Tool::fromJson(const Json& j) {
    json::requireObject(j, "tool");
    Tool t;
    t.id = json::requireUuid(j, "id");
    t.name = json::requireString(j, "name");
    t.type = detail::requireEnum<ToolType>(j, "type");
    t.diameter = json::requireDouble(j, "diameter");
    // The fallbacks repeat the member defaults in Tool, so keep the two in step.
    t.angle = json::optionalDouble(j, "angle").value_or(90);
    t.stepdown = json::requireDouble(j, "stepdown");
    t.stepover = json::optionalDouble(j, "stepover").value_or(0.4);
    t.feedRate = json::requireDouble(j, "feedRate");
    t.plungeRate = json::requireDouble(j, "plungeRate");
    t.spindleRPM = json::optionalInt(j, "spindleRPM").value_or(18000);
    t.group = json::optionalString(j, "group");
    t.tipRadius = json::optionalDouble(j, "tipRadius").value_or(0);
    t.flatDiameter = json::optionalDouble(j, "flatDiameter").value_or(0);
    t.neckDiameter = json::optionalDouble(j, "neckDiameter").value_or(0);
    if (const Json* points = json::optional(j, "profile")) {
        json::requireArray(*points, "profile");
        for (const Json& p : *points) t.profile.push_back(Vec2::fromJson(p));
    }
    t.laserPower = json::optionalDouble(j, "laserPower").value_or(0);
    t.fluteLength = json::optionalDouble(j, "fluteLength").value_or(0);
    // A negative length or speed is as unusable as no number at all, and would
    // reach the strategies and the posts.
    if (t.fluteLength < 0) throw DecodingError::typeMismatch("fluteLength", "a number of 0 or more");
    if (t.spindleRPM < 0) throw DecodingError::typeMismatch("spindleRPM", "a number of 0 or more");
    t.materials = readMaterials(j);
    t.copiedFrom = readOrigin(j);
    // A shank of 0 or less counts as not entered instead of failing the read, unlike the checks
    // above.
    if (auto shank = json::lenientDouble(j, "shank"); shank && *shank > 0) t.shank = shank;
    return t;
}

} // namespace quarn

std::size_t std::hash<quarn::ToolOrigin>::operator()(const quarn::ToolOrigin& o) const noexcept {
    return quarn::Hasher().addHashed(o.id).add(o.group).value();
}

std::size_t std::hash<quarn::Tool>::operator()(const quarn::Tool& t) const noexcept {
    quarn::Hasher h;
    h.addHashed(t.id)
        .add(t.name)
        .add(t.type.rawValue())
        .add(t.diameter)
        .add(t.angle)
        .add(t.stepdown)
        .add(t.stepover)
        .add(t.feedRate)
        .add(t.plungeRate)
        .add(t.spindleRPM)
        .add(t.group)
        .add(t.tipRadius)
        .add(t.flatDiameter)
        .add(t.neckDiameter)
        .add(t.profile)
        .add(t.laserPower)
        .add(t.fluteLength);
    // The presence flag sets an unset list apart from an empty one, and the count marks where the
    // list ends before the next fields follow.
    h.add(t.materials.has_value());
    if (t.materials) {
        h.add(static_cast<std::int64_t>(t.materials->size()));
        for (quarn::ToolMaterial m : *t.materials) h.add(m.rawValue());
    }
    return h.add(t.copiedFrom).add(t.shank).value();
}
