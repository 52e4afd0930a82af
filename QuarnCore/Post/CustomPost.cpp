#include "QuarnCore/Post/CustomPost.h"

#include <array>
#include <utility>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

template <class E, std::size_t N> using Table = std::array<std::pair<E, std::string_view>, N>;

constexpr Table<CustomPost::ArcMode, 3> arcModes{{{CustomPost::ArcMode::off, "off"},
                                                  {CustomPost::ArcMode::ij, "ij"},
                                                  {CustomPost::ArcMode::r, "r"}}};
constexpr Table<CustomPost::CommentStyle, 2> commentStyles{{{CustomPost::CommentStyle::parentheses, "paren"},
                                                            {CustomPost::CommentStyle::semicolon, "semicolon"}}};
constexpr Table<CustomPost::DwellUnits, 4> dwellUnitsTable{{{CustomPost::DwellUnits::seconds, "s"},
                                                            {CustomPost::DwellUnits::milliseconds, "ms"},
                                                            {CustomPost::DwellUnits::secondsWithPoint, "s.0"},
                                                            {CustomPost::DwellUnits::secondsS, "S"}}};
constexpr Table<CustomPost::Origin, 13> origins{{{CustomPost::Origin::grbl, "grbl"},
                                                 {CustomPost::Origin::shark, "shark"},
                                                 {CustomPost::Origin::mach3, "mach3"},
                                                 {CustomPost::Origin::linuxcnc, "linuxcnc"},
                                                 {CustomPost::Origin::blank, "blank"},
                                                 {CustomPost::Origin::mach4, "mach4"},
                                                 {CustomPost::Origin::uccnc, "uccnc"},
                                                 {CustomPost::Origin::acorn, "acorn"},
                                                 {CustomPost::Origin::carbide, "carbide"},
                                                 {CustomPost::Origin::masso, "masso"},
                                                 {CustomPost::Origin::onefinity, "onefinity"},
                                                 {CustomPost::Origin::smoothie, "smoothie"},
                                                 {CustomPost::Origin::marlin, "marlin"}}};
constexpr Table<CustomPost::Coolant, 3> coolants{{{CustomPost::Coolant::off, "off"},
                                                  {CustomPost::Coolant::flood, "flood"},
                                                  {CustomPost::Coolant::mist, "mist"}}};
constexpr Table<CustomPost::ToolChangeMode, 3> toolChanges{{{CustomPost::ToolChangeMode::none, "none"},
                                                            {CustomPost::ToolChangeMode::m6, "m6"},
                                                            {CustomPost::ToolChangeMode::pause, "pause"}}};
constexpr Table<CustomPost::EndPosition, 2> endPositions{{{CustomPost::EndPosition::origin, "origin"},
                                                          {CustomPost::EndPosition::safeZ, "safeZ"}}};

template <class E, std::size_t N> std::string_view raw(const Table<E, N>& t, E v) {
    for (const auto& [e, s] : t)
        if (e == v) return s;
    return t[0].second;
}

template <class E, std::size_t N> std::optional<E> fromRaw(const Table<E, N>& t, std::string_view s) {
    for (const auto& [e, r] : t)
        if (r == s) return e;
    return std::nullopt;
}

// Enumerations never fail a read: an unknown or ill-typed value is the default.
template <class E, std::size_t N>
std::optional<E> lenientEnum(const json::Json& j, const char* key, const Table<E, N>& t) {
    auto s = json::lenientString(j, key);
    return s ? fromRaw(t, *s) : std::nullopt;
}

} // namespace

std::string_view CustomPost::rawValue(ArcMode v) { return raw(arcModes, v); }
std::string_view CustomPost::rawValue(CommentStyle v) { return raw(commentStyles, v); }
std::string_view CustomPost::rawValue(DwellUnits v) { return raw(dwellUnitsTable, v); }
std::string_view CustomPost::rawValue(Origin v) { return raw(origins, v); }
std::string_view CustomPost::rawValue(Coolant v) { return raw(coolants, v); }
std::string_view CustomPost::rawValue(ToolChangeMode v) { return raw(toolChanges, v); }
std::string_view CustomPost::rawValue(EndPosition v) { return raw(endPositions, v); }
std::optional<CustomPost::ArcMode> CustomPost::arcModeFromRaw(std::string_view s) { return fromRaw(arcModes, s); }
std::optional<CustomPost::CommentStyle> CustomPost::commentStyleFromRaw(std::string_view s) {
    return fromRaw(commentStyles, s);
}
std::optional<CustomPost::DwellUnits> CustomPost::dwellUnitsFromRaw(std::string_view s) {
    return fromRaw(dwellUnitsTable, s);
}
std::optional<CustomPost::Origin> CustomPost::originFromRaw(std::string_view s) { return fromRaw(origins, s); }
std::optional<CustomPost::Coolant> CustomPost::coolantFromRaw(std::string_view s) { return fromRaw(coolants, s); }
std::optional<CustomPost::ToolChangeMode> CustomPost::toolChangeModeFromRaw(std::string_view s) {
    return fromRaw(toolChanges, s);
}
std::optional<CustomPost::EndPosition> CustomPost::endPositionFromRaw(std::string_view s) {
    return fromRaw(endPositions, s);
}

bool CustomPost::writesBitChanges() const {
    if (basedOn == Origin::grbl || basedOn == Origin::shark) return false;
    if (toolChange == ToolChangeMode::pause) return true;
    // An unknown controller may ignore M6, so such a post keeps one bit per file.
    if ((!basedOn || basedOn == Origin::blank) && toolChange == ToolChangeMode::none) return false;
    return !text::trim(toolChangeText, " \t\r\n\v\f").empty();
}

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
    default: return false;
    }
}

std::optional<GrblFlavor> CustomPost::streamFamily() const {
    if (basedOn == Origin::grbl || basedOn == Origin::carbide) return GrblFlavor::grbl11;
    if (basedOn == Origin::shark) return GrblFlavor::nextWave;
    return std::nullopt;
}

CustomPost CustomPost::forStreaming() const {
    CustomPost c = *this;
    c.absolute = true;
    c.unitsCode = true;
    c.dwellUnits = DwellUnits::seconds;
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
    CustomPost p;
    p.id = json::requireString(j, "id");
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
    if (auto u = json::optionalString(j, "units")) p.units = *u == "in" ? Units::inches : Units::millimeters;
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
    if (auto v = lenientEnum(j, "commentStyle", commentStyles)) p.commentStyle = *v;
    if (auto v = lenientEnum(j, "arcs", arcModes)) p.arcs = *v;
    if (auto v = lenientEnum(j, "dwellUnits", dwellUnitsTable)) p.dwellUnits = *v;
    if (auto v = lenientEnum(j, "coolant", coolants)) p.coolant = *v;
    if (auto v = lenientEnum(j, "toolChange", toolChanges)) p.toolChange = *v;
    if (auto v = lenientEnum(j, "endPosition", endPositions)) p.endPosition = *v;
    p.basedOn = lenientEnum(j, "basedOn", origins);
    if (const auto* v = json::optional(j, "rapidFeed"); v && v->is_number_integer()) p.rapidFeed = v->get<std::int64_t>();
    return p;
}

std::string CustomPost::jsonText() const {
    try {
        return toJson().dump();
    } catch (const std::exception&) {
        return "null";
    }
}

std::optional<CustomPost> CustomPost::fromJsonText(std::string_view text) {
    auto j = json::Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    try {
        auto p = fromJson(j);
        if (p.id.empty()) return std::nullopt;
        return p;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quarn
