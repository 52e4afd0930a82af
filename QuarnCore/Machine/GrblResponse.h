#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Memory-card progress of a file the controller runs itself.
struct GrblSDProgress {
    std::optional<double> percent;
    std::optional<std::string> file;
    bool operator==(const GrblSDProgress&) const = default;

    // The value of an "SD" field; none when it names neither a percentage nor a file.
    static std::optional<GrblSDProgress> parse(const std::string& value);
};

// One status report, in the controller's units.
struct GrblStatus {
    std::string state;
    std::optional<Vec3> machinePosition;
    std::optional<Vec3> workPosition;
    std::optional<Vec3> workOffset;
    std::optional<double> feed;
    std::optional<double> spindle;
    std::optional<std::array<int, 3>> overrides; // feed, rapid, spindle percent
    std::optional<GrblSDProgress> sd;

    bool operator==(const GrblStatus&) const = default;

    // Either report layout: 1.1 ("|" between fields) or 0.9 ("," everywhere).
    static std::optional<GrblStatus> parse(const std::string& line);
    GrblStatus scaled(double factor) const;
    // The missing one of machine and work position, from the report's own offset or the given one.
    GrblStatus resolved(const std::optional<Vec3>& offset) const;
    // "Hold:0" gives "Hold".
    std::string baseState() const;
};

// One reply line of a Grbl controller, classified.
struct GrblResponse {
    struct Error {
        int code = 0;
        bool operator==(const Error&) const = default;
    };
    struct Alarm {
        int code = 0;
        bool operator==(const Alarm&) const = default;
    };
    struct Status {
        GrblStatus status;
        bool operator==(const Status&) const = default;
    };
    struct Welcome {
        std::string line;
        bool operator==(const Welcome&) const = default;
    };
    struct Setting {
        int number = 0;
        std::string value;
        bool operator==(const Setting&) const = default;
    };
    struct Message {
        std::string line;
        bool operator==(const Message&) const = default;
    };
    struct Other {
        std::string line;
        bool operator==(const Other&) const = default;
    };
    struct Ok {
        bool operator==(const Ok&) const = default;
    };

    std::variant<Error, Alarm, Status, Welcome, Setting, Message, Other, Ok> value;

    bool operator==(const GrblResponse&) const = default;
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> const T* as() const { return std::get_if<T>(&value); }

    static GrblResponse parse(const std::string& line);
};

} // namespace quarn
