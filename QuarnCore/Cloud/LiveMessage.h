#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"

namespace quarn {

// Where and when a live event comes from. `at` is seconds since 2001-01-01 UTC.
struct LiveEventMeta {
    std::optional<std::string> origin; // installation id of the client that caused it
    std::optional<std::string> device;
    std::optional<double> at;

    bool operator==(const LiveEventMeta&) const = default;
};

// One change announced by the server.
struct LiveEvent {
    struct FilesChanged {
        std::int64_t rev = 0;
        std::vector<LiveFileChange> files;
        bool truncated = false;
        bool operator==(const FilesChanged&) const = default;
    };
    struct ToolsChanged {
        std::int64_t rev = 0;
        std::optional<std::string> libraryID;
        bool reset = false;
        bool operator==(const ToolsChanged&) const = default;
    };
    struct PrefsChanged {
        std::int64_t rev = 0;
        std::vector<std::string> keys;
        bool operator==(const PrefsChanged&) const = default;
    };
    struct ConversionFinished {
        std::string id;
        std::optional<std::string> kind;
        std::optional<std::string> status;
        bool operator==(const ConversionFinished&) const = default;
    };

    std::variant<FilesChanged, ToolsChanged, PrefsChanged, ConversionFinished> change;
    LiveEventMeta meta;

    // The wire type: "files.changed", "tools.changed", "prefs.changed" or "conversion.finished".
    std::string_view type() const;

    bool operator==(const LiveEvent&) const = default;
};

// One frame of the live-event channel.
struct LiveMessage {
    struct Hello {
        std::optional<double> expiresAt;
        std::int64_t heartbeatSeconds = 25;
        bool operator==(const Hello&) const = default;
    };
    struct Ping {
        bool operator==(const Ping&) const = default;
    };
    // The server is about to close the connection.
    struct Closing {
        std::int64_t code = 0;
        std::string reason; // empty when the frame has none
        std::optional<std::string> message;
        bool operator==(const Closing&) const = default;
    };
    // A frame whose type this client does not handle.
    struct Unknown {
        std::string type;
        bool operator==(const Unknown&) const = default;
    };

    std::variant<Hello, Ping, Closing, LiveEvent, Unknown> value;

    bool operator==(const LiveMessage&) const = default;

    // Forgiving: none only when the text is not a JSON object with a string "type";
    // missing or mistyped fields take their defaults. Never throws.
    static std::optional<LiveMessage> parse(std::string_view text);
};

} // namespace quarn
