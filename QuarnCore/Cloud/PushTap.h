/*
 * Declares the values a tapped notification is turned into: a kind, a route, the alert text and,
 * for designs, what to do after the lookup. PushTap::from builds route and alert from one payload.
 * PushDesignTap::outcome needs a kind and an alert, both of which a PushTap with a design route
 * carries.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Cloud/CloudDesign.h"

namespace quarn {

enum class PushKind {
    designLiked,
    designCollected,
    designModerated,
    designUpdated,
    conversionFinished,
    conversionFailed,
    announcement
};

// Must list each enumerator: pushKind searches only this array, so a kind left out is not
// recognised in a payload.
inline constexpr PushKind allPushKinds[] = {PushKind::designLiked,        PushKind::designCollected,
                                            PushKind::designModerated,    PushKind::designUpdated,
                                            PushKind::conversionFinished, PushKind::conversionFailed,
                                            PushKind::announcement};
std::string_view rawValue(PushKind kind);
// Exact match, no trimming.
std::optional<PushKind> pushKind(std::string_view raw);
bool isDesign(PushKind kind);
bool isConversion(PushKind kind);

// Where tapping a notification leads.
struct PushRoute {
    struct Design {
        std::string id;
        // Kept because outcome treats designModerated differently from the other kinds.
        PushKind kind;
        bool operator==(const Design&) const = default;
    };
    struct Conversion {
        // Empty when the payload's conversionId is missing, blank or not text; the route still
        // holds.
        std::optional<std::string> id;
        bool failed = false;
        bool operator==(const Conversion&) const = default;
    };
    struct Link {
        std::string url;
        bool operator==(const Link&) const = default;
    };
    std::variant<Design, Conversion, Link> value;
    bool operator==(const PushRoute&) const = default;

    static std::optional<PushRoute> from(const nlohmann::json& payload);
};

// The text a notification showed, trimmed.
struct PushAlert {
    std::string title;
    std::string body;
    PushAlert() = default;
    PushAlert(std::string_view title, std::string_view body);
    // The two-argument constructor trims, so an alert built from blanks alone counts as empty.
    bool isEmpty() const { return title.empty() && body.empty(); }
    bool operator==(const PushAlert&) const = default;

    static PushAlert from(const nlohmann::json& payload);
};

struct PushTap {
    PushRoute route;
    // May be empty: only the route decides whether there is a tap.
    PushAlert alert;
    bool operator==(const PushTap&) const = default;

    // None when the payload names no route.
    static std::optional<PushTap> from(const nlohmann::json& payload);
};

// What opening a design from a notification does once the library looked it up.
struct PushDesignTap {
    // Carries the notification's own text, to be shown in place of a design that is gone.
    struct Notice {
        PushAlert alert;
        bool operator==(const Notice&) const = default;
    };
    struct Show {
        bool operator==(const Show&) const = default;
    };
    struct CouldNotOpen {
        bool operator==(const CouldNotOpen&) const = default;
    };
    std::variant<Notice, Show, CouldNotOpen> value;
    bool operator==(const PushDesignTap&) const = default;

    static PushDesignTap outcome(const DesignLookup& lookup, PushKind kind, const PushAlert& alert);
};

} // namespace quarn
