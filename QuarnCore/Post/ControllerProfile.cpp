/*
 * Builds one table of controllers, each with its output posts, limits and laser settings, and
 * answers every lookup from it. Posts come either straight from the GRBL dialect or from a
 * CustomPost template converted by the PostProcessor constructor at the end. The table is made on
 * first use and then never changes, so references and pointers into it stay valid while the
 * program runs. Row order matters: the named accessors and controllerPosts go by position. Post
 * ids lead back from a post to its row, so they must be unique across the table.
 */
#include "QuarnCore/Post/ControllerProfile.h"

#include <fmt/format.h>

namespace quarn {

namespace {

// These posts use the GRBL dialect directly instead of a template. The line limit is set
// afterwards because the constructor call does not carry it.
PostProcessor grblFamilyPost(std::string id, std::string name, Units units) {
    PostProcessor p(std::move(id), std::move(name), "nc", units, true, true, 5.0, std::string("M30"),
                    PostProcessor::Dialect::grbl, 0.02);
    p.maxLineLength = ControllerProfile::grblFamilyLineLimit;
    return p;
}

// The conversion takes its id from the template; the table's own id replaces it, so that profile
// can find the row from the post. The line limit is no part of the template either, and none means
// no cap.
PostProcessor templatePost(std::string id, const CustomPost& definition, std::optional<std::int64_t> maxLine) {
    PostProcessor p(definition);
    p.id = std::move(id);
    p.maxLineLength = maxLine;
    return p;
}

using Make = CustomPost (*)(Units);

// The template is made once per unit, since a definition carries its units. Key "mach3" gives
// "mach3-inch" and then "mach3-mm"; inch stands first, which makes it the one post falls back to.
std::vector<PostProcessor> templatePair(const std::string& key, Make make,
                                        std::optional<std::int64_t> maxLine = std::nullopt) {
    return {templatePost(key + "-inch", make(Units::inches), maxLine),
            templatePost(key + "-mm", make(Units::millimeters), maxLine)};
}

// Each row gives id, three texts, then fileOnly, streamFamily, maxFileBytes, laser and posts.
// Several of these are optionals next to each other, so a nullopt in the wrong place can still
// compile. Every row needs at least one post.
std::vector<ControllerProfile> makeAll() {
    using P = ControllerProfile;
    std::vector<P> all;
    all.push_back({"grbl", "GRBL", "GRBL",
                   "GRBL 1.1 routers (3018s, Genmitsu and most hobby CNCs): one file per bit. DAD Odediri streams it.",
                   false, GrblFlavor::grbl11, std::nullopt, LaserProfile::grbl(),
                   {PostProcessor::grblInch(), PostProcessor::grblMM()}});
    all.push_back({"nextwave", "Next Wave (CNC Shark)", "Next Wave",
                   "CNC Shark controllers: .tap files for the pendant's USB stick, one per bit. DAD Odediri streams them "
                   "too.",
                   false, GrblFlavor::nextWave, std::nullopt, std::nullopt,
                   {PostProcessor::sharkInch(), PostProcessor::sharkMM()}});
    all.push_back({"grblhal", "grblHAL (LongMill SLB and other grblHAL boards)", "grblHAL",
                   "GRBL files for grblHAL boards such as the LongMill SuperLongBoard: one file per bit and never M6, "
                   "which would stop the job on grblHAL.",
                   false, GrblFlavor::grbl11, std::nullopt, LaserProfile::grblHAL(),
                   {grblFamilyPost("grblhal-inch", "grblHAL (inch) .nc", Units::inches),
                    grblFamilyPost("grblhal-mm", "grblHAL (mm) .nc", Units::millimeters)}});
    all.push_back({"fluidnc", "FluidNC", "FluidNC",
                   "GRBL files for FluidNC (ESP32) boards: one file per bit, every line within FluidNC's 254-character "
                   "limit.",
                   false, GrblFlavor::grbl11, std::nullopt, LaserProfile::fluidNC(),
                   {grblFamilyPost("fluidnc-inch", "FluidNC (inch) .nc", Units::inches),
                    grblFamilyPost("fluidnc-mm", "FluidNC (mm) .nc", Units::millimeters)}});
    all.push_back({"carbide", "Shapeoko / Nomad (Carbide Motion)", "Carbide Motion",
                   "For Carbide Motion: one code per line, M6T<n> at each bit (Carbide Motion and the BitSetter handle "
                   "the change), flat I J arcs, M02.",
                   false, GrblFlavor::grbl11, std::nullopt, std::nullopt, templatePair("carbide", &CustomPost::carbide)});
    // From this row on fileOnly is true and there is no stream family; a machine that can still be
    // driven live is named in liveFamily instead.
    all.push_back({"mach3", "Mach3", "Mach3",
                   "Mach3 .tap files: T and M6 on their own lines, I J arcs (G91.1), G4 P in seconds (leave \u201CG04 "
                   "Dwell param in Milliseconds\u201D off).",
                   true, std::nullopt, std::nullopt, std::nullopt, templatePair("mach3", &CustomPost::mach3)});
    all.push_back({"mach4", "Mach4", "Mach4",
                   "Mach4 .tap files: as Mach3, with pauses written G4 P5.0 so Mach4 reads seconds, and one M code per "
                   "line.",
                   true, std::nullopt, std::nullopt, std::nullopt, templatePair("mach4", &CustomPost::mach4)});
    all.push_back({"linuxcnc", "LinuxCNC", "LinuxCNC",
                   "LinuxCNC .ngc files: the units before G64 P, M2. Bit changes only in one file with bit changes, and "
                   "then every T number must be in LinuxCNC's tool table or it rejects the file.",
                   true, std::nullopt, std::nullopt, std::nullopt, templatePair("linuxcnc", &CustomPost::linuxCNC)});
    all.push_back({"uccnc", "UCCNC", "UCCNC",
                   "UCCNC .tap files: pauses in milliseconds, no G91.1, M30. UCCNC ignores G20/G21, so set its profile "
                   "to the same units as the file.",
                   true, std::nullopt, std::nullopt, std::nullopt, templatePair("uccnc", &CustomPost::uccnc)});
    // The only row with a file size cap, which is why the wording in sizeWarning can speak of
    // CNC12 alone.
    all.push_back({"acorn", "Centroid Acorn (CNC12)", "CNC12",
                   "Centroid CNC12 .nc files: ; comments, T<n> M6 (CNC12 lifts Z and asks for the bit), M30, one M code "
                   "per line. The free CNC12 license loads files up to 50 KB.",
                   true, std::nullopt, P::acornFreeLimit, std::nullopt, templatePair("acorn", &CustomPost::acorn)});
    all.push_back({"masso", "MASSO G3 (and Onefinity Elite)", "MASSO",
                   "MASSO .nc files: N line numbers, M05 then T<n> M06 at each bit, G04 P in milliseconds, only codes on "
                   "MASSO's list (it skips any other line without a word). Copy the file to MASSO's USB drive.",
                   true, std::nullopt, std::nullopt, LaserProfile::masso(), templatePair("masso", &CustomPost::masso)});
    all.push_back({"onefinity", "Onefinity (Original, Pro) / Buildbotics", "Onefinity",
                   "Onefinity and Buildbotics .nc files: T<n> M6 at each bit runs the controller's tool change and "
                   "probe, then the spindle starts again; G4 P in seconds. DAD Odediri uploads each file to an "
                   "Onefinity / Buildbotics machine and starts it; or upload it in the controller's web page.",
                   true, std::nullopt, std::nullopt, std::nullopt, templatePair("onefinity", &CustomPost::onefinity)});
    all.push_back({"smoothie", "Smoothieware", "Smoothieware",
                   "Smoothieware CNC firmware (grbl mode): GRBL-like .nc files with I J arcs only, one file per bit "
                   "(Smoothie ignores M0 and M6), M2. Run it from the SD card or a sender; live control comes later.",
                   true, std::nullopt, std::nullopt, LaserProfile::smoothie(),
                   templatePair("smoothie", &CustomPost::smoothie, P::grblFamilyLineLimit)});
    // The Marlin template takes no units, so it does not fit templatePair and the row holds a
    // single millimeter post.
    all.push_back({"marlin", "Marlin (MPCNC, LowRider)", "Marlin",
                   "Marlin .gcode files in millimeters: ; comments, a feed on every G0, no M3 (turn the router on by "
                   "hand), one file per bit, no M30. Set the zero before each file. DAD Odediri streams them to a "
                   "Marlin machine over USB.",
                   true, std::nullopt, std::nullopt, LaserProfile::marlin(),
                   {templatePost("marlin-mm", CustomPost::marlin(), LaserProfile::marlinLineLimit)}});
    return all;
}

} // namespace

const std::vector<ControllerProfile>& ControllerProfile::all() {
    // A function-local static is built once, even when several threads ask first together. Nothing
    // makeAll calls may come back here, as re-entering the initialisation is undefined behaviour.
    static const std::vector<ControllerProfile> table = makeAll();
    return table;
}

// The accessors index the table by position. A row inserted in the middle shifts all the ones
// after it, so add new rows at the end or renumber here; controllerPosts also counts on the first
// two places.
const ControllerProfile& ControllerProfile::grbl() { return all()[0]; }
const ControllerProfile& ControllerProfile::nextWave() { return all()[1]; }
const ControllerProfile& ControllerProfile::grblHAL() { return all()[2]; }
const ControllerProfile& ControllerProfile::fluidNC() { return all()[3]; }
const ControllerProfile& ControllerProfile::carbide() { return all()[4]; }
const ControllerProfile& ControllerProfile::mach3() { return all()[5]; }
const ControllerProfile& ControllerProfile::mach4() { return all()[6]; }
const ControllerProfile& ControllerProfile::linuxCNC() { return all()[7]; }
const ControllerProfile& ControllerProfile::uccnc() { return all()[8]; }
const ControllerProfile& ControllerProfile::acorn() { return all()[9]; }
const ControllerProfile& ControllerProfile::masso() { return all()[10]; }
const ControllerProfile& ControllerProfile::onefinity() { return all()[11]; }
const ControllerProfile& ControllerProfile::smoothie() { return all()[12]; }
const ControllerProfile& ControllerProfile::marlin() { return all()[13]; }

// Exact match on a post id, such as "fluidnc-mm", not on the profile's own id. The pointer leads
// into the static table, so the caller must not free it; null means that no row has the post, as
// for a template the table does not list.
const ControllerProfile* ControllerProfile::profile(std::string_view postID) {
    for (const auto& p : all())
        for (const auto& post : p.posts)
            if (post.id == postID) return &p;
    return nullptr;
}

std::string ControllerProfile::liveLine(ControllerFamily family) {
    if (family == ControllerFamily::marlin) {
        return "Save the file, or run it from DAD Odediri or Zided Evureru on a Marlin machine.";
    }
    // Every family other than Marlin gets this text, so a further live family needs its own branch
    // above.
    return "Save the file, or run it from DAD Odediri on an Onefinity / Buildbotics machine.";
}

std::string_view ControllerProfile::title(Group g) {
    switch (g) {
    case Group::grbl: return "GRBL and GRBL-based";
    case Group::nextWave: return "Next Wave";
    case Group::fileOnly: return "File only";
    }
    return {};
}

std::string_view ControllerProfile::rawValue(Group g) {
    switch (g) {
    case Group::grbl: return "grbl";
    case Group::nextWave: return "nextWave";
    case Group::fileOnly: return "fileOnly";
    }
    return {};
}

// The inverse of rawValue, found by trying each entry of allGroups, so a new group must be listed
// there as well. The match is case-sensitive: "nextWave" is found, "nextwave" gives none.
std::optional<ControllerProfile::Group> ControllerProfile::groupFromRaw(std::string_view raw) {
    for (Group g : allGroups)
        if (rawValue(g) == raw) return g;
    return std::nullopt;
}

// Gives a copy of the first post in these units, so changing it leaves the table as it was. None
// for Marlin, which has no inch post.
std::optional<PostProcessor> ControllerProfile::inch() const {
    for (const auto& p : posts)
        if (p.units == Units::inches) return p;
    return std::nullopt;
}

std::optional<PostProcessor> ControllerProfile::mm() const {
    for (const auto& p : posts)
        if (p.units == Units::millimeters) return p;
    return std::nullopt;
}

// A preference, not a guarantee: asking Marlin for inches finds none and returns its millimeter
// post. Callers should read the units from the result. The fallback relies on posts not being
// empty.
PostProcessor ControllerProfile::post(Units units) const {
    auto chosen = units == Units::millimeters ? mm() : inch();
    return chosen ? *chosen : posts.front();
}

// The file-only flag is tested first and wins over any stream family. Marlin therefore groups as
// file only although liveFamily names it. What is left counts as GRBL, Carbide Motion included.
ControllerProfile::Group ControllerProfile::group() const {
    if (fileOnly) return Group::fileOnly;
    if (streamFamily == GrblFlavor::nextWave) return Group::nextWave;
    return Group::grbl;
}

// Goes by the row's id, so renaming "marlin" or "onefinity" in the table would silently turn live
// control off for it.
std::optional<ControllerFamily> ControllerProfile::liveFamily() const {
    if (id == "marlin") return ControllerFamily::marlin;
    if (id == "onefinity") return ControllerFamily::buildbotics;
    return std::nullopt;
}

std::optional<ControllerProfile::SizeWarning> ControllerProfile::sizeWarning(std::int64_t bytes) const {
    // A file exactly at the limit passes without a warning.
    if (!maxFileBytes || *maxFileBytes >= bytes) return std::nullopt;
    // Rounds up, so a file just over a limit of whole kilobytes never shows the same number as the
    // limit: 50001 bytes become 51 KB, where plain division would say 50.
    const std::int64_t kb = (bytes + 999) / 1000;
    const std::int64_t limit = *maxFileBytes / 1000;
    return SizeWarning{"Bigger than the free CNC12 license loads",
                       fmt::format("This file is {} KB. The free CNC12 license loads files up to {} KB; Pro and "
                                   "Ultimate have no limit. With the free license, save one file per bit, or split the "
                                   "job into smaller toolpaths.",
                                   kb, limit)};
}

std::optional<PostProcessor> ControllerProfile::laserPost(const LaserMachine& machine) const {
    if (!laser) return std::nullopt;
    // A laser profile streamed as GRBL 1.1 needs a machine with that controller; a Next Wave
    // machine gets none. Profiles with another stream family, or without one, skip this test.
    if (laser->streamFamily == GrblFlavor::grbl11 && machine.controller != GrblFlavor::grbl11) return std::nullopt;
    return laser->post(machine);
}

const std::vector<PostProcessor>& PostProcessor::controllerPosts() {
    static const std::vector<PostProcessor> list = [] {
        std::vector<PostProcessor> out;
        const auto& all = ControllerProfile::all();
        // Starts at 2 to leave out the GRBL and Next Wave rows. The remaining twelve rows give 23
        // posts: eleven pairs and Marlin's single one.
        for (std::size_t i = 2; i < all.size(); ++i) out.insert(out.end(), all[i].posts.begin(), all[i].posts.end());
        return out;
    }();
    return list;
}

const ControllerProfile* PostProcessor::controllerProfile() const { return ControllerProfile::profile(id); }

// Turns a template into a post and keeps the whole template in custom. Spin-up is cast before
// dividing, so 1500 ms become 1.5 s and not 1; without a value the default delay applies. An empty
// program end becomes none, and arcs switched off become a tolerance of 0.
PostProcessor::PostProcessor(const CustomPost& c)
    : id(c.postID()), name(c.displayName()), fileExtension(c.ext), units(c.units), includeComments(c.comments),
      spindleCodes(true), spindleDelay(c.spinUpMs ? static_cast<double>(*c.spinUpMs) / 1000 : defaultSpindleDelay),
      programEnd(c.programEnd.empty() ? std::nullopt : std::optional<std::string>(c.programEnd)),
      dialect(Dialect::custom), arcTolerance(c.arcs == CustomPost::ArcMode::off ? 0 : defaultArcTolerance), custom(c) {}

// Built-in templates share the custom dialect, so the id prefix tells them apart. Searching
// backwards from position 0 can only match at the start, and no table key may begin with that
// prefix.
bool PostProcessor::isUserPost() const {
    return dialect == Dialect::custom && id.rfind(CustomPost::postIDPrefix, 0) == 0;
}

} // namespace quarn
