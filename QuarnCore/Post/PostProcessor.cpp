/*
 * Builds the ready-made router and laser posts and answers questions about a post from its dialect
 * and its optional laser, custom and laserLayout values. The factories pass the settings of one
 * output format to the constructor, and laserPost then adds the machine. The queries read the
 * fields at each call, so they follow a later change. The hash at the end pairs with the defaulted
 * operator== but leaves some contents out.
 */
#include "QuarnCore/Post/PostProcessor.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Laser/LaserProfile.h"

namespace quarn {

PostProcessor::PostProcessor(std::string id_, std::string name_, std::string fileExtension_, Units units_,
                             bool includeComments_, bool spindleCodes_, double spindleDelay_,
                             std::optional<std::string> programEnd_, Dialect dialect_, double arcTolerance_)
    : id(std::move(id_)), name(std::move(name_)), fileExtension(std::move(fileExtension_)), units(units_),
      includeComments(includeComments_), spindleCodes(spindleCodes_), spindleDelay(spindleDelay_),
      programEnd(std::move(programEnd_)), dialect(dialect_), arcTolerance(arcTolerance_) {}

const PostProcessor& PostProcessor::grblInch() {
    static const PostProcessor p("grbl-inch", "GRBL (inch) .nc", "nc", Units::inches, true, true, defaultSpindleDelay,
                                 "M30", Dialect::grbl, defaultArcTolerance);
    return p;
}

const PostProcessor& PostProcessor::grblMM() {
    static const PostProcessor p("grbl-mm", "GRBL (mm) .nc", "nc", Units::millimeters, true, true, defaultSpindleDelay,
                                 "M30", Dialect::grbl, defaultArcTolerance);
    return p;
}

const PostProcessor& PostProcessor::sharkInch() {
    static const PostProcessor p("shark-inch", "Next Wave Shark (inch) .tap", "tap", Units::inches, true, true,
                                 defaultSpindleDelay, "M02", Dialect::nextWave, defaultArcTolerance);
    return p;
}

const PostProcessor& PostProcessor::sharkMM() {
    static const PostProcessor p("shark-mm", "Next Wave Shark (mm) .tap", "tap", Units::millimeters, true, true,
                                 defaultSpindleDelay, "M02", Dialect::nextWave, defaultArcTolerance);
    return p;
}

const std::vector<PostProcessor>& PostProcessor::builtins() {
    // Copies of the four function-local statics, made on the first call, so the list does not
    // depend on the order in which source files initialise their globals.
    static const std::vector<PostProcessor> all{sharkInch(), sharkMM(), grblInch(), grblMM()};
    return all;
}

std::string_view PostProcessor::rawValue(Dialect d) {
    switch (d) {
    case Dialect::grbl: return "grbl";
    case Dialect::nextWave: return "nextWave";
    case Dialect::grblLaser: return "grblLaser";
    case Dialect::nextWaveLaser: return "nextWaveLaser";
    case Dialect::custom: return "custom";
    }
    return "grbl";
}

// Goes through rawValue, so reading and writing share one spelling. A new dialect must also join
// this list, or its own raw value gives none.
std::optional<PostProcessor::Dialect> PostProcessor::dialectFromRaw(std::string_view raw) {
    for (auto d : {Dialect::grbl, Dialect::nextWave, Dialect::grblLaser, Dialect::nextWaveLaser, Dialect::custom})
        if (rawValue(d) == raw) return d;
    return std::nullopt;
}

MachineKind PostProcessor::machine() const {
    return dialect == Dialect::grblLaser || dialect == Dialect::nextWaveLaser ? MachineKind::laser
                                                                              : MachineKind::router;
}

bool PostProcessor::laserMode() const {
    return dialect == Dialect::grbl || dialect == Dialect::grblLaser || dialect == Dialect::custom;
}

std::optional<GrblFlavor> PostProcessor::streamFamily() const {
    switch (dialect) {
    case Dialect::grbl: return GrblFlavor::grbl11;
    case Dialect::nextWave: return GrblFlavor::nextWave;
    case Dialect::grblLaser:
    case Dialect::nextWaveLaser: return std::nullopt;
    case Dialect::custom: return custom ? custom->streamFamily() : std::nullopt;
    }
    return std::nullopt;
}

bool PostProcessor::writesBitChanges() const {
    return dialect == Dialect::custom && custom && custom->writesBitChanges();
}

// writesBitChanges has already established that custom is set, so it must stay on the left of the
// && for the dereference to be valid.
bool PostProcessor::oneFileByDefault() const { return writesBitChanges() && custom->oneFileByDefault(); }

// Tests custom rather than the dialect. A definition based on linuxcnc gives false even when its
// dwellUnits says milliseconds.
bool PostProcessor::dwellsInMilliseconds() const {
    return custom && custom->basedOn != CustomPost::Origin::linuxcnc &&
           custom->dwellUnits == CustomPost::DwellUnits::milliseconds;
}

PostProcessor PostProcessor::withArcs(bool on) const {
    PostProcessor p = *this;
    // Switching on puts the default in place of whatever was there, so 0.05 becomes 0.02. A laser
    // whose curvesAsArcs is false gets 0, straight moves only, even when `on` is true.
    p.arcTolerance = on && !(laser && !laser->curvesAsArcs) ? defaultArcTolerance : 0;
    return p;
}

PostProcessor PostProcessor::withSpindleCodes(bool on, double delay) const {
    PostProcessor p = *this;
    p.spindleCodes = on;
    p.spindleDelay = delay >= 0 ? delay : 0; // NaN fails the test and becomes 0 as well
    return p;
}

// ---- laser posts

PostProcessor PostProcessor::laserPost(const LaserMachine& m) {
    const bool shark = m.controller == GrblFlavor::nextWave;
    PostProcessor p("laser:" + m.id.string(), m.name + (shark ? " (Next Wave laser) .tap" : " (GRBL laser) .nc"),
                    shark ? "tap" : "nc", shark ? Units::inches : Units::millimeters, true, false, 0,
                    shark ? "M02" : "M2", shark ? Dialect::nextWaveLaser : Dialect::grblLaser,
                    m.curvesAsArcs ? defaultArcTolerance : 0);
    // Later calls depend on this copy: withArcs reads curvesAsArcs from it, and laserFullPower
    // falls back to the generic machine when it is absent.
    p.laser = m;
    return p;
}

PostProcessor PostProcessor::streamedLaser(const LaserMachine& m) {
    if (m.controllerModel == ControllerModel::marlin) return LaserProfile::marlin().post(m);
    return laserPost(m);
}

std::optional<std::string> PostProcessor::laserProfileID() const {
    if (dialect != Dialect::grblLaser || !laserLayout) return std::nullopt;
    for (const auto& profile : LaserProfile::all()) {
        const std::string suffix = ":" + profile.id;
        // The size test keeps the unsigned subtraction from wrapping round when the id is shorter
        // than the suffix. The colon makes the whole last part count: an id ending in ":abc" fits
        // a profile "abc" but not one called "bc".
        if (id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
            return profile.id;
    }
    return std::nullopt;
}

std::optional<double> PostProcessor::laserFullPower() const {
    const LaserMachine m = laser ? *laser : LaserMachine::generic();
    // Posts straight from laserPost carry no layout, so the plain GRBL one sets their scale.
    if (dialect == Dialect::grblLaser) return (laserLayout ? *laserLayout : LaserLayout::grbl()).fullPower(m);
    if (dialect == Dialect::nextWaveLaser) return static_cast<double>(m.maxPower);
    return std::nullopt;
}

bool PostProcessor::laserFiresWithoutOn() const {
    return dialect == Dialect::grblLaser && laserLayout && laserLayout->firesWithoutOn;
}

} // namespace quarn

// Only the presence of laser, custom and laserEnd goes in, while a layout is hashed in full. Two
// posts that differ just in the laser machine's contents feed the hasher the same values, and
// operator== has to tell them apart. A field added here must take part in operator== too.
std::size_t std::hash<quarn::PostProcessor>::operator()(const quarn::PostProcessor& p) const noexcept {
    quarn::Hasher h;
    h.add(std::string_view(p.id)).add(std::string_view(p.name)).add(std::string_view(p.fileExtension));
    h.add(p.units.rawValue()).add(p.includeComments).add(p.spindleCodes).add(p.spindleDelay).add(p.programEnd);
    h.add(quarn::PostProcessor::rawValue(p.dialect)).add(p.laser.has_value()).add(p.arcTolerance);
    h.add(p.custom.has_value()).add(p.maxRPM).add(p.laserEnd.has_value()).add(p.maxLineLength);
    h.add(p.laserLayout.has_value());
    if (p.laserLayout) h.addHashed(*p.laserLayout);
    return h.value();
}
