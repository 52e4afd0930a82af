/*
 * Moves layers and their laser defaults between JSON, editor form values and toolpath specs, and
 * builds the descriptors that label and limit the form fields. One table ties each laser mode to
 * its texts, and lookups in both directions read it. Form values are sanitised against the
 * descriptors on the way in, while numbers from JSON are not held to those ranges, so `apply` does
 * its own bounding just before it writes to a spec. Colour text read from JSON or given to the
 * layer constructor goes through one normaliser, which the channel conversion uses too.
 */
#include "QuarnCore/Project/Layer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/LayerDepth.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn {

using json::Json;

namespace {

// One row of the mode table. The views point at string literals, so what the accessors return
// stays valid for the whole run.
struct ModeRow {
    LayerLaserSettings::Mode mode;
    std::string_view raw, label, kind, symbol;
};
// Four modes share the kind "laser-fill", so a kind cannot be turned back into a mode; the raw
// name is what identifies a row.
constexpr std::array<ModeRow, 6> modeRows{{
    {LayerLaserSettings::Mode::cut, "cut", "Cut", "laser-cut", "scissors"},
    {LayerLaserSettings::Mode::fill, "fill", "Engrave: fill", "laser-fill", "line.3.horizontal"},
    {LayerLaserSettings::Mode::line, "line", "Engrave: line", "laser-fill", "line.3.horizontal"},
    {LayerLaserSettings::Mode::fillLine, "fillLine", "Engrave: fill + line", "laser-fill", "line.3.horizontal"},
    {LayerLaserSettings::Mode::offsetFill, "offsetFill", "Engrave: offset fill", "laser-fill", "line.3.horizontal"},
    {LayerLaserSettings::Mode::image, "image", "Image", "laser-image", "photo"},
}};
// Indexed by mode: a mode missing or out of place does not compile.
static_assert(modeRows.size() == LayerLaserSettings::allModes.size() && [] {
    for (std::size_t i = 0; i < modeRows.size(); ++i)
        if (modeRows[i].mode != LayerLaserSettings::allModes[i] || static_cast<std::size_t>(modeRows[i].mode) != i)
            return false;
    return true;
}());
// Direct indexing relies on the compile-time check above, which ties each row's position to its
// enum value.
const ModeRow& row(LayerLaserSettings::Mode m) { return modeRows[static_cast<std::size_t>(m)]; }

// The ASCII digit of a hexadecimal code point, fullwidth forms folded; 0 when none.
char hexDigit(UChar32 c) {
    // Shifts fullwidth digits and letters onto ASCII, so U+FF21 (fullwidth A) becomes 'A' and the
    // one test below serves both forms.
    if (c >= 0xFF10 && c <= 0xFF19) c = c - 0xFF10 + '0';
    else if (c >= 0xFF21 && c <= 0xFF26) c = c - 0xFF21 + 'A';
    else if (c >= 0xFF41 && c <= 0xFF46) c = c - 0xFF41 + 'a';
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return static_cast<char>(c);
    return 0;
}

// A newline is a control character, not a space separator, so colour text that ends in one is not
// trimmed and fails on its digits.
bool isTrimmed(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

} // namespace

// MARK: LayerLaserSettings

std::string_view LayerLaserSettings::rawValue(Mode m) { return row(m).raw; }
std::string_view LayerLaserSettings::label(Mode m) { return row(m).label; }
std::string_view LayerLaserSettings::kind(Mode m) { return row(m).kind; }
std::string_view LayerLaserSettings::symbol(Mode m) { return row(m).symbol; }
// The match is exact and case-sensitive. What an unknown name means is left to the caller; both
// uses in this file turn it into `cut`.
std::optional<LayerLaserSettings::Mode> LayerLaserSettings::modeFromRawValue(std::string_view text) {
    for (const auto& r : modeRows)
        if (r.raw == text) return r.mode;
    return std::nullopt;
}

Json LayerLaserSettings::toJson() const {
    return Json{{"mode", std::string(rawValue(mode))},
                {"power", json::number(power)},
                {"speed", json::number(speed)},
                {"passes", passes},
                {"zStep", json::number(zStep)}};
}

// A mode that is present but not a string is ignored and stays `cut`. Numbers are not brought
// within the form's ranges here: a stored power of 3 stays 3 until `apply` clamps it to 1.
LayerLaserSettings LayerLaserSettings::fromJson(const Json& j) {
    json::requireObject(j, "laser");
    LayerLaserSettings s;
    if (const Json* m = json::optional(j, "mode"); m && m->is_string())
        s.mode = modeFromRawValue(m->get_ref<const std::string&>()).value_or(Mode::cut);
    // The fallback values repeat the member initialisers, and the form descriptors below state
    // them once more. Change a default in all three places, or a layer will differ by the route it
    // was made.
    s.power = json::optionalDouble(j, "power").value_or(0.6);
    s.speed = json::optionalDouble(j, "speed").value_or(1500);
    if (auto p = json::optionalInt(j, "passes")) {
        // Checked while the number is still 64 bits wide, since the cast below could otherwise
        // turn it into a different number unnoticed.
        if (*p < INT32_MIN || *p > INT32_MAX) throw DecodingError::typeMismatch("passes", "a whole number in range");
        s.passes = static_cast<int>(*p);
    }
    s.zStep = json::optionalDouble(j, "zStep").value_or(0);
    return s;
}

// MARK: form values

namespace {

using Tag = ParameterDescriptor::Kind::Tag;

// Fills a descriptor in one call, so that each static descriptor below can be initialised by a
// single expression.
ParameterDescriptor descriptor(std::string key, std::string label, ParameterDescriptor::Kind kind,
                               ParameterValue defaultValue, std::optional<ParameterDescriptor::Range> range,
                               std::string help, std::optional<std::string> detail, std::string section) {
    ParameterDescriptor d;
    d.key = std::move(key);
    d.label = std::move(label);
    d.kind = std::move(kind);
    d.defaultValue = std::move(defaultValue);
    d.range = range;
    d.help = std::move(help);
    d.detail = std::move(detail);
    d.section = std::move(section);
    return d;
}

} // namespace

// Built on the first call and kept for the run, so the returned reference stays valid; the
// language runs the initialiser once even if threads arrive together. Each choice pairs the stored
// name with its label, which lets the chosen text go straight to `modeFromRawValue`.
const ParameterDescriptor& LayerLaserSettings::modeParameter() {
    static const ParameterDescriptor d = [] {
        ParameterDescriptor::Kind kind{Tag::choice, std::nullopt, {}};
        for (Mode m : allModes) kind.choices.push_back({std::string(rawValue(m)), std::string(label(m))});
        return descriptor("mode", "Makes", std::move(kind), ParameterValue::ofString("cut"), std::nullopt,
                          "What Toolpaths from layers makes for this layer. Toolpaths you add keep their own type.",
                          "A Laser Cut along the vectors, a Laser Engrave (fill, outline or both) or a Laser Image of "
                          "a placed picture. Toolpaths you add yourself keep the type you pick.",
                          "Laser defaults");
    }();
    return d;
}

const ParameterDescriptor& LayerLaserSettings::powerParameter() {
    static const ParameterDescriptor d = descriptor(
        "power", "Power", {Tag::percent, std::nullopt, {}}, ParameterValue::ofDouble(0.6),
        ParameterDescriptor::Range{0, 1},
        "Laser power a laser toolpath on this layer starts with, as a share of the laser's maximum.", std::nullopt,
        "Laser defaults");
    return d;
}

const ParameterDescriptor& LayerLaserSettings::speedParameter() {
    static const ParameterDescriptor d =
        descriptor("speed", "Speed", {Tag::feed, std::nullopt, {}}, ParameterValue::ofDouble(1500),
                   ParameterDescriptor::Range{1, 30000}, "How fast the head moves while burning this layer.",
                   std::nullopt, "Laser defaults");
    return d;
}

const ParameterDescriptor& LayerLaserSettings::passesParameter() {
    static const ParameterDescriptor d =
        descriptor("passes", "Passes", {Tag::integer, std::nullopt, {}}, ParameterValue::ofInteger(1),
                   ParameterDescriptor::Range{1, 50}, "How many times to go over each shape on this layer.",
                   std::nullopt, "Laser defaults");
    return d;
}

const ParameterDescriptor& LayerLaserSettings::zStepParameter() {
    static const ParameterDescriptor d = descriptor(
        "zStep", "Lower each pass by", {Tag::length, std::nullopt, {}}, ParameterValue::ofDouble(0),
        ParameterDescriptor::Range{-5, 0}, "Moves the head down this much before each pass. Needs a laser with a Z axis.",
        std::nullopt, "Laser defaults");
    return d;
}

// Holds copies of the five descriptors. The constructor from form values sanitises against this
// list, so a new setting has to be added here as well as to `parameterValues`.
const std::vector<ParameterDescriptor>& LayerLaserSettings::parameters() {
    static const std::vector<ParameterDescriptor> list{modeParameter(), powerParameter(), speedParameter(),
                                                       passesParameter(), zStepParameter()};
    return list;
}

// The range describes the form field only; `fromJson` stores whatever whole number it reads,
// without limiting it to ±1000.
const ParameterDescriptor& Layer::priorityParameter() {
    static const ParameterDescriptor d = descriptor(
        "priority", "Priority", {Tag::integer, std::nullopt, {}}, ParameterValue::ofInteger(0),
        ParameterDescriptor::Range{-1000, 1000}, "Cut order: toolpaths on layers with a lower number are cut first.",
        "Router and laser alike. Equal numbers go in the layer order, then the layer's own order.", "Output");
    return d;
}

const ParameterDescriptor& Layer::outputParameter() {
    static const ParameterDescriptor d = descriptor(
        "output", "Include in G-code", {Tag::boolean, std::nullopt, {}}, ParameterValue::ofBool(true), std::nullopt,
        "Off leaves this layer's toolpaths out of the G-code. Hidden layers still cut.",
        "Off: this layer's toolpaths (router and laser) are left out of Save G-code, Send and Simulate, and out of "
        "Toolpaths from layers. Hiding a layer doesn't do this.",
        "Output");
    return d;
}

const std::vector<ParameterDescriptor>& Layer::outputParameters() {
    static const std::vector<ParameterDescriptor> list{priorityParameter(), outputParameter()};
    return list;
}

// Keys and value types have to agree with the descriptors, because the constructor below reads the
// same values back through them.
ParameterValues LayerLaserSettings::parameterValues() const {
    ParameterValues v;
    v.set("mode", std::string(rawValue(mode)));
    v.set("power", power);
    v.set("speed", speed);
    v.set("passes", static_cast<std::int64_t>(passes));
    v.set("zStep", zStep);
    return v;
}

// Sanitises a copy, so the caller's values stay as they were. This has to come before the reads:
// the narrowing of `passes` to int counts on the descriptor's range of 1 to 50.
LayerLaserSettings::LayerLaserSettings(const ParameterValues& values) {
    ParameterValues clean = values;
    clean.sanitize(parameters());
    const std::string text = clean.stringValue(modeParameter());
    mode = modeFromRawValue(text).value_or(Mode::cut);
    power = clean.doubleValue(powerParameter());
    speed = clean.doubleValue(speedParameter());
    passes = static_cast<int>(clean.integer(passesParameter()));
    zStep = clean.doubleValue(zStepParameter());
}

// Power and feed are set on any laser tool, but a strategy parameter is written only if the
// strategy declares it, so no stray keys end up in the spec. The fields may hold unchecked numbers
// from JSON, hence the bounding of each one here.
void LayerLaserSettings::apply(ToolpathSpec& spec, const std::vector<ParameterDescriptor>& declared) const {
    if (!spec.tool.isLaser()) return;
    // NaN is tested first because std::clamp would hand it back unchanged. It becomes zero power,
    // while 1.4 becomes 1.
    spec.tool.laserPower = std::isnan(power) ? 0 : std::clamp(power, 0.0, 1.0);
    // The feed has a floor but no ceiling: 0.2 becomes 1, and 40000 is kept although the form
    // stops at 30000.
    spec.tool.feedRate = std::isnan(speed) || speed < 1 ? 1 : speed;
    auto declares = [&](std::string_view key) {
        return std::any_of(declared.begin(), declared.end(), [&](const auto& d) { return d.key == key; });
    };
    if (declares("passes")) spec.parameters.set("passes", static_cast<std::int64_t>(std::max(passes, 1)));
    // A positive or NaN step fails the comparison and is written as 0, so the head is never told
    // to rise between passes.
    if (declares("zStep")) spec.parameters.set("zStep", zStep < 0 ? zStep : 0.0);
    // Both sides must be of the fill kind. A layer set to `cut` or `image` leaves a fill
    // toolpath's style as it was, since neither name is an engrave style.
    if (spec.kind.rawValue == "laser-fill" && kind(mode) == "laser-fill")
        spec.parameters.set("mode", std::string(rawValue(mode)));
}

// MARK: Layer

std::optional<double> Layer::nameDepth(Units jobUnits) const { return LayerDepth::parse(name, jobUnits); }

// A cutDepth of 0 is not the same as an absent one: it ends the search without looking at the
// name, so a layer called "6mm" with cutDepth 0 has no depth.
std::optional<double> Layer::effectiveDepth(Units jobUnits) const {
    if (!cutDepth) return nameDepth(jobUnits);
    if (*cutDepth > 0) return cutDepth;
    return std::nullopt;
}

// Only the colour is adjusted. A negative cutDepth is stored as given, unlike in `fromJson`,
// though `effectiveDepth` treats it like 0.
Layer::Layer(Uuid id_, std::string name_, std::string_view color_, bool visible_, bool locked_,
             std::int64_t priority_, bool output_, std::optional<LayerLaserSettings> laser_,
             std::optional<double> cutDepth_)
    : id(id_), name(std::move(name_)), color(normalizedColor(color_).value_or("#000000")), visible(visible_),
      locked(locked_), priority(priority_), output(output_), laser(laser_), cutDepth(cutDepth_) {}

// Decodes the text, trims it, drops the mark, then checks and upper-cases each digit: " #f80 "
// becomes "#FF8800". Any other character or digit count gives none, including empty text and eight
// digits with alpha.
std::optional<std::string> Layer::normalizedColor(std::string_view text) {
    std::vector<UChar32> cps;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves `i` past the character it decodes, which is why the loop header has no step.
        U8_NEXT(s, i, length, c);
        if (c < 0) return std::nullopt; // not UTF-8
        cps.push_back(c);
    }
    std::size_t first = 0, last = cps.size();
    while (first < last && isTrimmed(cps[first])) ++first;
    while (last > first && isTrimmed(cps[last - 1])) --last;
    // One mark is dropped at most, so "##FF0000" fails on the second.
    if (first < last && cps[first] == '#') ++first;
    // Hexadecimal digits are each a character of their own, so counting code
    // points counts characters whenever the result can be a colour at all.
    std::string digits;
    for (std::size_t i = first; i < last; ++i) {
        const char d = hexDigit(cps[i]);
        if (!d) return std::nullopt;
        digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(d))));
    }
    // The braced list copies the characters before the assignment replaces the string, so `digits`
    // can be read and written in one statement.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6) return std::nullopt;
    return "#" + digits;
}

std::optional<Layer::RGB> Layer::rgb(std::string_view text) {
    const auto normal = normalizedColor(text);
    if (!normal) return std::nullopt;
    // The conversion cannot fail or overflow, as six checked digits follow the mark. "#FF8000"
    // splits into 255, 128 and 0, giving 1, about 0.502 and 0.
    const unsigned long v = std::stoul(normal->substr(1), nullptr, 16);
    return RGB{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

// `color` is a public field and can be assigned text that was never normalised, hence the fallback
// to black.
Layer::RGB Layer::rgb() const { return rgb(color).value_or(RGB{}); }

// Goes the other way from `rgb`, to the nearest of 256 steps: for (1, 0.5, 0) the middle channel
// is 127.5, which rounds to 128, so the result is "#FF8000".
std::string Layer::hex(double r, double g, double b) {
    auto channel = [](double c) -> int {
        // NaN must be caught before the cast, because converting it to int is undefined.
        if (std::isnan(c) || c < 0) return 0;
        return static_cast<int>(std::round(std::min(c, 1.0) * 255));
    };
    return fmt::format("#{:02X}{:02X}{:02X}", channel(r), channel(g), channel(b));
}

// The last four keys are left out when they hold their defaults, which `fromJson` puts back. For
// cutDepth the absence carries meaning: it makes the depth come from the name.
Json Layer::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["name"] = name;
    j["color"] = color;
    j["visible"] = visible;
    j["locked"] = locked;
    if (priority != 0) j["priority"] = priority;
    if (!output) j["output"] = false;
    if (laser) j["laser"] = laser->toJson();
    if (cutDepth) j["cutDepth"] = json::number(*cutDepth);
    return j;
}

Layer Layer::fromJson(const Json& j) {
    json::requireObject(j, "Layer");
    Layer layer;
    // A layer stored without an id gets a new random one on each read, so reading the same text
    // twice gives layers that do not compare equal.
    layer.id = json::optionalUuid(j, "id").value_or(Uuid::random());
    layer.name = json::optionalString(j, "name").value_or("Layer");
    if (auto c = json::optionalString(j, "color")) layer.color = normalizedColor(*c).value_or("#000000");
    layer.visible = json::optionalBool(j, "visible").value_or(true);
    layer.locked = json::optionalBool(j, "locked").value_or(false);
    const Json* laserValue = json::optional(j, "laser");
    if (laserValue) layer.laser = LayerLaserSettings::fromJson(*laserValue);
    // Older files kept these two inside the laser object; wrong values there are
    // ignored, never an error.
    const Json* older = laserValue && laserValue->is_object() ? laserValue : nullptr;
    if (auto p = json::optionalInt(j, "priority")) {
        layer.priority = *p;
    } else if (older) {
        auto it = older->find("priority");
        if (it != older->end() && it->is_number_integer() && !it->is_number_unsigned()) layer.priority = it->get<std::int64_t>();
    }
    // The layer's own key wins; the laser object, where the key was "enabled", is consulted only
    // when that gives no value.
    if (auto o = json::optionalBool(j, "output")) {
        layer.output = *o;
    } else if (older) {
        auto it = older->find("enabled");
        if (it != older->end() && it->is_boolean()) layer.output = it->get<bool>();
    }
    // The comparison is false for NaN as well as for negatives. Both become 0, which means no
    // depth, and not a return to the depth in the name.
    if (auto d = json::optionalDouble(j, "cutDepth")) layer.cutDepth = *d >= 0 ? *d : 0.0;
    return layer;
}

} // namespace quarn

// Feeds in the same members that the defaulted equality compares. A member added to the struct
// belongs here too, or settings that differ only in it will collide.
std::size_t std::hash<quarn::LayerLaserSettings>::operator()(const quarn::LayerLaserSettings& s) const noexcept {
    return quarn::Hasher()
        .add(quarn::LayerLaserSettings::rawValue(s.mode))
        .add(s.power)
        .add(s.speed)
        .add(s.passes)
        .add(s.zStep)
        .value();
}

std::size_t std::hash<quarn::Layer>::operator()(const quarn::Layer& l) const noexcept {
    quarn::Hasher h;
    h.addHashed(l.id).add(l.name).add(l.color).add(l.visible).add(l.locked).add(l.priority).add(l.output);
    // Presence is hashed before the settings, so having no laser defaults is itself part of the
    // hash.
    h.add(l.laser.has_value());
    if (l.laser) h.addHashed(*l.laser);
    return h.add(l.cutDepth).value();
}

std::size_t std::hash<quarn::LayerToolpathsReport>::operator()(const quarn::LayerToolpathsReport& r) const noexcept {
    return quarn::Hasher().add(r.created).add(r.updated).add(r.notes).value();
}
