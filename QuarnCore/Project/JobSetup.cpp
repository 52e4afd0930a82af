/*
 * Holds the behaviour of a job's setup: its JSON form, the place of its X/Y zero, the saw cut in
 * effect, and reduced copies for comparing jobs. The choice of laser travels as a single text,
 * which the job stores beside its router and post processor choices. Reading is strict for size,
 * units and origins but forgiving for material and machine choices, so a job still opens when
 * those are unknown. The reduced copies build on each other: one drops the machines, the next also
 * drops the name.
 */
#include "QuarnCore/Project/JobSetup.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/detail/EnumJson.h"

namespace quarn {

using json::Json;

namespace {
// Both tables are indexed by the enum's value, so their order must match the enumerators: topLeft
// is 2 and picks the third entry. A new origin needs an entry in each.
constexpr std::array<std::string_view, 5> xyRaw{"bottomLeft", "bottomRight", "topLeft", "topRight", "center"};
constexpr std::array<std::string_view, 5> xyLabels{"Bottom left", "Bottom right", "Top left", "Top right",
                                                   "Center"};
} // namespace

std::optional<XYOrigin> XYOrigin::fromRawValue(std::string_view text) { return detail::findRawValue<XYOrigin>(text); }
std::string_view XYOrigin::rawValue() const { return xyRaw[value]; }
std::string_view XYOrigin::label() const { return xyLabels[value]; }

std::optional<ZOrigin> ZOrigin::fromRawValue(std::string_view text) { return detail::findRawValue<ZOrigin>(text); }

// A profile is written as its bare UUID with no prefix. That stays unambiguous because neither
// fixed word has the form of a UUID.
std::string JobLaser::stringValue() const {
    switch (kind) {
    case Kind::profile: return profileID.string();
    case Kind::cncModule: return "cncModule";
    case Kind::none: break;
    }
    return "none";
}

std::optional<JobLaser> JobLaser::fromStringValue(std::string_view text) {
    if (text == "cncModule") return cncModule();
    if (text == "none") return none();
    if (auto id = Uuid::parse(text)) return profile(*id);
    return std::nullopt;
}

Json JobLaser::toJson() const { return stringValue(); }

// The strict way to read a laser. JobSetup::fromJson calls fromStringValue directly instead, so an
// unknown laser there leaves the choice unset and the job still loads.
JobLaser JobLaser::fromJson(const Json& j) {
    const std::string text = json::asString(j, "laser");
    if (auto laser = fromStringValue(text)) return *laser;
    throw DecodingError::dataCorrupted("laser", "Unknown laser " + text);
}

// Measured from the bottom-left corner of the material. A 600 by 400 mm job with a centre origin
// gives {300, 200}.
Vec2 JobSetup::originOffset() const {
    switch (xyOrigin) {
    case XYOrigin::bottomLeft: return {0, 0};
    case XYOrigin::bottomRight: return {width, 0};
    case XYOrigin::topLeft: return {0, height};
    case XYOrigin::topRight: return {width, height};
    case XYOrigin::center: return {width * 0.5, height * 0.5};
    }
    return {0, 0};
}

// The stored cut is left untouched when the species ignores it, so it takes effect again once a
// species that supports cuts is chosen.
SawCut JobSetup::effectiveCut() const {
    if (!species.supportsCut()) return SawCut::flat;
    return cut.value_or(SawCut::flat);
}

// The saved names and post processors go along with the choices, otherwise two jobs differing only
// in machine would still compare unequal. Clearing noRouter as well returns the router to the
// application's selection.
JobSetup JobSetup::withoutMachines() const {
    JobSetup j = *this;
    j.routerID.reset();
    j.noRouter = false;
    j.laser.reset();
    j.routerName.reset();
    j.laserName.reset();
    j.routerPostID.reset();
    j.routerPostName.reset();
    j.laserPostID.reset();
    j.laserPostName.reset();
    return j;
}

// Starts from a full copy, so a member added to JobSetup counts as an input until it is cleared
// here or in withoutMachines.
JobSetup JobSetup::toolpathInputs() const {
    JobSetup j = withoutMachines();
    j.name.clear();
    return j;
}

Json JobSetup::toJson() const {
    Json j{{"name", name},
           {"units", units.rawValue()},
           {"width", json::number(width)},
           {"height", json::number(height)},
           {"thickness", json::number(thickness)},
           {"xyOrigin", xyOrigin.rawValue()},
           {"zOrigin", zOrigin.rawValue()},
           {"safeZ", json::number(safeZ)},
           {"tiling", tiling.toJson()},
           {"species", species.rawValue()}};
    // From here on a key is written only when it says something: an absent key reads back as
    // unset, or as the default.
    if (cut) j["cut"] = cut->rawValue();
    // Only y is written, because the reader takes a missing direction as x.
    if (grainDirection == GrainDirection::y) j["grainDirection"] = grainDirection.rawValue();
    if (routerID) j["routerID"] = routerID->string();
    if (noRouter) j["noRouter"] = true;
    if (laser) j["laser"] = laser->toJson();
    // Pointers avoid copying the six optionals. In the loop, one star reaches the optional and the
    // second its text, so a text that is set but empty is still written.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"routerName", &routerName},         {"laserName", &laserName},     {"routerPostID", &routerPostID},
        {"routerPostName", &routerPostName}, {"laserPostID", &laserPostID}, {"laserPostName", &laserPostName}};
    for (const auto& [key, value] : texts)
        if (*value) j[key] = **value;
    return j;
}

JobSetup JobSetup::fromJson(const Json& j) {
    json::requireObject(j, "job");
    JobSetup job;
    job.name = json::requireString(j, "name");
    job.units = detail::requireEnum<Units>(j, "units");
    job.width = json::requireDouble(j, "width");
    job.height = json::requireDouble(j, "height");
    job.thickness = json::requireDouble(j, "thickness");
    job.xyOrigin = detail::requireEnum<XYOrigin>(j, "xyOrigin");
    job.zOrigin = detail::requireEnum<ZOrigin>(j, "zOrigin");
    job.safeZ = json::requireDouble(j, "safeZ");
    // Without this key the job keeps TilingSettings::jobDefault(). The tiling must be read after
    // xyOrigin, or the file's origin would overwrite the forced corner.
    if (const Json* tiling = json::optional(j, "tiling"))
        job.tiling = detail::nested("tiling", [&] { return TilingSettings::fromJson(*tiling); });
    // Tiles are laid out from the bottom-left corner, whatever the file says.
    if (job.tiling.enabled) job.xyOrigin = XYOrigin::bottomLeft;
    // An unreadable species becomes generic, while an unreadable cut stays unset and effectiveCut
    // then answers flat.
    job.species = detail::lenientEnum<WoodSpecies>(j, "species").value_or(WoodSpecies::generic);
    job.cut = detail::lenientEnum<SawCut>(j, "cut");
    job.grainDirection = detail::lenientEnum<GrainDirection>(j, "grainDirection").value_or(GrainDirection::x);
    job.routerID = json::lenientUuid(j, "routerID");
    job.noRouter = json::lenientBool(j, "noRouter").value_or(false);
    if (auto text = json::lenientString(j, "laser")) job.laser = JobLaser::fromStringValue(*text);
    job.routerName = json::lenientString(j, "routerName");
    job.laserName = json::lenientString(j, "laserName");
    job.routerPostID = json::lenientString(j, "routerPostID");
    job.routerPostName = json::lenientString(j, "routerPostName");
    job.laserPostID = json::lenientString(j, "laserPostID");
    job.laserPostName = json::lenientString(j, "laserPostName");
    return job;
}

} // namespace quarn

std::size_t std::hash<quarn::JobLaser>::operator()(const quarn::JobLaser& l) const noexcept {
    quarn::Hasher h;
    h.add(static_cast<int>(l.kind));
    // The profile id counts only for a profile, as in the equality operator. Hashing it for the
    // other kinds could give equal lasers different hashes.
    if (l.kind == quarn::JobLaser::Kind::profile) h.addHashed(l.profileID);
    return h.value();
}

// Takes in every member that the defaulted equality compares, machine names included. To look up
// results by toolpath inputs alone, hash the copy from toolpathInputs. An unset cut enters as -1.
std::size_t std::hash<quarn::JobSetup>::operator()(const quarn::JobSetup& j) const noexcept {
    return quarn::Hasher()
        .add(j.name)
        .add(static_cast<int>(j.units.value))
        .add(j.width)
        .add(j.height)
        .add(j.thickness)
        .add(static_cast<int>(j.xyOrigin.value))
        .add(static_cast<int>(j.zOrigin.value))
        .add(j.safeZ)
        .addHashed(j.tiling)
        .add(static_cast<int>(j.species.value))
        .add(j.cut ? static_cast<int>(j.cut->value) : -1)
        .add(static_cast<int>(j.grainDirection.value))
        .add(j.routerID)
        .add(j.noRouter)
        .add(j.laser)
        .add(j.routerName)
        .add(j.laserName)
        .add(j.routerPostID)
        .add(j.routerPostName)
        .add(j.laserPostID)
        .add(j.laserPostName)
        .value();
}
