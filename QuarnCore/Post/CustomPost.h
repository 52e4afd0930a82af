#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct PostProcessor;

// A G-code dialect the user describes with settings instead of code. Only the
// record, its JSON form and the facts other posts read from it live here.
struct CustomPost {
    enum class ArcMode { off, ij, r };
    enum class CommentStyle { parentheses, semicolon };
    enum class DwellUnits { seconds, milliseconds, secondsWithPoint, secondsS };
    enum class Origin { grbl, shark, mach3, linuxcnc, blank, mach4, uccnc, acorn, carbide, masso, onefinity, smoothie, marlin };
    enum class Coolant { off, flood, mist };
    enum class ToolChangeMode { none, m6, pause };
    enum class EndPosition { origin, safeZ };
    // Every case of each, in order: the spelling tables are checked against these.
    static constexpr std::array allArcModes{ArcMode::off, ArcMode::ij, ArcMode::r};
    static constexpr std::array allCommentStyles{CommentStyle::parentheses, CommentStyle::semicolon};
    static constexpr std::array allDwellUnits{DwellUnits::seconds, DwellUnits::milliseconds,
                                              DwellUnits::secondsWithPoint, DwellUnits::secondsS};
    static constexpr std::array allOrigins{Origin::grbl,    Origin::shark, Origin::mach3,     Origin::linuxcnc,
                                           Origin::blank,   Origin::mach4, Origin::uccnc,     Origin::acorn,
                                           Origin::carbide, Origin::masso, Origin::onefinity, Origin::smoothie,
                                           Origin::marlin};
    static constexpr std::array allCoolants{Coolant::off, Coolant::flood, Coolant::mist};
    static constexpr std::array allToolChangeModes{ToolChangeMode::none, ToolChangeMode::m6, ToolChangeMode::pause};
    static constexpr std::array allEndPositions{EndPosition::origin, EndPosition::safeZ};

    std::string id;
    std::string name = "Custom post";
    std::string ext = "nc";
    Units units = Units::millimeters;
    std::int64_t decimals = 3;
    std::int64_t feedDecimals = 1;
    bool lineNumbers = false;
    std::int64_t lineStart = 10;
    std::int64_t lineStep = 10;
    bool comments = true;
    CommentStyle commentStyle = CommentStyle::parentheses;
    bool percent = false;
    bool absolute = true;
    bool plane = true;
    bool unitsCode = true;
    std::string startCodes;
    bool startCodesOnePerLine = false;
    std::string header;
    std::string footer;
    bool twoDigitG = false;
    bool repeatMotion = false;
    bool repeatCoords = false;
    ArcMode arcs = ArcMode::ij;
    bool helices = true;
    std::string spindleOn = "M3 S{spindleRPM}";
    std::string spindleOff = "M5";
    std::optional<std::int64_t> spinUpMs;
    DwellUnits dwellUnits = DwellUnits::seconds;
    Coolant coolant = Coolant::off;
    ToolChangeMode toolChange = ToolChangeMode::none;
    std::string toolChangeText = "T{toolNumber} M6";
    std::string programEnd = "M30";
    EndPosition endPosition = EndPosition::origin;
    bool crlf = false;
    std::optional<Origin> basedOn;
    std::optional<std::int64_t> rapidFeed; // mm/min

    static constexpr int version = 1;
    static constexpr std::int64_t maxBytes = 4096;
    static constexpr std::int64_t maxPosts = 50;
    static constexpr std::int64_t maxRapidFeed = 100000;
    static constexpr std::int64_t marlinRapidFeed = 2100;
    static constexpr const char* postIDPrefix = "custom-";
    static constexpr const char* prefKeyPrefix = "post.";

    static std::string_view rawValue(ArcMode v);
    static std::string_view rawValue(CommentStyle v);
    static std::string_view rawValue(DwellUnits v);
    static std::string_view rawValue(Origin v);
    static std::string_view rawValue(Coolant v);
    static std::string_view rawValue(ToolChangeMode v);
    static std::string_view rawValue(EndPosition v);
    // Exact, case-sensitive raw values; none for any other text.
    static std::optional<ArcMode> arcModeFromRaw(std::string_view s);
    static std::optional<CommentStyle> commentStyleFromRaw(std::string_view s);
    static std::optional<DwellUnits> dwellUnitsFromRaw(std::string_view s);
    static std::optional<Origin> originFromRaw(std::string_view s);
    static std::optional<Coolant> coolantFromRaw(std::string_view s);
    static std::optional<ToolChangeMode> toolChangeModeFromRaw(std::string_view s);
    static std::optional<EndPosition> endPositionFromRaw(std::string_view s);

    std::string postID() const { return postIDPrefix + id; }
    std::string prefKey() const { return prefKeyPrefix + id; }
    std::string displayName() const { return name + " ." + ext; }

    bool dwellUnitsLocked() const { return basedOn == Origin::linuxcnc; }
    DwellUnits pauseUnits() const { return dwellUnitsLocked() ? DwellUnits::seconds : dwellUnits; }
    bool writesBitChanges() const;
    bool oneFileByDefault() const;
    std::optional<GrblFlavor> streamFamily() const;
    bool streamsTo(GrblFlavor flavor) const { return streamFamily() == flavor; }
    CustomPost forStreaming() const;

    // ---- validation, clean-up and templates
    // A fresh 8-character key of a-z and 0-9.
    static std::string newID();
    // The user's messages for everything wrong, in a fixed order; empty when it can be saved.
    std::vector<std::string> problems() const;
    // 1 to 8 ASCII letters or digits, without the dot.
    static bool usableExtension(std::string_view ext);
    // A copy with its texts cleaned.
    CustomPost cleaned() const;
    // Line breaks unified; only printable ASCII kept in every line.
    static std::string cleanText(std::string_view text);
    struct Variable {
        const char* name;
        const char* meaning;
    };
    static const std::vector<Variable>& variables();
    // Replaces every {name} that has a value; others stay as written.
    static std::string expand(std::string_view text, const std::map<std::string, std::string>& values);
    // The date for {date}; QUARN_DATE_OVERRIDE replaces it when set.
    static std::string today();
    static std::string_view label(DwellUnits u);
    static std::string_view word(DwellUnits u);
    // The pause number text; negative places round to a tenth.
    static std::string number(DwellUnits u, double seconds, int places);

    // ---- ready-made definitions
    static CustomPost carbide(Units units);
    static CustomPost mach3(Units units);
    static CustomPost mach4(Units units);
    static CustomPost linuxCNC(Units units);
    static CustomPost uccnc(Units units);
    static CustomPost acorn(Units units);
    static CustomPost masso(Units units);
    static CustomPost onefinity(Units units);
    static CustomPost smoothie(Units units);
    static CustomPost marlin();
    static CustomPost blank();
    struct Template;
    static const std::vector<Template>& templates();
    static CustomPost fromTemplate(const Template& t);
    // A new editable definition made from any post.
    static CustomPost duplicate(const PostProcessor& post);

    bool operator==(const CustomPost&) const = default;

    // Keys always written except "startCodesOnePerLine" (only when true) and
    // "spinUpMs", "basedOn", "rapidFeed" (only when set).
    nlohmann::json toJson() const;
    // Throws DecodingError for a missing or ill-typed "id", an ill-typed text,
    // integer, flag or "units"; unknown enumeration texts read as defaults.
    static CustomPost fromJson(const nlohmann::json& j);
    // Compact, sorted keys, slashes unescaped; "null" when encoding fails.
    std::string jsonText() const;
    std::int64_t byteCount() const { return static_cast<std::int64_t>(jsonText().size()); }
    // None when the text is not JSON, cannot be read, or has an empty id.
    static std::optional<CustomPost> fromJsonText(std::string_view text);
};

// A ready-made definition a new post starts from.
struct CustomPost::Template {
    std::string id;
    std::string title;
    std::string summary;
    CustomPost post; // its id is empty
};

} // namespace quarn
