/*
 * Builds a fixed table of laser controller dialects and turns an entry into a post for a given
 * machine. An entry with a layout starts from a copy of the GRBL layout and changes just the
 * fields its controller needs, so an edit to the GRBL layout reaches the others wherever they
 * don't override it. The named accessors find entries by position while lookup, post() and
 * liveFamily() go by id text, so both the order and the ids must hold. post() takes the ordinary
 * laser post first and then lays the entry's layout over it.
 */
#include "QuarnCore/Laser/LaserProfile.h"

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

namespace {

using Scale = LaserLayout::PowerScale;

// Adds no spaces of its own: the first piece must end with one and the second begin with one.
std::string runs(const char* before, const char* after = "") {
    return std::string(before) + ProductNames::laserWindow + after;
}

// The order of the push_backs is fixed by the indexes in the accessors below. An entry put in the
// middle would make the accessors after it return their neighbor, so a new one belongs at the end.
std::vector<LaserProfile> makeProfiles() {
    const LaserLayout& base = LaserLayout::grbl();
    // Each call changes its own copy, so one entry's changes can't leak into the next.
    auto with = [&](auto change) {
        LaserLayout l = base;
        change(l);
        return l;
    };
    std::vector<LaserProfile> p;
    p.push_back({"grbl-laser", "GRBL laser", "GRBL",
                 runs("GRBL 1.1 lasers: M4 (or M3) with S power on each burn and S0 on travel. ", " runs it."), false,
                 GrblFlavor::grbl11, base});
    // Without a layout, fileExtension() falls back to "tap" and post() returns the Next Wave post
    // as it comes.
    p.push_back({"nextwave-laser", "Next Wave laser (CNC Shark)", "Next Wave",
                 runs("The laser module of a Next Wave Shark (HD520): .tap files in inches at constant power M3. ",
                      " runs it."),
                 false, GrblFlavor::nextWave, std::nullopt});
    p.push_back({"grblhal-laser", "grblHAL laser", "grblHAL",
                 runs("GRBL laser files for grblHAL boards, every line within 254 characters. ", " runs them as GRBL."),
                 false, GrblFlavor::grbl11, with([](LaserLayout& l) { l.maxLineLength = 254; })});
    p.push_back({"fluidnc-laser", "FluidNC laser", "FluidNC",
                 runs("GRBL laser files for FluidNC boards, every line within FluidNC's 254-character limit. ",
                      " runs them as GRBL."),
                 false, GrblFlavor::grbl11, with([](LaserLayout& l) { l.maxLineLength = 254; })});
    // The start and end words are a pair: leaving out M104 Q0 would leave the board on the laser
    // spindle after the job.
    p.push_back({"grblhal-slb-laser", "grblHAL laser on the Sienci SLB", "SLB",
                 runs("Sienci SuperLongBoard: M104 Q1 selects the laser spindle first and M104 Q0 goes back at the end. "
                      "Set the laser's full power to the SLB's $730 (usually 255). Run the file from your sender for "
                      "now; ",
                      " sends GRBL's own files."),
                 true, std::nullopt, with([](LaserLayout& l) {
                     l.start = {"M104 Q1"};
                     l.end = {"M104 Q0"};
                     l.maxLineLength = 254;
                 })});
    p.push_back({"masso-laser", "MASSO G3 laser", "MASSO",
                 "MASSO G3 (and Onefinity Elite): T111 M06 selects the laser, M03 with S0\u2013S1000 on every move, never "
                 "M04 (it fires without moving), so dots and pierces are left out. Copy the file to MASSO's USB drive.",
                 true, std::nullopt, with([](LaserLayout& l) {
                     l.twoDigitG = true;
                     // The laser is switched off before the tool change, so T111 M06 runs with no
                     // beam from an earlier state.
                     l.start = {"M05", "T111 M06"};
                     // Turned on at zero power, so nothing burns until a move brings its own S.
                     l.laserOn = "M03 S0";
                     l.laserOff = "M05";
                     l.programEnd = "M30";
                     l.power = LaserLayout::PowerWords::everyCut;
                     l.scale = Scale::wholeNumber(1000);
                     l.dots = LaserLayout::Dots::leftOut;
                     l.powerText = "constant power M03";
                 })});
    p.push_back({"smoothie-laser", "Smoothieware laser", "Smoothie",
                 "Smoothieware's laser module: S from 0.0 to 1.0 on every move and no M3 (any G1 fires at the S in "
                 "force), so dots are left out. Run it from the SD card or a sender; live control comes later.",
                 true, std::nullopt, with([](LaserLayout& l) {
                     // Empty words, because this controller needs no on or off command;
                     // firesWithoutOn below records that a G1 burns with whatever S is in force.
                     l.laserOn = "";
                     l.laserOff = "";
                     l.power = LaserLayout::PowerWords::everyCut;
                     l.scale = Scale::fraction();
                     l.dots = LaserLayout::Dots::leftOut;
                     l.powerText = "S on every move, no M3";
                     l.firesWithoutOn = true;
                     l.maxLineLength = 254;
                 })});
    // The entry furthest from GRBL: comments, line ends, units, travel moves and power words all
    // differ, so a new field in the GRBL layout needs a check here first.
    p.push_back({"marlin-laser", "Marlin laser (MPCNC, LowRider)", "Marlin",
                 runs("Marlin lasers (MPCNC, LowRider): M3 I inline mode, S0\u2013S255 on every move, M5 I at the end, "
                      "millimeters, ; comments, so dots are left out. ",
                      " streams them to a Marlin laser over USB."),
                 true, std::nullopt, with([](LaserLayout& l) {
                     l.ext = "gcode";
                     l.crlf = false;
                     l.commentStyle = CustomPost::CommentStyle::semicolon;
                     l.laserOn = "M3 I S0";
                     l.laserOff = "M5 I";
                     // Empty text here becomes "no program end" in post().
                     l.programEnd = "";
                     l.power = LaserLayout::PowerWords::everyCut;
                     l.scale = Scale::wholeNumber(255);
                     l.travel = LaserLayout::Travel::plain;
                     l.dots = LaserLayout::Dots::leftOut;
                     l.travelFeed = true;
                     l.powerText = "inline power M3 I";
                     l.maxLineLength = LaserProfile::marlinLineLimit;
                     // Makes post() force millimeters, whatever units the machine's own post has.
                     l.metricOnly = true;
                 })});
    p.push_back({"xtool-d1-laser", "xTool D1 / D1 Pro", "xTool D1",
                 "xTool D1 and D1 Pro: GRBL laser files with xTool's start code (M106 S0) and S0\u2013S1000. Try a small "
                 "test burn first; live control comes later (they connect at 230400 baud).",
                 true, std::nullopt, with([](LaserLayout& l) {
                     l.start = {"M106 S0"};
                     l.scale = Scale::wholeNumber(1000);
                 })});
    p.push_back({"xtool-m1-laser", "xTool M1 (export for xTool's app)", "xTool M1",
                 "Export for xTool's app (unverified import): xTool's M1 start and end codes, the focus at 17 mm less "
                 "the material thickness, S0\u2013S1000, .gc. Import the file in xTool's app.",
                 true, std::nullopt, with([](LaserLayout& l) {
                     l.ext = "gc";
                     l.start = {"M104 X2", "M19 S1", "M17 P1", "M18 S0"};
                     // Kept as a number and not as a start line because the focus depends on the
                     // job: with 3 mm material it is 17 - 3 = 14 mm.
                     l.focusBase = LaserProfile::xtoolM1FocusBase;
                     l.end = {"M6"};
                     l.scale = Scale::wholeNumber(1000);
                 })});
    p.push_back({"xtool-p2-laser", "xTool P2 / P2S (export for xTool's app)", "xTool P2",
                 "Export for xTool's app (unverified import): GRBL laser moves at S0\u2013S1000, .gcode. Set the focus in "
                 "xTool's app. Import the file in xTool's app.",
                 true, std::nullopt, with([](LaserLayout& l) {
                     l.ext = "gcode";
                     l.scale = Scale::wholeNumber(1000);
                     // The focus goes out as a note for the user, since this layout sets no
                     // focusBase.
                     l.notes = {"Focus: set it in xTool's app [xTool's guide: G0 Z n-3, n the nozzle height above the "
                                "material in mm]"};
                 })});
    return p;
}

} // namespace

// Built on the first call and kept until the program ends, so references from here and from the
// accessors stay valid.
const std::vector<LaserProfile>& LaserProfile::all() {
    static const std::vector<LaserProfile> profiles = makeProfiles();
    return profiles;
}

// Each index is the entry's place in makeProfiles(), counted from 0.
const LaserProfile& LaserProfile::grbl() { return all()[0]; }
const LaserProfile& LaserProfile::nextWave() { return all()[1]; }
const LaserProfile& LaserProfile::grblHAL() { return all()[2]; }
const LaserProfile& LaserProfile::fluidNC() { return all()[3]; }
const LaserProfile& LaserProfile::slb() { return all()[4]; }
const LaserProfile& LaserProfile::masso() { return all()[5]; }
const LaserProfile& LaserProfile::smoothie() { return all()[6]; }
const LaserProfile& LaserProfile::marlin() { return all()[7]; }
const LaserProfile& LaserProfile::xtoolD1() { return all()[8]; }
const LaserProfile& LaserProfile::xtoolM1() { return all()[9]; }
const LaserProfile& LaserProfile::xtoolP2() { return all()[10]; }

// Returns a copy, or none for an id that isn't in the table, such as one saved with different
// capitals.
std::optional<LaserProfile> LaserProfile::profile(std::string_view id) {
    for (const auto& p : all())
        if (p.id == id) return p;
    return std::nullopt;
}

// Covers only the family that GrblFlavor can't express here. None doesn't mean the profile can't
// be streamed: "grbl-laser" gives none too and carries its flavor in streamFamily.
std::optional<ControllerFamily> LaserProfile::liveFamily() const {
    if (id == "marlin-laser") return ControllerFamily::marlin;
    return std::nullopt;
}

// Everything not set below, such as what laserPost() derives from the machine, passes through
// unchanged.
PostProcessor LaserProfile::post(const LaserMachine& machine) const {
    LaserMachine m = machine;
    // The profile decides the flavor and overrides the machine's own controller. Every profile but
    // Next Wave starts from the GRBL 1.1 post, Marlin and MASSO included, and gets its dialect
    // from the layout.
    m.controller = id == "nextwave-laser" ? GrblFlavor::nextWave : GrblFlavor::grbl11;
    PostProcessor p = PostProcessor::laserPost(m);
    // Plain GRBL leaves here as well, so its post keeps the id, name and extension that
    // laserPost() gave it.
    if (!layout || id == "grbl-laser") return p;
    // The suffix, such as ":marlin-laser", keeps the posts of one machine apart by dialect.
    // Changing a profile's id therefore changes its post ids too.
    p.id += ":" + id;
    p.name = m.name + " (" + shortName + " laser) ." + layout->ext;
    p.fileExtension = layout->ext;
    // An empty end must become none, so that it isn't taken for an end line with no text.
    p.programEnd = layout->programEnd.empty() ? std::nullopt : std::optional<std::string>(layout->programEnd);
    p.maxLineLength = layout->maxLineLength;
    p.laserLayout = layout;
    if (layout->metricOnly) p.units = Units::millimeters;
    return p;
}

} // namespace quarn
