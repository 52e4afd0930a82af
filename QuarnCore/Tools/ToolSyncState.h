#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Project/Tool.h"

namespace quarn {

// What this device remembers between tool-sync runs: the account library it is
// linked to, how far it has pulled, and the last agreed version of each tool.
struct ToolSyncState {
    static constexpr std::int64_t currentFormat = 1;

    struct Base {
        std::int64_t rev = 0;
        Tool tool;
        bool operator==(const Base&) const = default;
    };
    // A server record this version cannot read, kept as it came.
    struct Held {
        std::int64_t rev = 0;
        std::string json;
        bool operator==(const Held&) const = default;
    };

    std::int64_t format = currentFormat;
    bool enabled = false;
    std::optional<std::string> accountID;
    std::optional<std::string> libraryID;
    std::int64_t cursor = 0;
    std::optional<double> lastSynced; // seconds since 2001
    std::map<std::string, Base> records; // lower-case tool id → base
    std::map<std::string, Held> held;

    explicit ToolSyncState(bool enabled = false) : enabled(enabled) {}
    bool operator==(const ToolSyncState&) const = default;

    bool isFirstSync() const { return !libraryID; }
    // The next run merges the whole library again.
    void startOver();

    // Compact, keys sorted, dates with whole seconds and "Z".
    std::string encoded() const;
    // Missing keys take their defaults; anything malformed, a fractional date
    // included, throws DecodingError.
    static ToolSyncState decode(std::string_view bytes);
};

} // namespace quarn
