/*
 * Holds a toolpath's imported moves as packed bytes, together with what is needed to explain later
 * changes to them: the transform since import, the tool they were made for and a depth shift.
 * Editing unpacks the moves, changes them and packs a new object, leaving the old one as it was.
 * The shift is kept beside the bytes and not worked into them, and start and cut depths are
 * derived from both. The notes compare the recorded state with the present one and return none
 * when there is nothing to tell.
 */
#include "QuarnCore/Project/ImportedMoves.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

namespace {

constexpr double tinyShift = 1e-9;

// Missing, infinite, NaN and negligible shifts all become "no shift", so a stored shift is always
// a finite number of at least 1e-9 in size.
std::optional<double> storableShift(std::optional<double> v) {
    if (!v || !std::isfinite(*v) || std::abs(*v) < tinyShift) return std::nullopt;
    return v;
}

// Halves round up: 1.23456 becomes 12346.1 after the addition, then 12346, then 1.2346.
double roundTenThousandth(double v) { return std::floor(v * 10000 + 0.5) / 10000; }

void putFloat(ImportedMoves::Bytes& out, double v) {
    // Narrowing to float limits the precision: near 1,000,000 mm neighbouring values lie 0.0625 mm
    // apart.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    // Lowest byte first by shifting, so the packed form is the same on any machine; getFloat()
    // reverses it.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

float getFloat(const std::uint8_t* p) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(p[i]) << (8 * i);
    return std::bit_cast<float>(bits);
}

// Whole percent when within 0.05 of it, else one decimal.
std::string percent(double factor) {
    const double p = factor * 100;
    const double r = std::round(p);
    if (std::abs(p - r) <= 0.05) return fmt::format("{}%", static_cast<long long>(r));
    return fmt::format("{:.1f}%", p);
}

std::string lengthWithUnit(double mm, Units units) {
    return units.format(mm) + " " + std::string(units.abbreviation());
}

class Fnv1a {
public:
    explicit Fnv1a(std::uint64_t basis = 0xcbf29ce484222325ULL) : h_(basis) {}
    // The XOR comes before the multiplication, as FNV-1a requires; swapping them would change
    // every fingerprint.
    void byte(std::uint8_t b) { h_ = (h_ ^ b) * 0x100000001b3ULL; }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_;
};

std::int64_t thousandths(double v) {
    const double scaled = std::floor(v * 1000 + 0.5);
    // Casting a value outside the 64-bit range is undefined in C++, so such values and NaN all
    // share one marker. Ordinary values merge within a thousandth: 1.2341 and 1.2344 both give
    // 1234.
    if (!std::isfinite(scaled) || std::abs(scaled) >= 9e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

} // namespace

// A copy of the values the notes need, so later edits to the tool do not alter what was recorded
// at import.
ImportedMoves::ImportedTool::ImportedTool(const Tool& tool)
    : name(tool.name), type(tool.type), diameter(tool.diameter), angle(tool.angle), tipRadius(tool.tipRadius) {}

bool ImportedMoves::ImportedTool::isVShaped(ToolType type) {
    return type == ToolType::vBit || type == ToolType::engraving || type == ToolType::chamfer;
}

std::string ImportedMoves::ImportedTool::degrees(double angle) {
    const double r = std::round(angle);
    if (std::abs(angle - r) <= 0.05) return fmt::format("{}°", static_cast<long long>(r));
    return fmt::format("{:.1f}°", angle);
}

std::string ImportedMoves::ImportedTool::summary(Units units) const {
    const std::string label(type.label());
    if (isVShaped(type)) return degrees(angle) + " " + label + ", " + lengthWithUnit(diameter, units);
    // The tip is given as a width, twice its radius: a radius of 0.5 mm reads as 1 mm.
    if (type == ToolType::taperedBallNose)
        return label + ", " + degrees(angle) + ", tip " + lengthWithUnit(2 * tipRadius, units);
    return label + ", " + lengthWithUnit(diameter, units);
}

ImportedMoves::ImportedMoves(Uuid specID_, Bytes packed_, std::optional<std::string> fingerprint_,
                             std::optional<Transform2D> placement_, std::optional<ImportedTool> tool_,
                             std::optional<double> zShift)
    : specID(specID_), packed(std::move(packed_)), vectorsFingerprint(std::move(fingerprint_)),
      placement(placement_), importedTool(std::move(tool_)), zShift_(storableShift(zShift)) {}

ImportedMoves::ImportedMoves(Uuid specID_, const std::vector<Move>& moves, std::optional<std::string> fingerprint_,
                             std::optional<Transform2D> placement_, std::optional<ImportedTool> tool_,
                             std::optional<double> zShift)
    : ImportedMoves(specID_, pack(moves), std::move(fingerprint_), placement_, std::move(tool_), zShift) {}

// Each move takes 13 bytes: one for the kind, then x, y and z as four-byte floats at offsets 1, 5
// and 9. moves() reads the same offsets, so the two and `stride` must change together.
ImportedMoves::Bytes ImportedMoves::pack(const std::vector<Move>& moves) {
    Bytes out;
    out.reserve(moves.size() * stride);
    for (const Move& m : moves) {
        out.push_back(static_cast<std::uint8_t>(m.kind));
        putFloat(out, m.to.x);
        putFloat(out, m.to.y);
        putFloat(out, m.to.z);
    }
    return out;
}

std::vector<Move> ImportedMoves::moves() const {
    const Bytes& bytes = *packed;
    std::vector<Move> out;
    out.reserve(bytes.size() / stride);
    // The bound leaves out an incomplete record at the end instead of reading past the bytes.
    for (std::size_t at = 0; at + stride <= bytes.size(); at += stride) {
        const auto kind = moveKindFromRawValue(bytes[at]);
        const float x = getFloat(&bytes[at + 1]), y = getFloat(&bytes[at + 5]), z = getFloat(&bytes[at + 9]);
        // A record with an unknown kind or a non-finite coordinate is skipped, so the result can
        // be shorter than the number of records.
        if (!kind || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        out.emplace_back(*kind, Vec3{x, y, z});
    }
    return out;
}

// Finds the shallowest and deepest end points of the cutting moves, as positive depths. Cuts
// ending at -1 and -4 give 1 and 4; rapids and moves at or above the surface do not count.
ImportedMoves::Depths ImportedMoves::depths(const std::vector<Move>& moves) {
    bool any = false;
    double highest = 0, lowest = 0;
    for (const Move& m : moves) {
        if (m.kind == MoveKind::rapid || !(m.to.z < -1e-9)) continue;
        // The first cut sets both values; otherwise `highest` would stay at its initial 0 and the
        // start would always read as the surface.
        if (!any) highest = lowest = m.to.z;
        highest = std::max(highest, m.to.z);
        lowest = std::min(lowest, m.to.z);
        any = true;
    }
    return any ? Depths{-highest, -lowest} : Depths{};
}

void ImportedMoves::setShift(double value) { zShift_ = storableShift(value); }
// A positive shift raises the moves, so it is taken off the depth: 3 mm with a shift of 1 leaves
// 2, and with a shift of 4 stops at 0.
double ImportedMoves::startDepth(double imported, double shift) { return std::max(imported - shift, 0.0); }
double ImportedMoves::cutDepth(double imported, double shift) { return std::max(imported - shift, 0.0); }
double ImportedMoves::startDepth() const { return startDepth(importedDepths().start, shift()); }
double ImportedMoves::cutDepth() const { return cutDepth(importedDepths().cut, shift()); }

// The inverse of startDepth(): an imported start of 3 and a wanted start of 1 give a shift of 2. A
// negative wish counts as 0, the surface.
double ImportedMoves::shift(double toStart, double importedStart) {
    return roundTenThousandth(importedStart - std::max(toStart, 0.0));
}

void ImportedMoves::setStartDepth(double wanted) { setShift(shift(wanted, importedDepths().start)); }

// Applies the transform to x and y and its length scale to depths, then records the total
// transform since import for depthNote(). Heights above zero keep their value, so clearance moves
// do not grow or shrink with the design.
ImportedMoves ImportedMoves::transformed(const Transform2D& t) const {
    const double s = t.lengthScale();
    std::vector<Move> ms = moves();
    const Depths oldDepths = depths(ms);
    for (Move& m : ms) {
        const Vec3 p = m.to;
        m.to = {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty, p.z < 0 ? s * p.z : p.z};
    }
    ImportedMoves out(specID, pack(ms), vectorsFingerprint, std::nullopt, importedTool);
    const Transform2D p = placement.value_or(Transform2D::identity);
    // The earlier placement applies first and `t` after it; the order matters, as a rotation and
    // an uneven scale do not commute.
    out.placement = Transform2D{p.a * t.a + p.b * t.c, p.a * t.b + p.b * t.d, p.c * t.a + p.d * t.c,
                                p.c * t.b + p.d * t.d, t.tx + p.tx * t.a + p.ty * t.c,
                                t.ty + p.tx * t.b + p.ty * t.d};
    if (zShift_) {
        // With a shift, the start depth in effect stays put while the cuts below it scale. An
        // imported start of 3 with shift 2 starts at 1; doubled, the imported start is 6 and the
        // shift becomes 5, again starting at 1.
        const double oldStart = std::max(0.0, oldDepths.start - *zShift_);
        out.setShift(roundTenThousandth(out.importedDepths().start - oldStart));
    }
    return out;
}

// Scales depths only, leaving x, y and the placement alone. The shift scales too, so unlike in
// transformed() the start depth follows the factor: start 3 with shift 1 is 2, and doubled it is 6
// with shift 2, which is 4.
ImportedMoves ImportedMoves::depthsScaled(double factor) const {
    std::vector<Move> ms = moves();
    for (Move& m : ms)
        if (m.to.z < 0) m.to.z *= factor;
    ImportedMoves out(specID, pack(ms), vectorsFingerprint, placement, importedTool);
    if (zShift_) out.setShift(*zShift_ * factor);
    return out;
}

std::string ImportedMoves::fingerprint(const std::vector<const VectorPath*>& paths) {
    if (paths.empty()) return {};
    Fnv1a h;
    for (const VectorPath* path : paths) {
        if (!path) {
            // Marks a missing path with a byte that the closed flag, 0 or 1, never takes, so a gap
            // in the list still changes the result.
            h.byte(0xff);
            continue;
        }
        h.byte(path->closed() ? 1 : 0);
        // The count goes in before the points, so the same points divided differently between
        // paths do not feed in the same bytes.
        h.u64(path->points().size());
        for (const Vec2& p : path->points()) {
            h.u64(static_cast<std::uint64_t>(thousandths(p.x)));
            h.u64(static_cast<std::uint64_t>(thousandths(p.y)));
        }
    }
    // Padded to 16 digits, so fingerprints have one length and compare as plain text.
    return fmt::format("{:016x}", h.value());
}

std::optional<std::string> ImportedMoves::depthNote(const std::optional<Tool>& tool) const {
    if (!placement) return std::nullopt;
    const Transform2D& t = *placement;
    // The lengths of the transformed x and y unit vectors, which are the scale along each imported
    // axis whatever the rotation.
    const double sx = std::hypot(t.a, t.b), sy = std::hypot(t.c, t.d);
    // Without shear the two vectors stay at right angles and their dot product is 0; the tolerance
    // grows with the scale to absorb rounding.
    const bool sheared = std::abs(t.a * t.c + t.b * t.d) > std::max(sx * sy, 1.0) * 1e-6;
    const bool scaled = sheared || std::abs(sx - 1) > 1e-6 || std::abs(sy - 1) > 1e-6;
    // The same as a negative determinant, which means the transform flips the plane.
    const bool mirrored = t.b * t.c > t.a * t.d;
    std::vector<std::string> parts;
    if (scaled) {
        // An even scale reads as one figure, such as "200%", an uneven or sheared one as two, such
        // as "200% × 50%".
        const std::string size = (!sheared && std::abs(sx - sy) <= std::max(sx, sy) * 1e-6)
                                     ? percent(sx)
                                     : percent(sx) + " × " + percent(sy);
        std::optional<ToolType> type;
        // The recorded tool decides the wording, and the present one only stands in when none was
        // recorded. With neither, the general text is used.
        if (importedTool) type = importedTool->type;
        else if (tool) type = tool->type;
        if (type && ImportedTool::isVShaped(*type)) {
            parts.push_back("Scaled to " + size +
                            " of its imported size, depths too, so its V-carved lines keep their proportions. Only "
                            "the spacing between strokes scaled with it (" +
                            (sx < 1 ? "closer" : "wider apart") +
                            " than the original program would space them at this size); recalculate it in the "
                            "program that made the file for the original program's spacing.");
        } else {
            parts.push_back("Scaled to " + size +
                            " of its imported size, depths included, but the bit wasn't scaled: cut widths and the "
                            "finish differ from the original program's. Recalculate it in the program that made the "
                            "file at the new size for exact results.");
        }
    }
    if (mirrored)
        parts.push_back("Mirrored since import: its cuts now run the other way round, so climb and conventional cuts "
                        "swap. Recalculate it in the program that made the file for exact results.");
    if (parts.empty()) return std::nullopt;
    std::string out = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) out += " " + parts[i];
    return out;
}

std::optional<std::string> ImportedMoves::toolNote(const Tool& tool, Units units) const {
    if (!importedTool) return std::nullopt;
    const ImportedTool& imp = *importedTool;
    const ImportedTool now(tool);
    // Angle and tip are compared only for bit types they matter to, so a leftover value on a plain
    // end mill raises no note.
    const bool angled = ImportedTool::isVShaped(imp.type) || imp.type == ToolType::taperedBallNose;
    const bool tipped = imp.type == ToolType::ballNose || imp.type == ToolType::radiusedEndMill ||
                        imp.type == ToolType::taperedBallNose;
    // Small differences are let through: 0.05 mm on lengths and 0.5° on angles.
    const bool differ = imp.type != now.type || std::abs(imp.diameter - now.diameter) > 0.05 ||
                        (angled && std::abs(imp.angle - now.angle) > 0.5) ||
                        (tipped && std::abs(imp.tipRadius - now.tipRadius) > 0.05);
    if (!differ) return std::nullopt;
    std::string out = "Imported for " + imp.name + " (" + imp.summary(units) + "); this toolpath now uses " +
                      tool.name + " (" + now.summary(units) + "). The moves were worked out for the imported bit";
    constexpr double degree = 3.14159265358979323846 / 180;
    // Angles must be positive because the tangent of the imported half angle is the divisor below.
    if (ImportedTool::isVShaped(imp.type) && ImportedTool::isVShaped(now.type) && imp.angle > 0 && now.angle > 0 &&
        std::abs(imp.angle - now.angle) > 0.5) {
        // At a given depth a V-bit cuts a width proportional to the tangent of half its angle.
        // Going from 60° to 90° gives 1 / 0.577, about 1.73, reported as 73% wider.
        const double ratio = std::tan(now.angle / 2 * degree) / std::tan(imp.angle / 2 * degree);
        out += fmt::format(", so its V-carved lines would cut {}% {}",
                           static_cast<long long>(std::round(std::abs(ratio - 1) * 100)),
                           ratio > 1 ? "wider" : "narrower");
    }
    out += ". Pick the bit the original program used, or recalculate it in the program that made the file for this "
           "one.";
    return out;
}

std::optional<std::string> ImportedMoves::shiftNote(double shift, Units units) {
    // Written as a negated >= so that NaN also ends here instead of reaching the text.
    if (!(std::abs(shift) >= tinyShift)) return std::nullopt;
    return std::string("Moved ") + (shift > 0 ? "up" : "down") + " " + units.format(std::abs(shift)) + " " +
           std::string(units.abbreviation()) +
           " from the imported depths, to start at the depth set here; its own depths below the start are as "
           "imported.";
}

nlohmann::json ImportedMoves::ImportedTool::toJson() const {
    return {{"name", name},
            {"type", std::string(type.rawValue())},
            {"diameter", json::number(diameter)},
            {"angle", json::number(angle)},
            {"tipRadius", json::number(tipRadius)}};
}

ImportedMoves::ImportedTool ImportedMoves::ImportedTool::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "importedTool");
    const std::string typeText = json::requireString(j, "type");
    const auto type = ToolType::fromRawValue(typeText);
    // The type is checked before the remaining fields are read, so an unknown bit type is reported
    // ahead of a problem in those.
    if (!type) throw DecodingError::dataCorrupted("type", "Unknown bit type \"" + typeText + "\".");
    return {json::requireString(j, "name"), *type, json::requireDouble(j, "diameter"), json::requireDouble(j, "angle"),
            json::requireDouble(j, "tipRadius")};
}

nlohmann::json ImportedMoves::toJson() const {
    nlohmann::json j = {{"specID", json::uuid(specID)}, {"packed", json::bytes(*packed)}};
    // Optional parts are written only when set, so a missing key means "not recorded" and
    // fromJson() leaves that part empty.
    if (vectorsFingerprint) j["vectorsFingerprint"] = *vectorsFingerprint;
    if (placement) j["placement"] = placement->toJson();
    if (importedTool) j["importedTool"] = importedTool->toJson();
    if (zShift_) j["zShift"] = json::number(*zShift_);
    return j;
}

ImportedMoves ImportedMoves::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "importedMoves");
    ImportedMoves m(json::requireUuid(j, "specID"), json::requireBytes(j, "packed"),
                    json::optionalString(j, "vectorsFingerprint"));
    if (const auto* p = json::optional(j, "placement")) m.placement = Transform2D::fromJson(*p);
    if (const auto* t = json::optional(j, "importedTool")) m.importedTool = ImportedTool::fromJson(*t);
    // An unusable shift is no shift, never a failed read.
    if (const auto* z = json::optional(j, "zShift"); z && z->is_number()) m.setShift(z->get<double>());
    return m;
}

} // namespace quarn

// Goes through every packed byte, so its cost grows with the number of moves. Of the imported tool
// only name, type and diameter take part; tools that differ in angle or tip radius alone hash
// alike.
std::size_t std::hash<quarn::ImportedMoves>::operator()(const quarn::ImportedMoves& m) const noexcept {
    quarn::Hasher h;
    h.addHashed(m.specID);
    h.add(static_cast<std::int64_t>(m.packed->size()));
    for (std::uint8_t b : *m.packed) h.add(static_cast<std::int64_t>(b));
    h.add(m.vectorsFingerprint);
    // The presence flag goes in before the value, so that a missing placement and a present one
    // feed the hash differently.
    h.add(m.placement.has_value());
    if (m.placement) h.addHashed(*m.placement);
    h.add(m.importedTool.has_value());
    if (m.importedTool) h.add(m.importedTool->name).add(std::int64_t(m.importedTool->type.value)).add(m.importedTool->diameter);
    h.add(m.zShift());
    return h.value();
}
