/*
 * Stores a custom post as JSON, reads it back, and answers questions about how its programs treat
 * bit changes and streaming. One table per enumeration pairs cases with stored spellings, and the
 * writer, the reader and the raw-value functions share it, so both directions agree. Stored text
 * passes through fromJsonText to fromJson, which starts from a default record and overwrites the
 * fields it finds; jsonText goes the other way through toJson. An ill-typed id, text or flag
 * throws in fromJson, and fromJsonText turns that into an empty result. The remaining methods
 * derive their answers from basedOn and the tool-change settings and leave the record unchanged.
 */
#include "QuarnCore/Post/CustomPost.h"

#include <array>
#include <utility>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Project/detail/EnumTable.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using CustomPostCases = CustomPost;
// These spellings are the stored form. If one changes, posts written earlier no longer match it
// and silently read as the field's default.
constexpr detail::EnumTable arcModes(CustomPostCases::allArcModes, {{CustomPostCases::ArcMode::off, "off"}, {CustomPostCases::ArcMode::ij, "ij"}, {CustomPostCases::ArcMode::r, "r"}});
// The stored word can differ from the case name: parentheses is written as "paren".
constexpr detail::EnumTable commentStyles(CustomPostCases::allCommentStyles, {{CustomPostCases::CommentStyle::parentheses, "paren"},
                                                                 {CustomPostCases::CommentStyle::semicolon, "semicolon"}});
// seconds and secondsS differ by letter case alone, "s" against "S", so a lookup that ignored case
// would confuse them.
constexpr detail::EnumTable dwellUnitsTable(CustomPostCases::allDwellUnits, {{CustomPostCases::DwellUnits::seconds, "s"},
                                                                {CustomPostCases::DwellUnits::milliseconds, "ms"},
                                                                {CustomPostCases::DwellUnits::secondsWithPoint, "s.0"},
                                                                {CustomPostCases::DwellUnits::secondsS, "S"}});
// Rows follow the order of allOrigins, which is why blank sits between linuxcnc and mach4. A new
// origin needs a row here and an entry there, at the same position.
constexpr detail::EnumTable origins(CustomPostCases::allOrigins, {{CustomPostCases::Origin::grbl, "grbl"},
                                                     {CustomPostCases::Origin::shark, "shark"},
                                                     {CustomPostCases::Origin::mach3, "mach3"},
                                                     {CustomPostCases::Origin::linuxcnc, "linuxcnc"},
                                                     {CustomPostCases::Origin::blank, "blank"},
                                                     {CustomPostCases::Origin::mach4, "mach4"},
                                                     {CustomPostCases::Origin::uccnc, "uccnc"},
                                                     {CustomPostCases::Origin::acorn, "acorn"},
                                                     {CustomPostCases::Origin::carbide, "carbide"},
                                                     {CustomPostCases::Origin::masso, "masso"},
                                                     {CustomPostCases::Origin::onefinity, "onefinity"},
                                                     {CustomPostCases::Origin::smoothie, "smoothie"},
                                                     {CustomPostCases::Origin::marlin, "marlin"}});
constexpr detail::EnumTable coolants(CustomPostCases::allCoolants, {{CustomPostCases::Coolant::off, "off"},
                                                       {CustomPostCases::Coolant::flood, "flood"},
                                                       {CustomPostCases::Coolant::mist, "mist"}});
constexpr detail::EnumTable toolChanges(CustomPostCases::allToolChangeModes, {{CustomPostCases::ToolChangeMode::none, "none"},
                                                                 {CustomPostCases::ToolChangeMode::m6, "m6"},
                                                                 {CustomPostCases::ToolChangeMode::pause, "pause"}});
constexpr detail::EnumTable endPositions(CustomPostCases::allEndPositions, {{CustomPostCases::EndPosition::origin, "origin"},
                                                               {CustomPostCases::EndPosition::safeZ, "safeZ"}});

// Enumerations never fail a read: an unknown or ill-typed value is the default.
template <class E, std::size_t N>
std::optional<E> lenientEnum(const json::Json& j, const char* key, const detail::EnumTable<E, N>& t) {
    auto s = json::lenientString(j, key);
    // A missing key and an unknown spelling both give none, so the caller decides what the default
    // is.
    return s ? t.find(*s) : std::nullopt;
}

} // namespace

std::string_view CustomPost::rawValue(ArcMode v) { return arcModes[v]; }
std::string_view CustomPost::rawValue(CommentStyle v) { return commentStyles[v]; }
std::string_view CustomPost::rawValue(DwellUnits v) { return dwellUnitsTable[v]; }
std::string_view CustomPost::rawValue(Origin v) { return origins[v]; }
std::string_view CustomPost::rawValue(Coolant v) { return coolants[v]; }
std::string_view CustomPost::rawValue(ToolChangeMode v) { return toolChanges[v]; }
std::string_view CustomPost::rawValue(EndPosition v) { return endPositions[v]; }
std::optional<CustomPost::ArcMode> CustomPost::arcModeFromRaw(std::string_view s) { return arcModes.find(s); }
std::optional<CustomPost::CommentStyle> CustomPost::commentStyleFromRaw(std::string_view s) {
    return commentStyles.find(s);
}
std::optional<CustomPost::DwellUnits> CustomPost::dwellUnitsFromRaw(std::string_view s) {
    return dwellUnitsTable.find(s);
}
std::optional<CustomPost::Origin> CustomPost::originFromRaw(std::string_view s) { return origins.find(s); }
std::optional<CustomPost::Coolant> CustomPost::coolantFromRaw(std::string_view s) { return coolants.find(s); }
std::optional<CustomPost::ToolChangeMode> CustomPost::toolChangeModeFromRaw(std::string_view s) {
    return toolChanges.find(s);
}
std::optional<CustomPost::EndPosition> CustomPost::endPositionFromRaw(std::string_view s) {
    return endPositions.find(s);
}

// The order of the checks matters. A grbl or shark origin says no even in pause mode, and pause
// says yes even with an empty text. After that a known origin is judged by its text: a uccnc post
// in mode none with "T{toolNumber}\nM6" still writes bit changes.
bool CustomPost::writesBitChanges() const {
    if (basedOn == Origin::grbl || basedOn == Origin::shark) return false;
    if (toolChange == ToolChangeMode::pause) return true;
    // An unknown controller may ignore M6, so such a post keeps one bit per file.
    if ((!basedOn || basedOn == Origin::blank) && toolChange == ToolChangeMode::none) return false;
    // A text of nothing but blanks and line breaks counts as no code.
    return !text::trim(toolChangeText, " \t\r\n\v\f").empty();
}

// Decided by the origin alone; the tool-change mode and text play no part, and a post without an
// origin gets false.
bool CustomPost::oneFileByDefault() const {
    if (!basedOn) return false;
    switch (*basedOn) {
    case Origin::mach3:
    case Origin::mach4:
    case Origin::uccnc:
    case Origin::acorn:
    case Origin::carbide:
    case Origin::masso:
    case Origin::onefinity: return true;
    // A newly added origin lands here without a compiler warning, so decide its answer when
    // extending the enumeration.
    default: return false;
    }
}

// Carbide posts stream as Grbl 1.1. Where this gives none, streamsTo is false for every flavor.
std::optional<GrblFlavor> CustomPost::streamFamily() const {
    if (basedOn == Origin::grbl || basedOn == Origin::carbide) return GrblFlavor::grbl11;
    if (basedOn == Origin::shark) return GrblFlavor::nextWave;
    return std::nullopt;
}

// Works on a copy, so the saved post keeps its own settings. The copy keeps its id and name and
// states its distance mode and units itself.
CustomPost CustomPost::forStreaming() const {
    CustomPost c = *this;
    c.absolute = true;
    c.unitsCode = true;
    c.dwellUnits = DwellUnits::seconds;
    // Mode and text must both go. With the mode alone reset, a carbide post would keep
    // "M6T{toolNumber}" and writesBitChanges would still say yes.
    c.toolChange = ToolChangeMode::none;
    c.toolChangeText.clear();
    return c;
}

nlohmann::json CustomPost::toJson() const {
    json::Json j = json::Json::object();
    j["v"] = version;
    j["id"] = id;
    j["name"] = name;
    j["ext"] = ext;
    j["units"] = units == Units::inches ? "in" : "mm";
    j["decimals"] = decimals;
    j["feedDecimals"] = feedDecimals;
    j["lineNumbers"] = lineNumbers;
    j["lineStart"] = lineStart;
    j["lineStep"] = lineStep;
    j["comments"] = comments;
    j["commentStyle"] = rawValue(commentStyle);
    j["percent"] = percent;
    j["absolute"] = absolute;
    j["plane"] = plane;
    j["unitsCode"] = unitsCode;
    j["startCodes"] = startCodes;
    // Leaving the key out loses nothing, because a missing key reads back as false.
    if (startCodesOnePerLine) j["startCodesOnePerLine"] = true;
    j["header"] = header;
    j["footer"] = footer;
    j["twoDigitG"] = twoDigitG;
    j["repeatMotion"] = repeatMotion;
    j["repeatCoords"] = repeatCoords;
    j["arcs"] = rawValue(arcs);
    j["helices"] = helices;
    j["spindleOn"] = spindleOn;
    j["spindleOff"] = spindleOff;
    // Zero and unset are different values: a wait of 0 is written as 0, while an unset one leaves
    // no key.
    if (spinUpMs) j["spinUpMs"] = *spinUpMs;
    j["dwellUnits"] = rawValue(dwellUnits);
    j["coolant"] = rawValue(coolant);
    j["toolChange"] = rawValue(toolChange);
    j["toolChangeText"] = toolChangeText;
    j["programEnd"] = programEnd;
    j["endPosition"] = rawValue(endPosition);
    j["crlf"] = crlf;
    if (basedOn) j["basedOn"] = rawValue(*basedOn);
    if (rapidFeed) j["rapidFeed"] = *rapidFeed;
    return j;
}

CustomPost CustomPost::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    // Every key missing from the JSON keeps the initial value declared in the struct.
    CustomPost p;
    // The one required key. An empty text passes here and is turned away later in fromJsonText.
    p.id = json::requireString(j, "id");
    // This helper and the next two assign only when a value is present, so a missing key cannot
    // wipe a default.
    auto text = [&](const char* key, std::string& field) {
        if (auto v = json::optionalString(j, key)) field = *v;
    };
    auto integer = [&](const char* key, std::int64_t& field) {
        if (auto v = json::optionalInt(j, key)) field = *v;
    };
    auto flag = [&](const char* key, bool& field) {
        if (auto v = json::optionalBool(j, key)) field = *v;
    };
    text("name", p.name);
    text("ext", p.ext);
    text("startCodes", p.startCodes);
    text("header", p.header);
    text("footer", p.footer);
    text("spindleOn", p.spindleOn);
    text("spindleOff", p.spindleOff);
    text("toolChangeText", p.toolChangeText);
    text("programEnd", p.programEnd);
    // Any text other than "in" means millimetres, so "inch" would read as millimetres too.
    if (auto u = json::optionalString(j, "units")) p.units = *u == "in" ? Units::inches : Units::millimeters;
    // Must stay after the units and before the stored decimals. {"id":"a","units":"in"} gives 4
    // places; adding "decimals":5 gives 5.
    p.decimals = p.units == Units::millimeters ? 3 : 4;
    integer("decimals", p.decimals);
    integer("feedDecimals", p.feedDecimals);
    integer("lineStart", p.lineStart);
    integer("lineStep", p.lineStep);
    if (auto v = json::optionalInt(j, "spinUpMs")) p.spinUpMs = *v;
    flag("lineNumbers", p.lineNumbers);
    flag("comments", p.comments);
    flag("percent", p.percent);
    flag("absolute", p.absolute);
    flag("plane", p.plane);
    flag("unitsCode", p.unitsCode);
    flag("startCodesOnePerLine", p.startCodesOnePerLine);
    flag("twoDigitG", p.twoDigitG);
    flag("repeatMotion", p.repeatMotion);
    flag("repeatCoords", p.repeatCoords);
    flag("helices", p.helices);
    flag("crlf", p.crlf);
    // For this and the five fields below, an unknown spelling leaves the initial value in place.
    if (auto v = lenientEnum(j, "commentStyle", commentStyles)) p.commentStyle = *v;
    if (auto v = lenientEnum(j, "arcs", arcModes)) p.arcs = *v;
    if (auto v = lenientEnum(j, "dwellUnits", dwellUnitsTable)) p.dwellUnits = *v;
    if (auto v = lenientEnum(j, "coolant", coolants)) p.coolant = *v;
    if (auto v = lenientEnum(j, "toolChange", toolChanges)) p.toolChange = *v;
    if (auto v = lenientEnum(j, "endPosition", endPositions)) p.endPosition = *v;
    // Assigned without a check, since the default is no origin. A post with an unknown origin
    // therefore loads, but streams nowhere and defaults to separate files.
    p.basedOn = lenientEnum(j, "basedOn", origins);
    // Read more leniently than spinUpMs: a fraction such as 2100.5 or a quoted "2100" is ignored
    // and leaves the feed unset, where an ill-typed spinUpMs throws.
    if (const auto* v = json::optional(j, "rapidFeed"); v && v->is_number_integer()) p.rapidFeed = v->get<std::int64_t>();
    return p;
}

std::string CustomPost::jsonText() const {
    try {
        // dump throws on text that is not valid UTF-8, which is what the handler below catches.
        return toJson().dump();
    } catch (const std::exception&) {
        return "null";
    }
}

std::optional<CustomPost> CustomPost::fromJsonText(std::string_view text) {
    auto j = quarn::json::tryParse(text);
    // A parse failure shows up as a discarded value, so it is tested before any field is read.
    if (j.is_discarded()) return std::nullopt;
    try {
        auto p = fromJson(j);
        // The id forms the post ID and the preference key, so a post without one could not be told
        // apart from others.
        if (p.id.empty()) return std::nullopt;
        return p;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quarn
