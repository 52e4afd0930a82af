#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Post/CustomPost.h"

namespace quarn {

struct LaserMachine;

// How one laser controller family wants its G-code: power words and scale,
// travel S, dots, line ends, comments, blocks and limits.
struct LaserLayout {
    enum class PowerWords { modal, everyCut };
    enum class Travel { s0, plain };
    enum class Dots { grbl, leftOut };
    // profile: the machine's maxPower; whole: the number it carries; fraction: 1.
    struct PowerScale {
        enum class Kind { profile, whole, fraction };
        Kind kind = Kind::profile;
        std::int64_t whole = 0; // only for Kind::whole

        static PowerScale profile() { return {Kind::profile, 0}; }
        static PowerScale wholeNumber(std::int64_t n) { return {Kind::whole, n}; }
        static PowerScale fraction() { return {Kind::fraction, 0}; }
        bool operator==(const PowerScale& o) const { return kind == o.kind && (kind != Kind::whole || whole == o.whole); }
    };

    std::string ext;
    bool crlf = true;
    CustomPost::CommentStyle commentStyle = CustomPost::CommentStyle::parentheses;
    bool twoDigitG = false;
    std::vector<std::string> start;
    std::optional<double> focusBase; // mm
    // Absent: "M3 S0"/"M4 S0" by the machine's power mode, switched per toolpath;
    // present (even empty): the machine's own mode throughout.
    std::optional<std::string> laserOn;
    std::string laserOff;
    std::vector<std::string> end;
    std::string programEnd;
    PowerWords power = PowerWords::modal;
    PowerScale scale;
    Travel travel = Travel::s0;
    Dots dots = Dots::grbl;
    bool travelFeed = false;
    std::optional<std::string> powerText;
    bool firesWithoutOn = false;
    std::vector<std::string> notes;
    std::optional<std::int64_t> maxLineLength;
    bool metricOnly = false;

    static const LaserLayout& grbl();
    static constexpr const char* dotsLeftOutNote =
        "Dots and pierces are left out: this controller fires the laser only while moving";

    static std::string_view rawValue(PowerWords v) { return v == PowerWords::modal ? "modal" : "everyCut"; }
    static std::string_view rawValue(Travel v) { return v == Travel::s0 ? "s0" : "plain"; }
    static std::string_view rawValue(Dots v) { return v == Dots::grbl ? "grbl" : "leftOut"; }

    // The text after "S" for a power fraction (clamped to 0…1, NaN as 0).
    std::string sWord(double power, const LaserMachine& machine) const;
    std::string fullPowerWord(const LaserMachine& machine) const;
    double fullPower(const LaserMachine& machine) const;

    bool operator==(const LaserLayout&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::LaserLayout> {
    std::size_t operator()(const quarn::LaserLayout& l) const noexcept;
};
